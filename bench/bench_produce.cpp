// Measures the template batch on the one-page letter, side by side with the bare UNO loop:
// .odt and .doc files per second and PDFs per second with one and two offices, one combined PDF,
// and the peak memory of this process and its offices along the run.
// With --peers DIR (the folder of the template peers' scripts) it instead runs the peers' own
// work (their letter and rows) through the batch, with the template loaded for every copy and
// loaded once, and LibreOffice's mail merge and the plain UNO loop on the same rows, ROUNDS
// interleaved rounds, and prints the medians side by side.
// With --one-letter it times one letter as a user asks for it, `zekta-docs produce --format pdf`
// on a demo database (login, rows, office start, merge, PDF), against a cold
// `soffice --convert-to pdf` of the same letter on a profile of its own, ROUNDS interleaved rounds.
// Usage: bench_produce [rows] [--peers DIR] [--one-letter] [--rounds ROUNDS]
//        (default 1000 rows, 3 rounds; 9 rounds for --one-letter)
#include "BareUnoLoop.h"
#include "OfficeTestSupport.h"
#include "TestSupport.h"

#include "office/LibreOffice.h"
#include "production/TemplateBatch.h"
#include "production/U_ImprimeDocumento_Merge.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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

// The batch over these rows: tags, then one value list per copy.
Measure measure(const QString& templatePath, const QString& format, int jobs, const QStringList& tags,
                const std::vector<QStringList>& values, bool combine, bool keepTemplate = true)
{
    QTemporaryDir out;
    const int rows = int(values.size());
    TemplateBatchOptions o;
    o.templatePath = templatePath;
    o.tags = tags;
    o.format = format;
    o.jobs = jobs;
    o.keepTemplate = keepTemplate;
    std::vector<TemplateCopy> copies;
    copies.reserve(size_t(rows));
    for (int i = 1; i <= rows; ++i)
        copies.push_back({values[size_t(i - 1)], combine ? QString() : out.filePath(QStringLiteral("carta-%1.%2").arg(i).arg(format))});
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

// The rows of a CSV file with a header line (quoted fields may hold commas and quotes).
QList<QStringList> readCsv(const QString& path)
{
    QFile f(path);
    QList<QStringList> rows;
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    const QString text = QString::fromUtf8(f.readAll());
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << std::exchange(field, QString());
        } else if (c == u'\n') {
            row << std::exchange(field, QString());
            rows << std::exchange(row, QStringList());
        } else if (c != u'\r') {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One run of a peer's script: documents per second of its loop and per CPU second, from the JSON
// line it prints; zeros when it failed.
std::pair<double, double> runPeer(const QString& script, const QString& format, int rows, const QString& scratch)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PEER_BENCH_SCRATCH"), scratch);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"), {script, QStringLiteral("--n"), QString::number(rows), QStringLiteral("--format"), format});
    p.waitForFinished(-1);
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    const QJsonObject r = QJsonDocument::fromJson(lines.value(lines.size() - 1)).object();
    if (!r.value(QStringLiteral("ok")).toBool()) {
        std::printf("  %s %s failed: %s\n", qPrintable(QFileInfo(script).fileName()), qPrintable(format),
                    qPrintable(QString::fromUtf8(lines.value(lines.size() - 1))));
        return {0, 0};
    }
    const double docs = r.value(QStringLiteral("docs")).toDouble();
    return {docs / r.value(QStringLiteral("wall_s")).toDouble(), docs / r.value(QStringLiteral("cpu_s")).toDouble()};
}

