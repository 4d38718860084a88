/*
 * Qt Test cases for the program's login window, its menu and its Brazilian locale, run against a
 * test database on either SQLite or Postgres. Each test calls start(), which creates the scripted
 * dialogs, the database and the program, then records into m_trace each statement name the shared
 * connection reports. Tests fill in the user and password, click or press keys, and check the
 * dialogs shown, window state, the trace, and the server session as session() reads it. cleanup
 * ends the program and releases the database and dialogs after every test.
 */
#include "TestControls.h"
#include "TestSupport.h"

#include "app/Startup.h"
#include "app/U_ConexaoEmpresa.h"
#include "app/U_Global_Library.h"
#include "app/U_Menu.h"
#include "app/ZektaIni.h"
#include "components/C_PesquisaGlobal7.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/TableModel.h"
#include "platform/report/Report.h"
#include "platform/sql/SqliteBackend.h"
#include "production/U_ImprimeDocumento_Query.h"
#include "production/U_ImprimeDocumento_Report.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

namespace {


// What the server keeps of the connected session.
struct Session {
    // Name of the session user. On Postgres this is SESSION_USER.
    QString user;
    // Holds only "ZEKTA_USER" when that role is enabled. Otherwise it is empty.
    QStringList enabledRoles;
    // The session's company as a double; 0 when none is set.
    QVariant company;
    // True when the date settings were applied; on Postgres, when DateStyle is "ISO, DMY".
    bool nlsSet = false;
};

Session session()
{
    sql::Connection& c = DBXConnection();
    if (c.dialect() != sql::Dialect::Postgres) {
        // Any dialect other than Postgres is taken to be the SQLite backend, whose session record
        // is copied field by field.
        const auto s = static_cast<sql::SqliteBackend&>(c.backend()).session();
        return {s.user, s.enabledRoles, s.company, s.nlsSet};
    }
    // Asked without the program's statements, so that the trace of those stays as it is.
    QSqlQuery q(c.backend().database());
    // The role counts as enabled when the temporary table zk_papel_zekta_user exists in this
    // session's own temporary schema. current_setting with true yields null instead of an error
    // when zekta.empresa was never set.
    q.exec(QStringLiteral("SELECT SESSION_USER, EXISTS (SELECT 1 FROM pg_class WHERE relnamespace = pg_my_temp_schema() "
                          "AND relname = 'zk_papel_zekta_user'), current_setting('zekta.empresa', true), "
                          "current_setting('DateStyle')"));
    Session s;
    // If no row comes back, the default Session is returned: empty user, no roles, null company
    // and nlsSet false.
    if (!q.next())
        return s;
    s.user = q.value(0).toString();
    if (q.value(1).toBool())
        s.enabledRoles << QStringLiteral("ZEKTA_USER");
    const QString company = q.value(2).toString();
    s.company = company.isEmpty() ? QVariant(0.0) : QVariant(company.toDouble()); // none: 0, as on the embedded server
    s.nlsSet = q.value(3).toString() == QLatin1String("ISO, DMY");
    return s;
}

void fill(TF_ConexaoEmpresa* w, const QString& user, const QString& password)
{
    // Only sets the texts. Submitting is left to the test, by click or key.
    w->edtUsuario->setText(user);
    w->edtSenha->setText(password);
}

} // namespace

class TstLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<TestDatabase> m_db;
    // Statement names such as "U_Global_Library.SetRole", in the order executed. Tests clear this
    // before the step they check.
    QStringList m_trace;

    void start(const QString& company = QStringLiteral("1"),
               const QString& rolePassword = QLatin1String(TestDatabase::RolePassword))
    {
        // The dialogs and the database are replaced on each start, so nothing carries over from
        // the previous test.
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_db = std::make_unique<TestDatabase>(true, company, rolePassword);
        startProgram();
        // The trace is cleared and connected only after startProgram, so it holds just what the
        // test triggers.
        m_trace.clear();
        connect(&DBXConnection(), &sql::Connection::executed, this,
                [this](const QString& s) { m_trace << s; });
    }

    QString statusPattern(const QString& user) const
    {
        // Anchored pattern for the menu's status line. The path is escaped because it may hold
        // characters like '.'; the user is inserted as given. Any date and time in dd/MM/yyyy
        // hh:mm:ss form matches, for example "Banco: /t/Zekta.db  -  Usuário: GERENTE  -  Data do
        // Login: 05/03/2026 14:07:09".
        return QStringLiteral("^Banco: ") + QRegularExpression::escape(m_db->path())
            + QStringLiteral("  -  Usuário: ") + user
            + QStringLiteral("  -  Data do Login: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$");
    }

