// Measures the report engine on a 10,000-row detail report with a group per customer and
// "Página N de M" in the page footer (the same work as the ReportLab peer in
// ../shared/peers/report):
// - end to end: the query, the layout and the PDF written to a file, each page written as soon as
//   it is laid out (the export and the batch path);
// - the preview: the query and the layout with every page kept, until the first page is on screen;
// - drawing the kept pages to a PDF.
// Prints wall and processor times and peak memory. With --memory it also runs the end-to-end PDF
// in a fresh process at 2,500, 5,000, 10,000, 20,000 and 100,000 rows, prints each one's peak
// memory and the peak at 100,000 rows over the peak at 10,000 (1.00: memory flat in rows).
// --keep FILE keeps a copy of the end-to-end PDF.
//   bench_report [ROWS] [--memory] [--keep FILE]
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
#include <QFontMetricsF>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace {

long peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS").
long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts the peak resident size (VmHWM) again from the current size.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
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

// The embedded database with the table V of `rows` sales, logged in.
void createData(const QTemporaryDir& dir, int rows)
{
    const QString path = dir.filePath(QStringLiteral("bench.db"));
    const QString ini = dir.filePath(QStringLiteral("zekta.ini"));
    db::createDatabase(path, QStringLiteral("BENCH1"), false);
    db::addUser(path, {QStringLiteral("BENCH"), QStringLiteral("bench"), {QStringLiteral("ZEKTA_USER")}});
    QFile f(ini);
    f.open(QIODevice::WriteOnly);
    f.write("ROLE PASSWORD=BENCH1\n");
    f.close();
    ZektaIni::setPathOverride(ini);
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
}

// The report over ZEKTA.V: title, a group per customer with its total, "Página N de M".
report::Layout salesLayout()
{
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
    return l;
}

// The report and its data, the query not run yet.
struct Sales {
    data::DataSet ds;
    data::DataSource source;
    report::Pipeline pipe;
    report::Report report;

    Sales()
    {
        ds.setConnection(&DBXConnection());
        ds.setCommandText(QStringLiteral("SELECT * FROM ZEKTA.V ORDER BY CLIENTE, ID"));
        source.setDataSet(&ds);
        pipe.setUserName(QStringLiteral("VENDAS"));
        pipe.setDataSource(&source);
        report.addPipeline(&pipe);
        report.setLayout(salesLayout());
    }
};

int pdfPages(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    return int(bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") + bytes.count("/Type /Page>"));
}

// The fonts are found once per process (fontconfig), as the peer loads its font before timing.
void loadFonts()
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9);
    QFontMetricsF(f).horizontalAdvance(QStringLiteral("Vendas por cliente 0123456789"));
}

// Child process of --memory: the end-to-end PDF of `rows` rows; prints its pages and memory.
int peakChild(int rows)
{
    QTemporaryDir dir;
    createData(dir, rows);
    loadFonts();
    Sales s;
    const QString pdf = dir.filePath(QStringLiteral("vendas.pdf"));
    const long before = statusKb("VmRSS");
    resetPeak();
    s.report.exportTo(pdf, QStringLiteral("pdf"));
    std::printf("%d %ld %ld\n", pdfPages(pdf), before, statusKb("VmHWM"));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    Global_Library = new TGlobal_Library();
    if (args.value(0) == QLatin1String("--peak")) {
        const int code = peakChild(args.value(1).toInt());
        delete Global_Library;
        return code;
    }
    const bool memory = args.removeAll(QStringLiteral("--memory")) > 0;
    QString keep;
    if (const qsizetype at = args.indexOf(QStringLiteral("--keep")); at >= 0) {
        keep = args.value(at + 1);
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
    }
    const int rows = args.isEmpty() ? 10000 : args[0].toInt();

    QTemporaryDir dir;
    createData(dir, rows);
    loadFonts();

    // End to end: query, layout and PDF, pages streamed to the file.
    const QString pdf = dir.filePath(QStringLiteral("vendas.pdf"));
    {
        Sales s;
        QElapsedTimer t0;
        t0.start();
        const double cpu0 = cpuMs();
        s.report.exportTo(pdf, QStringLiteral("pdf"));
        const qint64 ms = t0.elapsed();
        std::printf("PDF of %d pages: %lld ms, %lld KB, peak memory %ld MB (end to end: query, layout and PDF "
                    "written page by page; %.0f ms of processor time)\n",
                    pdfPages(pdf), ms, QFileInfo(pdf).size() / 1024, peakMb(), cpuMs() - cpu0);
        if (!keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(pdf, keep);
        }
    }

    // The preview: every page kept, the first one on screen.
    Sales s;
    QElapsedTimer t0;
    t0.start();
    double cpu0 = cpuMs();
    s.report.generate();
    report::Viewer viewer;
    viewer.resize(1000, 800);
    viewer.setReport(&s.report);
    const qint64 firstPage = t0.elapsed();
    std::printf("%d rows, %d pages: first page on screen after %lld ms (query and layout included, %.0f ms of "
                "processor time), peak memory %ld MB\n",
                rows, s.report.pageCount(), firstPage, cpuMs() - cpu0, peakMb());
    t0.restart();
    cpu0 = cpuMs();
    const QString kept = dir.filePath(QStringLiteral("vendas-paginas.pdf"));
    s.report.exportPdf(kept);
    std::printf("Drawing the %d kept pages to PDF: %lld ms (%.0f ms of processor time), %lld KB\n",
                s.report.pageCount(), t0.elapsed(), cpuMs() - cpu0, QFileInfo(kept).size() / 1024);

    if (memory) {
        std::printf("Peak memory of the end-to-end PDF, each in a fresh process (VmHWM from the start of the "
                    "export; resident size before it in brackets):\n");
        QHash<int, double> peaks;
        for (int n : {2500, 5000, 10000, 20000, 100000}) {
            QProcess child;
            child.start(app.applicationFilePath(), {QStringLiteral("--peak"), QString::number(n)});
            child.waitForFinished(-1);
            const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
            if (out.size() != 3) {
                std::printf("  %6d rows: failed\n", n);
                continue;
            }
            peaks[n] = out[2].toLong() / 1024.0;
            std::printf("  %6d rows, %4d pages: %.1f MB (%.1f MB)\n", n, out[0].toInt(), peaks[n],
                        out[1].toLong() / 1024.0);
        }
        if (peaks.value(10000) > 0 && peaks.value(100000) > 0)
            std::printf("Peak at 100,000 rows / peak at 10,000 rows: %.2f\n", peaks[100000] / peaks[10000]);
    }
    std::fflush(stdout);
    delete Global_Library;
    return 0;
}
