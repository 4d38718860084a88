/*
 * Builds the main menu window and runs its commands. The constructor lays out the menus, the
 * banner and a status panel and connects each action to its handler. When the program shows the
 * window, FormShow opens the shared connection, fills the status line from the connection's
 * DATABASE and USER_NAME parameters and sets the company from DEFAULT COMPANY. The two list
 * windows run modally inside their handlers, which report any exception in a message; the login
 * and the print window are shown without blocking and delete themselves when closed.
 */
#include "U_Menu.h"

#include "groups/U_GrupoDocumento.h"
#include "models/U_ModeloDocumento.h"

#include "U_ConexaoEmpresa.h"
#include "U_Global_Library.h"
#include "U_Menu_sql.h"
#include "production/U_ImprimeDocumento.h"
#include "platform/sql/Query.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

TF_Menu* F_Menu = nullptr;

namespace {

// Draws the banner: a 420 by 96 white pixmap holding a rounded panel with a horizontal blue
// gradient, a title in 22-point bold Verdana and a subtitle in 11 points.
QPixmap banner()
{
    QPixmap pm(420, 96);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 420, 0);
    g.setColorAt(0, QColor(0x0A, 0x24, 0x6A));
    g.setColorAt(1, QColor(0x3A, 0x6E, 0xA5));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(8, 8, 404, 80), 10, 10);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Verdana"), 22, QFont::Bold);
    p.setFont(f);
    p.drawText(QRectF(28, 14, 380, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZEKTA"));
    f.setPointSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(30, 52, 380, 28), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Modelos e impressão de documentos"));
    return pm;
}

// The short date and long time of the program's locale (pt_BR: 05/03/2026 14:07:09).
QString loginTime(const QDateTime& when)
{
    const QLocale locale;
    // The long time format can carry a time-zone field 't'; removing it and collapsing the double
    // space it leaves keeps only hours, minutes and seconds, and trimmed drops a space left at an
    // edge.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t')).replace(QLatin1String("  "), QLatin1String(" "));
    return locale.toString(when.date(), QLocale::ShortFormat) + u' '
        + locale.toString(when.time(), timeFormat.trimmed());
}

// An integer in decimal digits with an optional sign; blanks only before it.
int parseInteger(const QString& text)
{
    bool ok = false;
    int value = 0;
    // Text ending in a blank is rejected before toInt sees it, so "12 " and an empty string raise
    // the error below, while " 12" is handed to toInt.
    if (!text.isEmpty() && !text.back().isSpace())
        value = text.toInt(&ok, 10);
    // Also raised for signs or digits toInt cannot read, such as "1.5" or "abc"; the message
    // quotes the text.
    if (!ok)
        throw std::runtime_error(
            QStringLiteral("'%1' não é um valor inteiro válido").arg(text).toStdString());
    return value;
}

} // namespace

TF_Menu::TF_Menu(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("F_Menu"));
    setWindowTitle(QStringLiteral("Documentos"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    QMenu* cadastros = menuBar()->addMenu(QStringLiteral("Cadastros"));
    cadastros->setObjectName(QStringLiteral("mnuCadastros"));
    mnuGrupoDocumento = cadastros->addAction(QStringLiteral("&Grupo de Documentos"));
    mnuGrupoDocumento->setObjectName(QStringLiteral("mnuGrupoDocumento"));
    mnuModeloDocumento = cadastros->addAction(QStringLiteral("&Modelo Documento"));
    mnuModeloDocumento->setObjectName(QStringLiteral("mnuModeloDocumento"));
    cadastros->addSeparator();
    mnuSair = cadastros->addAction(QStringLiteral("&Sair"));
    mnuSair->setObjectName(QStringLiteral("mnuSair"));
    QMenu* impressao = menuBar()->addMenu(QStringLiteral("Impressão"));
    impressao->setObjectName(QStringLiteral("mnuImpressao"));
    mnuImprimirDocumento = impressao->addAction(QStringLiteral("Imprimir Documento"));
    mnuImprimirDocumento->setObjectName(QStringLiteral("mnuImprimirDocumento"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* imgBanner = new QLabel(central);
    imgBanner->setObjectName(QStringLiteral("imgBanner"));
    imgBanner->setPixmap(banner());
    imgBanner->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(imgBanner, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);

    auto* pnlStatus = new QFrame(central);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFrameShape(QFrame::StyledPanel);
    pnlStatus->setFrameShadow(QFrame::Sunken);
    auto* statusLayout = new QHBoxLayout(pnlStatus);
    statusLayout->setContentsMargins(2, 2, 6, 2);
    B_Conexao = new QToolButton(pnlStatus);
    B_Conexao->setObjectName(QStringLiteral("B_Conexao"));
    B_Conexao->setText(QStringLiteral("&Conexão"));
    B_Conexao->setToolTip(QStringLiteral("Muda a empresa corrente"));
    B_Conexao->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    B_Conexao->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    B_Conexao->setAutoRaise(true);
    statusLayout->addWidget(B_Conexao);
    lblStatus = new QLabel(QStringLiteral("Banco:"), pnlStatus);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true); // a long database name wraps instead of widening the window
    statusLayout->addWidget(lblStatus, 1);
    layout->addWidget(pnlStatus);
    setCentralWidget(central);
    resize(760, 420);
    // Opens inside the screen's free area (title bar and border included), centred in it.
    if (const QScreen* s = screen()) {
        const QRect free = s->availableGeometry();
        // size() leaves out the frame and title bar, so 20 by 60 pixels are kept free for them; a
        // screen larger than 780 by 480 keeps the 760 by 420 size.
        resize(size().boundedTo(free.size() - QSize(20, 60)));
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), free).topLeft());
    }

    // Each menu action and the connection button calls its handler through a signal connection.
    connect(mnuSair, &QAction::triggered, this, &TF_Menu::mnuSairClick);
    connect(B_Conexao, &QToolButton::clicked, this, &TF_Menu::B_ConexaoClick);
    connect(mnuImprimirDocumento, &QAction::triggered, this, &TF_Menu::mnuImprimirDocumentoClick);
    connect(mnuGrupoDocumento, &QAction::triggered, this, &TF_Menu::mnuGrupoDocumentoClick);
    connect(mnuModeloDocumento, &QAction::triggered, this, &TF_Menu::mnuModeloDocumentoClick);
}

