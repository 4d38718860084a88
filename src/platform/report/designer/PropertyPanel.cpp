/*
 * Edits the properties of whatever the designer's document has selected. A stacked form shows the
 * object page when objects are selected, the band page when a band is selected with no objects,
 * and the page page otherwise. refresh() runs on each change or selection change of the
 * DesignDocument. It picks the page and loads its widgets from the layout under m_loading, so the
 * widgets' own signals do not write back. Each widget's signal goes through change(), changePage()
 * or changeBand(), which hand a named edit to the document, and then through committed(), which
 * emits edited() when the focus is still on the widget that made the change.
 */
#include "PropertyPanel.h"

#include "DesignCanvas.h"
#include "platform/ui/Dialogs.h"

#include <QBuffer>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontComboBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace report::designer {

namespace {

// Builds a spin box that reports valueChanged only when an edit is finished or stepped, not on
// each key, so typing 12.5 yields one change rather than one per digit.
QDoubleSpinBox* spin(double min, double max, double step, int decimals)
{
    auto* s = new QDoubleSpinBox;
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setDecimals(decimals);
    s->setKeyboardTracking(false);
    return s;
}

// Shows the colour's name on the button over that colour, with white text when the colour's HSL
// lightness is below 128 and black otherwise; for #000080 the lightness is (128 + 0) / 2 = 64, so
// the text is white.
void setColorButton(QPushButton* button, const QColor& color)
{
    button->setText(color.name());
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                              .arg(color.name(), color.lightness() < 128 ? QStringLiteral("white")
                                                                         : QStringLiteral("black")));
}

// The object types whose free text the Texto row edits.
bool hasText(ComponentType t)
{
    return t == ComponentType::Label || t == ComponentType::Memo;
}
// The data-aware types that take a pipeline field and a display format.
bool hasField(ComponentType t)
{
    return t == ComponentType::DBText || t == ComponentType::DBCalc;
}
// The types that print text and so show the font rows.
bool hasFont(ComponentType t)
{
    return hasText(t) || hasField(t) || t == ComponentType::SystemVariable;
}

} // namespace

// Builds the three pages in the index order refresh() relies on: 0 for objects, 1 for the page, 2
// for a band. The panel then follows the document through its changed and selectionChanged
// signals.
PropertyPanel::PropertyPanel(DesignDocument& document, QWidget* parent) : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("propertyPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget;
    m_stack->addWidget(buildObjectPage());
    m_stack->addWidget(buildPagePage());
    m_stack->addWidget(buildBandPage());
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_stack);
    layout->addWidget(scroll);
    connect(&m_document, &DesignDocument::changed, this, &PropertyPanel::refresh);
    connect(&m_document, &DesignDocument::selectionChanged, this, &PropertyPanel::refresh);
    // Loads the current state before the width is measured, so the pages' size hints come from
    // filled widgets.
    refresh();
    // Wide enough for the widest page of the panel without a horizontal scroll bar.
    int width = 0;
    for (int i = 0; i < m_stack->count(); ++i)
        width = std::max(width, m_stack->widget(i)->sizeHint().width());
    // Adds the vertical scroll bar and the frame on both sides to the widest page, since the
    // scroll area never scrolls sideways.
    setMinimumWidth(width + scroll->verticalScrollBar()->sizeHint().width() + 2 * scroll->frameWidth());
}