// The peers' letter and rows through the batch and through the peers, in interleaved rounds.
int comparePeers(const QString& peers, int rows, int rounds)
{
    QTemporaryDir scratch;
    QProcess gen;
    gen.setProcessChannelMode(QProcess::ForwardedChannels);
    gen.start(QStringLiteral("/usr/bin/python3"), {QDir(peers).filePath(QStringLiteral("gen_work.py")), QStringLiteral("--out"),
                                                   scratch.filePath(QStringLiteral("work")), QStringLiteral("--rows"),
                                                   QString::number(rows)});
    if (!gen.waitForFinished(-1) || gen.exitCode() != 0) {
        std::fprintf(stderr, "gen_work.py failed (see %s/README.md for what the peers need)\n", qPrintable(peers));
        return 1;
    }
    const QList<QStringList> csv = readCsv(scratch.filePath(QStringLiteral("work/data-%1.csv").arg(rows)));
    if (csv.size() != rows + 1) {
        std::fprintf(stderr, "the peers' data has %lld rows, not %d\n", qlonglong(csv.size() - 1), rows);
        return 1;
    }
    QStringList tags;
    for (const QString& column : csv.first())
        tags << MergeTag(column);
    const std::vector<QStringList> values(csv.begin() + 1, csv.end());
    const QString letter = scratch.filePath(QStringLiteral("work/letter-tags.odt"));

    struct Side {
        const char* name;
        std::function<std::pair<double, double>()> run;
        QList<double> rate, cpu;
    };
    auto ours = [&](const char* format, bool keep) {
        return [&, format, keep] {
            const Measure m = measure(letter, QString::fromLatin1(format), 1, tags, values, false, keep);
            if (!m.failures.isEmpty())
                std::printf("  ours %s failed: %s\n", format, qPrintable(m.failures.first()));
            return std::pair{m.steady, m.cpu};
        };
    };
    auto peer = [&](const char* script, const char* format) {
        return [&, script, format] {
            return runPeer(QDir(peers).filePath(QString::fromLatin1(script)), QString::fromLatin1(format), rows, scratch.path());
        };
    };
    std::vector<Side> sides = {
        {"ours, .odt, template loaded for every copy", ours("odt", false), {}, {}},
        {"ours, .odt, template loaded once", ours("odt", true), {}, {}},
        {"LibreOffice mail merge, .odt (no preview image)", peer("peer_lo_mailmerge.py", "odt-nothumb"), {}, {}},
        {"plain UNO loop, .odt (no preview image)", peer("peer_uno_loop.py", "odt-nothumb"), {}, {}},
        {"ours, .doc, template loaded for every copy", ours("doc", false), {}, {}},
        {"ours, .doc, template loaded once", ours("doc", true), {}, {}},
        {"LibreOffice mail merge, .doc", peer("peer_lo_mailmerge.py", "doc"), {}, {}},
        {"plain UNO loop, .doc", peer("peer_uno_loop.py", "doc"), {}, {}},
    };
    for (int round = 1; round <= rounds; ++round) {
        for (Side& side : sides) {
            std::fprintf(stderr, "round %d/%d: %s\n", round, rounds, side.name);
            const auto [rate, cpu] = side.run();
            side.rate << rate;
            side.cpu << cpu;
        }
    }
    std::printf("the peers' letter (%s), %d rows, one office; medians of %d interleaved rounds; %ld cores\n",
                qPrintable(QFileInfo(letter).fileName()), rows, rounds, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("(ours: steady docs/s from a tenth of the run on; peers: docs/s of their loop, office start left out)\n");
    std::printf("  %-50s %10s %10s\n", "", "docs/s", "per CPU s");
    for (const Side& side : sides)
        std::printf("  %-50s %10.1f %10.1f\n", side.name, median(side.rate), median(side.cpu));
    const auto ratio = [&](int a, int b) {
        std::printf("  %-50s %9.2fx %9.2fx\n",
                    qPrintable(QStringLiteral("%1 / %2").arg(QString::number(a + 1), QString::number(b + 1))),
                    median(sides[size_t(a)].rate) / std::max(1e-9, median(sides[size_t(b)].rate)),
                    median(sides[size_t(a)].cpu) / std::max(1e-9, median(sides[size_t(b)].cpu)));
    };
    std::printf("ratios (rows numbered from 1 in the order above):\n");
    ratio(1, 0);
    ratio(1, 2);
    ratio(5, 4);
    ratio(5, 6);
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average at the end: %s\n", load.readAll().trimmed().constData());
    return 0;
}

// Seconds the command takes; negative when it fails.
double timed(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    p.waitForFinished(-1);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const QByteArray said = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("  %s failed: %s\n", qPrintable(QFileInfo(program).fileName()), said.constData());
        return -1;
    }
    return seconds;
}

