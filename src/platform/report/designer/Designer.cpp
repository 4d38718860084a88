/*
 * The report designer window: an edit bar and an object bar whose actions call DesignDocument
 * operations, a splitter holding the data view, the page view around the canvas and the property
 * panel, and a status line. The document's changed and selectionChanged signals run updateActions,
 * which turns actions on or off from the selection size, the undo history and the attached report.
 * setReport loads the report's layout and data view into the document; saving copies the layout
 * back and marks it unmodified. Preview and print to file put the page's layout into the report,
 * generate, and then restore the layout the report had. Closing goes through OnClose, which can
 * keep the window open.
 */
#include "Designer.h"

#include "DataView.h"
#include "DesignCanvas.h"
#include "DesignDocument.h"
#include "PropertyPanel.h"
#include "platform/report/Report.h"
#include "platform/report/Viewer.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSaveFile>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace report::designer {

namespace {

// A zoom typed as "75%", "75" or "75,0": the percentage; 0 when the text is none.
int zoomFromText(QString text)
{
    // The current locale is tried first so that "75,0" parses where the comma is the decimal sign,
    // then the C locale so that "75.5" also does. Results outside 1 to 10000 give 0, and the value
    // is rounded: "150%" gives 150, "75.6" gives 76, "0.5" and "abc" give 0.
    text.remove(u'%');
    text = text.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(text, &ok);
    if (!ok)
        v = QLocale::c().toDouble(text, &ok);
    return ok && v >= 1 && v <= 10000 ? qRound(v) : 0;
}

// A kind of file print to file writes: its filter, its extensions and how it is written.
struct FileKind {
    // The save dialog's filter text; printToFile joins all filters with ";;".
    QString filter;
    // Lower-case extensions matched against the chosen path; the first is added when the path has
    // none.
    QStringList suffixes;
    // Writes the generated report to the path.
    std::function<void(Report&, const QString&)> write;
};

// One kind for each export format. The lambda captures the format's own suffix, so a path ending
// in .htm is still exported as "html".
QList<FileKind> fileKinds()
{
    QList<FileKind> kinds;
    for (const ExportFormat& format : exportFormats()) {
        QStringList suffixes{format.suffix};
        if (format.suffix == u"html")
            suffixes << QStringLiteral("htm");
        kinds.append({format.filter, suffixes,
                      [suffix = format.suffix](Report& r, const QString& path) { r.exportTo(path, suffix); }});
    }
    return kinds;
}

// A placing tool: the component type it places, the action's object name, the bar caption and the
// start of its tooltip.
struct ObjectTool {
    ComponentType type;
    const char* name;
    QString caption;
    QString tip;
};

// The list order is the order of the buttons on the object bar.
QList<ObjectTool> objectTools()
{
    return {
        {ComponentType::Label, "placeLabel", QStringLiteral("Rótulo"), QStringLiteral("Texto fixo")},
        {ComponentType::DBText, "placeDBText", QStringLiteral("Campo"), QStringLiteral("Campo de dados")},
        {ComponentType::SystemVariable, "placeSystemVariable", QStringLiteral("Variável"),
         QStringLiteral("Variável do sistema: página, data, hora")},
        {ComponentType::Line, "placeLine", QStringLiteral("Linha"), QStringLiteral("Linha")},
        {ComponentType::Rectangle, "placeRectangle", QStringLiteral("Retângulo"), QStringLiteral("Retângulo")},
        {ComponentType::Image, "placeImage", QStringLiteral("Imagem"), QStringLiteral("Imagem")},
        {ComponentType::Memo, "placeMemo", QStringLiteral("Memorando"), QStringLiteral("Texto de várias linhas")},
        {ComponentType::DBCalc, "placeDBCalc", QStringLiteral("Total"),
         QStringLiteral("Total calculado: soma, contagem ou média de um campo")},
        {ComponentType::SubReport, "placeSubReport", QStringLiteral("Sub-relatório"), QStringLiteral("Sub-relatório")},
    };
}

} // namespace

// Widgets built by the constructor and buildToolBars; `actions` is the list action() searches by
// object name, filled by the add helper in buildToolBars.
struct Designer::Parts {
    DesignCanvas* canvas = nullptr;
    PageView* pageView = nullptr;
    DataView* dataView = nullptr;
    PropertyPanel* panel = nullptr;
    QToolBar* editBar = nullptr;
    QToolBar* objectBar = nullptr;
    QActionGroup* tools = nullptr;
    QComboBox* zoom = nullptr;
    QList<QAction*> actions;
};

