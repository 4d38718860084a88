// The busy cursor while the user waits for a statement or a connect, on each backend.
#include "TestSupport.h"

#include "platform/Busy.h"
#include "platform/dataset/DataSet.h"
#include "platform/sql/Error.h"
#include "platform/sql/PostgresBackend.h"
#include "platform/sql/Query.h"
#include "platform/ui/Desk.h"

#include <QApplication>
#include <QSqlDriver>
#include <QtTest>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// The cursor shapes seen from inside the statements that called zz_busy().
QList<int> seen;

int currentShape()
{
    const QCursor* c = QApplication::overrideCursor();
    return c ? int(c->shape()) : -1;
}

void sqliteProbe(sqlite3_context* ctx, int, sqlite3_value**)
{
    seen << currentShape();
    sqlite3_result_int(ctx, 1);
}

void noticeProbe(void*, const char* message)
{
    if (QByteArray(message).contains("zz_busy"))
        seen << currentShape();
}

} // namespace

class TstBusy : public QObject {
    Q_OBJECT
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<sql::Connection> m_c;
    PQnoticeProcessor m_oldNotice = nullptr;

    void probe(sql::Connection& c)
    {
        if (onPostgres()) {
            m_oldNotice = PQsetNoticeProcessor(sql::postgresHandle(c.backend().database()), &noticeProbe, nullptr);
        } else {
            const QVariant handle = c.backend().database().driver()->handle();
            auto* db = *static_cast<sqlite3* const*>(handle.data());
            QCOMPARE(sqlite3_create_function(db, "zz_busy", 0, SQLITE_UTF8, nullptr, &sqliteProbe, nullptr, nullptr),
                     SQLITE_OK);
        }
    }

private slots:
    void initTestCase()
    {
        setBrazilianLocale(); // the program's desk set-up, busy cursor included
        m_db = std::make_unique<TestDatabase>();
        if (onPostgres())
            m_db->execAsOwner(QStringLiteral(
                "CREATE FUNCTION public.zz_busy() RETURNS integer LANGUAGE plpgsql AS "
                "'BEGIN RAISE NOTICE ''zz_busy''; RETURN 1; END'"));
        m_c = connectAs(*m_db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        probe(*m_c);
    }

    void cleanupTestCase()
    {
        if (onPostgres() && m_c)
            PQsetNoticeProcessor(sql::postgresHandle(m_c->backend().database()), m_oldNotice, nullptr);
        m_c.reset();
        m_db.reset();
    }

    void init()
    {
        seen.clear();
        QVERIFY(!QApplication::overrideCursor());
    }

    // A statement, a data set's open and a failing statement show the busy cursor while they run
    // and leave none behind.
    void aStatementShowsTheBusyCursor()
    {
        const QString call = forDialect(*m_c, QStringLiteral("SELECT zz_busy()"), QStringLiteral("SELECT public.zz_busy()"));
        QCOMPARE(scalar(*m_c, call).toInt(), 1);
        QCOMPARE(seen, QList<int>{Qt::WaitCursor});
        QVERIFY(!QApplication::overrideCursor());

        data::DataSet ds;
        ds.setConnection(m_c.get());
        ds.setCommandText(call + QStringLiteral(" AS N FROM DUAL"));
        ds.open();
        QCOMPARE(seen, (QList<int>{Qt::WaitCursor, Qt::WaitCursor}));
        QVERIFY(!QApplication::overrideCursor());
        ds.close();

        const QString error = errorOf([&] { scalar(*m_c, call + QStringLiteral(" FROM ZEKTA.NAO_EXISTE")); });
        QVERIFY(!error.isEmpty());
        QVERIFY(!QApplication::overrideCursor());
    }

    // Inside a longer wait the statement keeps the cursor busy, and the end of the statement
    // does not end it; an error that leaves the wait leaves no cursor either.
    void nestedWaits()
    {
        {
            const platform::BusyScope outer;
            QCOMPARE(currentShape(), int(Qt::WaitCursor));
            scalar(*m_c, QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CIDADE"));
            QCOMPARE(currentShape(), int(Qt::WaitCursor));
        }
        QVERIFY(!QApplication::overrideCursor());
        try {
            const platform::BusyScope outer;
            scalar(*m_c, QStringLiteral("SELECT * FROM ZEKTA.NAO_EXISTE"));
            QFAIL("the statement ran");
        } catch (const sql::Error&) {
        }
        QVERIFY(!QApplication::overrideCursor());
    }

    // A box the user answers in the middle of a wait shows the arrow, and the wait goes on after.
    void aBoxInAWaitShowsTheArrow()
    {
        const platform::BusyScope outer;
        int during = -1;
        QTimer::singleShot(0, this, [&] {
            during = currentShape();
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        ui::setDialogs(nullptr);
        ui::showNotice(nullptr, QStringLiteral("Pronto"));
        QCOMPARE(during, int(Qt::ArrowCursor));
        QCOMPARE(currentShape(), int(Qt::WaitCursor));
    }

    // Connecting, with the preparation that follows, shows the busy cursor too.
    void connectingShowsTheBusyCursor()
    {
        int during = -1;
        sql::Connection c;
        c.setParam(QStringLiteral("DATABASE"), m_db->path());
        c.setParam(QStringLiteral("USER_NAME"), QStringLiteral("GERENTE"));
        c.setParam(QStringLiteral("PASSWORD"), QStringLiteral("gerente123"));
        c.afterConnect = [&](sql::Connection&) { during = currentShape(); };
        c.open();
        QCOMPARE(during, int(Qt::WaitCursor));
        QVERIFY(!QApplication::overrideCursor());
        c.close();

        c.setParam(QStringLiteral("PASSWORD"), QStringLiteral("errada"));
        QVERIFY(!errorOf([&] { c.open(); }).isEmpty());
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(TstBusy)
#include "tst_busy.moc"
