#pragma once

#include "DesignDocument.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace report::designer {

// The properties of the selected objects (the first one's values are shown; an edit changes
// every selected object), of the selected band or, with nothing selected, of the page. Each edit is one step of the
// document's history.
class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    explicit PropertyPanel(DesignDocument& document, QWidget* parent = nullptr);

    // Shows the selection's (or the page's) values again.
    void refresh();
    // Puts the cursor in the text box of the selected label or memo.
    void editText();

signals:
    // An edit was committed from the box that has the focus (Enter, a choice, a click).
    void edited();

private:
    // Emits edited() when the signal being handled came from the focused box.
    void committed();
    QWidget* buildObjectPage();
    QWidget* buildPagePage();
    QWidget* buildBandPage();
    void refreshBand(int band);
    void changeBand(const QString& what, const std::function<void(Band&)>& edit);
    void change(const QString& what, const std::function<void(Component&)>& edit);
    void changePage(const QString& what, const std::function<void(Layout&)>& edit);
    void fillFields(const QString& pipeline);
    enum class ColorOf { Font, Fill, Pen };
    void chooseColor(ColorOf which);
    void loadImage();
    void showRows(ComponentType type);

    DesignDocument& m_document;
    bool m_loading = false;
    QStackedWidget* m_stack;
    QFormLayout* m_form;
    QLineEdit* m_name;
    QDoubleSpinBox* m_geometry[4]; // x, y, width, height in mm
    QLineEdit* m_text;
    QComboBox* m_pipeline;
    QComboBox* m_field;
    QComboBox* m_variable;
    QFontComboBox* m_fontFamily;
    QDoubleSpinBox* m_fontSize;
    QCheckBox* m_bold;
    QCheckBox* m_italic;
    QCheckBox* m_underline;
    QPushButton* m_fontColor;
    QComboBox* m_alignment;
    QComboBox* m_format;
    QComboBox* m_calc;
    QDoubleSpinBox* m_penWidth;
    QPushButton* m_penColor;
    QComboBox* m_lineStyle;
    QCheckBox* m_keepAspect;
    QCheckBox* m_filled;
    QPushButton* m_fillColor;
    QPushButton* m_image;
    QCheckBox* m_wordWrap;
    QCheckBox* m_autoSize;

    QComboBox* m_mainPipeline;
    QComboBox* m_pageSize;
    QComboBox* m_orientation;
    QDoubleSpinBox* m_margins[4];

    QFormLayout* m_bandForm;
    QLabel* m_bandTitle;
    QDoubleSpinBox* m_bandHeight;
    QComboBox* m_groupField;
    QCheckBox* m_repeatHeader;
    QCheckBox* m_keepTogether;
    QCheckBox* m_newPageAfter;
};

} // namespace report::designer