// The document is made before the canvas and the panel, which take a reference to it.
Designer::Designer(QWidget* parent)
    : QDialog(parent), m_document(new DesignDocument(this)), m_parts(std::make_unique<Parts>())
{
    setObjectName(QStringLiteral("ppDesigner"));
    // "[*]" is where Qt shows the modified mark once updateActions calls setWindowModified(true).
    setWindowTitle(QStringLiteral("Gerador de Relatórios[*]"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    setWindowState(Qt::WindowMaximized);
    setSizeGripEnabled(true);

    m_parts->canvas = new DesignCanvas(*m_document);
    m_parts->pageView = new PageView(m_parts->canvas);
    m_parts->dataView = new DataView;
    m_parts->panel = new PropertyPanel(*m_document);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // Has to run after the canvas exists: the zoom box's connections capture p.canvas.
    buildToolBars();
    layout->addWidget(m_parts->editBar);
    layout->addWidget(m_parts->objectBar);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_parts->dataView);
    splitter->addWidget(m_parts->pageView);
    splitter->addWidget(m_parts->panel);
    // The page view takes all extra width; the data view and the panel keep their size.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    splitter->setSizes({220, 800, 300});
    layout->addWidget(splitter, 1);
    auto* status = new QLabel;
    status->setObjectName(QStringLiteral("statusLine"));
    layout->addWidget(status);
    // Builds the status text from up to two parts: the pointer's band caption and position in
    // millimetres, and the selection. The band is checked against the band count, so the -1 the
    // document signals pass drops the position part. With one object selected at left 10 and top 5
    // the second part reads "name: esquerda 10,0, topo 5,0, ..." in the locale's decimal sign;
    // with several it gives their count.
    auto showStatus = [this, status](int band, const QPointF& mm) {
        const QLocale locale;
        QStringList parts;
        if (band >= 0 && band < m_document->layout().bands.size())
            parts << QStringLiteral("%1: %2 × %3 mm")
                         .arg(bandCaption(m_document->layout().bands[band]), locale.toString(mm.x(), 'f', 1),
                              locale.toString(mm.y(), 'f', 1));
        const auto& sel = m_document->selection();
        if (sel.size() == 1) {
            const Component& c = m_document->object(sel.first());
            parts << QStringLiteral("%1: esquerda %2, topo %3, largura %4, altura %5 mm")
                         .arg(c.name, locale.toString(c.left, 'f', 1), locale.toString(c.top, 'f', 1),
                              locale.toString(c.width, 'f', 1), locale.toString(c.height, 'f', 1));
        } else if (sel.size() > 1) {
            parts << QStringLiteral("%1 objetos selecionados").arg(sel.size());
        }
        status->setText(parts.join(QStringLiteral("    ")));
    };
    // The status label is the context, so these connections end with it.
    connect(m_parts->canvas, &DesignCanvas::pointerMoved, status, showStatus);
    connect(m_document, &DesignDocument::selectionChanged, status, [showStatus] { showStatus(-1, {}); });
    connect(m_document, &DesignDocument::changed, status, [showStatus] { showStatus(-1, {}); });

    m_parts->canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    // Empty names in the list become separators; a name with no registered action is skipped
    // because action() returns null.
    connect(m_parts->canvas, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        for (const char* name : {"cut", "copy", "paste", "delete", "", "bringToFront", "sendToBack", "", "alignLeft",
                                 "alignTop", "sameSize", "", "removeBand"}) {
            if (!*name)
                menu.addSeparator();
            else if (QAction* a = action(QString::fromLatin1(name)))
                menu.addAction(a);
        }
        menu.exec(m_parts->canvas->mapToGlobal(pos));
    });

    // Any layout change, undo or redo refreshes the enabled states and the undo tooltips.
    connect(m_document, &DesignDocument::changed, this, &Designer::updateActions);
    // After an edit in the panel the keys (Ctrl+V, arrows) go to the page again.
    connect(m_parts->panel, &PropertyPanel::edited, m_parts->canvas, [this] { m_parts->canvas->setFocus(); });
    connect(m_document, &DesignDocument::selectionChanged, this, &Designer::updateActions);
    // Each tool places one object: after placing, the tool is unchecked and the canvas leaves
    // placing mode.
    connect(m_parts->canvas, &DesignCanvas::placed, this, [this] {
        if (QAction* checked = m_parts->tools->checkedAction())
            checked->setChecked(false);
        m_parts->canvas->setPlacing(std::nullopt);
    });
    // A sub-report opens a nested designer for its layout; any other object opens the panel's text
    // editing.
    connect(m_parts->canvas, &DesignCanvas::objectDoubleClicked, this, [this](ObjectRef ref) {
        if (m_document->object(ref).type == ComponentType::SubReport)
            designSubReport(ref);
        else
            m_parts->panel->editText();
    });
    // Sets the states for the empty document before any report is attached.
    updateActions();
    // The size used when the window leaves the maximized state.
    resize(1100, 750);
}