// Builds the object form. Every row is added here, and showRows() hides those that do not fit the
// type of the first selected object.
QWidget* PropertyPanel::buildObjectPage()
{
    auto* page = new QWidget;
    m_form = new QFormLayout(page);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("propName"));
    m_text = new QLineEdit;
    m_text->setObjectName(QStringLiteral("propText"));
    m_pipeline = new QComboBox;
    m_pipeline->setObjectName(QStringLiteral("propPipeline"));
    m_field = new QComboBox;
    m_field->setObjectName(QStringLiteral("propField"));
    // Editable, so a field that no pipeline lists can still be typed in or kept.
    m_field->setEditable(true);
    m_variable = new QComboBox;
    m_variable->setObjectName(QStringLiteral("propVariable"));
    // The item order is read as SystemVariable's value: the activated index is cast to it, and
    // refresh() sets the index from it.
    m_variable->addItems({QStringLiteral("Número da página"), QStringLiteral("Total de páginas"),
                          QStringLiteral("Página N de M"), QStringLiteral("Data"), QStringLiteral("Hora"),
                          QStringLiteral("Data e hora")});
    m_fontFamily = new QFontComboBox;
    m_fontFamily->setObjectName(QStringLiteral("propFontFamily"));
    m_fontFamily->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_fontFamily->setMinimumContentsLength(12);
    // Font size from 4 to 96, in whole steps, with one decimal.
    m_fontSize = spin(4, 96, 1, 1);
    m_fontSize->setObjectName(QStringLiteral("propFontSize"));
    m_bold = new QCheckBox(QStringLiteral("Negrito"));
    m_bold->setObjectName(QStringLiteral("propBold"));
    m_italic = new QCheckBox(QStringLiteral("Itálico"));
    m_italic->setObjectName(QStringLiteral("propItalic"));
    m_underline = new QCheckBox(QStringLiteral("Sublinhado"));
    m_underline->setObjectName(QStringLiteral("propUnderline"));
    auto* styles = new QWidget;
    auto* stylesRow = new QHBoxLayout(styles);
    stylesRow->setContentsMargins(0, 0, 0, 0);
    stylesRow->addWidget(m_bold);
    stylesRow->addWidget(m_italic);
    stylesRow->addWidget(m_underline);
    m_fontColor = new QPushButton;
    m_fontColor->setObjectName(QStringLiteral("propFontColor"));
    m_alignment = new QComboBox;
    m_alignment->setObjectName(QStringLiteral("propAlignment"));
    // Each item carries its Qt horizontal alignment flag as data, which the alignment edit stores
    // and refresh() looks up.
    m_alignment->addItem(QStringLiteral("Esquerda"), int(Qt::AlignLeft));
    m_alignment->addItem(QStringLiteral("Centro"), int(Qt::AlignHCenter));
    m_alignment->addItem(QStringLiteral("Direita"), int(Qt::AlignRight));
    m_format = new QComboBox;
    m_format->setObjectName(QStringLiteral("propFormat"));
    // Editable: the listed display formats are suggestions, and a typed pattern is stored through
    // textActivated as well.
    m_format->setEditable(true);
    m_format->addItems({QString(), QStringLiteral("#,##0.00"), QStringLiteral("#,##0"), QStringLiteral("0.00"),
                        QStringLiteral("dd/MM/yyyy"), QStringLiteral("dd/MM/yyyy HH:mm")});
    m_calc = new QComboBox;
    m_calc->setObjectName(QStringLiteral("propCalc"));
    // The item order is read as CalcType's value in both directions.
    m_calc->addItems({QStringLiteral("Soma"), QStringLiteral("Contagem"), QStringLiteral("Média")});
    // Pen width from 0.1 to 10 mm in steps of 0.1.
    m_penWidth = spin(0.1, 10, 0.1, 1);
    m_penWidth->setObjectName(QStringLiteral("propPenWidth"));
    m_penWidth->setSuffix(QStringLiteral(" mm"));
    m_penColor = new QPushButton;
    m_penColor->setObjectName(QStringLiteral("propPenColor"));
    m_lineStyle = new QComboBox;
    m_lineStyle->setObjectName(QStringLiteral("propLineStyle"));
    // The item order is read as LineStyle's value in both directions.
    m_lineStyle->addItems({QStringLiteral("Contínua"), QStringLiteral("Tracejada"), QStringLiteral("Pontilhada")});
    m_keepAspect = new QCheckBox(QStringLiteral("Manter proporção"));
    m_keepAspect->setObjectName(QStringLiteral("propKeepAspect"));
    m_filled = new QCheckBox(QStringLiteral("Preencher"));
    m_filled->setObjectName(QStringLiteral("propFilled"));
    m_fillColor = new QPushButton;
    m_fillColor->setObjectName(QStringLiteral("propFillColor"));
    m_image = new QPushButton(QStringLiteral("Carregar imagem..."));
    m_image->setObjectName(QStringLiteral("propImage"));
    m_wordWrap = new QCheckBox(QStringLiteral("Quebrar linhas e esticar a banda"));
    m_wordWrap->setObjectName(QStringLiteral("propWordWrap"));
    m_autoSize = new QCheckBox(QStringLiteral("Ajustar ao texto"));
    m_autoSize->setObjectName(QStringLiteral("propAutoSize"));
    m_autoSize->setToolTip(QStringLiteral("A largura acompanha o texto impresso"));

    // Enter in a text box finishes the edit; it presses none of the panel's buttons.
    for (QPushButton* b : {m_fontColor, m_fillColor, m_image, m_penColor}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    m_form->addRow(QStringLiteral("Nome:"), m_name);
    const QString geometryNames[4] = {QStringLiteral("X:"), QStringLiteral("Y:"), QStringLiteral("Largura:"),
                                      QStringLiteral("Altura:")};
    const QString geometryObjects[4] = {QStringLiteral("propLeft"), QStringLiteral("propTop"),
                                        QStringLiteral("propWidth"), QStringLiteral("propHeight")};
    const QString geometrySteps[4] = {QStringLiteral("Posição X"), QStringLiteral("Posição Y"),
                                      QStringLiteral("Largura"), QStringLiteral("Altura")};
    for (int i = 0; i < 4; ++i) {
        // X and Y may be 0 but width and height start at 1, each up to 2000 mm in half-millimetre
        // steps.
        m_geometry[i] = spin(i < 2 ? 0 : 1, 2000, 0.5, 1);
        m_geometry[i]->setSuffix(QStringLiteral(" mm"));
        m_geometry[i]->setObjectName(geometryObjects[i]);
        m_form->addRow(geometryNames[i], m_geometry[i]);
        // i picks the field through the pointer array in the edit (0 left, 1 top, 2 width, 3
        // height); what names the step given to the document.
        connect(m_geometry[i], &QDoubleSpinBox::valueChanged, this, [this, i, what = geometrySteps[i]](double v) {
            change(what, [i, v](Component& c) {
                double* g[4] = {&c.left, &c.top, &c.width, &c.height};
                *g[i] = v;
            });
        });
    }
    m_form->addRow(QStringLiteral("Texto:"), m_text);
    m_form->addRow(QStringLiteral("Pipeline:"), m_pipeline);
    m_form->addRow(QStringLiteral("Campo:"), m_field);
    m_form->addRow(QStringLiteral("Variável:"), m_variable);
    m_form->addRow(QStringLiteral("Total:"), m_calc);
    m_form->addRow(QStringLiteral("Formato:"), m_format);
    m_form->addRow(QStringLiteral("Fonte:"), m_fontFamily);
    m_form->addRow(QStringLiteral("Tamanho:"), m_fontSize);
    m_form->addRow(QStringLiteral("Estilo:"), styles);
    m_form->addRow(QStringLiteral("Cor da fonte:"), m_fontColor);
    m_form->addRow(QStringLiteral("Alinhamento:"), m_alignment);
    m_form->addRow(QStringLiteral("Espessura:"), m_penWidth);
    m_form->addRow(QStringLiteral("Cor da linha:"), m_penColor);
    m_form->addRow(QStringLiteral("Estilo da linha:"), m_lineStyle);
    m_form->addRow(QString(), m_filled);
    m_form->addRow(QStringLiteral("Cor de fundo:"), m_fillColor);
    m_form->addRow(QStringLiteral("Imagem:"), m_image);
    m_form->addRow(QString(), m_keepAspect);
    m_form->addRow(QString(), m_wordWrap);
    m_form->addRow(QString(), m_autoSize);

    // A rename applies only to a single selection, since with several objects the box shows a
    // count and is read-only. An empty or blank name is ignored.
    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        const QString v = m_name->text().trimmed();
        if (m_document.selection().size() == 1 && !v.isEmpty())
            change(QStringLiteral("Nome"), [v](Component& c) { c.name = v; });
    });
    // The text is stored as typed, with no trimming, and an empty text is allowed.
    connect(m_text, &QLineEdit::editingFinished, this, [this] {
        const QString v = m_text->text();
        change(QStringLiteral("Texto"), [v](Component& c) { c.text = v; });
    });
    // The field list is refilled for the chosen pipeline before the change, so the Campo row
    // offers that pipeline's fields at once.
    connect(m_pipeline, &QComboBox::activated, this, [this] {
        const QString v = m_pipeline->currentText();
        fillFields(v);
        change(QStringLiteral("Pipeline"), [v](Component& c) {
            // For a sub-report, the pipeline is the main pipeline of its own layout, not the
            // object's pipeline field.
            if (c.type != ComponentType::SubReport) {
                c.pipeline = v;
                return;
            }
            // The sub-report's layout is shared with the history: a changed copy replaces it.
            auto sub = std::make_shared<Layout>(c.subReport ? *c.subReport : Layout());
            // A missing sub-report layout starts as a default Layout that receives only this
            // pipeline.
            sub->dataPipeline = v;
            c.subReport = sub;
        });
    });
    // textActivated fires on choosing a listed field or on pressing Enter in the editable box, so
    // free text is stored too.
    connect(m_field, &QComboBox::textActivated, this, [this](const QString& v) {
        change(QStringLiteral("Campo"), [v](Component& c) { c.field = v; });
    });
    // activated fires only on the user's choice, so refresh()'s setCurrentIndex does not write
    // back here.
    connect(m_variable, &QComboBox::activated, this, [this](int i) {
        change(QStringLiteral("Variável"), [i](Component& c) { c.variable = SystemVariable(i); });
    });
    connect(m_calc, &QComboBox::activated, this, [this](int i) {
        change(QStringLiteral("Total"), [i](Component& c) { c.calc = CalcType(i); });
    });
    connect(m_format, &QComboBox::textActivated, this, [this](const QString& v) {
        change(QStringLiteral("Formato"), [v](Component& c) { c.displayFormat = v; });
    });
    // currentFontChanged also fires when refresh() sets the font; m_loading stops that from
    // becoming an edit.
    connect(m_fontFamily, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        const QString v = f.family();
        change(QStringLiteral("Fonte"), [v](Component& c) { c.font.family = v; });
    });
    connect(m_fontSize, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        change(QStringLiteral("Tamanho da fonte"), [v](Component& c) { c.font.size = v; });
    });
    connect(m_bold, &QCheckBox::toggled, this, [this](bool on) {
        change(QStringLiteral("Negrito"), [on](Component& c) { c.font.bold = on; });
    });
    connect(m_italic, &QCheckBox::toggled, this, [this](bool on) {
        change(QStringLiteral("Itálico"), [on](Component& c) { c.font.italic = on; });
    });
    connect(m_underline, &QCheckBox::toggled, this, [this](bool on) {
        change(QStringLiteral("Sublinhado"), [on](Component& c) { c.font.underline = on; });
    });
    // The colour buttons open a dialog rather than editing directly; chooseColor() makes the
    // change.
    connect(m_fontColor, &QPushButton::clicked, this, [this] { chooseColor(ColorOf::Font); });
    // The whole alignment value becomes the chosen horizontal flag.
    connect(m_alignment, &QComboBox::activated, this, [this] {
        const int v = m_alignment->currentData().toInt();
        change(QStringLiteral("Alinhamento"), [v](Component& c) { c.alignment = v; });
    });
    connect(m_penWidth, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        change(QStringLiteral("Espessura"), [v](Component& c) { c.penWidth = v; });
    });
    // Filling can be switched off here, while choosing a fill colour switches it on.
    connect(m_filled, &QCheckBox::toggled, this, [this](bool on) {
        change(QStringLiteral("Preenchimento"), [on](Component& c) { c.filled = on; });
    });
    connect(m_fillColor, &QPushButton::clicked, this, [this] { chooseColor(ColorOf::Fill); });
    connect(m_penColor, &QPushButton::clicked, this, [this] { chooseColor(ColorOf::Pen); });
    connect(m_lineStyle, &QComboBox::activated, this, [this](int i) {
        change(QStringLiteral("Estilo da linha"), [i](Component& c) { c.lineStyle = LineStyle(i); });
    });
    connect(m_keepAspect, &QCheckBox::toggled, this, [this](bool on) {
        change(QStringLiteral("Manter proporção"), [on](Component& c) { c.keepAspect = on; });
    });
    connect(m_image, &QPushButton::clicked, this, &PropertyPanel::loadImage);
    connect(m_autoSize, &QCheckBox::toggled, this, [this](bool on) {
        change(QStringLiteral("Ajustar ao texto"), [on](Component& c) { c.autoSize = on; });
    });
    connect(m_wordWrap, &QCheckBox::toggled, this, [this](bool on) {
        change(QStringLiteral("Quebra de linhas"), [on](Component& c) { c.wordWrap = on; });
    });
    return page;
}

