#pragma once

#include "DesignDocument.h"

#include <QScrollArea>
#include <QWidget>

#include <optional>

class QMimeData;

namespace report::designer {

// The caption of a band's name bar ("Detalhe", "Cabeçalho de Grupo: FIELD", ...).
QString bandCaption(const Band& band);
// The text an object shows on the page being designed ("[FIELD]", "SOMA(FIELD)", a label's text).
QString objectText(const Component& component);

// The page being designed: each band as a strip under its name bar, its objects drawn as the
// engine draws them. Click selects (shift adds), a drag on the empty band selects what it
// touches, a drag moves the selection, the handles resize, a band's bottom edge sets its height,
// the arrow keys move by a grid step (shift: resize). With a kind of object to place, the next
// click on a band places one.
class DesignCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int Inset = 12;        // pixels around the page
    static constexpr int NameBarHeight = 18; // pixels
    static constexpr int HandleSize = 6;
    // The drag format of a data field: "pipeline\nfield" in UTF-8.
    static QString fieldMimeType();
    static QMimeData* fieldMimeData(const QString& pipeline, const QString& field);

    explicit DesignCanvas(DesignDocument& document, QWidget* parent = nullptr);

    int zoom() const { return m_zoom; }
    void setZoom(int percent);
    double pixelsPerMm() const;

    std::optional<ComponentType> placing() const { return m_placing; }
    void setPlacing(std::optional<ComponentType> type) { m_placing = type; }

    // The band last clicked (or of the selection); -1 when none.
    int currentBand() const;

    // Geometry in pixels of the canvas.
    QRectF pageRect() const;
    QRectF bandRect(int band) const; // the band's area under its name bar
    QRectF objectRect(ObjectRef ref) const;
    QPointF toPixels(int band, const QPointF& mm) const;
    QPointF toMm(int band, const QPointF& pixels) const;
    int bandAt(const QPointF& pixels) const; // the band whose area holds the point; -1

    // A data field dropped at the point of the canvas: a data field bound to it on that band.
    // False when the data is no field or the point is on no band.
    bool dropData(const QPointF& pos, const QMimeData* data);

    QSize sizeHint() const override;

signals:
    // An object was placed: the tool that placed it is done.
    void placed();
    // Zoom or band heights changed the canvas' geometry.
    void geometryChanged();
    // An object was double-clicked (it is selected).
    void objectDoubleClicked(ObjectRef ref);
    // The mouse is over the band at that point (millimetres); band -1 off the bands.
    void pointerMoved(int band, const QPointF& mm);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class Drag { None, Move, Resize, Rubber, BandHeight };

    void layoutChanged();
    void place(int band, const QPointF& mm);
    int handleAt(const QRectF& rect, const QPointF& pos) const;
    int bandEdgeAt(const QPointF& pos) const;
    QRectF resizedRect(const QPointF& pos) const; // millimetres
    double snap(double mm) const;
    void paintObject(QPainter& painter, const Component& c, const QRectF& r) const;
    void updateCursor(const QPointF& pos);

    DesignDocument& m_document;
    int m_zoom = 100;
    std::optional<ComponentType> m_placing;
    int m_currentBand = -1;

    Drag m_drag = Drag::None;
    QPointF m_pressPos;
    QPointF m_pos;
    int m_dragBand = -1;
    int m_handle = -1;
    ObjectRef m_resizeRef;
    QRectF m_startRect; // millimetres
    bool m_moved = false;
};

// A ruler in millimetres along the page (horizontal) or along each band (vertical).
class Ruler : public QWidget {
    Q_OBJECT
public:
    static constexpr int Thickness = 22;
    Ruler(Qt::Orientation orientation, DesignCanvas* canvas, QWidget* parent = nullptr);
    // Pixels the canvas is scrolled by along the ruler.
    void setOffset(int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick(QPainter& painter, double at, int mm);

    Qt::Orientation m_orientation;
    DesignCanvas* m_canvas;
    int m_offset = 0;
};

// The canvas in a scroll area, with its rulers on the top and left edges.
class PageView : public QScrollArea {
    Q_OBJECT
public:
    explicit PageView(DesignCanvas* canvas, QWidget* parent = nullptr);
    DesignCanvas* canvas() const { return m_canvas; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRulers();

    DesignCanvas* m_canvas;
    Ruler* m_top;
    Ruler* m_left;
};

} // namespace report::designer