Designer::~Designer() = default;

DesignCanvas* Designer::canvas() const
{
    return m_parts->canvas;
}

DataView* Designer::dataView() const
{
    return m_parts->dataView;
}

PropertyPanel* Designer::propertyPanel() const
{
    return m_parts->panel;
}

// Linear search over the actions made by the add helper; the band menu's actions are not in that
// list, so they are never found here.
QAction* Designer::action(const QString& name) const
{
    for (QAction* a : m_parts->actions) {
        if (a->objectName() == name)
            return a;
    }
    return nullptr;
}

// The add helper makes an action, shows the shortcut in the tooltip, puts it on the bar when one
// is given and registers it in Parts::actions for action().
void Designer::buildToolBars()
{
    Parts& p = *m_parts;
    auto add = [&](QToolBar* bar, const char* name, const QString& text, const QString& tip,
                   const QKeySequence& key, std::function<void()> run) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        // Tip "Salvar o layout no relatório" with the save shortcut becomes, for example, "Salvar
        // o layout no relatório (Ctrl+S)", in the platform's own key text.
        a->setToolTip(key.isEmpty() ? tip : QStringLiteral("%1 (%2)").arg(tip, key.toString(QKeySequence::NativeText)));
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, std::move(run));
        if (bar)
            bar->addAction(a);
        // Adding the action to the dialog keeps its shortcut working even when it is on no bar, as
        // with selectAll.
        addAction(a);
        p.actions << a;
        return a;
    };

    p.editBar = new QToolBar(QStringLiteral("Editar"));
    p.editBar->setObjectName(QStringLiteral("editBar"));
    p.editBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // If setLayout or OnSave throws, setUnmodified is never reached: the document stays modified
    // and the error is shown.
    add(p.editBar, "save", QStringLiteral("Salvar"), QStringLiteral("Salvar o layout no relatório"),
        QKeySequence::Save, [this] {
            // The layout counts as saved only once its owner has stored it.
            try {
                if (m_report)
                    m_report->setLayout(m_document->layout());
                if (OnSave)
                    OnSave(*this);
                m_document->setUnmodified();
                updateActions();
            } catch (const std::exception& e) {
                ui::showError(this, QString::fromUtf8(e.what()));
            }
        });
    // Writes the layout's text form as UTF-8 to a file chosen by the user; the action is shown
    // only when allowSaveToFile is set.
    add(p.editBar, "saveToFile", QStringLiteral("Salvar como Arquivo"),
                            QStringLiteral("Salvar o layout num arquivo de texto"), {}, [this] {
                                const QString path = ui::dialogs().saveFileName(
                                    this, QStringLiteral("Salvar como Arquivo"), QString(),
                                    QStringLiteral("Layout de relatório (*.txt)"));
                                if (path.isEmpty())
                                    return;
                                try {
                                    // QSaveFile writes to a temporary file and replaces the target
                                    // only on commit, so a failed write leaves an existing file as
                                    // it was.
                                    QSaveFile f(path);
                                    // Any failing step (open, a negative write result or commit)
                                    // becomes one error message naming the path and the file's
                                    // error text.
                                    if (!f.open(QIODevice::WriteOnly)
                                        || f.write(m_document->layout().toText().toUtf8()) < 0 || !f.commit())
                                        throw std::runtime_error(
                                            QStringLiteral("Não foi possível gravar o arquivo %1: %2. Escolha outra "
                                                           "pasta ou outro nome.")
                                                .arg(path, f.errorString())
                                                .toStdString());
                                } catch (const std::exception& e) {
                                    ui::showError(this, QString::fromStdString(e.what()));
                                }
                            })
        ->setIconText(QStringLiteral("Salvar Arq."));
    add(p.editBar, "preview", QStringLiteral("Visualizar"), QStringLiteral("Visualizar o relatório com os dados"),
        QKeySequence(Qt::CTRL | Qt::Key_P), [this] { preview(); });
    add(p.editBar, "printToFile", QStringLiteral("Imprimir em Arquivo"),
        QStringLiteral("Gravar o relatório em PDF, HTML ou CSV"), {}, [this] { printToFile(); })
        ->setIconText(QStringLiteral("Imprimir Arq."));
    p.editBar->addSeparator();
    add(p.editBar, "cut", QStringLiteral("Recortar"), QStringLiteral("Recortar os objetos selecionados"),
        QKeySequence::Cut, [this] { m_document->cut(); });
    add(p.editBar, "copy", QStringLiteral("Copiar"), QStringLiteral("Copiar os objetos selecionados"),
        QKeySequence::Copy, [this] { m_document->copy(); updateActions(); });
    // With nothing selected the paste goes to the canvas' current band; with a selection -1 asks
    // for the selected object's band.
    add(p.editBar, "paste", QStringLiteral("Colar"), QStringLiteral("Colar na banda atual"), QKeySequence::Paste,
        [this] { m_document->paste(m_document->selection().isEmpty() ? m_parts->canvas->currentBand() : -1); });
    // No bar: available only through its shortcut.
    add(nullptr, "selectAll", QStringLiteral("Selecionar Tudo"), QStringLiteral("Selecionar todos os objetos"),
        QKeySequence::SelectAll, [this] { m_document->selectAll(); });
    add(p.editBar, "delete", QStringLiteral("Excluir"), QStringLiteral("Excluir os objetos selecionados"),
        QKeySequence(Qt::Key_Delete), [this] { m_document->deleteSelection(); });
    add(p.editBar, "undo", QStringLiteral("Desfazer"), QStringLiteral("Desfazer"), QKeySequence(Qt::CTRL | Qt::Key_Z),
        [this] { m_document->undo(); });
    add(p.editBar, "redo", QStringLiteral("Refazer"), QStringLiteral("Refazer"), QKeySequence(Qt::CTRL | Qt::Key_Y),
        [this] { m_document->redo(); });
    p.editBar->addSeparator();

    // Each list item carries its percentage as data; the last item's 0 stands for the page-width
    // zoom, worked out when it is chosen.
    p.zoom = new QComboBox;
    p.zoom->setObjectName(QStringLiteral("zoom"));
    p.zoom->setToolTip(QStringLiteral("Zoom"));
    p.zoom->setEditable(true);
    // A typed value is applied, never added to the list.
    p.zoom->setInsertPolicy(QComboBox::NoInsert);
    for (int z : {50, 75, 100, 125, 150, 200, 300})
        p.zoom->addItem(QStringLiteral("%1%").arg(z), z);
    p.zoom->addItem(QStringLiteral("Largura da página"), 0);
    // Index 2 is the "100%" item.
    p.zoom->setCurrentIndex(2);
    // A positive item value is applied as it is; 0 makes the zoom fit the page width.
    connect(p.zoom, &QComboBox::activated, this, [this](int index) {
        const int z = m_parts->zoom->itemData(index).toInt();
        m_parts->canvas->setZoom(z > 0 ? z : pageWidthZoom());
    });
    // Also sent when the box loses the focus as the window closes: tied to the canvas' life.
    connect(p.zoom->lineEdit(), &QLineEdit::editingFinished, p.canvas, [zoom = p.zoom, canvas = p.canvas] {
        const QString text = zoom->currentText();
        if (text == zoom->itemText(zoom->count() - 1))
            return;
        const int z = zoomFromText(text);
        if (z > 0 && z != canvas->zoom())
            canvas->setZoom(z);
        // The box shows the zoom in effect, also after a text that is no zoom.
        const QString shown = QStringLiteral("%1%").arg(canvas->zoom());
        if (text != shown) {
            // Blocks the box's own signals while its text is rewritten.
            const QSignalBlocker block(zoom);
            zoom->setCurrentText(shown);
        }
    });
    // When the canvas reports a geometry change, the box shows the canvas' zoom, for example after
    // a page-width fit.
    connect(p.canvas, &DesignCanvas::geometryChanged, p.zoom, [zoom = p.zoom, canvas = p.canvas] {
        const QString text = QStringLiteral("%1%").arg(canvas->zoom());
        if (zoom->currentText() != text) {
            const QSignalBlocker block(zoom);
            zoom->setCurrentText(text);
        }
    });
    p.editBar->addWidget(new QLabel(QStringLiteral(" Zoom: ")));
    p.editBar->addWidget(p.zoom);
    // The action does nothing when triggered; its toggled connection below sets the document's
    // snapping and repaints the canvas.
    QAction* snap = add(p.editBar, "snapToGrid", QStringLiteral("Grade"),
                        QStringLiteral("Alinhar posições e tamanhos à grade"), {},
                        [] {});
    snap->setCheckable(true);
    // Starts in the state the document holds.
    snap->setChecked(m_document->snapToGrid());
    connect(snap, &QAction::toggled, this, [this](bool on) {
        m_document->setSnapToGrid(on);
        m_parts->canvas->update();
    });
    p.editBar->addSeparator();

    // The band actions are named "addBand" plus the type's number and call Designer::addBand,
    // which asks for a field for group bands.
    auto* bandMenu = new QMenu(this);
    const QList<QPair<BandType, QString>> bands = {
        {BandType::Title, QStringLiteral("Título")},
        {BandType::PageHeader, QStringLiteral("Cabeçalho de Página")},
        {BandType::GroupHeader, QStringLiteral("Cabeçalho de Grupo...")},
        {BandType::Detail, QStringLiteral("Detalhe")},
        {BandType::GroupFooter, QStringLiteral("Rodapé de Grupo...")},
        {BandType::Summary, QStringLiteral("Sumário")},
        {BandType::PageFooter, QStringLiteral("Rodapé de Página")},
    };
    for (const auto& [type, caption] : bands) {
        QAction* a = bandMenu->addAction(caption);
        a->setObjectName(QStringLiteral("addBand%1").arg(int(type)));
        connect(a, &QAction::triggered, this, [this, type] { addBand(type); });
    }
    // An empty action that carries the band menu; InstantPopup opens the menu with a single click
    // on the button.
    QAction* addBandAction = add(nullptr, "addBand", QStringLiteral("Adicionar Banda"),
                                 QStringLiteral("Adicionar uma banda ao relatório"), {}, [] {});
    addBandAction->setMenu(bandMenu);
    addBandAction->setIconText(QStringLiteral("+ Banda"));
    p.editBar->addAction(addBandAction);
    if (auto* button = qobject_cast<QToolButton*>(p.editBar->widgetForAction(addBandAction)))
        button->setPopupMode(QToolButton::InstantPopup);
    // Removes the canvas' current band; nothing happens while there is none (-1).
    add(p.editBar, "removeBand", QStringLiteral("Remover Banda"), QStringLiteral("Remover a banda atual"), {},
        [this] {
            const int band = m_parts->canvas->currentBand();
            if (band >= 0)
                m_document->removeBand(band);
        })
        ->setIconText(QStringLiteral("\u2212 Banda"));
    p.editBar->addSeparator();
    // close() goes through closeEvent, so OnClose is asked.
    add(p.editBar, "close", QStringLiteral("Fechar"), QStringLiteral("Fechar o gerador de relatórios"), {},
        [this] { close(); });

    p.objectBar = new QToolBar(QStringLiteral("Objetos"));
    p.objectBar->setObjectName(QStringLiteral("objectBar"));
    p.objectBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    p.tools = new QActionGroup(this);
    // At most one tool is checked, and clicking the checked tool unchecks it.
    p.tools->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const ObjectTool& tool : objectTools()) {
        const ComponentType type = tool.type;
        QAction* a = add(p.objectBar, tool.name, tool.caption,
                         tool.tip + QStringLiteral(": clique no botão e depois na banda"), {}, [] {});
        a->setCheckable(true);
        // The bar's short captions, so that it fits a 1280-pixel screen.
        if (type == ComponentType::Memo)
            a->setIconText(QStringLiteral("Memo"));
        else if (type == ComponentType::SubReport)
            a->setIconText(QStringLiteral("Sub-rel."));
        p.tools->addAction(a);
        // The check for another checked tool keeps placing mode on when the user moves straight
        // from one tool to another.
        connect(a, &QAction::toggled, this, [this, type](bool on) {
            if (on)
                m_parts->canvas->setPlacing(type);
            else if (!m_parts->tools->checkedAction())
                m_parts->canvas->setPlacing(std::nullopt);
        });
    }
    p.objectBar->addSeparator();
    // Short captions on the bar, so that it fits a 1280-pixel screen; the whole name in menus and tips.
    const QList<std::tuple<const char*, QString, QString, Align>> aligns = {
        {"alignLeft", QStringLiteral("Esquerda"), QStringLiteral("Esq."), Align::Left},
        {"alignRight", QStringLiteral("Direita"), QStringLiteral("Dir."), Align::Right},
        {"alignTop", QStringLiteral("Topo"), QStringLiteral("Topo"), Align::Top},
        {"alignBottom", QStringLiteral("Base"), QStringLiteral("Base"), Align::Bottom},
        {"alignHCenter", QStringLiteral("Centro H"), QStringLiteral("Centro H"), Align::HorizontalCenter},
        {"alignVCenter", QStringLiteral("Centro V"), QStringLiteral("Centro V"), Align::VerticalCenter},
    };
    for (const auto& [name, caption, shortCaption, align] : aligns) {
        // A plain copy that the lambda captures in place of the structured binding.
        const Align how = align;
        QAction* a = add(p.objectBar, name, caption, QStringLiteral("Alinhar ao primeiro objeto selecionado: ") + caption,
                         {}, [this, how] { m_document->alignSelection(how); });
        a->setIconText(shortCaption);
    }
    p.objectBar->addSeparator();
    const QList<std::tuple<const char*, QString, QString, SameSize>> sizes = {
        {"sameWidth", QStringLiteral("Mesma Largura"), QStringLiteral("= Larg."), SameSize::Width},
        {"sameHeight", QStringLiteral("Mesma Altura"), QStringLiteral("= Alt."), SameSize::Height},
        {"sameSize", QStringLiteral("Mesmo Tamanho"), QStringLiteral("= Tam."), SameSize::Both},
    };
    for (const auto& [name, caption, shortCaption, what] : sizes) {
        const SameSize how = what;
        QAction* a = add(p.objectBar, name, caption, caption + QStringLiteral(" do primeiro objeto selecionado"), {},
                         [this, how] { m_document->sameSize(how); });
        a->setIconText(shortCaption);
    }
    p.objectBar->addSeparator();
    add(p.objectBar, "distributeH", QStringLiteral("Distribuir na horizontal"),
        QStringLiteral("Espaços iguais entre três ou mais objetos, da esquerda para a direita"), {},
        [this] { m_document->distribute(Qt::Horizontal); })
        ->setIconText(QStringLiteral("\u2194"));
    add(p.objectBar, "distributeV", QStringLiteral("Distribuir na vertical"),
        QStringLiteral("Espaços iguais entre três ou mais objetos, de cima para baixo"), {},
        [this] { m_document->distribute(Qt::Vertical); })
        ->setIconText(QStringLiteral("\u2195"));
    p.objectBar->addSeparator();
    add(p.objectBar, "bringToFront", QStringLiteral("Trazer para a frente"),
        QStringLiteral("Desenhar os objetos selecionados sobre os outros"), {}, [this] { m_document->bringToFront(); })
        ->setIconText(QStringLiteral("Frente"));
    add(p.objectBar, "sendToBack", QStringLiteral("Enviar para trás"),
        QStringLiteral("Desenhar os objetos selecionados sob os outros"), {}, [this] { m_document->sendToBack(); })
        ->setIconText(QStringLiteral("Trás"));
}

