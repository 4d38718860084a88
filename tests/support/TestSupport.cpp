/*
 * Helpers for database tests. They pick the backend from ZEKTA_TEST_BACKEND and make a throwaway
 * database, either a SQLite file in a temporary folder or a uniquely named database on the
 * PostgreSQL test cluster, with a zekta.ini that points at it. Connections to it can be opened
 * standalone or as the shared Global_Library connection. TestCluster reads the cluster settings
 * once, and TestDatabase uses them both to create its server database and to drop it. Other
 * helpers run test steps inside a modal window once its own event loop is running, and copy the
 * zekta-docs program next to a test database.
 */
#include "TestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

#include "app/U_Global_Library.h"
#include "app/U_Global_Library_sql.h"
#include "app/ZektaIni.h"
#include "db/DatabaseCreator.h"
#include "platform/sql/Error.h"
#include "platform/sql/PostgresBackend.h"
#include "platform/sql/Query.h"
#include "platform/ui/Desk.h"

#include <QDialog>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

// Any other value, including an unset variable, aborts the run.
bool onPostgres()
{
    const QString backend = qEnvironmentVariable("ZEKTA_TEST_BACKEND");
    if (backend == QLatin1String("postgres"))
        return true;
    if (backend != QLatin1String("embedded"))
        qFatal("ZEKTA_TEST_BACKEND is \"%s\", not embedded or postgres: a test that makes a database is "
               "registered with zekta_db_test (tests/CMakeLists.txt), which runs it on both",
               qPrintable(backend));
    return false;
}

const TestCluster& TestCluster::get()
{
    // Function-local static: the state file is read on the first call only, and later calls return
    // the same values.
    static const TestCluster cluster = [] {
        const QString path = qEnvironmentVariable("ZEKTA_TEST_PG_STATE");
        QFile f(path);
        if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
            qFatal("PostgreSQL test cluster settings not found (ZEKTA_TEST_PG_STATE=%s)", qPrintable(path));
        QMap<QString, QString> v;
        // The file holds KEY=VALUE lines. A line with no '=', or one that starts with it, is
        // skipped. The value is everything after the first '=', so "PGPASSWORD=a=b" gives "a=b".
        for (const QByteArray& line : f.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                v.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        // A missing key yields an empty string; a missing or non-numeric port yields 0.
        return TestCluster{v.value("PGHOST"), v.value("PGPORT").toInt(), v.value("PGUSER"), v.value("PGPASSWORD")};
    }();
    return cluster;
}

QString TestCluster::address(const QString& database) const
{
    return QStringLiteral("postgresql://%1:%2/%3").arg(host).arg(port).arg(database);
}

TestDatabase::TestDatabase(bool demo, const QString& company, const QString& rolePassword)
{
    if (!m_dir.isValid())
        qFatal("no temporary folder");
    if (onPostgres()) {
        // The first 12 hex digits of a fresh UUID keep test databases apart. A non-empty
        // m_serverDatabase is also what tells the destructor there is a server database to drop.
        m_serverDatabase = QStringLiteral("zekta_t_")
            + QUuid::createUuid().toString(QUuid::Id128).left(12);
        m_database = TestCluster::get().address(m_serverDatabase);
    } else {
        m_database = m_dir.filePath(QStringLiteral("zekta.db"));
    }
    try {
        // SQLite gets an empty AdminLogin. Any failure aborts the run.
        db::createDatabase(path(), rolePassword, demo, onPostgres() ? TestCluster::get().admin() : db::AdminLogin{});
    } catch (const std::exception& e) {
        qFatal("cannot create the test database: %s", e.what());
    }
    writeIni(QStringLiteral("[ZEKTA]\nSERVER NAME=%1\nDEFAULT COMPANY=%2\nROLE PASSWORD=%3\n")
                 .arg(path(), company, rolePassword));
    // Until the destructor clears this override, code that reads zekta.ini reads this test's file.
    ZektaIni::setPathOverride(iniPath());
}

TestDatabase::~TestDatabase()
{
    // The override is cleared first, so it is cleared on SQLite too, where the destructor returns
    // right after.
    ZektaIni::setPathOverride(QString());
    if (m_serverDatabase.isEmpty())
        return;
    const TestCluster& cluster = TestCluster::get();
    const QString name = QStringLiteral("zekta-test-drop");
    try {
        // The drop runs from the cluster's postgres database, since a session cannot drop the
        // database it is connected to. WITH (FORCE) ends any other sessions still open on it.
        QSqlDatabase admin = sql::openPostgres(name, sql::PgAddress::parse(cluster.address("postgres")),
                                               cluster.user, cluster.password);
        QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_serverDatabase));
        admin.close();
    } catch (const sql::Error& e) {
        qWarning("cannot drop %s: %s", qPrintable(m_serverDatabase), qPrintable(e.message()));
    }
    // The connection is removed only after admin has gone out of scope with the try block, so Qt
    // no longer sees it in use.
    QSqlDatabase::removeDatabase(name);
}

