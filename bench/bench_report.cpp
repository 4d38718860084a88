// Measures the report engine: a 10,000-row detail report with a group per customer, rendered to
// PDF, and the time until the first page is on screen. Prints times and peak memory.
#include "app/U_Global_Library.h"
#include "app/ZektaIni.h"
#include "db/DatabaseCreator.h"
#include "platform/dataset/DataSet.h"
#include "platform/report/Report.h"
#include "platform/report/Viewer.h"
#include "platform/sql/Query.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

long peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void run(const QString& text)
{
    sql::Query q(DBXConnection(), text);
    q.exec();
}

report::Component text(report::ComponentType type, double left, double width, const QString& field,
                       const QString& format = QString(), int align = Qt::AlignLeft)
{
    report::Component c;
    c.type = type;
    c.left = left;
    c.top = 0.5;
    c.width = width;
    c.height = 4.5;
    c.pipeline = QStringLiteral("VENDAS");
    c.field = field;
    c.text = field;
    c.displayFormat = format;
    c.alignment = align;
    c.font.size = 9;
    return c;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    const QString ini = dir.filePath(QStringLiteral("zekta.ini"));
    db::createDatabase(path, QStringLiteral("BENCH1"), false);
    db::addUser(path, {QStringLiteral("BENCH"), QStringLiteral("bench"), {QStringLiteral("ZEKTA_USER")}});
    QFile f(ini);
    f.open(QIODevice::WriteOnly);
    f.write("ROLE PASSWORD=BENCH1\n");
    f.close();
    ZektaIni::setPathOverride(ini);
    Global_Library = new TGlobal_Library();
    sql::Connection& c = DBXConnection();
    c.setParam(QStringLiteral("DATABASE"), path);
    c.setParam(QStringLiteral("USER_NAME"), QStringLiteral("BENCH"));
    c.setParam(QStringLiteral("PASSWORD"), QStringLiteral("bench"));
    c.open();
    run(QStringLiteral("CREATE TABLE ZEKTA.V (ID NUMERIC PRIMARY KEY, CLIENTE VARCHAR(40), DATA DATE, "
                       "PRODUTO VARCHAR(40), VALOR NUMERIC(12,2))"));
    c.startTransaction();
    run(QStringLiteral("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < %1) "
                       "INSERT INTO ZEKTA.V SELECT I, 'Cliente ' || (I % 400), '2026-03-05 00:00:00', "
                       "'Produto ' || (I % 37), I * 1.5 FROM N")
            .arg(rows));
    c.commit();

    data::DataSet ds;
    ds.setConnection(&c);
    ds.setCommandText(QStringLiteral("SELECT * FROM ZEKTA.V ORDER BY CLIENTE, ID"));
    data::DataSource source;
    source.setDataSet(&ds);
    report::Pipeline pipe;
    pipe.setUserName(QStringLiteral("VENDAS"));
    pipe.setDataSource(&source);

    report::Layout l;
    l.name = QStringLiteral("Vendas por cliente");
    l.dataPipeline = QStringLiteral("VENDAS");
    report::Band title{report::BandType::Title, 12, {}, {}};
    report::Component t = text(report::ComponentType::Label, 0, 190, QStringLiteral("Vendas por cliente"));
    t.font.size = 14;
    t.height = 8;
    title.components << t;
    report::Band header{report::BandType::GroupHeader, 7, QStringLiteral("CLIENTE"),
                        {text(report::ComponentType::DBText, 0, 100, QStringLiteral("CLIENTE"))}};
    report::Band detail{report::BandType::Detail, 5, {},
                        {text(report::ComponentType::DBText, 0, 20, QStringLiteral("ID")),
                         text(report::ComponentType::DBText, 25, 25, QStringLiteral("DATA"), QStringLiteral("dd/MM/yyyy")),
                         text(report::ComponentType::DBText, 55, 80, QStringLiteral("PRODUTO")),
                         text(report::ComponentType::DBText, 150, 40, QStringLiteral("VALOR"), QStringLiteral("#,##0.00"),
                              Qt::AlignRight)}};
    report::Band footer{report::BandType::GroupFooter, 6, QStringLiteral("CLIENTE"),
                        {text(report::ComponentType::DBCalc, 150, 40, QStringLiteral("VALOR"), QStringLiteral("#,##0.00"),
                              Qt::AlignRight)}};
    report::Component pageNo = text(report::ComponentType::SystemVariable, 0, 190, QString());
    pageNo.variable = report::SystemVariable::PageNofM;
    report::Band pageFooter{report::BandType::PageFooter, 6, {}, {pageNo}};
    l.bands << title << header << detail << footer << pageFooter;

    report::Report r;
    r.addPipeline(&pipe);
    r.setLayout(l);

    QElapsedTimer t0;
    t0.start();
    r.generate();
    report::Viewer viewer;
    viewer.resize(1000, 800);
    viewer.setReport(&r);
    const qint64 firstPage = t0.elapsed();
    std::printf("%d rows, %d pages: first page on screen after %lld ms (generation included), peak memory %ld MB\n",
                rows, r.pageCount(), firstPage, peakMb());
    t0.restart();
    const QString pdf = dir.filePath(QStringLiteral("vendas.pdf"));
    r.exportPdf(pdf);
    std::printf("PDF of %d pages: %lld ms, %lld KB, peak memory %ld MB\n", r.pageCount(), t0.elapsed(),
                QFileInfo(pdf).size() / 1024, peakMb());
    delete Global_Library;
    return 0;
}