// Enabled states follow the selection size: one or more objects for cut, copy, delete and
// stacking, two or more for align and same size, three or more for distribute. Paste needs copied
// objects and at least one band. Preview needs a report, print to file also needs the report's
// allowPrintToFile.
void Designer::updateActions()
{
    setWindowModified(m_document->modified());
    const auto& sel = m_document->selection();
    auto enable = [this](const char* name, bool on) {
        if (QAction* a = action(QString::fromLatin1(name)))
            a->setEnabled(on);
    };
    enable("undo", m_document->canUndo());
    enable("redo", m_document->canRedo());
    // The tooltip names the step, as "Desfazer: " followed by the document's undo text.
    if (QAction* a = action(QStringLiteral("undo")))
        a->setToolTip(m_document->canUndo() ? QStringLiteral("Desfazer: %1").arg(m_document->undoText())
                                            : QStringLiteral("Desfazer"));
    if (QAction* a = action(QStringLiteral("redo")))
        a->setToolTip(m_document->canRedo() ? QStringLiteral("Refazer: %1").arg(m_document->redoText())
                                            : QStringLiteral("Refazer"));
    enable("paste", m_document->canPaste() && !m_document->layout().bands.isEmpty());
    for (const char* name : {"cut", "copy", "delete", "bringToFront", "sendToBack"})
        enable(name, !sel.isEmpty());
    for (const char* name : {"alignLeft", "alignRight", "alignTop", "alignBottom", "alignHCenter", "alignVCenter",
                             "sameWidth", "sameHeight", "sameSize"})
        enable(name, sel.size() > 1);
    for (const char* name : {"distributeH", "distributeV"})
        enable(name, sel.size() > 2);
    enable("removeBand", !m_document->layout().bands.isEmpty());
    if (QAction* a = action(QStringLiteral("saveToFile")))
        a->setVisible(allowSaveToFile);
    // `data` is checked first, so m_report is read only when it is set.
    const bool data = m_report != nullptr;
    enable("preview", data);
    enable("printToFile", data && m_report->allowPrintToFile);
}