// Builds the page form shown when nothing is selected; its edits go to the whole layout through
// changePage().
QWidget* PropertyPanel::buildPagePage()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(new QLabel(QStringLiteral("<b>Página</b>")));
    m_mainPipeline = new QComboBox;
    m_mainPipeline->setObjectName(QStringLiteral("propMainPipeline"));
    m_mainPipeline->setToolTip(QStringLiteral("O pipeline cujas linhas imprimem a banda de detalhe"));
    form->addRow(QStringLiteral("Dados:"), m_mainPipeline);
    // Choosing the empty item clears the main pipeline; refresh() puts that empty item first.
    connect(m_mainPipeline, &QComboBox::activated, this, [this] {
        const QString v = m_mainPipeline->currentText();
        changePage(QStringLiteral("Pipeline principal"), [v](Layout& l) { l.dataPipeline = v; });
    });
    m_pageSize = new QComboBox;
    m_pageSize->setObjectName(QStringLiteral("propPageSize"));
    // Size names are stored as text, and refresh() falls back to the first item, A4, when the
    // layout's name is not listed.
    m_pageSize->addItems({QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("A5"), QStringLiteral("Letter"),
                          QStringLiteral("Legal")});
    m_orientation = new QComboBox;
    m_orientation->setObjectName(QStringLiteral("propOrientation"));
    m_orientation->addItems({QStringLiteral("Retrato"), QStringLiteral("Paisagem")});
    form->addRow(QStringLiteral("Tamanho:"), m_pageSize);
    form->addRow(QStringLiteral("Orientação:"), m_orientation);
    const QString names[4] = {QStringLiteral("Margem esquerda:"), QStringLiteral("Margem superior:"),
                              QStringLiteral("Margem direita:"), QStringLiteral("Margem inferior:")};
    const QString objects[4] = {QStringLiteral("propMarginLeft"), QStringLiteral("propMarginTop"),
                                QStringLiteral("propMarginRight"), QStringLiteral("propMarginBottom")};
    for (int i = 0; i < 4; ++i) {
        // Margins from 0 to 100 mm in 1 mm steps; i maps through the pointer array to 0 left, 1
        // top, 2 right, 3 bottom.
        m_margins[i] = spin(0, 100, 1, 1);
        m_margins[i]->setSuffix(QStringLiteral(" mm"));
        m_margins[i]->setObjectName(objects[i]);
        form->addRow(names[i], m_margins[i]);
        connect(m_margins[i], &QDoubleSpinBox::valueChanged, this, [this, i](double v) {
            changePage(QStringLiteral("Margens"), [i, v](Layout& l) {
                double* m[4] = {&l.marginLeft, &l.marginTop, &l.marginRight, &l.marginBottom};
                *m[i] = v;
            });
        });
    }
    connect(m_pageSize, &QComboBox::textActivated, this, [this](const QString& v) {
        changePage(QStringLiteral("Tamanho da página"), [v](Layout& l) { l.pageSize = v; });
    });
    connect(m_orientation, &QComboBox::activated, this, [this](int i) {
        // Index 1 is Paisagem, so any other index means portrait.
        changePage(QStringLiteral("Orientação"), [i](Layout& l) { l.landscape = i == 1; });
    });
    return page;
}

