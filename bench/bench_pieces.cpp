// A run in pieces against one run: planning 100,000 master rows (time, file size), then the same
// letters produced by one run with --jobs 2 and by 4 pieces of one office each started together,
// in alternating rounds. Runs the built zekta-docs on an embedded demo database of its own.
//   bench_pieces [letters] [rounds] [planned rows]   (defaults: 200, 3, 100000)
#include "app/ZektaIni.h"
#include "db/DatabaseCreator.h"
#include "platform/sql/Connection.h"
#include "platform/sql/Query.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// Each run of zekta-docs starts in `work`, where main writes zekta.ini, the password file and this
// copy, so the child reads the bench's own database settings.
QString program; // the copy of zekta-docs beside the bench's zekta.ini
QString work;

struct Outcome {
    double seconds = 0;
    // Comes from RUSAGE_CHILDREN, so it is the largest peak among all children reaped so far in
    // this process, not only those of one call to timed.
    long peakKb = 0; // the largest child's peak resident memory
};

// Runs zekta-docs produce with args; exits on failure.
QProcess* start(const QStringList& args)
{
    // The caller owns the process; finish deletes it once it has ended.
    auto* p = new QProcess;
    p->setWorkingDirectory(work);
    // The child's stderr appears in the bench's stderr; its stdout stays with the QProcess and is
    // never read.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, QStringList{QStringLiteral("produce")} + args);
    return p;
}

void finish(QProcess* p)
{
    p->waitForFinished(-1);
    // A crash or any nonzero exit ends the whole bench with status 1, so a broken run never yields
    // a timing.
    if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
        std::fprintf(stderr, "zekta-docs produce %s failed\n", qPrintable(p->arguments().join(u' ')));
        std::exit(1);
    }
    delete p;
}

// Starts every run before waiting on any, so the runs overlap, and the clock spans from the first
// start to the last finish. A single-element vector times one run.
Outcome timed(const std::vector<QStringList>& runs)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<QProcess*> ps;
    for (const QStringList& a : runs)
        ps.push_back(start(a));
    for (QProcess* p : ps)
        finish(p);
    Outcome o;
    o.seconds = clock.nsecsElapsed() / 1e9;
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    o.peakKb = usage.ru_maxrss;
    return o;
}

QStringList login()
{
    // Only valid after main has set `work`, since the password file's path is built from it.
    return {QStringLiteral("--user"), QStringLiteral("GERENTE"), QStringLiteral("--password-file"),
            QDir(work).filePath(QStringLiteral("senha"))};
}