// A null report gives an empty layout. The data view loads the report's pipelines and the document
// keeps them for the group-field choice.
void Designer::setReport(Report* report)
{
    m_report = report;
    m_document->setLayout(report ? report->layout() : Layout());
    m_document->setDataView(m_parts->dataView->load(report));
    m_parts->panel->refresh();
    // The model's name in the title; [*] shows whether it was changed.
    QString model = report ? report->reportTemplate().layoutName : QString();
    if (model.isEmpty() && report)
        model = report->layout().name;
    setWindowTitle(model.isEmpty() ? QStringLiteral("Gerador de Relatórios[*]")
                                   : QStringLiteral("Gerador de Relatórios - %1[*]").arg(model));
    updateActions();
}

bool Designer::modified() const
{
    return m_document->modified();
}

// Does what the save action does without OnSave and without catching errors.
void Designer::applyToReport()
{
    if (m_report)
        m_report->setLayout(m_document->layout());
    m_document->setUnmodified();
    updateActions();
}

// The expression reduces to the viewport room times the zoom divided by the page width in pixels,
// with the inset taken off both sides of the room and 10 as the floor. A page 840 pixels wide at
// 100 with 760 pixels of room gives int(90.48) = 90.
int Designer::pageWidthZoom() const
{
    const double pageMm = m_parts->canvas->pageRect().width() / m_parts->canvas->pixelsPerMm();
    const int room = m_parts->pageView->viewport()->width() - 2 * DesignCanvas::Inset;
    return std::max(10, int(room / (pageMm * m_parts->canvas->pixelsPerMm() / m_parts->canvas->zoom())));
}