// Builds the band form; refreshBand() hides the rows that do not apply to the band's type.
QWidget* PropertyPanel::buildBandPage()
{
    auto* page = new QWidget;
    m_bandForm = new QFormLayout(page);
    m_bandTitle = new QLabel;
    m_bandTitle->setObjectName(QStringLiteral("propBandTitle"));
    // Plain text, so a band caption with markup-like characters shows as written.
    m_bandTitle->setTextFormat(Qt::PlainText);
    QFont bold = m_bandTitle->font();
    bold.setBold(true);
    m_bandTitle->setFont(bold);
    m_bandForm->addRow(m_bandTitle);
    // Band height from 1 to 1000 mm in half-millimetre steps.
    m_bandHeight = spin(1, 1000, 0.5, 1);
    m_bandHeight->setObjectName(QStringLiteral("propBandHeight"));
    m_bandHeight->setSuffix(QStringLiteral(" mm"));
    m_bandForm->addRow(QStringLiteral("Altura:"), m_bandHeight);
    m_groupField = new QComboBox;
    m_groupField->setObjectName(QStringLiteral("propGroupField"));
    m_groupField->setToolTip(QStringLiteral("O campo cuja mudança começa um novo grupo"));
    m_bandForm->addRow(QStringLiteral("Campo do grupo:"), m_groupField);
    m_repeatHeader = new QCheckBox(QStringLiteral("Repetir cabeçalho em nova página"));
    m_repeatHeader->setObjectName(QStringLiteral("propRepeatHeader"));
    m_repeatHeader->setToolTip(QStringLiteral("Imprime o cabeçalho outra vez no topo de cada página em que o grupo continua"));
    m_keepTogether = new QCheckBox(QStringLiteral("Manter junto"));
    m_keepTogether->setObjectName(QStringLiteral("propKeepTogether"));
    m_newPageAfter = new QCheckBox(QStringLiteral("Nova página depois"));
    m_newPageAfter->setObjectName(QStringLiteral("propNewPageAfter"));
    m_newPageAfter->setToolTip(QStringLiteral("O que vem depois da banda começa numa nova página"));
    m_bandForm->addRow(QString(), m_repeatHeader);
    m_bandForm->addRow(QString(), m_keepTogether);
    m_bandForm->addRow(QString(), m_newPageAfter);

    connect(m_bandHeight, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        changeBand(QStringLiteral("Altura da banda"), [v](Band& b) { b.height = v; });
    });
    connect(m_groupField, &QComboBox::textActivated, this, [this](const QString& v) {
        changeBand(QStringLiteral("Campo do grupo"), [v](Band& b) { b.groupField = v; });
    });
    connect(m_repeatHeader, &QCheckBox::toggled, this, [this](bool on) {
        changeBand(QStringLiteral("Repetir cabeçalho"), [on](Band& b) { b.repeatHeader = on; });
    });
    connect(m_keepTogether, &QCheckBox::toggled, this, [this](bool on) {
        changeBand(QStringLiteral("Manter junto"), [on](Band& b) { b.keepTogether = on; });
    });
    connect(m_newPageAfter, &QCheckBox::toggled, this, [this](bool on) {
        changeBand(QStringLiteral("Nova página depois"), [on](Band& b) { b.newPageAfter = on; });
    });
    return page;
}

