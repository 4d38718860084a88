// Measures the template batch on the one-page letter, side by side with the bare UNO loop:
// .odt and .doc files per second and PDFs per second with one and two offices, one combined PDF,
// and the peak memory of this process and its offices along the run.
// Usage: bench_produce [rows]   (default 1000)
#include "BareUnoLoop.h"
#include "OfficeTestSupport.h"

#include "office/LibreOffice.h"
#include "production/TemplateBatch.h"
#include "production/U_ImprimeDocumento_Merge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

#include <unistd.h>

namespace {

// The row's values in the order of Tags (as the demo's master query gives them).
QStringList rowValues(int i)
{
    return {QStringLiteral("Cliente Número %1").arg(i), QStringLiteral("Rua das Flores, %1").arg(i),
            QStringLiteral("Centro"), QStringLiteral("São Paulo"), QStringLiteral("SP"),
            QStringLiteral("01000-%1").arg(100 + i), QStringLiteral("CT-%1").arg(i), QStringLiteral("12/12/2026"),
            QString::number(i * 10.5, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')), QStringLiteral("Ana Souza")};
}


// Resident memory of a process, in MB.
double rssMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The peak resident memory of this process since the last reset, in MB.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

struct Measure {
    double wall = 0;      // whole run, office start included
    double steady = 0;    // documents per second from a tenth of the run to its end
    double cpu = 0;       // documents per CPU second (program and offices)
    QList<double> peaks;  // peak MB of program + offices up to a quarter, half and all of the run
    double programPeak = 0; // peak MB of this process over the whole run, the PDF join included
    int produced = 0;
    int restarts = 0;
    QStringList failures;
};

Measure measure(const QString& templatePath, const QString& format, int jobs, int rows, bool combine)
{
    QTemporaryDir out;
    TemplateBatchOptions o;
    o.templatePath = templatePath;
    for (const QString& tag : Tags)
        o.tags << MergeTag(tag);
    o.format = format;
    o.jobs = jobs;
    std::vector<TemplateCopy> copies;
    copies.reserve(size_t(rows));
    for (int i = 1; i <= rows; ++i)
        copies.push_back({rowValues(i), combine ? QString() : out.filePath(QStringLiteral("carta-%1.%2").arg(i).arg(format))});
    if (combine)
        o.combinedPath = out.filePath(QStringLiteral("todas.pdf"));

    Measure m;
    const qint64 self = QCoreApplication::applicationPid();
    const double cpuBefore = cpuSeconds(self);
    double officeCpu = 0;
    const int marks[] = {rows / 4, rows / 2, rows};
    double peak = 0;
    QElapsedTimer wall, steady;
    wall.start();
    const int tenth = std::max(1, rows / 10);
    std::atomic_bool stop = false;
    resetPeak();
    TemplateBatch batch(o);
    const TemplateBatchResult r = batch.run(copies, stop, [&](int done, int total) {
        if (done == tenth)
            steady.start();
        if (done % 10 == 0 || done == total || std::find(std::begin(marks), std::end(marks), done) != std::end(marks)) {
            double sum = rssMb(self);
            const QList<qint64> offices = officeProcessesOfThisTest();
            for (qint64 pid : offices)
                sum += rssMb(pid);
            peak = std::max(peak, sum);
            if (done == total) {
                for (qint64 pid : offices)
                    officeCpu += cpuSeconds(pid);
            }
        }
        if (std::find(std::begin(marks), std::end(marks), done) != std::end(marks))
            m.peaks << peak;
    });
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    m.programPeak = peakMb();
    m.wall = rows / seconds;
    m.steady = steady.isValid() ? (rows - tenth) / (double(steady.nsecsElapsed()) / 1e9) : 0;
    m.cpu = rows / (cpuSeconds(self) - cpuBefore + officeCpu);
    m.produced = r.produced;
    m.restarts = r.restarts;
    m.failures = r.failures;
    return m;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rows = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;

    // The template: the letter, made by the office into ODF.
    QTemporaryDir temp;
    QString odt;
    {
        office::AutomationRegistry registry;
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true;
        office::registerLibreOffice(registry, options);
        odt = writeLetterTemplate(registry, temp.path());
    }
    std::printf("template: one-page letter with a table and ten tags; %d rows; %ld cores\n", rows,
                sysconf(_SC_NPROCESSORS_ONLN));

    {
        QTemporaryDir out;
        const Rate bare = bareLoop(QUrl::fromLocalFile(odt).toString(), out.path(), rows, false);
        std::printf("bare UNO loop (load, 10 replace-alls, store .doc, close; one office, warm): %.1f docs/s, "
                    "%.1f per CPU s\n",
                    bare.wall, bare.cpu);
    }

    struct Run {
        const char* format;
        int jobs;
        bool combine;
    };
    const Run runs[] = {{"odt", 1, false}, {"odt", 2, false}, {"doc", 1, false}, {"doc", 2, false},
                        {"pdf", 1, false}, {"pdf", 2, false}, {"pdf", 1, true},  {"pdf", 2, true}};
    std::printf("TemplateBatch (office start included; steady from a tenth of the run on):\n");
    std::printf("  %-14s %4s %10s %10s %10s %8s   %s\n", "output", "jobs", "docs/s", "steady", "per CPU s",
                "prog MB", "peak MB, program + offices, at 1/4, 1/2, all of the rows");
    for (const Run& run : runs) {
        const Measure m = measure(odt, QString::fromLatin1(run.format), run.jobs, rows, run.combine);
        const QString label = run.combine ? QStringLiteral("combined PDF") : QStringLiteral(".%1").arg(run.format);
        QStringList peaks;
        for (double p : m.peaks)
            peaks << QString::number(p, 'f', 0);
        std::printf("  %-14s %4d %10.1f %10.1f %10.1f %8.0f   %s%s\n", qPrintable(label), run.jobs, m.wall, m.steady,
                    m.cpu, m.programPeak, qPrintable(peaks.join(QStringLiteral(" / "))),
                    m.failures.isEmpty() ? "" : qPrintable(QStringLiteral("  FAILED: ") + m.failures.first()));
    }
    return 0;
}
