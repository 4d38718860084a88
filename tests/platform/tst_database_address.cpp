// Which backend serves a "Banco" text, how a PostgreSQL address is read, and how values and
// errors cross the PostgreSQL driver. No server needed.
#include "platform/sql/Error.h"
#include "platform/sql/PostgresBackend.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

// Each row is run on its own, so every check below starts from a fresh temporary folder and
// parser.
class TstDatabaseAddress : public QObject {
    Q_OBJECT
private slots:
    void backendChoice_data()
    {
        // The Banco text as typed, and whether createBackend must choose the PostgreSQL dialect
        // for it.
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("postgres");
        QTest::newRow("uri") << "postgresql://db.empresa:5432/zekta" << true;
        QTest::newRow("short uri, any case") << "Postgres://db/zekta" << true;
        QTest::newRow("uri with blanks around") << "  postgresql://db/zekta " << true;
        QTest::newRow("service=") << "service=zekta" << true;
        // A bare word with no slash or extension counts as a service name unless a file of that
        // name exists; the EXISTING row below shows that exception.
        QTest::newRow("bare service name") << "ZEKTA_PROD" << true;
        QTest::newRow("absolute file") << "/srv/zekta/empresa.db" << false;
        QTest::newRow("relative file") << "empresa.db" << false;
        QTest::newRow("relative path") << "dados/empresa" << false;
        // An empty text does not go to PostgreSQL.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("existing file without extension") << "EXISTING" << false;
    }

    void backendChoice()
    {
        QFETCH(QString, database);
        QFETCH(bool, postgres);
        // The folder is made current so that the relative name EXISTING resolves to a real file
        // while the backend is chosen.
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QFile f(QStringLiteral("EXISTING"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const sql::Dialect dialect = sql::createBackend(database)->dialect();
        // The previous folder is restored before QCOMPARE, because a failing comparison returns at
        // once and would leave the process inside a folder that QTemporaryDir then deletes.
        QDir::setCurrent(previous);
        QCOMPARE(dialect == sql::Dialect::Postgres, postgres);
    }

    void uriParts()
    {
        // Worked case: the host and port come from the authority, %20 is decoded to a blank in the
        // database, and the query options are kept as pairs in the order written.
        const auto a = sql::PgAddress::parse(
            QStringLiteral("postgresql://db.empresa:6432/Empresa%20SA?sslmode=require&connect_timeout=9"));
        QCOMPARE(a.host, QStringLiteral("db.empresa"));
        QCOMPARE(a.port, 6432);
        QCOMPARE(a.database, QStringLiteral("Empresa SA"));
        QVERIFY(a.service.isEmpty());
        QCOMPARE(a.options, (QList<QPair<QString, QString>>{{"sslmode", "require"}, {"connect_timeout", "9"}}));

        const auto v6 = sql::PgAddress::parse(QStringLiteral("postgres://[::1]/zekta"));
        QCOMPARE(v6.host, QStringLiteral("::1"));
        // With no port in the address, port is -1. The brackets around an IPv6 host are removed.
        QCOMPARE(v6.port, -1);
        // withDatabase gives an address that differs only in its database.
        QCOMPARE(v6.withDatabase("postgres").database, QStringLiteral("postgres"));

        // Both the service= form and a bare name fill service.
        QCOMPARE(sql::PgAddress::parse(QStringLiteral("service=zekta_prod")).service, QStringLiteral("zekta_prod"));
        QCOMPARE(sql::PgAddress::parse(QStringLiteral("ZEKTA")).service, QStringLiteral("ZEKTA"));
    }

    void refusedAddresses_data()
    {
        // Each message is matched as a substring, so a row needs only the distinctive part of the
        // refusal.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("user in address") << "postgresql://gerente@db/zekta" << "não leva usuário nem senha";
        QTest::newRow("password in address") << "postgresql://gerente:x@db/zekta" << "não leva usuário nem senha";
        QTest::newRow("no database") << "postgresql://db:5432" << "Informe o nome do banco";
        QTest::newRow("no database, slash") << "postgresql://db/" << "Informe o nome do banco";
        QTest::newRow("user option") << "postgresql://db/zekta?user=postgres" << "Opção \"user\" não aceita";
        QTest::newRow("password option") << "postgresql://db/zekta?password=x" << "Opção \"password\" não aceita";
        QTest::newRow("odd option") << "postgresql://db/zekta?Bad-Key=1" << "não aceita";
        QTest::newRow("empty service") << "service=" << "Nome de serviço PostgreSQL inválido";
        QTest::newRow("service with blank") << "service=a b" << "Nome de serviço PostgreSQL inválido";
    }

    // parse must throw sql::Error. If the expected text is missing, the whole message is printed.
    void refusedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        try {
            sql::PgAddress::parse(address);
            QFAIL("accepted");
        } catch (const sql::Error& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    void serverErrorText_data()
    {
        // databaseText is in the form the Qt PostgreSQL driver gives it: a severity word with two
        // blanks, the message, and then the SQLSTATE in brackets on its own line.
        QTest::addColumn<QString>("databaseText");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("statement") << "ERROR:  division by zero\n(22012)" << "22012" << "division by zero";
        // The severity word is stripped even when the server localizes it, as with ERRO.
        QTest::newRow("localized severity") << "ERRO:  divisão por zero\n(22012)" << "22012" << "divisão por zero";
        // A login failure has no code, and its text comes back whole, FATAL included.
        QTest::newRow("login") << "connection to server at \"h\", port 1 failed: FATAL:  password authentication failed for user \"X\"\n"
                               << "" << "connection to server at \"h\", port 1 failed: FATAL:  password authentication failed for user \"X\"";
        QTest::newRow("raised with code") << "ERROR:  ORA-01979: missing or invalid password for role 'ZEKTA_USER'\n(28P01)"
                                          << "28P01" << "ORA-01979: missing or invalid password for role 'ZEKTA_USER'";
    }

    void serverErrorText()
    {
        QFETCH(QString, databaseText);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QCOMPARE(sql::postgresErrorText(QSqlError(QStringLiteral("QPSQL: Unable to create query"), databaseText,
                                                  QSqlError::StatementError, code)),
                 message);
    }

    // Values are converted to what the driver receives. For example, 14:30:07.250 gains its
    // milliseconds only because they are not zero, true becomes 1, and doubles and texts pass
    // unchanged.
    void boundValues()
    {
        const sql::PostgresBackend b;
        QCOMPARE(b.bindValue(QDateTime(QDate(2026, 3, 5), QTime(14, 30, 7))), QVariant("2026-03-05 14:30:07"));
        QCOMPARE(b.bindValue(QDateTime(QDate(2026, 3, 5), QTime(14, 30, 7, 250))), QVariant("2026-03-05 14:30:07.250"));
        QCOMPARE(b.bindValue(QDate(2026, 3, 5)), QVariant("2026-03-05"));
        QCOMPARE(b.bindValue(true), QVariant(1));
        QCOMPARE(b.bindValue(2.25), QVariant(2.25));
        QCOMPARE(b.bindValue(QStringLiteral("SP")), QVariant("SP"));
        // An empty text is a null, as Oracle stores it.
        QVERIFY(b.bindValue(QStringLiteral("")).isNull());
        QVERIFY(b.bindValue(QString()).isNull());
    }
};

QTEST_GUILESS_MAIN(TstDatabaseAddress)
#include "tst_database_address.moc"