// The user name is upper-cased and the database kept as given: "db", "ana" and a time give "Banco:
// db  -  Usuário: ANA  -  Data do Login: " followed by that time.
QString TF_Menu::statusLineText(const QString& database, const QString& user, const QDateTime& when)
{
    // The database as configured: a file path or a server address tells upper from lower case.
    return QStringLiteral("Banco: ") + database + QStringLiteral("  -  Usuário: ")
        + user.toUpper() + QStringLiteral("  -  Data do Login: ") + loginTime(when);
}

void TF_Menu::SetStatusLine()
{
    // The time is taken now, so the line shows when FormShow last ran, not when the connection was
    // first made.
    const sql::Connection& c = DBXConnection();
    lblStatus->setText(statusLineText(c.param(QStringLiteral("DATABASE")),
                                      c.param(QStringLiteral("USER_NAME")),
                                      QDateTime::currentDateTime()));
}

void TF_Menu::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A show from the window system, such as restoring a minimized window, is spontaneous and does
    // not reopen the connection; only a show made by the program does.
    if (!event->spontaneous())
        FormShow();
}

void TF_Menu::FormShow()
{
    try {
        sql::Connection& c = DBXConnection();
        // When this is the library's connection, opening runs DBXConnectionAfterConnect, which
        // already sets the company; the statement below sets it again from the same parameter.
        c.open();
        SetStatusLine();
        sql::Query q(c, U_Menu_sql::SetEmpresa);
        // parseInteger raises for a missing or non-integer DEFAULT COMPANY; the status line has
        // been set by then and the message below reports the error.
        q.bind(QStringLiteral("empresa"), parseInteger(c.param(DefaultCompanyParam)));
        q.exec();
    } catch (const std::exception& e) {
        // Any failure, from opening or from the statement, is shown and the menu stays open.
        ui::showException(this, QString::fromUtf8(e.what()));
    }
}

void TF_Menu::mnuSairClick()
{
    // Hides the menu without closing or deleting it.
    hide();
}

void TF_Menu::B_ConexaoClick()
{
    // Owned by the menu and deleted when it closes; show returns at once, so nothing here waits
    // for the new login to finish.
    auto* login = new TF_ConexaoEmpresa(this);
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->setWindowModality(Qt::ApplicationModal);
    login->show();
}

void TF_Menu::mnuImprimirDocumentoClick()
{
    // A new window each time, with no owner, released when it closes.
    F_ImprimeDocumento = new TF_ImprimeDocumento(nullptr);
    F_ImprimeDocumento->setAttribute(Qt::WA_DeleteOnClose);
    F_ImprimeDocumento->setWindowModality(Qt::ApplicationModal);
    // The global pointer is reset when the window is destroyed, so code that tests
    // F_ImprimeDocumento finds null once it has closed.
    connect(F_ImprimeDocumento, &QObject::destroyed, [] { F_ImprimeDocumento = nullptr; });
    F_ImprimeDocumento->show();
    // Called after show, with the window already on screen.
    F_ImprimeDocumento->WarmUpOffice();
}

void TF_Menu::mnuGrupoDocumentoClick()
{
    try {
        // Lives on the stack, so it is destroyed when exec returns or an exception leaves the
        // block; errors raised by its constructor are shown as well.
        TF_GrupoDocumento list(this);
        list.exec();
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
    }
}

void TF_Menu::mnuModeloDocumentoClick()
{
    try {
        TF_ModeloDocumento list(this);
        list.exec();
    } catch (const std::exception& e) {
        ui::showException(this, QString::fromUtf8(e.what()));
    }
}