// Only group bands ask for a field; cancelling or leaving it blank adds no band. The box is
// editable, so a typed name not in the list is also taken.
void Designer::addBand(BandType type)
{
    QString field;
    if (type == BandType::GroupHeader || type == BandType::GroupFooter) {
        // The main pipeline's fields first; the groups already made first for a footer.
        QStringList fields;
        // For a footer, the fields of existing group headers come first, then the pipeline fields,
        // without duplicates.
        if (type == BandType::GroupFooter) {
            for (const Band& b : m_document->layout().bands) {
                if (b.type == BandType::GroupHeader && !fields.contains(b.groupField))
                    fields << b.groupField;
            }
        }
        const QString main = m_document->layout().dataPipeline;
        for (const DataViewPipeline& p : m_document->dataView()) {
            // An empty main pipeline name offers the fields of every pipeline; otherwise only the
            // pipeline whose name matches, ignoring case.
            if (main.isEmpty() || p.userName.compare(main, Qt::CaseInsensitive) == 0) {
                for (const QString& f : p.fields) {
                    if (!fields.contains(f))
                        fields << f;
                }
            }
        }
        bool ok = false;
        field = QInputDialog::getItem(this, QStringLiteral("Banda de Grupo"),
                                      QStringLiteral("Campo cuja mudança começa um novo grupo:"), fields, 0, true, &ok)
                    .trimmed();
        if (!ok || field.isEmpty())
            return;
    }
    m_document->addBand(type, field);
}

