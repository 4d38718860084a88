// A planned run produced as a Slurm job array on a private one-node cluster: one task killed in
// the middle and requeued, the table changed between the plan and the pieces; every planned
// letter exists once with its customer, and the join holds them in plan order.
#include "OfficeTestSupport.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdlib>

namespace {

// Password of the GERENTE user. initTestCase writes it, followed by a newline, to the file
// "senha". That file reaches produce through --password-file and reaches the batch script through
// ZEKTA_PASSWORD_FILE.
const QString Password = QStringLiteral("gerente123");
// Number of customers that resetCustomers inserts (IDs 1000 to 1059, all in city 90, UF AC). It is
// also the number of letters that checkPlannedSet expects from the plan, one per customer.
constexpr int Letters = 60;
// Used for the plan's --pieces, the array range 0 to Pieces-1 given to sbatch, and the piece
// bounds recomputed in killedTaskIsRequeued. All three must agree.
constexpr int Pieces = 4;
// 600000 ms, so ten minutes. This is the deadline both for catching a task in the middle and for
// waiting until the tasks finish.
constexpr int WaitMs = 600000;

QString letter(int i)
{
    // Two-digit, zero-padded customer name. For example, letter(5) is "Cliente 05 do Acre". Index
    // i belongs to customer ID 1000+i.
    return QStringLiteral("Cliente %1 do Acre").arg(i, 2, 10, QChar(u'0'));
}

QString fileOf(int i)
{
    // Numbered from 1 where letter() counts from 0, so fileOf(0) is "Carta ao Cliente 01.pdf" and
    // fileOf(59) is "Carta ao Cliente 60.pdf". The test expects the {n} in produce's --name to
    // expand to this number.
    return QStringLiteral("Carta ao Cliente %1.pdf").arg(i + 1, 2, 10, QChar(u'0'));
}






// The private cluster, stopped and removed with this object, pass or fail.
class SlurmCluster {
public:
    // Each step can fail, and a failure returns at once with m_up still false. m_dir is set only
    // once mkdtemp has succeeded, so the destructor stops only a directory that exists.
    SlurmCluster()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array.
        char name[] = "/tmp/zekta-slurm-XXXXXX";
        if (!::mkdtemp(name))
            return;
        m_dir = QString::fromLocal8Bit(name);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"), {script(), QStringLiteral("start"), m_dir});
        // Starting may take up to five minutes. The merged output is read before the status check,
        // so startLog() holds it even when the start fails.
        p.waitForFinished(300000);
        m_startLog = QString::fromUtf8(p.readAll());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return;
        QFile env(QDir(m_dir).filePath(QStringLiteral("env")));
        if (!env.open(QIODevice::ReadOnly))
            return;
        // Starts from the test's own environment, so PATH and the rest still reach the clients.
        // The cluster's variables are laid over it.
        m_env = QProcessEnvironment::systemEnvironment();
        // Takes only lines of the form "export NAME=value" with an upper-case NAME. Quote
        // characters are stripped anywhere in the value, so "export SLURM_CONF='/t/slurm.conf'"
        // yields /t/slurm.conf.
        static const QRegularExpression assignment(QStringLiteral("^export ([A-Z_]+)=(.*)$"));
        for (const QString& line : QString::fromUtf8(env.readAll()).split(u'\n')) {
            const QRegularExpressionMatch m = assignment.match(line.trimmed());
            if (m.hasMatch())
                m_env.insert(m.captured(1), m.captured(2).remove(u'\'').remove(u'"'));
        }
        // The cluster counts as up only if its env file named SLURM_CONF.
        m_up = m_env.contains(QStringLiteral("SLURM_CONF"));
    }
    ~SlurmCluster()
    {
        // Runs stop for any directory that was created, even when start failed part way.
        if (m_dir.isEmpty())
            return;
        QProcess p;
        p.start(QStringLiteral("bash"), {script(), QStringLiteral("stop"), m_dir});
        p.waitForFinished(300000);
    }
    bool up() const { return m_up; }
    const QString& startLog() const { return m_startLog; }
    QString dir() const { return m_dir; }