// Takes v by value so the caller's list stays unsorted. It needs a nonempty v and returns the
// upper middle for even sizes: for four values it returns the third smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void exec(sql::Connection& c, const QString& text)
{
    sql::Query q(c, text);
    q.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Arguments that are not numbers become 0 through toInt.
    const int letters = args.size() > 1 ? args[1].toInt() : 200;
    const int rounds = args.size() > 2 ? args[2].toInt() : 3;
    const int planned = args.size() > 3 ? args[3].toInt() : 100000;

    // Every file the bench makes lives here and is removed with the folder when main returns.
    QTemporaryDir dir;
    work = dir.path();
    const QString database = dir.filePath(QStringLiteral("zekta.db"));
    db::createDatabase(database, QStringLiteral("BENCH1"), true);
    QFile ini(dir.filePath(QStringLiteral("zekta.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[ZEKTA]\nSERVER NAME=%1\nDEFAULT COMPANY=1\nROLE PASSWORD=BENCH1\n").arg(database).toUtf8());
    ini.close();
    QFile pw(dir.filePath(QStringLiteral("senha")));
    pw.open(QIODevice::WriteOnly);
    pw.write("gerente123\n");
    pw.close();
    program = dir.filePath(QStringLiteral("zekta-docs"));
    // The build's zekta-docs is copied from the bench's own folder so it sits beside the zekta.ini
    // written above.
    QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/zekta-docs"), program);
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Customers: `planned` in Acre, `letters` in Amazonas.
    ZektaIni::setPathOverride(ini.fileName());
    sql::Connection c;
    c.setParam(QStringLiteral("DATABASE"), database);
    c.setParam(QStringLiteral("USER_NAME"), QStringLiteral("GERENTE"));
    c.setParam(QStringLiteral("PASSWORD"), QStringLiteral("gerente123"));
    c.open();
    // Both cities and all generated customers are committed together at the end.
    c.startTransaction();
    exec(c, QStringLiteral("INSERT INTO ZEKTA.CIDADE (ID_CIDADE, NOME, UF) VALUES (90, 'Rio Branco', 'AC')"));
    exec(c, QStringLiteral("INSERT INTO ZEKTA.CIDADE (ID_CIDADE, NOME, UF) VALUES (91, 'Manaus', 'AM')"));
    // The recursive CTE counts from 1 to %1 and always yields at least row 1. Acre ids run from
    // 100001 upward and Amazonas ids from 900001, so they stay apart while planned is below
    // 800,000.
    exec(c, QStringLiteral("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < %1) "
                           "INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME, ENDERECO, CPF_CNPJ, ID_CIDADE, LIMITE_CREDITO, "
                           "DATA_CADASTRO) SELECT 100000 + I, 'Cliente ' || I || ' do Acre', 'Rua ' || I || ', ' || (I % 900), "
                           "'000.000.000-' || I, 90, I * 10.5, '2024-01-02 00:00:00' FROM N")
                 .arg(planned));
    exec(c, QStringLiteral("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < %1) "
                           "INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME, ENDERECO, CPF_CNPJ, ID_CIDADE, LIMITE_CREDITO, "
                           "DATA_CADASTRO) SELECT 900000 + I, 'Cliente ' || I || ' do Amazonas', 'Rua ' || I, "
                           "'000.000.000-' || I, 91, I * 10.5, '2024-01-02 00:00:00' FROM N")
                 .arg(letters));
    c.commit();
    c.close();

    std::printf("bench_pieces: %d cores, load %s", QThread::idealThreadCount(), [] {
        QFile f(QStringLiteral("/proc/loadavg"));
        f.open(QIODevice::ReadOnly);
        // Static so the buffer outlives the lambda and the pointer handed to printf stays valid.
        // The line read from /proc/loadavg keeps its newline, which is why the format string has
        // none.
        static QByteArray text;
        text = f.readLine();
        return text.constData();
    }());

    // Planning.
    std::vector<double> planTimes;
    qint64 planBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        const QString plan = dir.filePath(QStringLiteral("grande.jsonl"));
        // Removed before each round so every round writes its plan from scratch; planBytes keeps
        // the size from the last round.
        QFile::remove(plan);
        const Outcome o = timed({login() + QStringList{QStringLiteral("--model"), QStringLiteral("1"),
                                                       QStringLiteral("--param"), QStringLiteral("UF=AC"),
                                                       QStringLiteral("--format"), QStringLiteral("pdf"),
                                                       QStringLiteral("--output"), dir.filePath(QStringLiteral("grande")),
                                                       QStringLiteral("--plan"), plan}});
        planTimes.push_back(o.seconds);
        planBytes = QFileInfo(plan).size();
    }
    // For example, a 25 MB plan of 100,000 rows prints 250 bytes a row.
    std::printf("plan of %d rows: %.2f s (median of %d), %.1f MB (%.0f bytes a row)\n", planned, median(planTimes),
                rounds, planBytes / 1e6, double(planBytes) / planned);

    // One run with two offices against four pieces of one office, alternating.
    std::vector<double> whole, pieces, planning;
    // Each round times the whole run and then the pieces, so changes in machine load over time
    // fall on both sides.
    for (int r = 0; r < rounds; ++r) {
        const QString a = dir.filePath(QStringLiteral("inteira-%1").arg(r));
        whole.push_back(timed({login() + QStringList{QStringLiteral("--model"), QStringLiteral("1"),
                                                     QStringLiteral("--param"), QStringLiteral("UF=AM"),
                                                     QStringLiteral("--format"), QStringLiteral("pdf"),
                                                     QStringLiteral("--output"), a, QStringLiteral("--jobs"),
                                                     QStringLiteral("2")}})
                              .seconds);
        QDir(a).removeRecursively();

        const QString b = dir.filePath(QStringLiteral("partes-%1").arg(r));
        const QString plan = dir.filePath(QStringLiteral("partes-%1.jsonl").arg(r));
        // Builds the plan for the Amazonas letters. Its time counts toward the pieces' total,
        // because the pieces cannot start without it.
        const double p = timed({login() + QStringList{QStringLiteral("--model"), QStringLiteral("1"),
                                                      QStringLiteral("--param"), QStringLiteral("UF=AM"),
                                                      QStringLiteral("--format"), QStringLiteral("pdf"),
                                                      QStringLiteral("--output"), b, QStringLiteral("--plan"), plan}})
                             .seconds;
        std::vector<QStringList> four;
        for (int k = 0; k < 4; ++k)
            four.push_back(QStringList{QStringLiteral("--plan"), plan, QStringLiteral("--piece"),
                                       QStringLiteral("%1/4").arg(k), QStringLiteral("--jobs"), QStringLiteral("1"),
                                       QStringLiteral("--password-file"), QDir(work).filePath(QStringLiteral("senha"))});
        const double q = timed(four).seconds;
        planning.push_back(p);
        // The pieces are charged plan time plus piece time, which is the full cost to set against
        // one run.
        pieces.push_back(p + q);
        // Every letter must appear as a file in the pieces' folder. Any other count stops the
        // bench before the result is printed.
        if (QDir(b).entryList(QDir::Files).size() != letters) {
            std::fprintf(stderr, "the pieces made %lld files of %d\n", qlonglong(QDir(b).entryList(QDir::Files).size()),
                         letters);
            return 1;
        }
        QDir(b).removeRecursively();
    }
    const double w = median(whole), p = median(pieces);
    std::printf("%d letters as PDF, medians of %d alternating rounds:\n", letters, rounds);
    // Throughput is letters over the median seconds: 200 letters in 10 s print 20.0 docs/s.
    std::printf("  one run, --jobs 2:               %6.2f s  %6.1f docs/s\n", w, letters / w);
    std::printf("  plan + 4 pieces of --jobs 1:     %6.2f s  %6.1f docs/s  (plan %.2f s)\n", p, letters / p,
                median(planning));
    // Below 1 means plan plus pieces finished sooner. For example, 8 s against 10 s prints 0.800.
    std::printf("  pieces / one run:                %6.3f\n", p / w);
    return 0;
}
