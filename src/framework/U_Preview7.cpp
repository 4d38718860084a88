/*
 * Builds a maximised preview window around a report::Viewer: a toolbar with exit, print, page
 * buttons, a page-number field and a zoom list, then the viewer, then a status line fed by the
 * viewer's statusChanged signal. Buttons and popup-menu actions forward to viewer slots, and the
 * menu actions are also added to the window so their shortcuts work without the menu. The page
 * field is the keyboard hub: an event filter calls printToDevices the first time it gets focus
 * after each programmed show, lets window shortcuts through, and sends navigation keys to
 * pageFieldKey, which keyPressEvent also uses for keys reaching the window. Execute attaches the
 * report and runs the window modally.
 */
#include "U_Preview7.h"

#include "components/NumEdit.h"
#include "platform/report/Report.h"
#include "platform/report/Viewer.h"
#include "platform/ui/Desk.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// One row of the zoom list: the text shown, the viewer setting, and a percentage that is read only
// when the setting is Percentage.
struct ZoomItem {
    const char* text;
    report::Viewer::ZoomSetting setting;
    int percent;
};

// The combo box rows follow this array's order, so AdrockComboBox1Change indexes it by the current
// row; row 0, page width, is the row showEvent selects. "Tamanho Normal" and "100%" both give 100.
const ZoomItem ZoomItems[] = {
    {"Largura da Página", report::Viewer::ZoomSetting::PageWidth, 0},
    {"Página Inteira", report::Viewer::ZoomSetting::WholePage, 0},
    {"Tamanho Normal", report::Viewer::ZoomSetting::Percentage, 100},
    {"10%", report::Viewer::ZoomSetting::Percentage, 10},
    {"25%", report::Viewer::ZoomSetting::Percentage, 25},
    {"50%", report::Viewer::ZoomSetting::Percentage, 50},
    {"75%", report::Viewer::ZoomSetting::Percentage, 75},
    {"100%", report::Viewer::ZoomSetting::Percentage, 100},
    {"150%", report::Viewer::ZoomSetting::Percentage, 150},
};

} // namespace