    // Runs a client command (sbatch, scontrol...) against this cluster; its standard output.
    QString client(const QString& program, const QStringList& args, int* code = nullptr) const
    {
        QProcess p;
        // Each client command gets the cluster environment, so it talks to this private cluster.
        p.setProcessEnvironment(m_env);
        p.start(program, args);
        p.waitForFinished(120000);
        if (code)
            *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Standard output followed by standard error, so a failing command's message reaches the
        // caller's warning text.
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }

    // JobState=, Restarts= ... of an array task, from scontrol's one-line form.
    QString field(const QString& task, const QString& name) const
    {
        // The -o flag prints all of the job's Name=Value pairs on one line, separated by spaces.
        const QString line = client(QStringLiteral("scontrol"), {QStringLiteral("show"), QStringLiteral("job"),
                                                                 QStringLiteral("-o"), task});
        // \b stops a name from matching inside a longer one, so "State" does not match within
        // "JobState". The result is an empty string when the field is absent or the job is
        // unknown.
        const QRegularExpression re(QStringLiteral("\\b%1=(\\S*)").arg(name));
        return re.match(line).captured(1);
    }

private:
    static QString script()
    {
        // ZEKTA_SOURCE_DIR is a compile-time string literal joined with the script's relative
        // path.
        return QStringLiteral(ZEKTA_SOURCE_DIR "/tests/support/slurm_cluster.sh");
    }
    QString m_dir;
    QString m_startLog;
    QProcessEnvironment m_env;
    bool m_up = false;
};

} // namespace