// One letter of the demo's "Carta ao Cliente" through the command, against the office's own
// conversion of the same letter.
int compareOneLetter(int rounds)
{
    const TestDatabase db;
    const QString program = programBeside(db);
    if (program.isEmpty()) {
        std::fprintf(stderr, "zekta-docs is not beside bench_produce\n");
        return 1;
    }
    const QDir work(db.dir());
    QFile password(work.filePath(QStringLiteral("gerente.pw")));
    if (!password.open(QIODevice::WriteOnly) || password.write("gerente123\n") < 0)
        return 1;
    password.close();
    const auto produce = [&](const QString& format, const QString& out) {
        QDir(out).removeRecursively();
        return timed(program, {QStringLiteral("produce"), QStringLiteral("--user"), QStringLiteral("GERENTE"),
                               QStringLiteral("--password-file"), password.fileName(), QStringLiteral("--model"),
                               QStringLiteral("Carta ao Cliente"), QStringLiteral("--param"), QStringLiteral("UF=PR"),
                               QStringLiteral("--format"), format, QStringLiteral("--output"), out});
    };
    // The letter as a file for the office to convert; both sides' profiles made before timing.
    const QString letterDir = work.filePath(QStringLiteral("carta"));
    if (produce(QStringLiteral("odt"), letterDir) < 0)
        return 1;
    const QStringList letters = QDir(letterDir).entryList({QStringLiteral("*.odt")});
    if (letters.size() != 1) {
        std::fprintf(stderr, "the demo's letter to PR made %lld files\n", qlonglong(letters.size()));
        return 1;
    }
    const QString profile = QUrl::fromLocalFile(work.filePath(QStringLiteral("perfil-soffice"))).toString();
    const QString converted = work.filePath(QStringLiteral("convertida"));
    const auto convert = [&] {
        QDir(converted).removeRecursively();
        return timed(QStringLiteral("soffice"), {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=") + profile,
                                                 QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                                                 converted, QDir(letterDir).filePath(letters.first())});
    };
    const QString made = work.filePath(QStringLiteral("pdf"));
    if (convert() < 0 || produce(QStringLiteral("pdf"), made) < 0)
        return 1;
    QList<double> ours, office;
    for (int round = 1; round <= rounds; ++round) {
        std::fprintf(stderr, "round %d/%d\n", round, rounds);
        const double a = produce(QStringLiteral("pdf"), made);
        const double b = convert();
        if (a < 0 || b < 0)
            return 1;
        ours << a;
        office << b;
    }
    const auto range = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return QStringLiteral("%1–%2").arg(v.first(), 0, 'f', 2).arg(v.last(), 0, 'f', 2);
    };
    std::printf("one letter to PDF (the demo's \"Carta ao Cliente\", UF=PR), medians of %d interleaved rounds; "
                "%ld cores\n", rounds, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  %-58s %6.2f s  (%s)\n", "zekta-docs produce --format pdf (login to file)", median(ours),
                qPrintable(range(ours)));
    std::printf("  %-58s %6.2f s  (%s)\n", "soffice --convert-to pdf, existing profile", median(office),
                qPrintable(range(office)));
    std::printf("  %-58s %6.2fx\n", "ours / soffice", median(ours) / std::max(1e-9, median(office)));
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average at the end: %s\n", load.readAll().trimmed().constData());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    int rows = 1000, rounds = 0;
    QString peers;
    bool oneLetter = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--peers" && i + 1 < args.size())
            peers = args[++i];
        else if (args[i] == u"--rounds" && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--one-letter")
            oneLetter = true;
        else
            rows = std::max(10, args[i].toInt());
    }
    if (oneLetter && compareOneLetter(rounds > 0 ? rounds : 9) != 0)
        return 1;
    if (!peers.isEmpty())
        return comparePeers(peers, rows, rounds > 0 ? rounds : 3);
    if (oneLetter)
        return 0;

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

    QStringList tags;
    for (const QString& tag : Tags)
        tags << MergeTag(tag);
    std::vector<QStringList> values;
    for (int i = 1; i <= rows; ++i)
        values.push_back(rowValues(i));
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
        const Measure m = measure(odt, QString::fromLatin1(run.format), run.jobs, tags, values, run.combine);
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