TCF_Preview7::TCF_Preview7(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Preview7"));
    setWindowTitle(QStringLiteral("Visualização"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setFrameShape(QFrame::NoFrame);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    // A button with a caption shows text under the icon at a fixed 87×50 size; with an empty
    // caption it is icon only and keeps its natural size.
    auto button = [&](const char* name, const QString& caption, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        if (!caption.isEmpty())
            b->setFixedSize(87, 50);
        barLayout->addWidget(b);
        return b;
    };
    B_Sair = button("B_Sair", QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"), QStyle::SP_DialogCloseButton);
    B_Imprime = button("B_Imprime", QStringLiteral("&Imprime"), QStringLiteral("Imprimir o relatório"),
                       QStyle::SP_DialogSaveButton);
    // Replaces the standard icon set just above with the platform's printer icon.
    B_Imprime->setIcon(ui::printerIcon());
    auto* divider = new QFrame(bar);
    divider->setFrameShape(QFrame::VLine);
    barLayout->addWidget(divider);

    auto* pagination = new QFrame(bar);
    pagination->setObjectName(QStringLiteral("pnlPaginacao"));
    auto* pg = new QVBoxLayout(pagination);
    pg->setContentsMargins(2, 0, 2, 0);
    pg->addWidget(new QLabel(QStringLiteral("Paginação"), pagination));
    // The lambda below captures pgRow by reference and fills it; pgRow joins the pagination layout
    // only once all four buttons and the field are in it.
    auto* pgRow = new QHBoxLayout;
    barLayout->addWidget(pagination);
    auto pageButton = [&](const char* name, const QString& hint, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(pagination);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        pgRow->addWidget(b);
        return b;
    };
    B_Primeira = pageButton("B_Primeira", QStringLiteral("Primeira página"), QStyle::SP_MediaSkipBackward);
    B_Anterior = pageButton("B_Anterior", QStringLiteral("Página anterior"), QStyle::SP_MediaSeekBackward);
    NumEdit1 = new TNumEdit(pagination);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setAlignment(Qt::AlignHCenter);
    // Only whole page numbers are shown, but the field still holds a long double, so NumEdit1Exit
    // checks the value again.
    NumEdit1->setDecimals(0);
    NumEdit1->setShowSeparator(true);
    NumEdit1->setValue(1);
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->setFixedWidth(60);
    pgRow->addWidget(NumEdit1);
    B_Proxima = pageButton("B_Proxima", QStringLiteral("Próxima página"), QStyle::SP_MediaSeekForward);
    B_Ultima = pageButton("B_Ultima", QStringLiteral("Última página"), QStyle::SP_MediaSkipForward);
    pg->addLayout(pgRow);

    auto* zoom = new QFrame(bar);
    zoom->setObjectName(QStringLiteral("pnlZoom"));
    auto* zl = new QVBoxLayout(zoom);
    zl->setContentsMargins(6, 0, 2, 0);
    zl->addWidget(new QLabel(QStringLiteral("Zoom"), zoom));
    AdrockComboBox1 = new QComboBox(zoom);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    for (const ZoomItem& z : ZoomItems)
        AdrockComboBox1->addItem(QString::fromUtf8(z.text));
    zl->addWidget(AdrockComboBox1);
    barLayout->addWidget(zoom);
    barLayout->addStretch(1);
    layout->addWidget(bar);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    layout->addWidget(rule);

    ppViewer = new report::Viewer(this);
    layout->addWidget(ppViewer, 1);

    auto* status = new QFrame(this);
    status->setFrameShape(QFrame::StyledPanel);
    auto* sl = new QHBoxLayout(status);
    sl->setContentsMargins(6, 2, 6, 2);
    L_Status = new QLabel(QStringLiteral("..."), status);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    QFont bold = L_Status->font();
    bold.setBold(true);
    L_Status->setFont(bold);
    sl->addWidget(L_Status, 1);
    layout->addWidget(status);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // Each action is also added to the dialog with a window shortcut, so Ctrl+P, Ctrl+G, Ctrl+Z
    // and Escape work with the menu closed; the event filter keeps the page field from taking
    // these keys.
    auto item = [&](const char* name, const QString& caption, const QKeySequence& key) {
        QAction* a = PopupMenu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    QAction* imprime = item("mnuImprime", QStringLiteral("Imprime"), QKeySequence(Qt::CTRL | Qt::Key_P));
    PopupMenu->addSeparator();
    QAction* irPagina = item("mnuIrPagina", QStringLiteral("Ir para página ..."), QKeySequence(Qt::CTRL | Qt::Key_G));
    QAction* zoomItem = item("mnuZoom", QStringLiteral("Zoom"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    PopupMenu->addSeparator();
    QAction* sair = item("mnuSair", QStringLiteral("Sair"), QKeySequence(Qt::Key_Escape));
    // Print and exit click the toolbar buttons, so menu, shortcut and button all take one path.
    connect(imprime, &QAction::triggered, B_Imprime, &QToolButton::click);
    connect(irPagina, &QAction::triggered, NumEdit1, [this] { NumEdit1->setFocus(); });
    connect(zoomItem, &QAction::triggered, AdrockComboBox1, [this] { AdrockComboBox1->setFocus(); });
    connect(sair, &QAction::triggered, B_Sair, &QToolButton::click);

    connect(B_Sair, &QToolButton::clicked, this, &QDialog::close);
    connect(B_Imprime, &QToolButton::clicked, ppViewer, &report::Viewer::print);
    connect(B_Primeira, &QToolButton::clicked, ppViewer, &report::Viewer::firstPage);
    connect(B_Anterior, &QToolButton::clicked, ppViewer, &report::Viewer::priorPage);
    connect(B_Proxima, &QToolButton::clicked, ppViewer, &report::Viewer::nextPage);
    connect(B_Ultima, &QToolButton::clicked, ppViewer, &report::Viewer::lastPage);
    connect(ppViewer, &report::Viewer::statusChanged, L_Status, &QLabel::setText);
    // Keeps the field in step whenever the viewer changes page, including changes made through the
    // toolbar buttons and the page keys.
    connect(ppViewer, &report::Viewer::pageChanged, NumEdit1, [this](int page) { NumEdit1->setValue(page); });
    // activated is emitted only for the user's choice, not for setCurrentIndex.
    connect(AdrockComboBox1, &QComboBox::activated, this, &TCF_Preview7::AdrockComboBox1Change);
    connect(NumEdit1, &TNumEdit::exited, this, &TCF_Preview7::NumEdit1Exit);
    // The filter sees the field's events before the field does; see eventFilter.
    NumEdit1->installEventFilter(this);
}

void TCF_Preview7::setReport(report::Report* report)
{
    ppViewer->setReport(report);
}

int TCF_Preview7::Execute(report::Report* report)
{
    setReport(report);
    if (const QScreen* s = screen())
        setGeometry(s->availableGeometry()); // maximised also where no window manager does it
    setWindowState(windowState() | Qt::WindowMaximized);
    // Blocks until the window closes and returns its result code.
    return exec();
}

void TCF_Preview7::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example a restore from minimised;
    // only a show the program asks for resets the state below.
    if (event->spontaneous())
        return;
    PagesPrinted = false;
    // Blocking signals keeps the reset to row 0 from reaching the viewer; the viewer's zoom is not
    // changed here.
    const QSignalBlocker block(AdrockComboBox1);
    AdrockComboBox1->setCurrentIndex(0);
}

void TCF_Preview7::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu->popup(event->globalPos());
}

void TCF_Preview7::AdrockComboBox1Change()
{
    const int i = AdrockComboBox1->currentIndex();
    // With no row selected the index is -1; both ends are checked before ZoomItems is indexed.
    if (i < 0 || i >= int(std::size(ZoomItems)))
        return;
    if (ZoomItems[i].setting == report::Viewer::ZoomSetting::Percentage)
        ppViewer->setZoomPercentage(ZoomItems[i].percent);
    else
        ppViewer->setZoomSetting(ZoomItems[i].setting);
    // Gives focus back to the page field so the page keys keep working; this focus-in can also be
    // the first one that runs printToDevices in eventFilter.
    NumEdit1->setFocus();
}

void TCF_Preview7::NumEdit1Exit()
{
    // Checking the long double before the int cast turns fractions and out-of-range input into a
    // message: 2.5 fails the floor test, 3 goes to page 3, and the range test keeps int(v)
    // defined.
    const long double v = NumEdit1->value();
    if (v != std::floor(v) || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()) {
        ui::showException(this, QStringLiteral("'%1' não é um valor inteiro válido").arg(NumEdit1->text()));
        return;
    }
    ppViewer->gotoPage(int(v));
}

bool TCF_Preview7::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == NumEdit1) {
        // PagesPrinted stops printToDevices from running again until showEvent clears the flag on
        // the next programmed show.
        if (event->type() == QEvent::FocusIn && !PagesPrinted) {
            ppViewer->printToDevices();
            PagesPrinted = true;
        } else if (event->type() == QEvent::ShortcutOverride) {
            // The window's shortcuts (Ctrl+Z: the zoom list) come before the field's editing keys.
            const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
            for (const QAction* a : actions()) {
                // Consuming the override before the field can accept it leaves it unaccepted, so
                // Qt goes on to trigger the matching action.
                if (a->shortcut() == pressed)
                    return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            // Navigation keys typed in the field go to pageFieldKey; keys it returns false for,
            // such as digits, reach the field as usual.
            return pageFieldKey(static_cast<QKeyEvent*>(event));
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TCF_Preview7::keyPressEvent(QKeyEvent* event)
{
    // Enter is left to QDialog's own handling here; only in the page field does it become
    // NumEdit1Exit.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter && pageFieldKey(event))
        return;
    QDialog::keyPressEvent(event);
}

bool TCF_Preview7::pageFieldKey(QKeyEvent* event)
{
    QScrollBar* v = ppViewer->verticalScrollBar();
    QScrollBar* h = ppViewer->horizontalScrollBar();
    const int step = v->singleStep();
    // The keypad modifier is masked so Ctrl+End on the numeric keypad still counts as Ctrl alone;
    // Ctrl+Shift+End fails the test and only scrolls to the bottom.
    const bool ctrlAlone = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        NumEdit1Exit();
        return true;
    // Page Up scrolls ten single steps, with the scroll bar clamping at 0; at the top it moves to
    // the previous page and shows its bottom, so repeated presses read backwards without a gap.
    case Qt::Key_PageUp:
        if (v->value() != 0) {
            v->setValue(v->value() - 10 * step);
        } else {
            ppViewer->priorPage();
            v->setValue(v->maximum());
        }
        return true;
    // The mirror of Page Up: ten steps down, clamped at the maximum, and from the bottom the next
    // page from its top.
    case Qt::Key_PageDown:
        if (v->value() == v->maximum()) {
            ppViewer->nextPage();
            v->setValue(0);
        } else {
            v->setValue(v->value() + 10 * step);
        }
        return true;
    // Ctrl+End and Ctrl+Home jump to the last or first page; plain End and Home go to the bottom
    // or top of the current page.
    case Qt::Key_End:
        if (ctrlAlone)
            ppViewer->lastPage();
        else
            v->setValue(v->maximum());
        return true;
    case Qt::Key_Home:
        if (ctrlAlone)
            ppViewer->firstPage();
        else
            v->setValue(0);
        return true;
    // Arrow keys move one single step of a scroll bar and return true so the field's text cursor
    // does not move.
    case Qt::Key_Up:
        v->setValue(v->value() - step);
        return true;
    case Qt::Key_Down:
        v->setValue(v->value() + step);
        return true;
    case Qt::Key_Left:
        h->setValue(h->value() - h->singleStep());
        return true;
    case Qt::Key_Right:
        h->setValue(h->value() + h->singleStep());
        return true;
    // Returning false lets the caller pass the key on to the field or to QDialog.
    default:
        return false;
    }
}