// Edits a sub-report's layout in a modal nested designer over a temporary report that holds the
// parent's pipelines. The nested document's layout is read after exec whether or not it was saved
// there. An unchanged layout adds no undo step; a changed one goes in through changeSelection as
// the single step "Sub-relatório".
void Designer::designSubReport(ObjectRef ref)
{
    // A copy, so `before` and the name stay fixed while the nested designer runs.
    const Component c = m_document->object(ref);
    if (c.type != ComponentType::SubReport)
        return;
    const Layout before = c.subReport ? *c.subReport : Layout();
    Report sub;
    if (m_report) {
        for (Pipeline* p : m_report->pipelines())
            sub.addPipeline(p);
    }
    sub.setLayout(before);
    Designer nested(this);
    nested.allowSaveToFile = allowSaveToFile;
    nested.setReport(&sub);
    nested.setWindowTitle(QStringLiteral("Gerador de Relatórios - Sub-relatório %1[*]").arg(c.name));
    nested.exec();
    const Layout after = nested.document().layout();
    if (after == before)
        return;
    auto layout = std::make_shared<Layout>(after);
    // Selecting only this object makes changeSelection touch just it.
    m_document->select({ref});
    m_document->changeSelection(QStringLiteral("Sub-relatório"), [layout](Component& o) {
        if (o.type == ComponentType::SubReport)
            o.subReport = layout;
    });
}

// The page's layout is put into the report before generating; it stays there on success and on
// failure, so callers restore it.
bool Designer::generate()
{
    if (!m_report)
        return false;
    m_report->setLayout(m_document->layout());
    try {
        m_report->generate();
    } catch (const std::exception& e) {
        ui::showError(this, QStringLiteral("Não foi possível gerar o relatório: %1\nCorrija o layout ou os dados "
                                           "e tente de novo.")
                                .arg(QString::fromStdString(e.what())));
        return false;
    }
    return true;
}