// Edits the band the document has selected; the edit is dropped while refresh() is loading the
// widgets.
void PropertyPanel::changeBand(const QString& what, const std::function<void(Band&)>& edit)
{
    if (m_loading)
        return;
    m_document.changeBand(m_document.selectedBand(), what, edit);
    committed();
}

// Emits edited() only when the focus is still on the widget whose signal led here, or inside it,
// as in the line edit of an editable combo. A call with no sending widget emits nothing.
void PropertyPanel::committed()
{
    // A box left for another one commits too: then the focus stays where it went.
    auto* from = qobject_cast<QWidget*>(sender());
    QWidget* focus = window()->focusWidget();
    if (from && focus && (focus == from || from->isAncestorOf(focus)))
        emit edited();
}

// Loads the band at index, which refresh() takes from the document's selected band, so it must be
// a valid index into the layout's bands.
void PropertyPanel::refreshBand(int index)
{
    const Layout& l = m_document.layout();
    const Band& b = l.bands[index];
    // Group headers are the only bands that take a group field and header repetition. Page header
    // and footer do not flow with the data, so they take neither keep-together nor a page break
    // after.
    const bool header = b.type == BandType::GroupHeader;
    const bool flows = b.type != BandType::PageHeader && b.type != BandType::PageFooter;
    m_bandTitle->setText(QStringLiteral("Banda: %1").arg(bandCaption(b)));
    m_bandHeight->setValue(b.height);
    m_groupField->clear();
    // Group fields come from the main pipeline only, or from every pipeline when the layout names
    // none. MatchFixedString compares without case, so Total and TOTAL are listed once.
    for (const DataViewPipeline& p : m_document.dataView()) {
        if (l.dataPipeline.isEmpty() || p.userName.compare(l.dataPipeline, Qt::CaseInsensitive) == 0) {
            for (const QString& f : p.fields) {
                if (m_groupField->findText(f, Qt::MatchFixedString) < 0)
                    m_groupField->addItem(f);
            }
        }
    }
    // The band's own field is kept even when no pipeline lists it, so the index set below always
    // finds it; an empty field adds an empty item.
    if (m_groupField->findText(b.groupField, Qt::MatchFixedString) < 0)
        m_groupField->addItem(b.groupField);
    m_groupField->setCurrentIndex(m_groupField->findText(b.groupField, Qt::MatchFixedString));
    m_repeatHeader->setChecked(b.repeatHeader);
    m_keepTogether->setChecked(b.keepTogether);
    m_keepTogether->setToolTip(header ? QStringLiteral("Começa o grupo inteiro numa nova página quando ele não cabe "
                                                       "no resto desta, mas cabe numa página")
                                      : QStringLiteral("Começa a banda, com seus sub-relatórios, numa nova página "
                                                       "quando ela não cabe no resto desta, mas cabe numa página"));
    m_newPageAfter->setChecked(b.newPageAfter);
    m_bandForm->setRowVisible(m_groupField, header);
    m_bandForm->setRowVisible(m_repeatHeader, header);
    // Keep-together is also hidden for the title band.
    m_bandForm->setRowVisible(m_keepTogether, flows && b.type != BandType::Title);
    m_bandForm->setRowVisible(m_newPageAfter, flows);
}

