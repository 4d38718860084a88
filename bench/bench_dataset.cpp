// Measures the data layer on the embedded server: opening 100,000 rows x 10 mixed columns, and
// walking a master of 1,000 rows with its detail re-run per row. Prints times and peak memory.
#include "app/U_Global_Library.h"
#include "app/ZektaIni.h"
#include "db/DatabaseCreator.h"
#include "platform/dataset/DataSet.h"
#include "platform/sql/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

// On Linux ru_maxrss is in kilobytes and covers the whole life of the process, so each print shows
// the highest peak so far, not the peak of that step alone.
long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs one statement on the shared connection and discards any result.
void run(const QString& text)
{
    sql::Query q(DBXConnection(), text);
    q.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The first argument sets the row count; atoi gives 0 for text that is not a number.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    const QString ini = dir.filePath(QStringLiteral("zekta.ini"));
    db::createDatabase(path, QStringLiteral("BENCH1"), false);
    db::addUser(path, {QStringLiteral("BENCH"), QStringLiteral("bench"), {QStringLiteral("ZEKTA_USER")}});
    QFile f(ini);
    f.open(QIODevice::WriteOnly);
    // The ini repeats BENCH1, the value given to createDatabase above; setPathOverride then makes
    // ZektaIni read this file.
    f.write("ROLE PASSWORD=BENCH1\n");
    f.close();
    ZektaIni::setPathOverride(ini);

    Global_Library = new TGlobal_Library();
    sql::Connection& c = DBXConnection();
    c.setParam(QStringLiteral("DATABASE"), path);
    c.setParam(QStringLiteral("USER_NAME"), QStringLiteral("BENCH"));
    c.setParam(QStringLiteral("PASSWORD"), QStringLiteral("bench"));
    c.open();

    run(QStringLiteral("CREATE TABLE ZEKTA.B (ID NUMERIC PRIMARY KEY, NOME VARCHAR(40), CIDADE VARCHAR(40), "
                       "VALOR NUMERIC(12,2), QTD INTEGER, DATA DATE, ATUALIZADO DATE, OBS VARCHAR(200), "
                       "PRECO NUMERIC(12,4), CODIGO VARCHAR(10))"));
    run(QStringLiteral("CREATE TABLE ZEKTA.BI (ID NUMERIC PRIMARY KEY, ID_B NUMERIC, ITEM VARCHAR(40), QTD NUMERIC)"));
    run(QStringLiteral("CREATE INDEX ZEKTA.BI_B ON BI (ID_B)"));
    // Both bulk inserts run in one transaction, committed together.
    c.startTransaction();
    run(QStringLiteral(
            "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < %1) "
            "INSERT INTO ZEKTA.B SELECT I, 'Cliente número ' || I, 'São Paulo', I * 1.25, I % 100, "
            "'2026-01-01 00:00:00', '2026-03-05 14:30:00', 'Observação do registro ' || I, I / 3.0, "
            "'C' || (I % 1000) FROM N")
            .arg(rows));
    // ID_B = (I % 1000) + 1 spreads the 5,000 items over IDs 1 to 1000, five each; for example, I
    // = 1000 goes to ID 1.
    run(QStringLiteral("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 5000) "
                       "INSERT INTO ZEKTA.BI SELECT I, (I % 1000) + 1, 'Item ' || I, I FROM N"));
    c.commit();

    QElapsedTimer t;
    t.start();
    // Only the open of the whole table is timed; it is closed before the master and detail test.
    data::DataSet big;
    big.setConnection(&c);
    big.setCommandText(QStringLiteral("SELECT * FROM ZEKTA.B ORDER BY ID"));
    big.open();
    const qint64 openMs = t.elapsed();
    std::printf("open %d rows x %d columns: %lld ms, peak memory %ld MB\n", big.recordCount(),
                int(big.fields().size()), openMs, peakKb() / 1024);
    big.close();

    data::DataSet master;
    master.setConnection(&c);
    master.setCommandText(QStringLiteral("SELECT ID FROM ZEKTA.B WHERE ID <= 1000 ORDER BY ID"));
    data::DataSource source;
    source.setDataSet(&master);
    data::DataSet detail;
    detail.setConnection(&c);
    // :ID takes its value from the master's current row through source.
    detail.setCommandText(QStringLiteral("SELECT ITEM, QTD FROM ZEKTA.BI WHERE ID_B = :ID"));
    detail.setMasterSource(&source);
    long details = 0;
    t.restart();
    master.open();
    detail.open();
    // Every master row re-runs the detail. With 1,000 or more rows in B, each ID has five items,
    // so details reaches 5,000.
    for (master.first(); !master.eof(); master.next()) {
        detail.refresh();
        details += detail.recordCount();
    }
    std::printf("master of %d rows with a detail re-run per row (%ld detail rows): %lld ms, peak memory %ld MB\n",
                master.recordCount(), details, t.elapsed(), peakKb() / 1024);
    delete Global_Library;
    return 0;
}
