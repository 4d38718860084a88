#pragma once

#include "platform/report/Layout.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace report::designer {

// An object of the layout: its band (index in Layout::bands) and its place in that band.
struct ObjectRef {
    int band = -1;
    int index = -1;
    bool operator==(const ObjectRef&) const = default;
    bool valid() const { return band >= 0 && index >= 0; }
};

// A pipeline the designer offers in its data view: the user name and the field names.
struct DataViewPipeline {
    QString userName;
    QStringList fields;
};

enum class Align { Left, Right, Top, Bottom, HorizontalCenter, VerticalCenter };
enum class SameSize { Width, Height, Both };

// The layout being designed, with its selection and the undo history. Every change goes
// through here: windows draw what it holds and call its operations. Positions and sizes are in
// millimetres from the band's top left, as in the layout; moves and resizes snap to the grid
// when snapping is on. Each operation that changes the layout is one undo step, and a step keeps
// only the objects (or band, or page settings) it changed.
class DesignDocument : public QObject {
    Q_OBJECT
public:
    explicit DesignDocument(QObject* parent = nullptr);
    ~DesignDocument() override;

    const Layout& layout() const { return m_layout; }
    // A new layout to design: the history and the selection are cleared, nothing is modified.
    void setLayout(const Layout& layout);
    const Component& object(ObjectRef ref) const;

    // True once a change was made (undoing back to the loaded layout clears it again).
    bool modified() const;
    void setUnmodified();

    // The pipelines and fields the data view lists.
    const QList<DataViewPipeline>& dataView() const { return m_dataView; }
    void setDataView(const QList<DataViewPipeline>& pipelines);

    // Grid in millimetres; snapping rounds positions and sizes to it.
    double grid() const { return m_grid; }
    void setGrid(double mm) { m_grid = mm; }
    bool snapToGrid() const { return m_snap; }
    void setSnapToGrid(bool on) { m_snap = on; }

    // Selection: objects, or one band (its index in Layout::bands; -1 when none). Selecting
    // objects puts the band down and selecting a band puts the objects down.
    const QList<ObjectRef>& selection() const { return m_selection; }
    int selectedBand() const { return m_selectedBand; }
    void selectBand(int band);
    void select(const QList<ObjectRef>& refs);
    void addToSelection(ObjectRef ref);
    void selectAll();
    void clearSelection();
    // Every object of the band that the rectangle (band millimetres) touches.
    void selectInRect(int band, const QRectF& rect, bool add = false);
    // The topmost object of the band under the point, or an invalid ref.
    ObjectRef objectAt(int band, const QPointF& point) const;

    // Objects. Each call is one undo step and leaves the new or changed objects selected.
    ObjectRef addObject(int band, const Component& component);
    // A data field bound to the pipeline's field, dropped at the point of the band.
    ObjectRef dropField(int band, const QPointF& point, const QString& pipeline, const QString& field);
    void moveSelection(double dx, double dy);
    // Changes the selected objects' width and height by the amounts (never below 1 mm).
    void resizeSelection(double dWidth, double dHeight);
    void setGeometry(ObjectRef ref, const QRectF& rect);
    void alignSelection(Align align);   // to the first selected object
    void sameSize(SameSize what);       // as the first selected object
    // Equal gaps between three or more selected objects, the outermost two staying where they are.
    void distribute(Qt::Orientation orientation);
    void deleteSelection();
    // The selected objects drawn over (front) or under (back) the others of their band.
    void bringToFront();
    void sendToBack();
    void copy();
    void cut();
    // The copied objects into the band (the selected object's band when -1), offset by a grid step.
    void paste(int band = -1);
    bool canPaste() const { return !m_clipboard.empty(); }
    // Any change to the selected objects' properties, described for the history.
    void changeSelection(const QString& what, const std::function<void(Component&)>& change);

    // Bands: added in their place in the page order (title, page header, group header, detail,
    // group footer, summary, page footer); a group band takes its field.
    int addBand(BandType type, const QString& groupField = QString());
    void removeBand(int band);
    void setBandHeight(int band, double height);
    // Any change to a band's own settings (height, group field, switches), described for the
    // history; its objects stay as they are. A group header's new field goes to its footer too.
    void changeBand(int band, const QString& what, const std::function<void(Band&)>& change);

    // Page settings: size name, orientation and margins.
    void changePage(const QString& what, const std::function<void(Layout&)>& change);

    bool canUndo() const;
    bool canRedo() const;
    QString undoText() const;
    QString redoText() const;
    void undo();
    void redo();
    // Memory the history holds, in bytes (approximately): what the steps keep.
    qsizetype historyBytes() const;

signals:
    // The layout changed (an operation, undo or redo).
    void changed();
    void selectionChanged();

private:
    struct Step;
    // Records the step and applies it to the layout.
    void push(std::unique_ptr<Step> step);
    // The selection after an operation, kept by its step for redo; then the signals.
    void finish(const QList<ObjectRef>& selection);
    // Puts the selected band down when the step inserted or removed bands.
    void forgetBandIfMoved(const Step& step);
    // The refs that exist become the selection; then the signals.
    void showSelection(const QList<ObjectRef>& selection);
    // Records the changed objects among `refs` (their new states in `after`) as one step.
    void commitChanges(const QString& what, const QList<ObjectRef>& refs, const QList<Component>& after);
    void removeSelection(const QString& what);
    void restack(bool front);
    // The selection once band `band` was inserted (+1) or removed (-1).
    QList<ObjectRef> shiftedSelection(int band, int delta) const;

    Layout m_layout;
    QList<ObjectRef> m_selection;
    int m_selectedBand = -1;
    QList<DataViewPipeline> m_dataView;
    std::vector<Component> m_clipboard;
    double m_grid = 1.0;
    bool m_snap = true;
    std::vector<std::unique_ptr<Step>> m_undo;
    std::vector<std::unique_ptr<Step>> m_redo;
    int m_cleanIndex = 0; // history size at the last unmodified state; -1 when unreachable
};

} // namespace report::designer