// Focuses the text box with its text selected, but only when the object page shows a type with
// text. isVisibleTo is false for rows that showRows() hid and for a page the stack is not showing.
void PropertyPanel::editText()
{
    if (m_text->isVisibleTo(this)) {
        m_text->setFocus();
        m_text->selectAll();
    }
}

// Applies an object edit to the selection. Nothing happens while loading, or when no object is
// selected, as when the page or band page is shown.
void PropertyPanel::change(const QString& what, const std::function<void(Component&)>& edit)
{
    if (m_loading || m_document.selection().isEmpty())
        return;
    m_document.changeSelection(what, edit);
    committed();
}

// Page edits need no selection; only loading blocks them.
void PropertyPanel::changePage(const QString& what, const std::function<void(Layout&)>& edit)
{
    if (m_loading)
        return;
    m_document.changePage(what, edit);
    committed();
}

// Refills the field list with the fields of each pipeline whose name matches without case. It
// keeps the text that was in the editable box, which clear() would empty.
void PropertyPanel::fillFields(const QString& pipeline)
{
    const QString current = m_field->currentText();
    m_field->clear();
    for (const DataViewPipeline& p : m_document.dataView()) {
        if (p.userName.compare(pipeline, Qt::CaseInsensitive) == 0)
            m_field->addItems(p.fields);
    }
    m_field->setCurrentText(current);
}