void Designer::preview()
{
    if (!m_report)
        return;
    // The report keeps the layout last saved; the preview runs the one on the page.
    const Layout saved = m_report->layout();
    if (generate()) {
        // A showPreview handler replaces the built-in preview window.
        if (showPreview) {
            showPreview(*m_report);
        } else {
            QDialog window(this);
            window.setWindowTitle(QStringLiteral("Visualizar"));
            window.setWindowFlags(window.windowFlags() | Qt::WindowMaximizeButtonHint);
            auto* viewer = new Viewer(&window);
            auto* bar = new QToolBar(&window);
            bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
            bar->addAction(QStringLiteral("Imprimir"), viewer, &Viewer::print);
            bar->addSeparator();
            bar->addAction(QStringLiteral("Primeira"), viewer, &Viewer::firstPage);
            bar->addAction(QStringLiteral("Anterior"), viewer, &Viewer::priorPage);
            bar->addAction(QStringLiteral("Próxima"), viewer, &Viewer::nextPage);
            bar->addAction(QStringLiteral("Última"), viewer, &Viewer::lastPage);
            bar->addSeparator();
            bar->addAction(QStringLiteral("Largura da Página"), viewer,
                           [viewer] { viewer->setZoomSetting(Viewer::ZoomSetting::PageWidth); });
            bar->addAction(QStringLiteral("Página Inteira"), viewer,
                           [viewer] { viewer->setZoomSetting(Viewer::ZoomSetting::WholePage); });
            bar->addAction(QStringLiteral("Fechar"), &window, &QDialog::accept);
            auto* status = new QLabel(&window);
            // The page label follows the viewer's page changes and is also set once after the
            // report is loaded below.
            connect(viewer, &Viewer::pageChanged, status, [viewer, status] {
                status->setText(QStringLiteral("Página %1 de %2").arg(viewer->currentPage()).arg(viewer->pageCount()));
            });
            auto* box = new QVBoxLayout(&window);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(bar);
            box->addWidget(viewer, 1);
            box->addWidget(status);
            viewer->setReport(m_report);
            status->setText(QStringLiteral("Página %1 de %2").arg(viewer->currentPage()).arg(viewer->pageCount()));
            window.resize(900, 700);
            window.setWindowState(Qt::WindowMaximized);
            window.exec();
        }
    }
    // Runs whether generation succeeded or not, since generate has already replaced the layout.
    if (m_report)
        m_report->setLayout(saved);
}

// The kind is chosen from the extension typed in the path, not from the selected filter.
void Designer::printToFile()
{
    if (!m_report)
        return;
    const QList<FileKind> kinds = fileKinds();
    QStringList filters;
    for (const FileKind& k : kinds)
        filters << k.filter;
    QString path = ui::dialogs().saveFileName(this, QStringLiteral("Imprimir em Arquivo"), QString(),
                                              filters.join(QStringLiteral(";;")));
    if (path.isEmpty())
        return;
    QString suffix = QFileInfo(path).suffix().toLower();
    // A name without extension gets the first kind's first suffix appended.
    if (suffix.isEmpty()) {
        suffix = kinds.first().suffixes.first();
        path += u'.' + suffix;
    }
    const FileKind* kind = nullptr;
    for (const FileKind& k : kinds) {
        if (k.suffixes.contains(suffix))
            kind = &k;
    }
    // An unknown extension shows a warning that lists every known suffix joined with ", ." and
    // writes nothing.
    if (!kind) {
        QStringList known;
        for (const FileKind& k : kinds)
            known << k.suffixes;
        ui::showWarning(this, QStringLiteral("O relatório não é gravado em arquivos .%1. Escolha um nome terminado em "
                                             ".%2.")
                                  .arg(suffix, known.join(QStringLiteral(", ."))));
        return;
    }
    const Layout saved = m_report->layout();
    if (generate()) {
        try {
            // Write errors are shown; the layout is restored below in every case.
            kind->write(*m_report, path);
        } catch (const std::exception& e) {
            ui::showError(this, QString::fromStdString(e.what()));
        }
    }
    if (m_report)
        m_report->setLayout(saved);
}

// OnClose may set `close` to false to keep the window open. Otherwise QDialog::reject ends the
// dialog, so a running exec() returns Rejected.
void Designer::closeEvent(QCloseEvent* event)
{
    bool close = true;
    if (OnClose)
        OnClose(*this, close);
    if (!close) {
        event->ignore();
        return;
    }
    event->accept();
    QDialog::reject();
}

void Designer::reject()
{
    // Esc first puts down a tool taken to place an object.
    if (QAction* tool = m_parts->tools->checkedAction()) {
        // Esc with a tool checked only puts the tool down and leaves the window open.
        tool->setChecked(false);
        m_parts->canvas->setPlacing(std::nullopt);
        return;
    }
    // Esc and the close action ask the close handler as the close box does.
    close();
}

} // namespace report::designer
