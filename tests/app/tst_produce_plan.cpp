// zekta-docs produce in pieces: a plan, its pieces, --resume, --status and --join, run as the
// built program against the test's demo database.
#include "OfficeTestSupport.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The password for GERENTE: initTestCase writes it, with a newline, to gerente.pw for the
// program's --password-file, and QueryChange connects with it directly.
const QString Password = QStringLiteral("gerente123");

// Outcome of one run of the program: its exit code, or -1 when it did not exit normally, and all
// it wrote to standard error, where every message the tests check appears.
struct Run {
    int code = -1;
    QString err;
};




} // namespace

// Each test starts from the state set by init: an empty output folder, no plan file, and customers
// 1000 to 1008 of Acre made anew. The tests drive the built program only through its arguments,
// then judge it by exit code, standard error and the files it leaves.
class TstProducePlan : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Working folder of every run, holding the password file, the plan, the output folder and
    // joined PDFs; relative paths in wrongUse's arguments resolve inside it.
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_program;
    // init resets both paths because planOnAFullDisk points m_plan at another disk.
    QString m_out;  // the output folder of the current test, cleared before each
    QString m_plan; // the plan of the current test, removed before each

    QString path(const QString& name) const { return m_work->filePath(name); }
    // Absolute path to the password file, so pieces and status runs need no user name typed in the
    // test.
    QStringList password() const { return {QStringLiteral("--password-file"), path(QStringLiteral("gerente.pw"))}; }

    // The plan of the letters to the customers of Acre, as PDF, with more options.
    QStringList planArgs(const QStringList& more = {}) const
    {
        // Model 1 with UF=AC selects exactly the nine customers made in init, so every plan built
        // from these arguments lists 9 documents; extra options such as --pieces 3 or --combine
        // are appended after --plan.
        return QStringList{QStringLiteral("--user"), QStringLiteral("GERENTE")} + password()
            + QStringList{QStringLiteral("--model"), QStringLiteral("1"), QStringLiteral("--param"), QStringLiteral("UF=AC"),
                          QStringLiteral("--format"), QStringLiteral("pdf"), QStringLiteral("--output"), m_out,
                          QStringLiteral("--plan"), m_plan}
            + more;
    }
    // Runs piece "K/N" of the current plan with no user or model, since these come from the plan;
    // wrongUse checks that --model next to --piece is refused.
    QStringList pieceArgs(const QString& piece, const QStringList& more = {}) const
    {
        return QStringList{QStringLiteral("--plan"), m_plan, QStringLiteral("--piece"), piece} + password() + more;
    }

    // Starts the program without waiting, so two pieces can run at once; the caller owns the
    // QProcess and must hand it to finish. Closing stdin keeps the program from waiting for input.
    QProcess* start(const QStringList& args) const
    {
        auto* p = new QProcess;
        p->setWorkingDirectory(m_work->path());
        p->start(m_program, QStringList{QStringLiteral("produce")} + args);
        p->closeWriteChannel();
        return p;
    }
    // Waits up to 600000 ms, kills on timeout, then waits again so the exit status is final before
    // it is read; a crash or kill gives -1, apart from the program's own codes 0, 1 and 2. The
    // process is deleted here.
    static Run finish(QProcess* p)
    {
        if (!p->waitForFinished(600000))
            p->kill();
        p->waitForFinished();
        Run r;
        r.code = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        r.err = QString::fromUtf8(p->readAllStandardError());
        delete p;
        return r;
    }
    Run run(const QStringList& args) const { return finish(start(args)); }

    QString letter(int i) const
    {
        // Two-digit customer name, e.g. i = 3 gives "Cliente 03 do Acre", the name init stores for
        // customer 1003.
        return QStringLiteral("Cliente %1 do Acre").arg(i, 2, 10, QChar(u'0'));
    }

    // Model 1's query of customers, changed while it lives.
    struct QueryChange {
        const TestDatabase& db;
        QString saved;
        QueryChange(const TestDatabase& d) : db(d)
        {
            // Read as GERENTE, but both updates run as the owner.
            auto c = connectAs(db, QStringLiteral("GERENTE"), Password);
            saved = scalar(*c, QStringLiteral("SELECT COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY "
                                              "WHERE ID_MODELO_DOCUMENTO_QUERY = 1"))
                        .toString();
            db.execAsOwner(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO_QUERY SET COMANDO_SQL = COMANDO_SQL || ' ' "
                                          "WHERE ID_MODELO_DOCUMENTO_QUERY = 1"));
        }
        ~QueryChange()
        {
            db.execAsOwner(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO_QUERY SET COMANDO_SQL = '%1' "
                                          "WHERE ID_MODELO_DOCUMENTO_QUERY = 1")
                               .arg(QString(saved).replace(u'\'', QStringLiteral("''"))));
        }
    };