// initTestCase builds the database, the work folder, the program copy and the cluster once for all
// tests. init gives each test no output folder, no plan file and the same 60 customers.
class TstCluster : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Holds the password file, the plan, the output folder, the logs and the joined PDF. It is
    // also the jobs' --chdir.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<SlurmCluster> m_cluster;
    QString m_program;
    // m_logs is the folder where logOf looks for each task's log. The name follows the pattern
    // zekta-produce-<job>_<task>.log.
    QString m_out, m_plan, m_logs;

    QString path(const QString& name) const { return m_work->filePath(name); }

    // Runs the program's produce subcommand with m_work as the working directory and waits up to
    // ten minutes. It returns the exit code, or -1 if the program crashed or did not finish.
    // Standard error is handed back through err when asked for.
    int produce(const QStringList& args, QString* err = nullptr) const
    {
        QProcess p;
        p.setWorkingDirectory(m_work->path());
        p.start(m_program, QStringList{QStringLiteral("produce")} + args);
        p.waitForFinished(600000);
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // The 60 letters of Acre planned into m_plan, for 4 pieces.
    void plan()
    {
        QString err;
        // Planning reads the customers as they are at this moment. tableChangedAfterPlan relies on
        // later table changes not altering this set.
        const int code = produce({QStringLiteral("--user"), QStringLiteral("GERENTE"), QStringLiteral("--password-file"),
                                  path(QStringLiteral("senha")), QStringLiteral("--model"), QStringLiteral("1"),
                                  QStringLiteral("--param"), QStringLiteral("UF=AC"), QStringLiteral("--format"),
                                  QStringLiteral("pdf"), QStringLiteral("--output"), m_out, QStringLiteral("--name"),
                                  QStringLiteral("Carta ao Cliente {n}"), QStringLiteral("--plan"), m_plan,
                                  QStringLiteral("--pieces"), QString::number(Pieces)},
                                 &err);
        QVERIFY2(code == 0, qPrintable(err));
    }

    // Submits the plan as an array of 4 tasks; the job id.
    QString submit()
    {
        int code = -1;
        // With --parsable, sbatch prints only "jobid" or "jobid;cluster". --export=ALL passes the
        // cluster environment plus PLAN, ZEKTA_PASSWORD_FILE and ZEKTA_DOCS to produce.sbatch.
        const QString out = m_cluster->client(
            QStringLiteral("sbatch"),
            {QStringLiteral("--parsable"), QStringLiteral("--array=0-%1").arg(Pieces - 1),
             QStringLiteral("--chdir=") + m_work->path(),
             QStringLiteral("--export=ALL,PLAN=%1,ZEKTA_PASSWORD_FILE=%2,ZEKTA_DOCS=%3")
                 .arg(m_plan, path(QStringLiteral("senha")), m_program),
             QStringLiteral(ZEKTA_SOURCE_DIR "/scripts/cluster/produce.sbatch")},
            &code);
        // Keeps the part before the first ';'. For example, "42;local" gives "42".
        const QString job = out.trimmed().section(u';', 0, 0);
        // Warns with sbatch's output when the exit code is nonzero or the id is not a positive
        // number. Only a zero exit code returns the id; anything else returns an empty string,
        // which the callers reject.
        if (code != 0 || job.toLongLong() <= 0)
            qWarning("sbatch: %s", qPrintable(out));
        return code == 0 ? job : QString();
    }

    QString logOf(const QString& job, int k) const
    {
        QFile f(QDir(m_logs).filePath(QStringLiteral("zekta-produce-%1_%2.log").arg(job).arg(k)));
        // Empty when the task has not yet written its log.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Waits until every task of the job is COMPLETED; false (with the logs) when one ends
    // otherwise or the wait runs out.
    bool waitCompleted(const QString& job)
    {
        // Polls each task's JobState every 200 ms. PENDING, RUNNING, a requeued state or an empty
        // field all keep the wait going. The function succeeds only when all tasks read COMPLETED
        // in the same pass.
        QDeadlineTimer deadline(WaitMs);
        while (!deadline.hasExpired()) {
            int done = 0;
            for (int k = 0; k < Pieces; ++k) {
                const QString state = m_cluster->field(QStringLiteral("%1_%2").arg(job).arg(k), QStringLiteral("JobState"));
                if (state == u"COMPLETED")
                    ++done;
                else if (state == u"FAILED" || state == u"CANCELLED" || state == u"TIMEOUT" || state == u"NODE_FAIL") {
                    qWarning("task %d: %s\n%s", k, qPrintable(state), qPrintable(logOf(job, k)));
                    return false;
                }
            }
            if (done == Pieces)
                return true;
            QThread::msleep(200);
        }
        // The deadline ran out, so every task's log is printed to show where each one stopped.
        for (int k = 0; k < Pieces; ++k)
            qWarning("task %d:\n%s", k, qPrintable(logOf(job, k)));
        return false;
    }

    // Every planned letter once under its name with its customer; the status complete; the join
    // in plan order.
    void checkPlannedSet(const QStringList& customers)
    {
        QStringList expected;
        // The expected names, in plan order: fileOf(0) through fileOf(59).
        for (int i = 0; i < Letters; ++i)
            expected << fileOf(i);
        // Whatever remains after removing each expected name once is a file the plan never named.
        QStringList extra = folderEntries(m_out);
        for (const QString& f : expected)
            extra.removeOne(f);
        QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("not planned: ") + extra.join(QStringLiteral(" | "))));
        // Zero padding makes plan order the same as alphabetical order: "…09.pdf" sorts before
        // "…10.pdf".
        QCOMPARE(folderEntries(m_out), expected);
        for (int i = 0; i < Letters; ++i) {
            const QString text = pdfLayoutText(QDir(m_out).filePath(fileOf(i)));
            // customers[i] must appear in letter i, so a letter filled with the wrong customer's
            // data fails here.
            QVERIFY2(text.contains(customers[i]), qPrintable(fileOf(i) + u'\n' + text));
        }
        QString err;
        QCOMPARE(produce({QStringLiteral("--plan"), m_plan, QStringLiteral("--status")}, &err), 0);
        // For a complete 60-letter plan, --status writes "Prontos: 60 de 60" to standard error.
        QVERIFY2(err.contains(QStringLiteral("Prontos: %1 de %1").arg(Letters)), qPrintable(err));
        const QString joined = path(QStringLiteral("todas.pdf"));
        // Removes a joined file left over from an earlier test, so only this join is checked.
        QFile::remove(joined);
        QVERIFY2(produce({QStringLiteral("--plan"), m_plan, QStringLiteral("--join"), joined}, &err) == 0, qPrintable(err));
        int pages = 0;
        for (const QString& f : expected)
            pages += pdfPageCount(QDir(m_out).filePath(f));
        // The join must hold exactly the pages of all parts, neither more nor fewer.
        QCOMPARE(pdfPageCount(joined), pages);
        const QString text = pdfLayoutText(joined);
        qsizetype at = -1;
        for (const QString& c : customers) {
            // Each search starts just after the previous hit. If "Cliente 00 do Acre" is found at
            // 500, "Cliente 01 do Acre" must be found beyond 500, so the customers must appear in
            // plan order.
            const qsizetype next = text.indexOf(c, at + 1);
            QVERIFY2(next > at, qPrintable(c));
            at = next;
        }
    }

    void resetCustomers()
    {
        // Also removes rows such as 1100 and 1101 that tableChangedAfterPlan adds, so each test
        // starts from the same 60 rows.
        m_db->execAsOwner(QStringLiteral("DELETE FROM ZEKTA.CLIENTE WHERE ID_CLIENTE >= 1000"));
        QStringList rows;
        for (int i = 0; i < Letters; ++i)
            rows << QStringLiteral("(%1, '%2', '000.000.000-%3', 90)").arg(1000 + i).arg(letter(i)).arg(i);
        m_db->execAsOwner(QStringLiteral("INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME, CPF_CNPJ, ID_CIDADE) VALUES ")
                          + rows.join(QStringLiteral(", ")));
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        // The program reads the zekta.ini beside it: a copy of it beside the test's.
        m_program = programBeside(*m_db);
        QVERIFY(!m_program.isEmpty());
        QFile pw(path(QStringLiteral("senha")));
        QVERIFY(pw.open(QIODevice::WriteOnly));
        pw.write(Password.toUtf8() + "\n");
        pw.close();
        // The password file is readable and writable by its owner only.
        QVERIFY(pw.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        m_logs = path(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(m_logs));
        m_db->execAsOwner(QStringLiteral("INSERT INTO ZEKTA.CIDADE (ID_CIDADE, NOME, UF) VALUES (90, 'Rio Branco', 'AC')"));
        m_cluster = std::make_unique<SlurmCluster>();
        // On failure the start script's whole output is shown.
        QVERIFY2(m_cluster->up(), qPrintable(m_cluster->startLog()));
    }

    void init()
    {
        m_out = path(QStringLiteral("saida"));
        m_plan = path(QStringLiteral("cartas.plano"));
        QDir(m_out).removeRecursively();
        QFile::remove(m_plan);
        resetCustomers();
    }

    void cleanupTestCase()
    {
        // The cluster is stopped first, then the work folder is removed, and the database is
        // released last.
        m_cluster.reset();
        m_work.reset();
        m_db.reset();
    }

    // One task is killed (SIGKILL) while it has made some of its letters and is requeued: it
    // makes only what is missing, and its offices died with it.
    void killedTaskIsRequeued()
    {
        plan();
        const QString job = submit();
        QVERIFY(!job.isEmpty());

        // The first task caught with its office up and some, not all, of its letters made.
        int victim = -1;
        qint64 victimPid = 0;
        int madeBefore = 0;
        QDeadlineTimer deadline(WaitMs);
        while (victim < 0 && !deadline.hasExpired()) {
            int finished = 0;
            for (int k = 0; k < Pieces && victim < 0; ++k) {
                // Piece k covers letter indices Letters*k/Pieces up to, but not including,
                // Letters*(k+1)/Pieces. With 60 letters and 4 pieces, k=2 covers 30 to 44.
                const int first = Letters * k / Pieces, last = Letters * (k + 1) / Pieces;
                int made = 0;
                for (int i = first; i < last; ++i)
                    made += QFile::exists(QDir(m_out).filePath(fileOf(i))) ? 1 : 0;
                if (made == last - first) {
                    // A piece with all of its letters made can no longer be interrupted. If all
                    // four get there, the test fails.
                    ++finished;
                    continue;
                }
                // Exactly one process whose command line holds "--piece k/4" and this plan must be
                // running. A piece with no letters made yet is skipped, so the kill lands after
                // some work is on disk.
                const QList<qint64> pids = processesWithCommandLine({QStringLiteral("--piece %1/%2").arg(k).arg(Pieces), m_plan});
                if (pids.size() != 1 || made == 0)
                    continue;
                // The piece must also have a live office process, so the kill hits while a
                // conversion is under way.
                const QList<qint64> offices = officeProcessesOf(pids.first());
                if (offices.isEmpty())
                    continue;
                victim = k;
                victimPid = pids.first();
                madeBefore = made;
            }
            if (finished == Pieces)
                QFAIL("every task ended before one could be caught in the middle");
            if (victim < 0)
                QThread::msleep(20);
        }
        QVERIFY2(victim >= 0, "no task was caught in the middle");
        const QString task = QStringLiteral("%1_%2").arg(job).arg(victim);
        int code = -1;
        // --batch with --signal=KILL sends SIGKILL to the batch step of this one array task, named
        // "<job>_<k>", and leaves the other tasks alone.
        const QString said = m_cluster->client(QStringLiteral("scancel"),
                                               {QStringLiteral("--batch"), QStringLiteral("--signal=KILL"), task}, &code);
        QVERIFY2(code == 0, qPrintable(said));

        // The task fails; nothing of it runs on, its offices included.
        deadline = QDeadlineTimer(WaitMs);
        while (m_cluster->field(task, QStringLiteral("JobState")) != u"FAILED" && !deadline.hasExpired())
            QThread::msleep(200);
        QCOMPARE(m_cluster->field(task, QStringLiteral("JobState")), QStringLiteral("FAILED"));
        // The office processes get 60 seconds to disappear after the task has failed.
        deadline = QDeadlineTimer(60000);
        while (!officeProcessesOf(victimPid).isEmpty() && !deadline.hasExpired())
            QThread::msleep(100);
        QVERIFY2(officeProcessesOf(victimPid).isEmpty(),
                 "an office of the killed piece is still running");

        // Requeueing the failed task puts it back in line. Restarts=1 afterwards shows it ran
        // exactly twice.
        const QString requeued = m_cluster->client(QStringLiteral("scontrol"), {QStringLiteral("requeue"), task}, &code);
        QVERIFY2(code == 0, qPrintable(requeued));
        QVERIFY(waitCompleted(job));
        QCOMPARE(m_cluster->field(task, QStringLiteral("Restarts")), QStringLiteral("1"));
        // The run again skipped what the killed one had finished.
        const QString log = logOf(job, victim);
        // The task's log must hold produce's message about letters that were already made, so the
        // rerun did not make them again.
        QVERIFY2(log.contains(QStringLiteral("já estavam prontos")), qPrintable(log));
        Q_UNUSED(madeBefore);

        QStringList customers;
        for (int i = 0; i < Letters; ++i)
            customers << letter(i);
        checkPlannedSet(customers);
    }

    // The table changes between the plan and the pieces: the set produced is the planned one.
    void tableChangedAfterPlan()
    {
        plan();
        // Customers 1003, 1030 and 1059 are letters 04, 31 and 60. checkPlannedSet still expects
        // them, along with their old names and the old name of 1010 ("Cliente 10 do Acre").
        m_db->execAsOwner(QStringLiteral("DELETE FROM ZEKTA.CLIENTE WHERE ID_CLIENTE IN (1003, 1030, 1059)"));
        m_db->execAsOwner(QStringLiteral("UPDATE ZEKTA.CLIENTE SET NOME = 'Nome trocado' WHERE ID_CLIENTE = 1010"));
        // Two new AC customers. Neither may appear, because the pieces follow the plan and not the
        // table.
        m_db->execAsOwner(QStringLiteral("INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME, CPF_CNPJ, ID_CIDADE) VALUES "
                                         "(1100, 'Cliente 05a novo do Acre', '1', 90), (1101, 'Cliente 99 novo', '2', 90)"));
        const QString job = submit();
        QVERIFY(!job.isEmpty());
        QVERIFY(waitCompleted(job));
        QStringList customers;
        for (int i = 0; i < Letters; ++i)
            customers << letter(i);
        checkPlannedSet(customers);
        const QString joined = pdfLayoutText(path(QStringLiteral("todas.pdf")));
        // Any "novo" or "Nome trocado" in the join would mean that a piece read the changed table.
        QVERIFY(!joined.contains(QStringLiteral("novo")));
        QVERIFY(!joined.contains(QStringLiteral("Nome trocado")));
    }
};

QTEST_GUILESS_MAIN(TstCluster)
#include "tst_cluster.moc"