private slots:
    void cleanup()
    {
        // The program is ended before the database and the dialog script it uses are released.
        endProgram();
        m_db.reset();
        m_dialogs.reset();
    }

    // The database as configured (a path or an address tells the case of its letters), the
    // user in upper case.
    void statusLineFormat_data()
    {
        QTest::addColumn<QString>("database");
        // The database text appears exactly as given. Only the user is changed, to upper case.
        QTest::newRow("serviço") << "orcl";
        QTest::newRow("arquivo") << "/home/Ana/Empresas/Zekta.db";
        QTest::newRow("endereço") << "postgresql://Servidor.Local:5432/Zekta?sslmode=require";
    }

    void statusLineFormat()
    {
        QFETCH(QString, database);
        start(); // the program's locale, not the machine's
        // "joão" becomes "JOÃO", and 5 March 2026 at 14:07:09 becomes "05/03/2026 14:07:09", day
        // first.
        QCOMPARE(TF_Menu::statusLineText(database, QStringLiteral("joão"), QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))),
                 QStringLiteral("Banco: %1  -  Usuário: JOÃO  -  Data do Login: 05/03/2026 14:07:09").arg(database));
    }

    void startShowsTheLoginWindowFromZektaIni()
    {
        start();
        QVERIFY(F_ConexaoEmpresa->isVisible());
        QCOMPARE(F_ConexaoEmpresa->windowTitle(), QStringLiteral("Empresa"));
        // No close button and no system menu, checked both on the widget's flags and on its native
        // window.
        QVERIFY(!(F_ConexaoEmpresa->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)));
        QVERIFY(!(F_ConexaoEmpresa->windowHandle()->flags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)));
        QCOMPARE(F_ConexaoEmpresa->minimumSize(), F_ConexaoEmpresa->maximumSize()); // fixed border
        QCOMPARE(F_ConexaoEmpresa->edtBanco->text(), m_db->path());
        QCOMPARE(F_ConexaoEmpresa->edtEmpresa->text(), QStringLiteral("1"));
        QVERIFY(F_ConexaoEmpresa->edtUsuario->text().isEmpty());
        QCOMPARE(F_ConexaoEmpresa->edtSenha->echoMode(), QLineEdit::Password);
        // Typing starts in the database field.
        QCOMPARE(F_ConexaoEmpresa->focusWidget(), F_ConexaoEmpresa->edtBanco);
        QVERIFY(!DBXConnection().connected());
        QVERIFY(m_dialogs->shown.isEmpty());
        // The shared search window exists from the start, hidden.
        QVERIFY(F_PesquisaGlobal7);
        QVERIFY(!F_PesquisaGlobal7->isVisible());
    }

    void loginShowsTheMenuAfterPreparingTheConnection()
    {
        start();
        // Typed in lower case, yet the status line and the session both show GERENTE.
        fill(F_ConexaoEmpresa, QStringLiteral("gerente"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        QVERIFY2(m_dialogs->shown.isEmpty(), qPrintable(m_dialogs->texts().join('\n')));
        QVERIFY(F_Menu && F_Menu->isVisible());
        QVERIFY(F_ConexaoEmpresa->isVisible()); // the login window stays open
        QCOMPARE(F_Menu->windowTitle(), QStringLiteral("Documentos"));
        // Inside the screen, also a small one (tst_login_small_screen), whatever the status line's length.
        const QRect menu = F_Menu->frameGeometry();
        const QRect screen = F_Menu->screen()->availableGeometry();
        // On failure, the message gives the menu's position and size against the screen's size.
        QVERIFY2(screen.contains(menu), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                      .arg(menu.x()).arg(menu.y()).arg(menu.width()).arg(menu.height())
                                                      .arg(screen.width()).arg(screen.height())));
        QVERIFY(QRegularExpression(statusPattern("GERENTE")).match(F_Menu->lblStatus->text()).hasMatch());
        // The menu's SetEmpresa comes last, as its show step after the connection is prepared.
        QCOMPARE(m_trace, (QStringList{"U_Global_Library.SetRole", "U_Global_Library.SetNlsParameters",
                                       "U_Global_Library.SetEmpresa", "U_ConexaoEmpresa.Q_SetRole",
                                       "U_ConexaoEmpresa.Q_ConectaEmpresa", "U_Menu.SetEmpresa"}));
        const auto s = session();
        QCOMPARE(s.enabledRoles, QStringList{"ZEKTA_USER"});
        QVERIFY(s.nlsSet);
        QCOMPARE(s.company.toDouble(), 1.0);
    }

    void wrongPasswordKeepsTheLoginWindow()
    {
        start();
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("errada"));
        F_ConexaoEmpresa->B_OK->click();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY(m_dialogs->shown[0].standardErrorBox);
        // The error text depends on the backend: Postgres reports its own words, while SQLite
        // produces the Oracle-style message.
        if (onPostgres()) // the server's own words
            QVERIFY2(m_dialogs->shown[0].text.contains(QStringLiteral("password authentication failed for user \"GERENTE\"")),
                     qPrintable(m_dialogs->shown[0].text));
        else
            QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("ORA-01017: invalid username/password; logon denied"));
        QVERIFY(F_ConexaoEmpresa->isVisible());
        QVERIFY(!F_Menu);
        QVERIFY(!DBXConnection().connected());
    }

    void wrongRolePasswordStopsTheLogin()
    {
        start();
        // The ini is rewritten after start, and the wrong role password takes effect. So the role
        // password is read at OK, not at startup.
        m_db->writeIni(QStringLiteral("ROLE PASSWORD=OUTRA123\n"));
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        QCOMPARE(m_dialogs->texts(), QStringList{"ORA-01979: missing or invalid password for role 'ZEKTA_USER'"});
        QVERIFY(!DBXConnection().connected()); // never left open without its role
        QVERIFY(!F_Menu);
    }

    // The role password is taken as zekta.ini writes it, whatever printable characters it holds.
    void rolePasswordWithAnyCharacter()
    {
        // Leading and trailing spaces, both kinds of quotes, a backslash, ":NOME", "?", "%1", "$$"
        // and "--" could each be read as SQL or placeholder syntax. Login must still succeed with
        // the role enabled.
        start(QStringLiteral("1"), QStringLiteral(" senha-do papel 'x' \"y\" \\z :NOME ?é %1 $$ -- "));
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        QVERIFY2(m_dialogs->shown.isEmpty(), qPrintable(m_dialogs->texts().join('\n')));
        QVERIFY(F_Menu && F_Menu->isVisible());
        QCOMPARE(session().enabledRoles, QStringList{"ZEKTA_USER"});
    }

    // A control character cannot be part of a password: the login says where it is and what to do.
    void rolePasswordWithAControlCharacter()
    {
        start();
        // A tab inside the value. The message names the ini file's full path.
        m_db->writeIni(QStringLiteral("ROLE PASSWORD=TESTROLE\t123\n"));
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        QCOMPARE(m_dialogs->texts(),
                 QStringList{QStringLiteral("A configuração ROLE PASSWORD do arquivo zekta.ini ao lado do programa (%1) "
                                            "tem um caractere de controle, que não pode ser usado numa senha. Peça ao "
                                            "administrador uma senha de papel sem caracteres de controle e o arquivo "
                                            "zekta.ini atualizado.")
                                 .arg(m_db->iniPath())});
        QVERIFY(F_ConexaoEmpresa->isVisible());
        QVERIFY(!F_Menu);
        QVERIFY(!DBXConnection().connected());
    }

    void enterSubmitsOnlyFromSenha()
    {
        start();
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        // Return and Enter in the other three fields must neither connect nor close the window.
        for (QLineEdit* e : {F_ConexaoEmpresa->edtBanco, F_ConexaoEmpresa->edtEmpresa, F_ConexaoEmpresa->edtUsuario}) {
            QTest::keyClick(e, Qt::Key_Return);
            QTest::keyClick(e, Qt::Key_Enter);
        }
        QVERIFY(!DBXConnection().connected());
        QVERIFY(F_ConexaoEmpresa->isVisible());
        // Only Return in the password field submits the login.
        QTest::keyClick(F_ConexaoEmpresa->edtSenha, Qt::Key_Return);
        QVERIFY(DBXConnection().connected());
        QVERIFY(F_Menu && F_Menu->isVisible());
    }

    void loggingInTwiceReopensAndPreparesAgain()
    {
        start();
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        // The spy starts after the first login, so it counts only the second one. Exactly one
        // closing means the first connection was closed before reconnecting.
        QSignalSpy closing(&DBXConnection(), &sql::Connection::closing);
        m_trace.clear();
        // The password field is cleared after each successful login.
        QVERIFY(F_ConexaoEmpresa->edtSenha->text().isEmpty()); // typed again for each login
        F_ConexaoEmpresa->edtSenha->setText(QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        QCOMPARE(closing.size(), 1);
        // The menu is already visible: its show step does not run again.
        QCOMPARE(m_trace, (QStringList{"U_Global_Library.SetRole", "U_Global_Library.SetNlsParameters",
                                       "U_Global_Library.SetEmpresa", "U_ConexaoEmpresa.Q_SetRole",
                                       "U_ConexaoEmpresa.Q_ConectaEmpresa"}));
        QVERIFY(session().nlsSet);
    }

    void emptyEmpresa()
    {
        // An empty company in zekta.ini leaves the company field empty.
        start(QString());
        QVERIFY(F_ConexaoEmpresa->edtEmpresa->text().isEmpty());
        QList<QVariant> preparedCompany;
        // Wraps the after-connect hook. It runs the original and then records the session's
        // company, giving one entry per connection. The single 0.0 shows that no company was set
        // during preparation.
        auto prepare = DBXConnection().afterConnect;
        DBXConnection().afterConnect = [&](sql::Connection& c) {
            prepare(c);
            preparedCompany << session().company;
        };
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        QCOMPARE(preparedCompany, QList<QVariant>{0.0});
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY(m_dialogs->shown[0].standardErrorBox);
        // The empty company raises this error, yet the menu still opens below.
        QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("'' não é um valor inteiro válido"));
        QVERIFY(F_Menu && F_Menu->isVisible());
    }

    void sairThenOkShowsTheMenuAgain()
    {
        start();
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        TF_Menu* menu = F_Menu;
        menu->mnuSair->trigger();
        QVERIFY(!menu->isVisible());
        QVERIFY(DBXConnection().connected()); // no logout
        QCOMPARE(F_ConexaoEmpresa->edtUsuario->text(), QStringLiteral("GERENTE"));
        QVERIFY(F_ConexaoEmpresa->edtSenha->text().isEmpty());
        // The label is overwritten with a stub, so a later match proves the status line was
        // written again when the menu was shown.
        menu->lblStatus->setText(QStringLiteral("Banco:"));
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        m_trace.clear();
        F_ConexaoEmpresa->B_OK->click();
        QCOMPARE(F_Menu, menu); // created once per run
        QVERIFY(menu->isVisible());
        QVERIFY(QRegularExpression(statusPattern("GERENTE")).match(menu->lblStatus->text()).hasMatch());
        QCOMPARE(m_trace.last(), QStringLiteral("U_Menu.SetEmpresa")); // the show step ran again
    }

    void conexaoChangesTheStatusLineOfTheOpenMenu()
    {
        start();
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        F_Menu->B_Conexao->click();
        // The connection button opens a second login window, owned by the menu, with fresh fields.
        auto* login = F_Menu->findChild<TF_ConexaoEmpresa*>();
        QVERIFY(login && login->isVisible() && login != F_ConexaoEmpresa);
        // Application-modal, so the menu cannot be used while it is open.
        QCOMPARE(login->windowModality(), Qt::ApplicationModal);
        QCOMPARE(login->edtBanco->text(), m_db->path()); // from zekta.ini again
        QVERIFY(login->edtUsuario->text().isEmpty() && login->edtSenha->text().isEmpty());

        fill(login, QStringLiteral("vendedor"), QStringLiteral("vendedor123"));
        m_trace.clear();
        login->B_OK->click();
        QVERIFY(QRegularExpression(statusPattern("VENDEDOR")).match(F_Menu->lblStatus->text()).hasMatch());
        QVERIFY(!m_trace.contains(QStringLiteral("U_Menu.SetEmpresa"))); // not reopened
        QVERIFY(login->isVisible()); // stays until Cancela
        QCOMPARE(session().user, QStringLiteral("VENDEDOR"));

        // QPointer becomes null once the window is deleted. QTRY_VERIFY runs the event loop so
        // that a deferred deletion can happen.
        QPointer<TF_ConexaoEmpresa> guard(login);
        login->B_Cancela->click();
        QTRY_VERIFY(guard.isNull()); // discarded on close
        QVERIFY(F_ConexaoEmpresa->isVisible());
        QVERIFY(F_Menu->isVisible());
    }

    void missingZektaIni()
    {
        start();
        // Pointing the ini at a missing file makes a new login window show one error that names
        // the file, and leaves the database and company fields empty.
        ZektaIni::setPathOverride(m_db->dir() + QStringLiteral("/nenhum.ini"));
        auto* login = new TF_ConexaoEmpresa();
        // Deletes the window when close() runs at the end of the test.
        login->setAttribute(Qt::WA_DeleteOnClose);
        login->show();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY(m_dialogs->shown[0].standardErrorBox);
        QVERIFY(m_dialogs->shown[0].text.contains(QStringLiteral("nenhum.ini")));
        QVERIFY(login->isVisible());
        QVERIFY(login->edtBanco->text().isEmpty());
        QVERIFY(login->edtEmpresa->text().isEmpty());
        login->close();
    }

    // The role password lives in zekta.ini: without it the login says what is missing and where,
    // and the login window stays open for another try.
    void loginWithoutRolePassword_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("reason");
        // A null ini selects a missing file, so the message gains ": o arquivo não existe". With
        // the other rows the message ends right after "(path)".
        QTest::newRow("no file") << QString() << QStringLiteral(": o arquivo não existe");
        QTest::newRow("no key") << QStringLiteral("[ZEKTA]\nSERVER NAME=x\n") << QString();
        QTest::newRow("empty value") << QStringLiteral("ROLE PASSWORD=\n") << QString();
    }

    void loginWithoutRolePassword()
    {
        QFETCH(QString, ini);
        QFETCH(QString, reason);
        start();
        QString path = m_db->iniPath();
        // isNull picks the "no file" row. The other two rows write their text into the real
        // zekta.ini.
        if (ini.isNull()) {
            path = m_db->dir() + QStringLiteral("/nenhum.ini");
            ZektaIni::setPathOverride(path);
        } else {
            m_db->writeIni(ini);
        }
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        QCOMPARE(m_dialogs->texts(),
                 QStringList{QStringLiteral("Falta a configuração ROLE PASSWORD no arquivo zekta.ini ao lado do programa "
                                            "(%1)%2. Peça ao administrador o arquivo zekta.ini.")
                                 .arg(path, reason)});
        QVERIFY(F_ConexaoEmpresa->isVisible());
        QCOMPARE(F_ConexaoEmpresa->edtUsuario->text(), QStringLiteral("GERENTE")); // nothing to type again
        QVERIFY(!F_Menu);
        QVERIFY(!DBXConnection().connected());
    }

    void cancelaEndsTheProgram()
    {
        start();
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // After 20 seconds the loop is ended with code 99, so a Cancela that does nothing fails
        // the test instead of hanging it.
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(20000);
        // Queued with a zero delay, so the click runs inside exec() below.
        QTimer::singleShot(0, F_ConexaoEmpresa->B_Cancela, &QToolButton::click);
        QCOMPARE(QCoreApplication::exec(), 0); // the message loop ended, not the watchdog
        QVERIFY(!F_ConexaoEmpresa->isVisible());
    }

    // Tests run under LC_ALL=C.UTF-8: what the user reads is Brazilian all the same.
    void startSetsUpABrazilianDesk()
    {
        // The default locale is set to C before start, so any Brazilian formatting below must come
        // from the program's own setup.
        QLocale::setDefault(QLocale::c());
        start();
        fill(F_ConexaoEmpresa, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        F_ConexaoEmpresa->B_OK->click();
        QVERIFY(F_Menu && F_Menu->isVisible());
        QVERIFY2(QRegularExpression(statusPattern("GERENTE")).match(F_Menu->lblStatus->text()).hasMatch(),
                 qPrintable(F_Menu->lblStatus->text()));

        // The demo report "Pedidos por Cliente": amounts, its emission date and time.
        QWidget window;
        TestControls controls;
        // The report's DATA_INICIAL parameter is set to 1 January 2026.
        controls.date(QStringLiteral("DATA_INICIAL"), QDate(2026, 1, 1), 1);
        TQueryExecution queries(&window, &controls);
        data::DataSet modelRow(&window);
        modelRow.setConnection(&DBXConnection());
        // Row 4 of MODELO_DOCUMENTO is the document model that PreviewReport(4) below renders.
        modelRow.setCommandText(QStringLiteral("SELECT * FROM ZEKTA.MODELO_DOCUMENTO WHERE ID_MODELO_DOCUMENTO = 4"));
        modelRow.open();
        TReportOutput output(&window, queries, &modelRow);
        QStringList seen;
        // Instead of showing a preview window, the text of every item on every page is collected.
        output.showPreview = [&](report::Report& r) {
            for (int p = 0; p < r.pageCount(); ++p) {
                for (const report::DrawItem& it : r.pages()[p].items)
                    seen << r.itemText(it, p);
            }
        };
        output.PreviewReport(4);
        queries.DestroyReportDataSource(4);
        // The currency symbol with '.' for thousands and ',' for decimals: 30193.95 shows as "R$
        // 30.193,95".
        QVERIFY2(seen.contains(QStringLiteral("R$ 30.193,95")), qPrintable(seen.join(" | ")));
        QVERIFY(seen.contains(QStringLiteral("1.383,00")));
        // At least one item is the emission date and time, in dd/MM/yyyy hh:mm:ss form.
        QVERIFY(!seen.filter(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"))).isEmpty());

        // A grid cell: decimal comma, no thousands separator (a code reads back as typed).
        data::DataSet values;
        values.setConnection(&DBXConnection());
        values.setCommandText(QStringLiteral("SELECT 12345.5 AS V"));
        values.open();
        data::TableModel grid(&values);
        // 12345.5 shows as "12345,5": a decimal comma with no thousands separator.
        QCOMPARE(grid.data(grid.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("12345,5"));

        // Qt's own buttons speak Portuguese.
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
        QMessageBox question(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"),
                             QMessageBox::Yes | QMessageBox::No);
        // The No button carries its '&' mnemonic marker.
        QCOMPARE(question.button(QMessageBox::No)->text(), QStringLiteral("&Não"));
    }
};

QTEST_MAIN(TstLogin)
#include "tst_login.moc"