// Opens the colour dialog at the first selected object's colour; a cancelled dialog returns an
// invalid colour and changes nothing. The dialog's title also names the change.
void PropertyPanel::chooseColor(ColorOf which)
{
    if (m_document.selection().isEmpty())
        return;
    const Component& c = m_document.object(m_document.selection().first());
    const QColor current = which == ColorOf::Fill ? c.fillColor : which == ColorOf::Pen ? c.penColor : c.font.color;
    const QString title = which == ColorOf::Fill ? QStringLiteral("Cor de fundo")
        : which == ColorOf::Pen                  ? QStringLiteral("Cor da linha")
                                                 : QStringLiteral("Cor da fonte");
    const QColor color = QColorDialog::getColor(current, this, title);
    if (!color.isValid())
        return;
    switch (which) {
    case ColorOf::Fill:
        // Picking a fill colour also turns filling on, so the colour is seen at once.
        change(title, [color](Component& o) { o.fillColor = color; o.filled = true; });
        break;
    case ColorOf::Pen:
        change(title, [color](Component& o) { o.penColor = color; });
        break;
    case ColorOf::Font:
        change(title, [color](Component& o) { o.font.color = color; });
        break;
    }
}

// Reads the chosen file as an image, warns and stops when it cannot be read, and stores it as PNG
// bytes through change(). A cancelled dialog gives an empty path and returns.
void PropertyPanel::loadImage()
{
    const QString path = ui::dialogs().openFileName(this, QStringLiteral("Carregar imagem"), QString(),
                                                    QStringLiteral("Imagens (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (path.isEmpty())
        return;
    const QImage image(path);
    if (image.isNull()) {
        ui::showWarning(this, QStringLiteral("O arquivo %1 não é uma imagem que o programa lê. Escolha um arquivo "
                                             "PNG, JPEG, BMP ou GIF.")
                                  .arg(path));
        return;
    }
    // Kept as PNG, the form the layout stores.
    QByteArray png;
    {
        // The buffer closes at the end of this block, before png is copied into the edit.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    change(QStringLiteral("Imagem"), [png](Component& c) { c.image = png; });
}

// Shows only the rows that apply to the type. For example, a DBCalc shows pipeline, field, total,
// format, the font rows and filling, but not the text, pen, line style or image rows.
void PropertyPanel::showRows(ComponentType t)
{
    m_form->setRowVisible(m_text, hasText(t));
    m_form->setRowVisible(m_pipeline, hasField(t) || t == ComponentType::SubReport);
    m_form->setRowVisible(m_field, hasField(t));
    m_form->setRowVisible(m_variable, t == ComponentType::SystemVariable);
    m_form->setRowVisible(m_calc, t == ComponentType::DBCalc);
    m_form->setRowVisible(m_format, hasField(t));
    // The styles row is found through the check boxes' shared parent, the row widget built in
    // buildObjectPage().
    for (QWidget* w : {static_cast<QWidget*>(m_fontFamily), static_cast<QWidget*>(m_fontSize),
                       m_bold->parentWidget(), static_cast<QWidget*>(m_fontColor),
                       static_cast<QWidget*>(m_alignment)})
        m_form->setRowVisible(w, hasFont(t));
    m_form->setRowVisible(m_penWidth, t == ComponentType::Line || t == ComponentType::Rectangle);
    m_form->setRowVisible(m_penColor, t == ComponentType::Line || t == ComponentType::Rectangle);
    m_form->setRowVisible(m_lineStyle, t == ComponentType::Line);
    m_form->setRowVisible(m_keepAspect, t == ComponentType::Image);
    m_form->setRowVisible(m_filled, t != ComponentType::Line && t != ComponentType::Image && t != ComponentType::SubReport);
    m_form->setRowVisible(m_fillColor, t != ComponentType::Line && t != ComponentType::Image && t != ComponentType::SubReport);
    m_form->setRowVisible(m_image, t == ComponentType::Image);
    m_form->setRowVisible(m_wordWrap, t == ComponentType::Memo || t == ComponentType::DBText);
    m_form->setRowVisible(m_autoSize, canAutoSize(t));
}

// Chooses the stack page from the selection and loads it. m_loading is set for the whole load so
// that the setValue, setChecked and setCurrentFont calls, which emit the widgets' signals, are not
// taken as edits; each return clears it again.
void PropertyPanel::refresh()
{
    m_loading = true;
    const auto& sel = m_document.selection();
    if (sel.isEmpty() && m_document.selectedBand() >= 0) {
        m_stack->setCurrentIndex(2);
        refreshBand(m_document.selectedBand());
        m_loading = false;
        return;
    }
    if (sel.isEmpty()) {
        m_stack->setCurrentIndex(1);
        const Layout& l = m_document.layout();
        m_mainPipeline->clear();
        // The empty first item stands for no main pipeline.
        m_mainPipeline->addItem(QString());
        for (const DataViewPipeline& p : m_document.dataView())
            m_mainPipeline->addItem(p.userName);
        // A pipeline named by the layout but missing from the data view is still added, so it can
        // be shown.
        if (m_mainPipeline->findText(l.dataPipeline, Qt::MatchFixedString) < 0)
            m_mainPipeline->addItem(l.dataPipeline);
        m_mainPipeline->setCurrentIndex(m_mainPipeline->findText(l.dataPipeline, Qt::MatchFixedString));
        const int size = m_pageSize->findText(l.pageSize, Qt::MatchFixedString);
        // An unlisted page size shows as the first item.
        m_pageSize->setCurrentIndex(size < 0 ? 0 : size);
        m_orientation->setCurrentIndex(l.landscape ? 1 : 0);
        const double values[4] = {l.marginLeft, l.marginTop, l.marginRight, l.marginBottom};
        for (int i = 0; i < 4; ++i)
            m_margins[i]->setValue(values[i]);
        m_loading = false;
        return;
    }
    m_stack->setCurrentIndex(0);
    // The form shows the first selected object. With several selected, the name box shows the
    // count (for 3 objects, 3 objetos) and is read-only.
    const Component& c = m_document.object(sel.first());
    showRows(c.type);
    m_name->setText(sel.size() > 1 ? QStringLiteral("%1 objetos").arg(sel.size()) : c.name);
    m_name->setReadOnly(sel.size() > 1);
    const double geometry[4] = {c.left, c.top, c.width, c.height};
    for (int i = 0; i < 4; ++i)
        m_geometry[i]->setValue(geometry[i]);
    m_text->setText(c.text);
    // A sub-report's pipeline is the main pipeline of its layout, and empty when it has no layout
    // yet.
    const QString pipeline = c.type == ComponentType::SubReport ? (c.subReport ? c.subReport->dataPipeline : QString())
                                                                : c.pipeline;
    m_pipeline->clear();
    for (const DataViewPipeline& p : m_document.dataView())
        m_pipeline->addItem(p.userName);
    // An unknown, non-empty pipeline is added so the combo can show it.
    if (m_pipeline->findText(pipeline, Qt::MatchFixedString) < 0 && !pipeline.isEmpty())
        m_pipeline->addItem(pipeline);
    m_pipeline->setCurrentIndex(m_pipeline->findText(pipeline, Qt::MatchFixedString));
    // The field list follows the shown pipeline; the object's field is then set as edit text,
    // whether or not it is listed.
    fillFields(pipeline);
    m_field->setCurrentText(c.field);
    m_variable->setCurrentIndex(int(c.variable));
    m_calc->setCurrentIndex(int(c.calc));
    m_format->setCurrentText(c.displayFormat);
    m_fontFamily->setCurrentFont(QFont(c.font.family));
    m_fontSize->setValue(c.font.size);
    m_bold->setChecked(c.font.bold);
    m_italic->setChecked(c.font.italic);
    m_underline->setChecked(c.font.underline);
    setColorButton(m_fontColor, c.font.color);
    // Only the horizontal bits are matched against the item data, so an unlisted value such as
    // Qt::AlignJustify shows Esquerda.
    const int align = m_alignment->findData(c.alignment & int(Qt::AlignHorizontal_Mask));
    m_alignment->setCurrentIndex(align < 0 ? 0 : align);
    m_penWidth->setValue(c.penWidth);
    setColorButton(m_penColor, c.penColor);
    m_lineStyle->setCurrentIndex(int(c.lineStyle));
    m_keepAspect->setChecked(c.keepAspect);
    m_filled->setChecked(c.filled);
    setColorButton(m_fillColor, c.fillColor);
    // The image size is rounded up to whole KB: 1500 bytes gives (1500 + 1023) / 1024 = 2 KB.
    m_image->setText(c.image.isEmpty() ? QStringLiteral("Carregar imagem...")
                                       : QStringLiteral("Trocar imagem (%1 KB)...").arg((c.image.size() + 1023) / 1024));
    m_wordWrap->setChecked(c.wordWrap);
    m_autoSize->setChecked(c.autoSize);
    m_loading = false;
}

} // namespace report::designer