private slots:
    // City 90 is inserted once for the whole run; only its customers are rebuilt per test.
    void initTestCase()
    {
        m_db = std::make_unique<TestDatabase>();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        // The program reads the zekta.ini beside it: a copy of it beside the test's.
        m_program = programBeside(*m_db);
        QVERIFY(!m_program.isEmpty());
        QFile pw(path(QStringLiteral("gerente.pw")));
        QVERIFY(pw.open(QIODevice::WriteOnly));
        // The file holds the password followed by a newline.
        pw.write(Password.toUtf8() + "\n");
        pw.close();
        // Its customers are made anew before each test.
        m_db->execAsOwner(QStringLiteral("INSERT INTO ZEKTA.CIDADE (ID_CIDADE, NOME, UF) VALUES (90, 'Rio Branco', 'AC')"));
    }

    // Removes the previous test's output and plan so checks such as "plan exists" and empty-folder
    // checks see only this test's files.
    void init()
    {
        m_out = path(QStringLiteral("saida"));
        m_plan = path(QStringLiteral("plano.jsonl"));
        QDir(m_out).removeRecursively();
        QFile::remove(m_plan);
        // What a test changed in the customers of Acre is undone.
        m_db->execAsOwner(QStringLiteral("DELETE FROM ZEKTA.CLIENTE WHERE ID_CLIENTE >= 1000"));
        QStringList rows;
        // Nine rows, ids 1000 to 1008, named letter(0) to letter(8), all in city 90, sent in one
        // INSERT.
        for (int i = 0; i < 9; ++i)
            rows << QStringLiteral("(%1, '%2', '000.000.000-%3', 90)").arg(1000 + i).arg(letter(i)).arg(i);
        m_db->execAsOwner(QStringLiteral("INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME, CPF_CNPJ, ID_CIDADE) VALUES ")
                          + rows.join(QStringLiteral(", ")));
    }

    // The working folder is removed before the database is released.
    void cleanupTestCase()
    {
        m_work.reset();
        m_db.reset();
    }

    // Planned, then the table changes; pieces run side by side, one again after a kill left a
    // partial file; each planned letter exists once with its planned customer, and the join
    // holds them in plan order.
    void piecesProduceThePlannedSet()
    {
        // Planning alone must count 9 documents and produce no letters yet.
        Run r = run(planArgs({QStringLiteral("--pieces"), QStringLiteral("3")}));
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(QStringLiteral("9 documentos")), qPrintable(r.err));
        QVERIFY(folderEntries(m_out).isEmpty());

        // After the plan: one customer leaves, one arrives, one changes name.
        m_db->execAsOwner(QStringLiteral("DELETE FROM ZEKTA.CLIENTE WHERE ID_CLIENTE = 1002"));
        m_db->execAsOwner(QStringLiteral("INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME, CPF_CNPJ, ID_CIDADE) "
                                         "VALUES (1050, 'Cliente novo do Acre', '000.000.000-50', 90)"));
        m_db->execAsOwner(QStringLiteral("UPDATE ZEKTA.CLIENTE SET NOME = 'Outro nome' WHERE ID_CLIENTE = 1004"));

        // Status exits 1 while any document is missing and 0 once all exist; with 9 documents in 3
        // pieces, each piece lacks 3 of 3 here.
        r = run({QStringLiteral("--plan"), m_plan, QStringLiteral("--status")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Prontos: 0 de 9")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("0 (faltam 3 de 3), 1 (faltam 3 de 3), 2 (faltam 3 de 3)")),
                 qPrintable(r.err));

        // Both pieces are started before either is waited on, so they run side by side, each with
        // one job.
        QProcess* first = start(pieceArgs(QStringLiteral("0/3"), {QStringLiteral("--jobs"), QStringLiteral("1")}));
        QProcess* second = start(pieceArgs(QStringLiteral("1/3"), {QStringLiteral("--jobs"), QStringLiteral("1")}));
        const Run a = finish(first), b = finish(second);
        QVERIFY2(a.code == 0, qPrintable(a.err));
        QVERIFY2(b.code == 0, qPrintable(b.err));

        r = run({QStringLiteral("--plan"), m_plan, QStringLiteral("--status")});
        QCOMPARE(r.code, 1);
        // Pieces 0 and 1 hold copies 1 to 6, so piece 2 with copies 7 to 9 is all that remains.
        QVERIFY2(r.err.contains(QStringLiteral("Prontos: 6 de 9")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Partes incompletas, de 3: 2 (faltam 3 de 3).")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Faltam: cópias 7 a 9.")), qPrintable(r.err));
        // Join exits 1 while files are missing and must not create the target.
        r = run({QStringLiteral("--plan"), m_plan, QStringLiteral("--join"), path(QStringLiteral("todas.pdf"))});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("Ainda faltam 3 arquivos")), qPrintable(r.err));
        QVERIFY(!QFile::exists(path(QStringLiteral("todas.pdf"))));

        // A killed run of piece 2 left a partial letter; its run again clears it.
        QFile partial(QDir(m_out).filePath(QStringLiteral(".Carta ao Cliente 8.pdf.999999-abc.part")));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write("%PDF-1.4 metade");
        partial.close();
        r = run(pieceArgs(QStringLiteral("2/3"), {QStringLiteral("--resume")}));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(!partial.exists());

        // Done pieces: refused without --resume, nothing to do with it.
        r = run(pieceArgs(QStringLiteral("0/3")));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("já existe")) && r.err.contains(QStringLiteral("--resume")), qPrintable(r.err));
        r = run(pieceArgs(QStringLiteral("0/3"), {QStringLiteral("--resume")}));
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(QStringLiteral("já está pronta")), qPrintable(r.err));

        r = run({QStringLiteral("--plan"), m_plan, QStringLiteral("--status")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Prontos: 9 de 9")), qPrintable(r.err));

        // Each planned letter once, under its planned name, to its planned customer.
        QStringList expected;
        for (int i = 1; i <= 9; ++i)
            expected << QStringLiteral("Carta ao Cliente %1.pdf").arg(i);
        expected.sort();
        QCOMPARE(folderEntries(m_out), expected);
        for (int i = 0; i < 9; ++i) {
            const QString text = pdfLayoutText(QDir(m_out).filePath(QStringLiteral("Carta ao Cliente %1.pdf").arg(i + 1)));
            QVERIFY2(text.contains(letter(i)), qPrintable(QStringLiteral("carta %1: %2").arg(i + 1).arg(text)));
        }
        r = run({QStringLiteral("--plan"), m_plan, QStringLiteral("--join"), path(QStringLiteral("todas.pdf"))});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString joined = pdfLayoutText(path(QStringLiteral("todas.pdf")));
        // Neither the customer added after planning nor the new name may appear in the join.
        QVERIFY(!joined.contains(QStringLiteral("Cliente novo")));
        QVERIFY(!joined.contains(QStringLiteral("Outro nome")));
        // Each name must be found after the previous one, so the joined text follows plan order 0
        // to 8.
        qsizetype at = -1;
        for (int i = 0; i < 9; ++i) {
            const qsizetype next = joined.indexOf(letter(i), at + 1);
            QVERIFY2(next > at, qPrintable(letter(i)));
            at = next;
        }
        // The join must hold every page of the nine letters, no more and no fewer.
        int pages = 0;
        for (const QString& f : expected)
            pages += pdfPageCount(QDir(m_out).filePath(f));
        QCOMPARE(pdfPageCount(path(QStringLiteral("todas.pdf"))), pages);
        QFile::remove(path(QStringLiteral("todas.pdf")));
    }

    // A combined plan: one PDF per piece, joined in order; the same text as one run's PDF.
    void combinedPieces()
    {
        QCOMPARE(run(planArgs({QStringLiteral("--combine")})).code, 0);
        // Pieces run in reverse order; the file names still number parts 1 and 2 by plan position.
        for (const char* piece : {"1/2", "0/2"}) {
            const Run r = run(pieceArgs(QString::fromLatin1(piece)));
            QVERIFY2(r.code == 0, qPrintable(r.err));
        }
        QCOMPARE(folderEntries(m_out), QStringList({QStringLiteral("Carta ao Cliente - parte 1 de 2.pdf"),
                                              QStringLiteral("Carta ao Cliente - parte 2 de 2.pdf")}));
        Run r = run({QStringLiteral("--plan"), m_plan, QStringLiteral("--status")});
        QVERIFY2(r.code == 0 && r.err.contains(QStringLiteral("Prontos: 9 de 9 documentos, em 2 partes")), qPrintable(r.err));
        r = run({QStringLiteral("--plan"), m_plan, QStringLiteral("--join"), path(QStringLiteral("juntas.pdf"))});
        QVERIFY2(r.code == 0, qPrintable(r.err));

        // A single run without a plan, into its own folder, gives the reference; the joined parts
        // must match its text exactly.
        const QString whole = path(QStringLiteral("inteira"));
        QDir(whole).removeRecursively();
        r = run(QStringList{QStringLiteral("--user"), QStringLiteral("GERENTE")} + password()
                + QStringList{QStringLiteral("--model"), QStringLiteral("1"), QStringLiteral("--param"),
                              QStringLiteral("UF=AC"), QStringLiteral("--format"), QStringLiteral("pdf"),
                              QStringLiteral("--output"), whole, QStringLiteral("--combine")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString expected = pdfLayoutText(QDir(whole).filePath(QStringLiteral("Carta ao Cliente.pdf")));
        QVERIFY(expected.contains(letter(8)));
        QCOMPARE(pdfLayoutText(path(QStringLiteral("juntas.pdf"))), expected);
        QFile::remove(path(QStringLiteral("juntas.pdf")));
    }

    // A model changed after its plan: the piece produces nothing.
    void changedModelIsRefused()
    {
        // Plan without --pieces, so piece 0/1 is the whole plan.
        QCOMPARE(run(planArgs()).code, 0);
        {
            // Leaving this block restores the query before the next test.
            QueryChange change(*m_db);
            const Run r = run(pieceArgs(QStringLiteral("0/1")));
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QStringLiteral("mudou depois do plano")), qPrintable(r.err));
            QVERIFY(folderEntries(m_out).isEmpty());
        }
    }

    // A plan that does not fit on its disk is an error, and no plan (whole or partial) is left.
    void planOnAFullDisk()
    {
        // The plan is aimed at the small disk; a failed write must exit 1 with the disk's cause
        // and leave that folder empty.
        SmallDisk disk(64, true);
        QVERIFY2(disk.ready(), qPrintable(disk.error()));
        QVERIFY(QDir().mkpath(disk.path()));
        m_plan = QDir(disk.path()).filePath(QStringLiteral("plano.jsonl"));
        const Run r = run(planArgs());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(disk.cause()), qPrintable(r.err));
        QCOMPARE(folderEntries(disk.path()), QStringList());
    }

    // Wrong uses, said before any office starts.
    void wrongUse_data()
    {
        // kind is "good" for a real 3-piece plan, "none" for no plan file, "truncated" for that
        // plan without its last 5 bytes, and "escape" for a file name rewritten to leave the
        // output folder.
        QTest::addColumn<QString>("kind"); // how the plan is before the command
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Placeholder replaced by m_plan in wrongUse, since the plan path is known only once init
        // has run.
        const QString P = QStringLiteral("{plan}");
        const QStringList pw{QStringLiteral("--password-file"), QStringLiteral("gerente.pw")};
        // Pieces count from 0, so 3/3 is out of range for 3 pieces; misuse of options exits 2,
        // other failures 1.
        QTest::newRow("piece out of range") << QStringLiteral("good") << QStringList{"--plan", P, "--piece", "3/3"} + pw << 2
                                            << QStringLiteral("--piece pede K/N");
        QTest::newRow("piece without plan") << QStringLiteral("good") << QStringList{"--piece", "0/2"} + pw << 2 << QStringLiteral("--piece pede --plan");
        QTest::newRow("model with piece") << QStringLiteral("good") << QStringList{"--plan", P, "--piece", "0/3", "--model", "1"} + pw
                                          << 2 << QStringLiteral("--model vem do plano");
        // The plan was cut into 3 pieces, so 0/4 is refused.
        QTest::newRow("other cut") << QStringLiteral("good") << QStringList{"--plan", P, "--piece", "0/4"} + pw << 2
                                   << QStringLiteral("foi feito para 3 partes");
        QTest::newRow("status and join") << QStringLiteral("good") << QStringList{"--plan", P, "--status", "--join", "x.pdf"} << 2
                                         << QStringLiteral("--status ou --join");
        // Planning again onto an existing plan file exits 1 and does not overwrite it.
        QTest::newRow("plan exists") << QStringLiteral("good")
                                     << QStringList{"--user", "GERENTE", "--model", "1", "--param", "UF=AC", "--format",
                                                    "pdf", "--output", "saida", "--plan", P} + pw
                                     << 1 << QStringLiteral("já existe");
        // Model 3 with --plan is refused with code 2.
        QTest::newRow("report") << QStringLiteral("none")
                                << QStringList{"--user", "GERENTE", "--model", "3", "--format", "pdf", "--output",
                                               "saida", "--plan", P} + pw
                                << 2 << QStringLiteral("--plan vale para modelos de documento");
        QTest::newRow("truncated") << QStringLiteral("truncated") << QStringList{"--plan", P, "--piece", "0/3"} + pw << 1
                                   << QStringLiteral("não é um plano de produção válido");
        QTest::newRow("name leaves folder") << QStringLiteral("escape") << QStringList{"--plan", P, "--status"} << 1
                                            << QStringLiteral("nome de arquivo inválido");
        QTest::newRow("missing plan") << QStringLiteral("none") << QStringList{"--plan", P, "--status"} << 1
                                      << QStringLiteral("Não foi possível ler o plano");
    }
    void wrongUse()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        // Every kind except "none" first builds a 3-piece plan, then rewrites its bytes in place.
        if (kind != u"none") {
            QCOMPARE(run(planArgs({QStringLiteral("--pieces"), QStringLiteral("3")})).code, 0);
            QFile f(m_plan);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray bytes = f.readAll();
            f.close();
            if (kind == u"truncated")
                bytes.chop(5);
            if (kind == u"escape")
                bytes.replace("\"Carta ao Cliente 2.pdf\"", "\"../Carta ao Cliente 2.pdf\"");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        args.replaceInStrings(QStringLiteral("{plan}"), m_plan);
        const Run r = run(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // No wrong use may produce any output file.
        QVERIFY(folderEntries(m_out).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstProducePlan)
#include "tst_produce_plan.moc"