// On SQLite it attaches the file under the schema name ZEKTA to an in-memory connection, so
// statements written as ZEKTA.table reach it. On PostgreSQL it connects as the cluster user.
void TestDatabase::execAsOwner(const QString& text) const
{
    const QString name = QStringLiteral("zekta-test-owner");
    QString error;
    {
        QSqlDatabase owner;
        if (onPostgres()) {
            const TestCluster& cluster = TestCluster::get();
            owner = sql::openPostgres(name, sql::PgAddress::parse(path()), cluster.user, cluster.password);
        } else {
            owner = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            owner.setDatabaseName(QStringLiteral(":memory:"));
            if (!owner.open())
                throw sql::Error(owner.lastError().text());
            QSqlQuery attach(owner);
            attach.prepare(QStringLiteral("ATTACH DATABASE ? AS ZEKTA"));
            attach.addBindValue(path());
            if (!attach.exec())
                throw sql::Error(attach.lastError().text());
        }
        QSqlQuery q(owner);
        if (!q.exec(text))
            error = q.lastError().text();
        q.finish();
        owner.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw sql::Error(error);
}

void TestDatabase::addUser(const db::Account& account) const
{
    try {
        db::addUser(path(), account, onPostgres() ? TestCluster::get().admin() : db::AdminLogin{});
    } catch (const std::exception& e) {
        // Users belong to the whole PostgreSQL cluster, so one may already exist from another test
        // database: there, an error whose text contains "já existe" is ignored. Any other error,
        // and every error on SQLite, is rethrown.
        if (!onPostgres() || !QString::fromUtf8(e.what()).contains(QStringLiteral("já existe")))
            throw;
    }
}

std::unique_ptr<sql::Connection> connectAs(const TestDatabase& db, const QString& user, const QString& password)
{
    auto c = std::make_unique<sql::Connection>();
    c->setParam(QStringLiteral("DATABASE"), db.path());
    c->setParam(QStringLiteral("USER_NAME"), user);
    c->setParam(QStringLiteral("PASSWORD"), password);
    c->open();
    // After logging in, it runs SetRole with TestDatabase::RolePassword as the only parameter;
    // connectTo skips this step.
    sql::Query q(*c, U_Global_Library_sql::SetRole, {QString::fromLatin1(TestDatabase::RolePassword)});
    q.exec();
    return c;
}

QString forDialect(const sql::Connection& c, const QString& sqlite, const QString& postgres)
{
    // Any dialect other than PostgreSQL gets the SQLite text.
    return c.dialect() == sql::Dialect::Postgres ? postgres : sqlite;
}

void TestDatabase::writeIni(const QString& text) const
{
    QFile f(iniPath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write zekta.ini");
    f.write(text.toUtf8());
}

void openShared(const TestDatabase& db, const QString& user, const QString& password, const QString& company)
{
    // The global library is created on first use. Later calls reuse it, closing its connection
    // first so that the new parameters apply on the next open().
    if (!Global_Library)
        Global_Library = new TGlobal_Library();
    sql::Connection& c = *Global_Library->DBXConnection;
    c.close();
    c.setParam(QStringLiteral("DATABASE"), db.path());
    c.setParam(QStringLiteral("USER_NAME"), user);
    c.setParam(QStringLiteral("PASSWORD"), password);
    c.setParam(DefaultCompanyParam, company);
    c.open();
}

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

std::unique_ptr<sql::Connection> connectTo(const QString& database, const QString& user, const QString& password)
{
    auto c = std::make_unique<sql::Connection>();
    c->setParam(QStringLiteral("DATABASE"), database);
    c->setParam(QStringLiteral("USER_NAME"), user);
    c->setParam(QStringLiteral("PASSWORD"), password);
    c->open();
    return c;
}

void setBrazilianLocale()
{
    ui::setUpDesk();
}

void closeShared()
{
    delete Global_Library;
    // Reset to null so that a later openShared creates a fresh one.
    Global_Library = nullptr;
}

QString openError(const QString& database, const QString& user, const QString& password)
{
    sql::Connection c;
    c.setParam(QStringLiteral("DATABASE"), database);
    c.setParam(QStringLiteral("USER_NAME"), user);
    c.setParam(QStringLiteral("PASSWORD"), password);
    try {
        c.open();
    } catch (const sql::Error& e) {
        // A failure that leaves the connection open is reported as "still connected" rather than
        // as its message.
        if (c.connected())
            return QStringLiteral("still connected");
        return e.message();
    }
    // An empty string means the open succeeded.
    return QString();
}

QVariant scalar(sql::Connection& c, const QString& text, const QVariantMap& binds)
{
    sql::Query q(c, text);
    for (auto it = binds.begin(); it != binds.end(); ++it)
        q.bind(it.key(), it.value());
    q.exec();
    // With no row, the text "<no row>" comes back instead of a null QVariant, so a test can tell
    // an empty result from a NULL column.
    if (!q.next())
        return QStringLiteral("<no row>");
    return q.value(0);
}

namespace {

// Runs when an event loop deeper than the given level runs: a modal window's own loop, not a
// processEvents() of the code that is showing it (which would close it before its loop starts).
void runWhenModal(QPointer<QWidget> before, int level, std::function<void(QWidget*)> steps)
{
    // A zero-delay timer fires on the next pass of whichever event loop is running then, which may
    // still be the caller's own loop.
    QTimer::singleShot(0, qApp, [before, level, steps] {
        // While no deeper loop runs yet, it reschedules itself and tries again on each later pass
        // until the modal window's exec() loop has started.
        if (QThread::currentThread()->loopLevel() <= level) {
            runWhenModal(before, level, steps);
            return;
        }
        QPointer<QWidget> w;
        // The active modal window; one whose owner is hidden is modal without being the active one.
        const bool shown = QTest::qWaitFor([&] {
            w = QApplication::activeModalWidget();
            if (w && w != before && w->isVisible())
                return true;
            // Fallback scan: when several visible modal top-levels qualify, the last one listed
            // wins.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top != before && top->isVisible() && top->isModal())
                    w = top;
            }
            return w && w != before && w->isVisible() && w->isModal();
        });
        if (!shown)
            QFAIL("no modal window showed");
        steps(w);
        // A dialog still open after the steps is rejected, so its exec() returns and the test does
        // not hang.
        if (auto* d = qobject_cast<QDialog*>(w.data()); d && d->isVisible())
            d->reject();
    });
}

} // namespace

void whenModal(std::function<void(QWidget*)> steps)
{
    // It captures the modal window already active and the current loop level, so that neither is
    // taken for the window about to open.
    runWhenModal(QApplication::activeModalWidget(), QThread::currentThread()->loopLevel(), std::move(steps));
}

void whenShown(QDialog& window, std::function<void()> steps)
{
    // With the window as the timer's context, the steps are dropped if the window is destroyed
    // before the timer fires.
    QTimer::singleShot(0, &window, [&window, steps] {
        if (QTest::qWaitForWindowActive(&window))
            steps();
        else
            QFAIL("the search window did not become active");
        // If the steps left the window open, it is rejected so that its exec() returns.
        if (window.isVisible())
            window.reject();
    });
}

void execShared(const QString& text)
{
    sql::Query q(DBXConnection(), text);
    q.exec();
}

QVariant scalarShared(const QString& text)
{
    return scalar(DBXConnection(), text);
}

ModelRow::ModelRow(int id)
{
    // The table reads through the shared connection, so openShared must have run first.
    table.setConnection(&DBXConnection());
    table.setCommandText(
        QStringLiteral("SELECT M.* FROM ZEKTA.MODELO_DOCUMENTO M WHERE M.ID_MODELO_DOCUMENTO = %1").arg(id));
    table.open();
    source.setDataSet(&table);
}

QString programBeside(const TestDatabase& db)
{
    const QString program = QDir(db.dir()).filePath(QStringLiteral("zekta-docs"));
    // QFile::copy does not overwrite an existing file; in that case, or on any other failure, the
    // result is an empty string.
    if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/zekta-docs"), program))
        return QString();
    // Owner-only read, write and execute, so the copy can be run.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}
