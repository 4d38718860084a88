// What only the PostgreSQL server backend has: the ZEKTA_USER gate, the connection preparation
// on the server, addresses that fail, service names, dates and nulls across the driver.
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "app/U_ConexaoEmpresa_sql.h"
#include "app/U_Global_Library_sql.h"
#include "app/ZektaIni.h"
#include "db/DatabaseCreator.h"
#include "db/Rotinas.h"
#include "db/Rotinas_sql.h"
#include "platform/dataset/DataSet.h"
#include "platform/sql/Connection.h"
#include "platform/sql/Error.h"
#include "platform/sql/PostgresBackend.h"
#include "platform/sql/Query.h"
#include "platform/sql/Scram.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QUuid>
#include <QtTest>

#include <csignal>

namespace {

std::unique_ptr<sql::Connection> openWithoutRole(const QString& database, const QString& user, const QString& password)
{
    auto c = std::make_unique<sql::Connection>();
    c->setParam(QStringLiteral("DATABASE"), database);
    c->setParam(QStringLiteral("USER_NAME"), user);
    c->setParam(QStringLiteral("PASSWORD"), password);
    c->open();
    return c;
}

QString errorOf(sql::Connection& c, const QString& text, const QVariantMap& binds = {})
{
    try {
        sql::Query q(c, text);
        for (auto it = binds.begin(); it != binds.end(); ++it)
            q.bind(it.key(), it.value());
        q.exec();
    } catch (const sql::Error& e) {
        return e.message();
    }
    return QString();
}

QString errorOf(sql::Connection& c, const sql::Statement& st, const QStringList& args, const QVariantMap& binds = {})
{
    try {
        sql::Query q(c, st, args);
        for (auto it = binds.begin(); it != binds.end(); ++it)
            q.bind(it.key(), it.value());
        q.exec();
    } catch (const sql::Error& e) {
        return e.message();
    }
    return QString();
}

// A statement the catalogue never sends (SET, DDL): straight to the server, unprepared.
QString rawError(sql::Connection& c, const QString& text)
{
    QSqlQuery q(c.backend().database());
    return q.exec(text) ? QString() : q.lastError().databaseText();
}

QString openErrorWithoutRole(const QString& database, const QString& user, const QString& password)
{
    try {
        openWithoutRole(database, user, password);
    } catch (const sql::Error& e) {
        return e.message();
    }
    return QString();
}

int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// A statement the cluster's administrator runs on a connection of his own: its first value,
// and the server's message in *error (empty if none); without error a refusal ends the test.
QVariant runAsAdmin(const QString& text, const QString& database, QString* error)
{
    const TestCluster& cl = TestCluster::get();
    const QString name = QStringLiteral("zekta-test-admin");
    QVariant result;
    {
        QSqlDatabase admin = sql::openPostgres(name, sql::PgAddress::parse(cl.address(database)), cl.user, cl.password);
        QSqlQuery q(admin);
        if (!q.exec(text)) {
            if (!error)
                qFatal("%s: %s", qPrintable(text), qPrintable(q.lastError().text()));
            *error = q.lastError().databaseText();
        } else if (q.next()) {
            result = q.value(0);
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QVariant asAdmin(const QString& text, const QString& database = QStringLiteral("postgres"))
{
    return runAsAdmin(text, database, nullptr);
}

// What the test cluster's server has written to its log.
QString serverLog()
{
    QFile state(qEnvironmentVariable("ZEKTA_TEST_PG_STATE"));
    if (!state.open(QIODevice::ReadOnly))
        return QString();
    QString dir;
    for (const QByteArray& line : state.readAll().split('\n')) {
        if (line.startsWith("CLUSTER_DIR="))
            dir = QString::fromUtf8(line.mid(12));
    }
    QFile log(dir + QStringLiteral("/server.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// What the administrator runs on a connection of his own; the server's message, empty if none.
QString errorOfAdmin(const QString& text, const QString& database)
{
    QString error;
    runAsAdmin(text, database, &error);
    return error;
}

// Runs zekta-admin with the given standard input; its standard output, or on failure a null
// text with the error output in *error. The administrator's password, if any, in PGPASSWORD.
QString zektaAdmin(const QStringList& args, const QString& input, const QString& adminPassword = QString(),
                   QString* error = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!adminPassword.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), adminPassword);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zekta-admin"), args);
    p.write(input.toUtf8());
    p.closeWriteChannel();
    if (!p.waitForFinished(120000))
        return QString();
    if (error)
        *error = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput())
                                                                       : QString();
}

QString randomWord(const char* prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12).toUpper();
}

const QString RoleOff = QStringLiteral("ORA-01031: insufficient privileges (role ZEKTA_USER is not enabled in this session)");

} // namespace

class TstPostgresBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;

    // The test database's zekta.ini, as an earlier test may have changed it.
    void restoreIni()
    {
        m_db->writeIni(QStringLiteral("SERVER NAME=%1\nROLE PASSWORD=%2\n")
                           .arg(m_db->path(), QString::fromLatin1(TestDatabase::RolePassword)));
        ZektaIni::setPathOverride(m_db->iniPath());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(onPostgres(), "runs on the PostgreSQL test cluster only (ZEKTA_TEST_BACKEND=postgres)");
        m_db = std::make_unique<TestDatabase>();
    }

    void cleanupTestCase()
    {
        delete Global_Library;
        Global_Library = nullptr;
        m_db.reset();
    }

    void repositoryNeedsTheEnabledRole()
    {
        auto c = openWithoutRole(m_db->path(), QStringLiteral("vendedor"), QStringLiteral("vendedor123"));
        const QString args = QString::fromLatin1(TestDatabase::RolePassword);

        // Logged in, the role not enabled: no repository row, list, sequence or function.
        QCOMPARE(errorOf(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), RoleOff);
        QCOMPARE(errorOf(*c, "SELECT COUNT(*) FROM ZEKTA.CLIENTE"), RoleOff);
        QCOMPARE(errorOf(*c, "UPDATE ZEKTA.GRUPO_DOCUMENTO SET DESCRICAO = 'x'"), RoleOff);
        QCOMPARE(errorOf(*c, Rotinas_sql::AddValueListCaracter, {}, {{"CHAVE", 1}, {"DADOS", "SP"}}), RoleOff);
        QCOMPARE(errorOf(*c, Rotinas_sql::NextSequenceValue, {"ZEKTA.SQ_MODELO_DOCUMENTO"}), RoleOff);
        QCOMPARE(errorOf(*c, U_Global_Library_sql::SetEmpresa, {}, {{"empresa", 1}}), RoleOff);
        QCOMPARE(errorOf(*c, "SELECT ZEKTA.PKG_ZEKTA_GET_NO_DELETE() FROM DUAL"), RoleOff);
        QVERIFY(errorOf(*c, "SELECT NEXTVAL('zekta.sq_modelo_documento')").contains("permission denied"));
        QVERIFY(errorOf(*c, "SELECT * FROM ZEKTA.ZK_PAPEL").contains("permission denied"));
        QVERIFY(errorOf(*c, "SELECT * FROM ZEKTA.ZK_CLAUSULA_IN").contains("permission denied"));

        // Neither the plain role nor a look-alike marker opens it.
        QCOMPARE(rawError(*c, "SET ROLE \"ZEKTA_USER\""), QString());
        QCOMPARE(errorOf(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), RoleOff);
        QCOMPARE(rawError(*c, "RESET ROLE"), QString());
        QCOMPARE(rawError(*c, "CREATE TEMPORARY TABLE zk_papel_zekta_user ()"), QString());
        QCOMPARE(errorOf(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), RoleOff);
        QVERIFY(errorOf(*c, U_Global_Library_sql::SetRole, {args}).contains("prevents enabling ZEKTA_USER"));
        QCOMPARE(rawError(*c, "DROP TABLE zk_papel_zekta_user"), QString());

        // With the password: the repository opens (the three models of his groups), and USER is
        // still the account.
        QCOMPARE(errorOf(*c, U_Global_Library_sql::SetRole, {args}), QString());
        QCOMPARE(scalar(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO").toInt(), 3);
        QCOMPARE(scalar(*c, "SELECT USER FROM DUAL").toString(), QStringLiteral("VENDEDOR"));
        // Users read their permissions; only administrators change them.
        QVERIFY(errorOf(*c, "UPDATE ZEKTA.ZK_PERMISSAO SET NO_DELETE = 0").contains("permission denied"));

        // A new session starts without it.
        c->close();
        c->open();
        QCOMPARE(errorOf(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), RoleOff);
    }

    void roleNeedsTheGrant()
    {
        const QString name = QStringLiteral("SEMPAPEL_") + QUuid::createUuid().toString(QUuid::Id128).left(6).toUpper();
        db::addUser(m_db->path(), {name, QStringLiteral("s3nha"), {}}, TestCluster::get().admin());
        auto c = openWithoutRole(m_db->path(), name, QStringLiteral("s3nha"));
        QCOMPARE(errorOf(*c, U_Global_Library_sql::SetRole, {QString::fromLatin1(TestDatabase::RolePassword)}),
                 QStringLiteral("ORA-01924: role 'ZEKTA_USER' not granted or does not exist"));
        QCOMPARE(errorOf(*c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO"), QStringLiteral("permission denied for table modelo_documento"));
    }

    void preparationRunsOnTheServer()
    {
        ScriptedDialogs dialogs;
        openShared(*m_db, QStringLiteral("Gerente"), QStringLiteral("gerente123"), QStringLiteral("7"));
        sql::Connection& c = DBXConnection();
        QCOMPARE(scalar(c, "SELECT current_setting('DateStyle') FROM DUAL").toString(), QStringLiteral("ISO, DMY"));
        QCOMPARE(scalar(c, "SELECT ZEKTA.PKG_ZEKTA_GET_EMPRESA() FROM DUAL").toDouble(), 7.0);
        QCOMPARE(scalar(c, "SELECT USER FROM DUAL").toString(), QStringLiteral("GERENTE"));

        // A wrong role password in zekta.ini: the open fails and nothing stays open.
        m_db->writeIni(QStringLiteral("ROLE PASSWORD=OUTRA123\n"));
        c.close();
        try {
            c.open();
            QFAIL("opened");
        } catch (const sql::Error& e) {
            QCOMPARE(e.message(), QStringLiteral("ORA-01979: missing or invalid password for role 'ZEKTA_USER'"));
        }
        QVERIFY(!c.connected());
    }

    // Reads in packets, as the query editor's trial run and the search windows make them, leave
    // no error about their cursors in the server's log, not even when the read fails.
    void cursorsLeaveNoErrorInTheLog()
    {
        restoreIni();
        ScriptedDialogs dialogs;
        openShared(*m_db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        sql::Connection& c = DBXConnection();
        const QString pid = scalar(c, "SELECT pg_backend_pid()").toString();
        const qsizetype from = serverLog().size();
        for (const char* text : {"SELECT ID_CLIENTE FROM ZEKTA.CLIENTE", "SELECT 1 / (ID_CLIENTE - ID_CLIENTE) FROM ZEKTA.CLIENTE"}) {
            data::DataSet ds;
            ds.setConnection(&c);
            ds.setPacketRecords(1);
            ds.setCommandText(QLatin1String(text));
            errorOf([&] { RunReadOnly([&] { ds.open(); }); });
            ds.close();
        }
        QCOMPARE(scalar(c, "SELECT COUNT(*) FROM pg_cursors").toInt(), 0);
        QTRY_VERIFY(serverLog().mid(from).contains(QStringLiteral("division by zero")));
        QStringList ours;
        for (const QString& line : serverLog().mid(from).split(u'\n')) {
            if (line.contains(u'[' + pid + u']'))
                ours << line;
        }
        QVERIFY2(ours.join(u'\n').contains(QStringLiteral("division by zero")), qPrintable(ours.join(u'\n')));
        for (const char* error : {"does not exist", "current transaction is aborted"})
            QVERIFY2(!ours.join(u'\n').contains(QLatin1String(error)), qPrintable(ours.join(u'\n')));
    }

    void lostConnectionIsReportedAndRestored()
    {
        restoreIni();
        ScriptedDialogs dialogs;
        openShared(*m_db, QStringLiteral("Gerente"), QStringLiteral("gerente123"), QStringLiteral("7"));
        sql::Connection& c = DBXConnection();
        const int pid = scalar(c, "SELECT pg_backend_pid() FROM DUAL").toInt();
        QVERIFY(pid > 0);
        QCOMPARE(asAdmin(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)).toBool(), true);

        // The statement that meets the closed connection fails with the server's words.
        const QString error = errorOf(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO");
        QVERIFY2(error.contains(QStringLiteral("server closed the connection unexpectedly")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("conexão com o banco de dados foi perdida")), qPrintable(error));

        // The next one runs on a new session, prepared again: role, settings and company.
        QCOMPARE(scalar(c, "SELECT ZEKTA.PKG_ZEKTA_GET_EMPRESA() FROM DUAL").toDouble(), 7.0);
        QVERIFY(scalar(c, "SELECT pg_backend_pid() FROM DUAL").toInt() != pid);
        QCOMPARE(scalar(c, "SELECT current_setting('DateStyle') FROM DUAL").toString(), QStringLiteral("ISO, DMY"));
        QCOMPARE(scalar(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO").toInt(), 4);
        QVERIFY(c.connected());
    }

    void lostConnectionInsideATransaction()
    {
        auto c = connectAs(*m_db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        c->startTransaction();
        const int pid = scalar(*c, "SELECT pg_backend_pid() FROM DUAL").toInt();
        asAdmin(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
        // Within the transaction nothing reconnects: the rest of it would run on its own.
        QVERIFY(!errorOf(*c, "UPDATE ZEKTA.GRUPO_DOCUMENTO SET DESCRICAO = DESCRICAO").isEmpty());
        QVERIFY(errorOf(*c, "UPDATE ZEKTA.GRUPO_DOCUMENTO SET DESCRICAO = DESCRICAO")
                    .contains(QStringLiteral("conexão com o banco de dados foi perdida")));
        // Rolling back what the server already dropped is no error; then it reconnects.
        c->rollback();
        QCOMPARE(scalar(*c, "SELECT USER FROM DUAL").toString(), QStringLiteral("GERENTE"));
    }

    void serverThatStaysDownAsksForANewLogin()
    {
        // A connection to a throwaway database that is dropped while it is open.
        QString name, again;
        {
            TestDatabase gone;
            auto c = connectAs(gone, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
            name = QUrl(gone.path()).path().mid(1);
            asAdmin(QStringLiteral("DROP DATABASE \"%1\" WITH (FORCE)").arg(name));
            QVERIFY(!errorOf(*c, "SELECT 1 FROM DUAL").isEmpty());
            again = errorOf(*c, "SELECT 1 FROM DUAL");
        }
        restoreIni();
        QVERIFY2(again.contains(QStringLiteral("database \"%1\" does not exist").arg(name)), qPrintable(again));
        QVERIFY2(again.contains(QStringLiteral("Entre novamente")), qPrintable(again));
    }

    // Every statement and every error of this database is logged; neither an account's password
    // nor the role password is ever in the log: not at login, not in a refused role, not when an
    // administrator without CREATEROLE fails to add an account.
    void passwordsStayOutOfTheStatementLog()
    {
        const QString database = QUrl(m_db->path()).path().mid(1);
        const QString rolePassword = randomWord("PAPEL-") + QStringLiteral(" x");
        const QString wrongPassword = randomWord("ERRADA");
        const QString account = randomWord("LOG_");
        const QString accountPassword = randomWord("conta");
        const QString refused = randomWord("JOANA_");
        const QString refusedPassword = randomWord("joana");
        const QString limited = randomWord("SEM_CREATEROLE_");
        const QString limitedPassword = randomWord("adm");
        // An administrator who owns the objects but may not create roles.
        asAdmin(QStringLiteral("CREATE ROLE \"%1\" LOGIN NOCREATEROLE PASSWORD '%2'").arg(limited, limitedPassword));
        asAdmin(QStringLiteral("GRANT \"ZEKTA\" TO \"%1\"").arg(limited));
        // The role password as an administrator sets it by hand: the verifier zekta-admin prints.
        const QString verifier = zektaAdmin({"role-verifier"}, rolePassword + u'\n').trimmed();
        QVERIFY2(verifier.startsWith(QLatin1String("SCRAM-SHA-256$4096:")), qPrintable(verifier));
        QVERIFY(!verifier.contains(rolePassword));
        asAdmin(QStringLiteral("SELECT zekta.zk_define_senha_papel('ZEKTA_USER', '%1')").arg(verifier), database);
        // A password in its place is refused, and not kept.
        QVERIFY(errorOfAdmin(QStringLiteral("SELECT zekta.zk_define_senha_papel('ZEKTA_USER', 'x')"), database)
                    .contains(QLatin1String("never from the password")));
        // Every statement of every new session on this database goes to the server's log, and so
        // does every statement that fails.
        asAdmin(QStringLiteral("ALTER DATABASE \"%1\" SET log_statement = 'all'").arg(database));
        asAdmin(QStringLiteral("ALTER DATABASE \"%1\" SET log_min_error_statement = 'error'").arg(database));

        db::addUser(m_db->path(), {account, accountPassword, {QStringLiteral("ZEKTA_USER")}}, TestCluster::get().admin());
        // zekta-admin add-user as the administrator without CREATEROLE: refused, saying why.
        QString error;
        QCOMPARE(zektaAdmin({"add-user", "--admin-user", limited, m_db->path(), refused}, refusedPassword + u'\n',
                            limitedPassword, &error),
                 QString());
        QVERIFY2(error.contains(QLatin1String("CREATEROLE")) && error.contains(refused.toUpper()), qPrintable(error));
        QCOMPARE(asAdmin(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = '%1'").arg(refused.toUpper())).toInt(), 0);

        m_db->writeIni(QStringLiteral("ROLE PASSWORD=%1\n").arg(rolePassword));
        ZektaIni::setPathOverride(m_db->iniPath());
        ScriptedDialogs dialogs;
        openShared(*m_db, account, accountPassword, QStringLiteral("3"));
        sql::Connection& c = DBXConnection();
        QCOMPARE(scalar(c, "SELECT ZEKTA.PKG_ZEKTA_GET_EMPRESA() FROM DUAL").toDouble(), 3.0);
        {
            sql::Query q(c, U_ConexaoEmpresa_sql::Q_SetRole, {rolePassword});
            q.exec();
        }
        // Handed over once: the next statement cannot read it again.
        QCOMPARE(scalar(c, "SELECT COALESCE(ZEKTA.ZK_SEGREDO(), 'nada') FROM DUAL").toString(), QStringLiteral("nada"));
        // A wrong password is refused, and not logged either.
        m_db->writeIni(QStringLiteral("ROLE PASSWORD=%1\n").arg(wrongPassword));
        c.close();
        QCOMPARE(errorOf([&] { c.open(); }), QStringLiteral("ORA-01979: missing or invalid password for role 'ZEKTA_USER'"));

        asAdmin(QStringLiteral("ALTER DATABASE \"%1\" RESET log_statement").arg(database));
        asAdmin(QStringLiteral("ALTER DATABASE \"%1\" RESET log_min_error_statement").arg(database));
        asAdmin(QStringLiteral("SELECT zekta.zk_define_senha_papel('ZEKTA_USER', '%1')")
                    .arg(sql::scramVerifier(QLatin1String(TestDatabase::RolePassword))),
                database);
        restoreIni();

        // The account's stored verifier is the SCRAM-SHA-256 of its password, as the server
        // computes it: our keys are the server's.
        const QString stored = asAdmin(QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = '%1'").arg(account.toUpper())).toString();
        int iterations = 0;
        QByteArray salt;
        QVERIFY2(sql::scramParameters(stored, &iterations, &salt), qPrintable(stored));
        const sql::ScramKeys keys = sql::scramKeys(accountPassword, salt, iterations);
        QCOMPARE(stored.section(u'$', 2), QString::fromLatin1(keys.storedKey.toBase64() + ':' + keys.serverKey.toBase64()));

        const QString log = serverLog();
        QVERIFY2(log.contains(QStringLiteral("ZEKTA.SET_ROLE('ZEKTA_USER', ZEKTA.ZK_SEGREDO())")), "the statements were not logged");
        QVERIFY(log.contains(QStringLiteral("zk_cria_usuario")));
        QVERIFY2(log.contains(QStringLiteral("permission denied to create role \"%1\"").arg(refused.toUpper())),
                 "the refused account was not logged");
        for (const QString& secret : {rolePassword, wrongPassword, accountPassword, refusedPassword})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
        asAdmin(QStringLiteral("DROP ROLE \"%1\"").arg(limited));
    }

    void statementsHaveATimeLimit()
    {
        m_db->writeIni(QStringLiteral("ROLE PASSWORD=%1\nSTATEMENT TIMEOUT=1\n").arg(QLatin1String(TestDatabase::RolePassword)));
        ZektaIni::setPathOverride(m_db->iniPath());
        ScriptedDialogs dialogs;
        openShared(*m_db, QStringLiteral("Gerente"), QStringLiteral("gerente123"), QStringLiteral("7"));
        sql::Connection& c = DBXConnection();
        QCOMPARE(scalar(c, "SELECT current_setting('statement_timeout') FROM DUAL").toString(), QStringLiteral("1s"));

        // A statement that runs too long: the server cancels it and says so.
        QElapsedTimer t;
        t.start();
        QString error = errorOf(c, "SELECT pg_sleep(30) FROM DUAL");
        qInfo("long statement answered after %lld ms", t.elapsed());
        QVERIFY2(error.contains(QStringLiteral("canceling statement due to statement timeout")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("STATEMENT TIMEOUT")), qPrintable(error));
        QCOMPARE(scalar(c, "SELECT ZEKTA.PKG_ZEKTA_GET_EMPRESA() FROM DUAL").toDouble(), 7.0);

        // A server process that stops answering at all: the client gives up and says so.
        const qint64 pid = scalar(c, "SELECT pg_backend_pid() FROM DUAL").toLongLong();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        t.restart();
        error = errorOf(c, "SELECT COUNT(*) FROM ZEKTA.MODELO_DOCUMENTO");
        const qint64 elapsed = t.elapsed();
        ::kill(pid_t(pid), SIGCONT);
        qInfo("stopped server answered after %lld ms", elapsed);
        QVERIFY2(error.contains(QStringLiteral("não respondeu em 1 s")), qPrintable(error));
        // The next statement runs on a new session, prepared again.
        QCOMPARE(scalar(c, "SELECT ZEKTA.PKG_ZEKTA_GET_EMPRESA() FROM DUAL").toDouble(), 7.0);
        QVERIFY(scalar(c, "SELECT pg_backend_pid() FROM DUAL").toLongLong() != pid);
        QCOMPARE(scalar(c, "SELECT current_setting('statement_timeout') FROM DUAL").toString(), QStringLiteral("1s"));

        // Without the key, 30 s.
        restoreIni();
        c.close();
        c.open();
        QCOMPARE(scalar(c, "SELECT current_setting('statement_timeout') FROM DUAL").toString(), QStringLiteral("30s"));
    }

    void failuresAreQuickAndClear_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("seconds");
        const TestCluster& cl = TestCluster::get();
        QTest::newRow("server down") << QStringLiteral("postgresql://127.0.0.1:%1/zekta").arg(freePort())
                                     << "gerente123" << "Connection refused" << 2;
        QTest::newRow("wrong password") << m_db->path() << "errada"
                                        << "password authentication failed for user \"GERENTE\"" << 2;
        QTest::newRow("unknown database") << cl.address("nada_aqui") << "gerente123"
                                          << "database \"nada_aqui\" does not exist" << 2;
        QTest::newRow("unknown service") << "service=zekta_nada" << "gerente123"
                                         << "definition of service \"zekta_nada\" not found" << 2;
        QTest::newRow("unknown bare name") << "ZEKTA_NADA" << "gerente123"
                                           << "definition of service \"ZEKTA_NADA\" not found" << 2;
    }

    void failuresAreQuickAndClear()
    {
        QFETCH(QString, database);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(int, seconds);
        QElapsedTimer t;
        t.start();
        const QString error = openErrorWithoutRole(database, QStringLiteral("GERENTE"), password);
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY2(t.elapsed() < seconds * 1000, qPrintable(QString::number(t.elapsed())));
    }

    void silentServerTimesOut()
    {
        // Accepts the connection and never answers, as a wrong address that swallows packets.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QElapsedTimer t;
        t.start();
        const QString error = openErrorWithoutRole(QStringLiteral("postgresql://127.0.0.1:%1/zekta").arg(silent.serverPort()),
                                        QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        QVERIFY2(error.contains(QStringLiteral("timeout expired")), qPrintable(error));
        QVERIFY2(t.elapsed() < 3 * sql::PostgresBackend::ConnectTimeoutSeconds * 1000, qPrintable(QString::number(t.elapsed())));
    }

    void serviceNames()
    {
        const TestCluster& cl = TestCluster::get();
        const QString database = QUrl(m_db->path()).path().mid(1);
        QTemporaryFile services;
        QVERIFY(services.open());
        services.write(QStringLiteral("[zekta_teste]\nhost=%1\nport=%2\ndbname=%3\n")
                           .arg(cl.host).arg(cl.port).arg(database).toUtf8());
        services.flush();
        qputenv("PGSERVICEFILE", services.fileName().toLocal8Bit());
        for (const QString& banco : {QStringLiteral("service=zekta_teste"), QStringLiteral("zekta_teste")}) {
            auto c = openWithoutRole(banco, QStringLiteral("gerente"), QStringLiteral("gerente123"));
            QCOMPARE(scalar(*c, "SELECT current_database() FROM DUAL").toString(), database);
        }
        qunsetenv("PGSERVICEFILE");
    }

    void valuesAcrossTheDriver()
    {
        auto c = connectAs(*m_db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        // Dates keep their clock time whatever the session's time zone.
        QCOMPARE(scalar(*c, "SELECT set_config('TimeZone', 'Pacific/Auckland', false) FROM DUAL").toString(),
                 QStringLiteral("Pacific/Auckland"));
        {
            sql::Query q(*c, Rotinas_sql::AddValueListData);
            q.bind(QStringLiteral("CHAVE"), 9);
            q.bind(QStringLiteral("DADOS"), QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
            q.exec();
        }
        QCOMPARE(scalar(*c, "SELECT DATA FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = 9").toDateTime(),
                 QDateTime(QDate(2026, 3, 5), QTime(14, 30)));
        QCOMPARE(scalar(*c, "SELECT COUNT(*) FROM ZEKTA.PEDIDO WHERE DATA_PEDIDO = :D",
                        {{"D", QDateTime(QDate(2026, 1, 8), QTime(9, 15))}}).toInt(), 1);

        // An empty text is a null, as on Oracle.
        QCOMPARE(scalar(*c, "SELECT CASE WHEN CAST(:P AS VARCHAR(10)) IS NULL THEN 1 ELSE 0 END FROM DUAL",
                        {{"P", QString("")}}).toInt(), 1);

        // Numbers arrive as doubles, integers as integers.
        sql::Query q(*c, QStringLiteral("SELECT ID_MODELO_DOCUMENTO_QUERY, PESQUISA FROM ZEKTA.MODELO_DOCUMENTO_QUERY"));
        q.exec();
        QVERIFY(q.next());
        QCOMPARE(q.value(0).typeId(), int(QMetaType::Double));
        QCOMPARE(q.value(1).typeId(), int(QMetaType::Int));
    }
};

QTEST_GUILESS_MAIN(TstPostgresBackend)
#include "tst_postgres_backend.moc"
