// zekta-docs produce, run as the built program against the test's demo database.
#include "OfficeTestSupport.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include "platform/sql/Query.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

#include <unistd.h>

namespace {

// The manager's password: initTestCase writes it to gerente.pw, and the failure, overwrite and
// progress checks require that it never appears in anything the command prints.
const QString Password = QStringLiteral("gerente123");

// One finished run of the command. code stays -1 when the process did not exit normally, so it
// never equals an expected exit code of 0, 1 or 2. pid is what failures() passes to
// officeProcessesOf.
struct Run {
    int code = -1;
    qint64 pid = 0;
    QString out, err;
    // Standard output first, then standard error, so one string serves both the failure messages
    // and the password check.
    QString all() const { return out + err; }
};

// Runs a tool and returns only its standard output as UTF-8, waiting at most two minutes. The exit
// code and standard error are ignored, so a tool that fails or is not installed yields empty text
// and the caller's contains() check fails.
QString textOf(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of an OpenDocument or Word 2007 package: the XML's text, entities undone.
QString packageText(const QString& path, const QString& part)
{
    // unzip -p writes the named part of the package to standard output.
    QString xml = textOf(QStringLiteral("unzip"), {QStringLiteral("-p"), path, part});
    // Static, so the pattern is compiled once. Removing every tag leaves the text runs joined with
    // no spaces between them.
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    xml.replace(markup, QString());
    // &amp; is undone last. Otherwise "&amp;lt;" would turn into "<" instead of the literal "&lt;"
    // the document holds.
    return xml.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// A Word 97 file's text, converted by an office of its own.
QString docText(const QString& path, const QString& work)
{
    QProcess p;
    // The user profile is pointed inside work, so this conversion keeps its settings in the test's
    // temporary folder.
    p.start(QStringLiteral("soffice"),
            {QStringLiteral("-env:UserInstallation=file://") + work + QStringLiteral("/profile"),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"),
             QStringLiteral("--outdir"), work, path});
    // Waits up to three minutes and does not check the result: a failed conversion leaves no .txt
    // file, and the function then returns empty text.
    p.waitForFinished(180000);
    // The converter names its output after the input's complete base name, so "carta-X.doc" is
    // read back as work/carta-X.txt.
    QFile f(QDir(work).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The text of a file the command wrote, by its kind.
QString fileText(const QString& path, const QString& work)
{
    // suffix() is what follows the last dot, so "Pedidos por Situação.csv" gives "csv".
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == u"pdf")
        return textOf(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (suffix == u"odt")
        return packageText(path, QStringLiteral("content.xml"));
    if (suffix == u"docx")
        return packageText(path, QStringLiteral("word/document.xml"));
    if (suffix == u"doc")
        return docText(path, work);
    // xlsx2csv prints comma-separated rows; reportFormats splits them on ','.
    if (suffix == u"xlsx")
        return textOf(QStringLiteral("xlsx2csv"), {path});
    // html, csv, txt and any other kind are read as UTF-8 text as they are.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every entry of a folder, hidden ones too.
QStringList entries(const QString& dir)
{
    // Hidden entries are included so a leftover dot-named .part file is seen. Sorting by name lets
    // tests compare the list with a sorted expected list. A folder that does not exist gives an
    // empty list.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The entries of dir whose names start with prefix.
QStringList entriesStarting(const QString& dir, const QString& prefix)
{
    // The prefix is escaped and anchored, so "produce-1234-" matches only names starting with
    // exactly those characters.
    return entries(dir).filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
}

// A zip package whose content unpacks to megabytes of zeros.
QByteArray zipOfZeros(int megabytes)
{
    // The temporary folder and its zip are removed on return, after the bytes have been read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("z.odt"));
    // The size is multiplied as qsizetype: 300 gives 314572800 bytes, and 2048 or more would not
    // overflow int. A failed write returns an empty array, which aTemplateThatDoesNotOpen rejects
    // with its isEmpty check.
    if (!writeZip(path, {{QStringLiteral("mimetype"), QByteArrayLiteral("application/vnd.oasis.opendocument.text")},
                         {QStringLiteral("content.xml"), QByteArray(qsizetype(megabytes) * 1024 * 1024, '\0')}}))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A process id that no process has now.
qint64 endedProcessId()
{
    // Starts and awaits a process that ends at once. Its id, or a fixed fallback when processId()
    // reports none, is then used by killedCommandLeavesNoOffice as the id of a run that is no
    // longer alive.
    QProcess p;
    p.start(QStringLiteral("true"));
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

} // namespace

// Model 1's template replaced by other bytes while it lives.
class TemplateSwap {
public:
    // Reads model 1's MODELO bytes over its own connection as GERENTE, then stores the given
    // bytes. The destructor writes the saved bytes back, even when a QVERIFY ends the test early.
    // If no row is found, m_saved stays empty, and that empty array is what gets restored.
    TemplateSwap(const TestDatabase& db, const QByteArray& bytes)
        : m_connection(connectAs(db, QStringLiteral("GERENTE"), Password))
    {
        // Only model 1 is touched; the messages in aTemplateThatDoesNotOpen show it is the model
        // named "Carta ao Cliente".
        sql::Query q(*m_connection, QStringLiteral("SELECT MODELO FROM ZEKTA.MODELO_DOCUMENTO WHERE ID_MODELO_DOCUMENTO = 1"));
        q.exec();
        if (q.next())
            m_saved = q.value(0).toByteArray();
        store(bytes);
    }
    // The destructor body runs before the members are destroyed, so m_connection is still open for
    // the restoring UPDATE.
    ~TemplateSwap() { store(m_saved); }

private:
    void store(const QByteArray& bytes)
    {
        sql::Query q(*m_connection,
                     QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET MODELO = :MODELO WHERE ID_MODELO_DOCUMENTO = 1"));
        // The bytes travel as a bound parameter, so binary content never enters the statement
        // text.
        q.bind(QStringLiteral("MODELO"), bytes);
        q.exec();
    }

    std::unique_ptr<sql::Connection> m_connection;
    QByteArray m_saved;
};

// Each test runs the built program as a child process with m_work as its working directory, and
// reads back what it wrote. Relative names such as "wrong.pw" and "gerente.pw/saida" resolve
// against that folder. m_db both feeds the command and gives the expected values through column().
class TstProduce : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    // Holds the password files and is the working directory of every run. fileText also uses it as
    // the folder where .doc files are converted.
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_program;
    QString m_out; // the output folder of the current test, cleared before each

    // An absolute path inside the work folder.
    QString path(const QString& name) const { return m_work->filePath(name); }

    // locale: the run's LC_ALL, when not the test's own.
    Run run(QStringList args, const QByteArray& input = {}, const QString& locale = {}) const
    {
        // With no locale, the child inherits the test's environment unchanged.
        QProcess p;
        p.setWorkingDirectory(m_work->path());
        if (!locale.isEmpty()) {
            // As cron runs it: no language, no runtime folder.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // LANG is removed and LC_ALL set, so the given locale, such as "C", decides the
            // character set the command sees.
            env.remove(QStringLiteral("LANG"));
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.insert(QStringLiteral("LC_ALL"), locale);
            p.setProcessEnvironment(env);
        }
        // "produce" always comes first, so callers pass only options; helpExplainsWithAnExample
        // thus runs "produce --help".
        p.start(m_program, QStringList{QStringLiteral("produce")} + args);
        Run r;
        // The id is read while the process runs; failures() later asks whether offices started
        // under it are gone.
        r.pid = p.processId();
        // The input feeds --password-file - in existingFiles. The write channel is closed on every
        // run, so a command that reads standard input sees its end instead of waiting for more.
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(600000))
            p.kill();
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Starts the 40 letters of the customers of Acre, as .odt, by jobs offices.
    bool startLongRun(QProcess& p, int jobs) const
    {
        // The 40 rows come from initTestCase's customers of city 90. With no --name, files get the
        // command's default names, which interruptKeepsCompleteFiles expects to start with "Carta
        // ao Cliente ". It returns once the process has started; the caller waits, signals or
        // kills it.
        p.setWorkingDirectory(m_work->path());
        p.start(m_program, QStringList{QStringLiteral("produce")} + login()
                               + QStringList{QStringLiteral("--model"), QStringLiteral("1"),
                                             QStringLiteral("--param"), QStringLiteral("UF=AC"),
                                             QStringLiteral("--format"), QStringLiteral("odt"),
                                             QStringLiteral("--output"), m_out, QStringLiteral("--jobs"),
                                             QString::number(jobs)});
        return p.waitForStarted();
    }

    // GERENTE reads gerente.pw; any other user reads vendedor.pw. The path is absolute, so it does
    // not depend on the working directory.
    QStringList login(const QString& user = QStringLiteral("GERENTE")) const
    {
        return {QStringLiteral("--user"), user, QStringLiteral("--password-file"),
                path(user == u"GERENTE" ? QStringLiteral("gerente.pw") : QStringLiteral("vendedor.pw"))};
    }

    // Opens a fresh connection as GERENTE on each call and returns the first column of every row,
    // as text, in the query's order. The tests use it to work out expected results without going
    // through the command.
    QStringList column(const QString& text) const
    {
        auto c = connectAs(*m_db, QStringLiteral("GERENTE"), Password);
        sql::Query q(*c, text);
        q.exec();
        QStringList values;
        while (q.next())
            values << q.value(0).toString();
        return values;
    }

    // A failed open records a test failure, but only this helper returns; the calling test goes
    // on.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
        // Runs once, before any test.
        m_db = std::make_unique<TestDatabase>();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        // The program reads the zekta.ini beside it: a copy of it beside the test's.
        m_program = programBeside(*m_db);
        QVERIFY(!m_program.isEmpty());
        // Every password file ends in a newline. vazia.pw holds only that newline, so its first
        // line is empty. letra.pw holds a one-letter password, and wrong.pw a password that does
        // not log in.
        writeFile(path(QStringLiteral("gerente.pw")), Password.toUtf8() + "\n");
        writeFile(path(QStringLiteral("vendedor.pw")), "vendedor123\n");
        writeFile(path(QStringLiteral("wrong.pw")), "errada\n");
        writeFile(path(QStringLiteral("vazia.pw")), "\n");
        writeFile(path(QStringLiteral("letra.pw")), "o\n");
        // Many customers of one state, for a long run.
        m_db->execAsOwner(QStringLiteral("INSERT INTO ZEKTA.CIDADE (ID_CIDADE, NOME, UF) VALUES (90, 'Rio Branco', 'AC')"));
        QStringList rows;
        for (int i = 0; i < 40; ++i)
            rows << QStringLiteral("(%1, 'Cliente %2 do Acre', '000.000.000-%2', 90)").arg(1000 + i).arg(i, 2, 10, QChar(u'0'));
        m_db->execAsOwner(QStringLiteral("INSERT INTO ZEKTA.CLIENTE (ID_CLIENTE, NOME, CPF_CNPJ, ID_CIDADE) VALUES ")
                          + rows.join(QStringLiteral(", ")));
    }

    void init()
    {
        // Runs before each test and each data row. It resets m_out after templateFormats switched
        // it to the accented folder, and it empties the folder so entries(m_out) lists only the
        // current run's files.
        m_out = path(QStringLiteral("saida"));
        QDir(m_out).removeRecursively();
    }

    void cleanupTestCase()
    {
        // The work folder and its files go first, then the database.
        m_work.reset();
        m_db.reset();
    }

    // Every template format, read back: one file per master row named from its columns, every
    // tag replaced by the row's values; --combine gives one PDF of every copy in row order.
    void templateFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("combine");
        // "C" runs the command with LC_ALL=C and no LANG.
        QTest::addColumn<QString>("locale"); // and an accented folder, when set
        for (const char* f : {"odt", "docx", "doc", "pdf"})
            QTest::newRow(f) << QString::fromLatin1(f) << false << QString();
        QTest::newRow("pdf combined") << QStringLiteral("pdf") << true << QString();
        QTest::newRow("odt, C locale") << QStringLiteral("odt") << false << QStringLiteral("C");
        QTest::newRow("pdf combined, C locale") << QStringLiteral("pdf") << true << QStringLiteral("C");
    }
    void templateFormats()
    {
        QFETCH(QString, format);
        QFETCH(bool, combine);
        QFETCH(QString, locale);
        // The accented output name checks that the command writes a non-ASCII path correctly even
        // under the C locale.
        if (!locale.isEmpty()) {
            m_out = path(QStringLiteral("saída"));
            QDir(m_out).removeRecursively();
        }
        // The names of SP and RJ customers, sorted. They are both the expected file names and the
        // order of copies in the combined PDF.
        const QStringList customers =
            column(QStringLiteral("SELECT C.NOME FROM ZEKTA.CLIENTE C, ZEKTA.CIDADE CI WHERE CI.ID_CIDADE = "
                                  "C.ID_CIDADE AND CI.UF IN ('SP', 'RJ') ORDER BY C.NOME"));
        // More than two names, so the order check has something to prove.
        QVERIFY(customers.size() > 2);
        // UF is given twice, and the expected names cover both states: several values for one
        // parameter select the rows of all of them.
        QStringList args = login() + QStringList{QStringLiteral("--model"), QStringLiteral("Carta ao Cliente"),
                                                 QStringLiteral("--param"), QStringLiteral("UF=SP"),
                                                 QStringLiteral("--param"), QStringLiteral("UF=RJ"),
                                                 QStringLiteral("--format"), format,
                                                 QStringLiteral("--output"), m_out,
                                                 QStringLiteral("--jobs"), QStringLiteral("2")};
        // --combine gives the single file "Carta ao Cliente.pdf". Otherwise {NOME} in --name takes
        // each row's value, so a customer named X gets carta-X.odt.
        if (combine)
            args << QStringLiteral("--combine");
        else
            args << QStringLiteral("--name") << QStringLiteral("carta-{NOME}");
        const Run r = run(args, {}, locale);
        QVERIFY2(r.code == 0, qPrintable(r.all()));
        // The accented folder asked for, and no other read in another character set; the
        // operator reads one line, no library's notes.
        if (!locale.isEmpty()) {
            // The pattern matches every "sa…da" folder except "saida" itself; for example, a name
            // read in another character set would also match. Exactly one entry, the UTF-8
            // "saída", must remain.
            QCOMPARE(entries(m_work->path()).filter(QRegularExpression(QStringLiteral("^sa[^i]+da$"))),
                     QStringList{QStringLiteral("saída")});
            // Trimmed standard error with no newline means the command printed a single line.
            QCOMPARE(r.err.trimmed().count(u'\n'), 0);
            QVERIFY2(r.err.contains(QStringLiteral("produzidos em")), qPrintable(r.err));
        }
        // Each name is searched from the previous hit, so the names must occur in sorted order. A
        // missing name gives -1, which fails found >= at.
        if (combine) {
            QCOMPARE(entries(m_out), QStringList{QStringLiteral("Carta ao Cliente.pdf")});
            const QString text = fileText(QDir(m_out).filePath(entries(m_out).first()), m_work->path());
            qsizetype at = 0;
            for (const QString& name : customers) {
                const qsizetype found = text.indexOf(QStringLiteral("Prezado(a) ") + name, at);
                QVERIFY2(found >= at, qPrintable(name));
                at = found;
            }
            // No "<<" may remain in the PDF's text.
            QVERIFY(!text.contains(QStringLiteral("<<")));
            return;
        }
        QStringList expected;
        for (const QString& name : customers)
            expected << QStringLiteral("carta-%1.%2").arg(name, format);
        // Sorted to match the name order of entries().
        expected.sort();
        QCOMPARE(entries(m_out), expected);
        for (const QString& name : customers) {
            const QString text = fileText(QDir(m_out).filePath(QStringLiteral("carta-%1.%2").arg(name, format)),
                                          m_work->path());
            QVERIFY2(text.contains(QStringLiteral("Prezado(a) ") + name), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("<<")), qPrintable(text));
        }
    }

    // Every report export, read back: the orders of the chosen situation and their total.
    void reportFormats_data()
    {
        QTest::addColumn<QString>("format");
        for (const char* f : {"pdf", "html", "csv", "xlsx", "png", "txt"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void reportFormats()
    {
        QFETCH(QString, format);
        // The open orders' line values, summed here, are the total that every report format must
        // show.
        const QStringList values = column(QStringLiteral(
            "SELECT I.QUANTIDADE * I.PRECO_UNITARIO FROM ZEKTA.PEDIDO_ITEM I, ZEKTA.PEDIDO P "
            "WHERE P.ID_PEDIDO = I.ID_PEDIDO AND P.SITUACAO = 'ABERTO'"));
        double sum = 0;
        for (const QString& v : values)
            sum += v.toDouble();
        QVERIFY(sum > 0);
        // The command shows numbers in the Brazilian form, such as 1.234,56; br reads and writes
        // that form.
        const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        const Run r = run(login() + QStringList{QStringLiteral("--model"), QStringLiteral("Pedidos por Situação"),
                                                QStringLiteral("--param"), QStringLiteral("SITUACAO=ABERTO"),
                                                QStringLiteral("--format"), format,
                                                QStringLiteral("--output"), m_out});
        QVERIFY2(r.code == 0, qPrintable(r.all()));
        const QStringList files = entries(m_out);
        // A PNG export may produce several images, and each must carry the model's name and load
        // as an image.
        if (format == u"png") {
            QVERIFY(!files.isEmpty());
            for (const QString& f : files) {
                QVERIFY2(f.startsWith(QStringLiteral("Pedidos por Situação")) && f.endsWith(QStringLiteral(".png")),
                         qPrintable(f));
                QVERIFY(!QImage(QDir(m_out).filePath(f)).isNull());
            }
            return;
        }
        // Every other format produces exactly one file, named after the model.
        QCOMPARE(files, QStringList{QStringLiteral("Pedidos por Situação.") + format});
        const QString text = fileText(QDir(m_out).filePath(files.first()), m_work->path());
        if (format == u"csv" || format == u"xlsx" || format == u"html") {
            // The detail rows: their last column adds up to the total, which the spreadsheet and
            // the page show on the situation's total row too.
            QStringList last;
            QString footer;
            if (format == u"html") {
                // A row's cells must sit on one line, since '.' does not cross a newline. Detail
                // rows give their last cell; a group-total row sets the footer, and the last such
                // row wins.
                static const QRegularExpression row(QStringLiteral("<tr class=\"(detalhe|total-grupo)\">(.*)</tr>"));
                // Matches cells holding plain text only; a cell with nested tags is not captured.
                static const QRegularExpression cell(QStringLiteral("<td[^>]*>([^<]*)</td>"));
                auto rows = row.globalMatch(text);
                while (rows.hasNext()) {
                    const QRegularExpressionMatch r = rows.next();
                    QStringList cells;
                    auto it = cell.globalMatch(r.captured(2));
                    while (it.hasNext())
                        cells << it.next().captured(1);
                    if (r.captured(1) == u"detalhe")
                        last << cells.value(cells.size() - 1);
                    else
                        footer = cells.value(cells.size() - 1);
                }
            } else {
                // Empty lines are dropped, so a trailing newline adds no row.
                QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
                // For xlsx, the lines are: title, headings, the "ABERTO" heading, the details, and
                // the total. Taking the last line and then mid(2) leaves the heading followed by
                // the details, and mid(1) below skips the heading. For csv, mid(1) skips the
                // column headings.
                if (format == u"xlsx") {
                    // The title, the headings and the situation's heading come first; its total last.
                    QVERIFY2(lines.size() > 4, qPrintable(text));
                    QCOMPARE(lines[2].section(u',', 0, 0), QStringLiteral("ABERTO"));
                    footer = lines.takeLast().section(u',', -1).trimmed();
                    lines = lines.mid(2);
                }
                // The CSV separates with ';' because its numbers use the decimal comma; xlsx2csv
                // uses ','. Quotes are removed before parsing.
                for (const QString& line : lines.mid(1))
                    last << line.section(format == u"csv" ? u';' : u',', -1).remove(u'"').trimmed();
            }
            QVERIFY(!last.isEmpty());
            double rows = 0;
            for (const QString& v : last) {
                bool ok = false;
                // Spreadsheet cells hold plain numbers with a dot; the CSV and the page hold
                // Brazilian text.
                rows += format == u"xlsx" ? v.toDouble(&ok) : br.toDouble(v, &ok);
                QVERIFY2(ok, qPrintable(v));
            }
            // Compared in whole cents, so float drift does not matter: 0.1 + 0.2 gives
            // 0.30000000000000004, which rounds to 30, the same as 0.3.
            QCOMPARE(qRound64(rows * 100), qRound64(sum * 100));
            // Only the spreadsheet and the page have a total row; the CSV holds the details alone.
            if (format != u"csv") {
                bool ok = false;
                const double shown = format == u"xlsx" ? footer.toDouble(&ok) : br.toDouble(footer, &ok);
                QVERIFY2(ok, qPrintable(footer));
                QCOMPARE(qRound64(shown * 100), qRound64(sum * 100));
            }
        } else {
            // PDF and text must print the sum with two decimals in Brazilian form; for example,
            // 1234.5 must appear as "1.234,50".
            QVERIFY2(text.contains(br.toString(sum, 'f', 2)), qPrintable(text));
        }
    }

    // What fails says why, exits non-zero, never shows the password and leaves no file.
    void failures_data()
    {
        // The rows expect 1 where the password or the model cannot be used, and 2 where an option
        // or parameter value is rejected.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("usage"); // the usage lines follow the message
        // Model 3 is a report ("Pedidos por Situação" in its message) and model 1 a letter; each
        // row adds to or breaks one of these argument sets.
        const QStringList report{QStringLiteral("--model"), QStringLiteral("3"), QStringLiteral("--format"),
                                 QStringLiteral("csv")};
        const QStringList letter{QStringLiteral("--model"), QStringLiteral("1"), QStringLiteral("--format"),
                                 QStringLiteral("odt")};
        // Holds the option name; each row pairs it with a password file in the work folder.
        const QString wrong = QStringLiteral("--password-file");
        QTest::newRow("wrong password")
            << (QStringList{QStringLiteral("--user"), QStringLiteral("GERENTE"), wrong, QStringLiteral("wrong.pw")} + report)
            << 1 << QStringLiteral("Não foi possível entrar no banco") << false;
        QTest::newRow("unknown model") << (login() + QStringList{QStringLiteral("--model"), QStringLiteral("Modelo Nenhum"),
                                                                 QStringLiteral("--format"), QStringLiteral("pdf")})
                                       << 1 << QStringLiteral("Documento não Encontrado: nenhum modelo \"Modelo Nenhum\"")
                                       << false;
        // The seller asks for the same model 3 that the manager can use. A model outside the
        // user's reach is reported just like one that does not exist.
        QTest::newRow("model of another group") << (login(QStringLiteral("VENDEDOR")) + report) << 1
                                                << QStringLiteral("Documento não Encontrado: nenhum modelo \"3\"") << false;
        // Model 1 without UF: the message gives the parameter's label and its name.
        QTest::newRow("missing parameter") << (login() + letter) << 2
                                           << QStringLiteral("Falta o parâmetro \"Estados (UF)\" (UF)") << false;
        QTest::newRow("bad date")
            << (login() + QStringList{QStringLiteral("--model"), QStringLiteral("Pedidos por Cliente"),
                                      QStringLiteral("--param"), QStringLiteral("DATA_INICIAL=31/02/2026"),
                                      QStringLiteral("--format"), QStringLiteral("pdf")})
            << 2 << QStringLiteral("Data inválida no parâmetro Pedidos desde: 31/02/2026. Informe uma data no formato dd/mm/aaaa.")
            << false;
        QTest::newRow("unknown parameter")
            << (login() + report + QStringList{QStringLiteral("--param"), QStringLiteral("CIDADE=Santos")}) << 2
            << QStringLiteral("O modelo não tem o parâmetro CIDADE. Parâmetros: SITUACAO.") << false;
        QTest::newRow("format of the other kind")
            << (login() + QStringList{QStringLiteral("--model"), QStringLiteral("3"), QStringLiteral("--format"),
                                      QStringLiteral("odt")})
            << 2 << QStringLiteral("\"Pedidos por Situação\" é um relatório: use --format pdf|html|csv|xlsx|png|txt.") << true;
        // The password value itself is on the command line; failures() checks that it is echoed
        // nowhere.
        QTest::newRow("password on the command line")
            << (QStringList{QStringLiteral("--user"), QStringLiteral("GERENTE"), QStringLiteral("--password"), Password} + report)
            << 2 << QStringLiteral("use --password-file ARQUIVO") << true;
        QTest::newRow("unknown option") << (login() + report + QStringList{QStringLiteral("--color")}) << 2
                                        << QStringLiteral("Opção desconhecida: --color.") << true;
        QTest::newRow("missing option") << (login() + QStringList{QStringLiteral("--model"), QStringLiteral("3")}) << 2
                                        << QStringLiteral("Falta informar --format") << true;
        QTest::newRow("bad jobs") << (login() + report + QStringList{QStringLiteral("--jobs"), QStringLiteral("zero")}) << 2
                                  << QStringLiteral("--jobs pede um número inteiro") << true;
        QTest::newRow("bad format") << (login() + QStringList{QStringLiteral("--model"), QStringLiteral("3"),
                                                              QStringLiteral("--format"), QStringLiteral("rtf")})
                                    << 2 << QStringLiteral("Formato desconhecido: \"rtf\".") << true;
        // Model 2 takes ID_CLIENTE. The typed values are refused: "1.5" has a dot group that is
        // not three digits, "1," ends in a comma, "12.34,5" has a short group, and "abc" and
        // "1e309" are not in the accepted form. Compare numbersInBrazilianForm for the forms that
        // are taken.
        const QStringList order{QStringLiteral("--model"), QStringLiteral("2"), QStringLiteral("--format"),
                                QStringLiteral("pdf"), QStringLiteral("--param")};
        for (const char* typed : {"abc", "1e309", "1.5", "1,", "12.34,5"})
            QTest::newRow(qPrintable(QStringLiteral("number %1").arg(QLatin1String(typed))))
                << (login() + order + QStringList{QStringLiteral("ID_CLIENTE=") + QLatin1String(typed)}) << 2
                << QStringLiteral("Número inválido no parâmetro Cliente: %1. Informe um número como 10 ou 1.234,56")
                       .arg(QLatin1String(typed))
                << false;
        // Only a newline in the file makes its first line empty, and the message names the file as
        // given.
        QTest::newRow("empty password file")
            << (QStringList{QStringLiteral("--user"), QStringLiteral("GERENTE"), wrong, QStringLiteral("vazia.pw")} + report)
            << 1 << QStringLiteral("O arquivo de senha \"vazia.pw\" está vazio: grave a senha na primeira linha dele.")
            << false;
        // A password that is one letter of the messages leaves them whole.
        QTest::newRow("one-letter password")
            << (QStringList{QStringLiteral("--user"), QStringLiteral("GERENTE"), wrong, QStringLiteral("letra.pw")} + report)
            << 1 << QStringLiteral("Não foi possível entrar no banco") << false;
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, usage);
        // Every row gets --output, so the test can tell whether the folder was created.
        const Run r = run(args + QStringList{QStringLiteral("--output"), m_out});
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.err.contains(QStringLiteral("uso: zekta-docs produce")), usage);
        QVERIFY(!r.all().contains(Password));
        // No "****" either: a password hidden by replacing its text in the messages would, with
        // the one-letter password, turn every such letter of them into stars.
        QVERIFY2(!r.all().contains(QStringLiteral("****")), qPrintable(r.all()));
        // Nothing made, not even the folder.
        QVERIFY2(!QFileInfo::exists(m_out), qPrintable(entries(m_out).join(u',')));
        // An office started ahead of a run that did not happen is gone with the command.
        QVERIFY(officeProcessesOf(r.pid).isEmpty());
    }

    // A number in the Brazilian form selects what the plain number selects.
    void numbersInBrazilianForm()
    {
        // The first run ("1") records the file names, and every other form must produce the same
        // list. "1,0" and "+1,000" read as one with a decimal comma, and "0.001" as one with a
        // thousands dot.
        QStringList made;
        for (const char* typed : {"1", "1,0", "0.001", "+1,000"}) {
            // Cleared on each pass, so every listing holds one run's files only.
            QDir(m_out).removeRecursively();
            const Run r = run(login() + QStringList{QStringLiteral("--model"), QStringLiteral("2"),
                                                    QStringLiteral("--param"), QStringLiteral("ID_CLIENTE=") + QLatin1String(typed),
                                                    QStringLiteral("--param"), QStringLiteral("DATA_INICIAL=01/01/2026"),
                                                    QStringLiteral("--format"), QStringLiteral("odt"),
                                                    QStringLiteral("--output"), m_out});
            QVERIFY2(r.code == 0, qPrintable(QLatin1String(typed) + u' ' + r.all()));
            if (made.isEmpty())
                made = entries(m_out);
            QVERIFY2(!made.isEmpty(), qPrintable(r.all()));
            QCOMPARE(entries(m_out), made);
        }
    }

    // The demo's order letter: each order's items in its table, in order, with their count and
    // total, in every template format.
    void orderItems_data()
    {
        QTest::addColumn<QString>("format");
        for (const char* f : {"odt", "docx", "doc"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void orderItems()
    {
        QFETCH(QString, format);
        // One file per order of customer 1, named by ID_PEDIDO. The count compares these files
        // with all of customer 1's orders, with no date filter, so every such order must fall on
        // or after the DATA_INICIAL given.
        const Run r = run(login() + QStringList{QStringLiteral("--model"), QStringLiteral("2"), QStringLiteral("--param"),
                                                QStringLiteral("ID_CLIENTE=1"), QStringLiteral("--param"),
                                                QStringLiteral("DATA_INICIAL=01/01/2026"), QStringLiteral("--format"), format,
                                                QStringLiteral("--output"), m_out, QStringLiteral("--name"),
                                                QStringLiteral("pedido-{ID_PEDIDO}")});
        QVERIFY2(r.code == 0, qPrintable(r.all()));
        const QStringList orders = column(QStringLiteral("SELECT ID_PEDIDO FROM ZEKTA.PEDIDO WHERE ID_CLIENTE = 1 ORDER BY ID_PEDIDO"));
        QCOMPARE(entries(m_out).size(), orders.size());
        for (const QString& order : orders) {
            const QString text =
                fileText(QDir(m_out).filePath(QStringLiteral("pedido-%1.%2").arg(order, format)), m_work->path()).simplified();
            QVERIFY2(!text.contains(QStringLiteral("<<")), qPrintable(text));
            const QStringList items = column(QStringLiteral("SELECT PR.DESCRICAO FROM ZEKTA.PEDIDO_ITEM I, ZEKTA.PRODUTO PR"
                                                            " WHERE PR.ID_PRODUTO = I.ID_PRODUTO AND I.ID_PEDIDO = %1"
                                                            " ORDER BY I.ID_PEDIDO_ITEM")
                                                 .arg(order));
            QVERIFY(!items.isEmpty());
            // Each item is searched from where the previous one was found, so the items must
            // appear in ID_PEDIDO_ITEM order.
            qsizetype at = 0;
            for (const QString& item : items) {
                at = text.indexOf(item, at);
                QVERIFY2(at >= 0, qPrintable(item + u'\n' + text));
            }
            const QString total = column(QStringLiteral("SELECT SUM(QUANTIDADE * PRECO_UNITARIO) FROM ZEKTA.PEDIDO_ITEM"
                                                        " WHERE ID_PEDIDO = %1")
                                             .arg(order))
                                      .first();
            // The total as the letter shows it: two decimals, trailing zeros and a bare dot
            // removed, then a decimal comma. For example, 150.5 gives "150.50", then "150.5", then
            // "150,5"; 200 gives "200.00", then "200".
            const QString shown = QString::number(total.toDouble(), 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")))
                                      .replace(u'.', u',');
            // The count line must come after the last item, and the total after the count line.
            const qsizetype count = text.indexOf(QStringLiteral("Total do pedido (%1 itens)").arg(items.size()), at);
            QVERIFY2(count > at, qPrintable(text));
            QVERIFY2(text.indexOf(shown, count) > count, qPrintable(shown + u'\n' + text));
        }
    }

    // A folder the command cannot write to: said before anything is produced.
    void unwritableFolder_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("message");
        // A regular file, a folder under a regular file, and a folder under /proc: the run must
        // fail with exit 1 whichever of the three is given.
        QTest::newRow("a file") << QStringLiteral("gerente.pw") << QStringLiteral("não é uma pasta");
        QTest::newRow("under a file") << QStringLiteral("gerente.pw/saida")
                                      << QStringLiteral("Não foi possível criar a pasta \"gerente.pw/saida\"");
        QTest::newRow("no right to write") << QStringLiteral("/proc/zekta-saida")
                                           << QStringLiteral("Não foi possível criar a pasta \"/proc/zekta-saida\"");
    }
    void unwritableFolder()
    {
        QFETCH(QString, output);
        QFETCH(QString, message);
        const Run r = run(login() + QStringList{QStringLiteral("--model"), QStringLiteral("3"), QStringLiteral("--param"),
                                                QStringLiteral("SITUACAO=ABERTO"), QStringLiteral("--format"),
                                                QStringLiteral("pdf"), QStringLiteral("--output"), output});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // gerente.pw must keep its size. Password.size() counts UTF-16 units, which equals the
        // bytes written for this ASCII password plus one for the newline, so the command did not
        // write into the file named as its output.
        QCOMPARE(QFile(path(QStringLiteral("gerente.pw"))).size(), qint64(Password.size() + 1));
    }

    // Names built from row values stay in the folder, each one its own file.
    void namesStayInside()
    {
        QVERIFY(QDir().mkpath(m_out));
        // A snapshot of the work folder, so a name that climbs out of the output folder would show
        // up there.
        const QStringList before = entries(m_work->path());
        // "../../{UF}/.." puts separators and dots into every name. Customers of one state share a
        // UF, so their names collide.
        const Run r = run(login() + QStringList{QStringLiteral("--model"), QStringLiteral("1"),
                                                QStringLiteral("--param"), QStringLiteral("UF=SP"),
                                                QStringLiteral("--param"), QStringLiteral("UF=RJ"),
                                                QStringLiteral("--format"), QStringLiteral("odt"),
                                                QStringLiteral("--output"), m_out,
                                                QStringLiteral("--name"), QStringLiteral("../../{UF}/..")});
        QVERIFY2(r.code == 0, qPrintable(r.all()));
        const int rows = int(column(QStringLiteral("SELECT C.NOME FROM ZEKTA.CLIENTE C, ZEKTA.CIDADE CI WHERE "
                                                   "CI.ID_CIDADE = C.ID_CIDADE AND CI.UF IN ('SP', 'RJ')"))
                                 .size());
        const QStringList files = entries(m_out);
        // One file per row: colliding names do not overwrite one another.
        QCOMPARE(files.size(), rows);
        for (const QString& f : files) {
            QVERIFY2(!f.startsWith(u'.') && !f.contains(QStringLiteral("..")), qPrintable(f));
            QVERIFY(QFileInfo(QDir(m_out).filePath(f)).isFile());
        }
        // The expected shape: "../../SP/.." becomes "____SP__.odt", and the next copy with the
        // same name gets " (2)".
        QVERIFY2(files.contains(QStringLiteral("____SP__.odt")), qPrintable(files.join(u',')));
        QVERIFY2(files.contains(QStringLiteral("____SP__ (2).odt")), qPrintable(files.join(u',')));
        QCOMPARE(entries(m_work->path()), before);
    }

    // An existing file is refused before anything is produced, unless --overwrite; the
    // password may come from standard input, and the database from the command line.
    void existingFiles()
    {
        QVERIFY(QDir().mkpath(m_out));
        // A regular file and a link take two names the run would produce.
        const QString taken = QDir(m_out).filePath(QStringLiteral("carta-Ana Luíza Fernandes.odt"));
        writeFile(taken, "meu arquivo");
        // A link under a name counts as a file, even one that leads nowhere.
        const QString link = QDir(m_out).filePath(QStringLiteral("carta-José da Silva Araújo.odt"));
        QVERIFY(QFile::link(path(QStringLiteral("nenhum/lugar")), link));
        // "-" reads the password from standard input, and --database gives the database path
        // directly.
        const QStringList args{QStringLiteral("--user"), QStringLiteral("GERENTE"),
                               QStringLiteral("--password-file"), QStringLiteral("-"),
                               QStringLiteral("--database"), m_db->path(),
                               QStringLiteral("--model"), QStringLiteral("Carta ao Cliente"),
                               QStringLiteral("--param"), QStringLiteral("UF=SP"),
                               QStringLiteral("--format"), QStringLiteral("odt"),
                               QStringLiteral("--output"), m_out,
                               QStringLiteral("--name"), QStringLiteral("carta-{NOME}")};
        Run r = run(args, Password.toUtf8() + "\n");
        QCOMPARE(r.code, 1);
        // The refusal names the first existing path and counts both, the dangling link included.
        QVERIFY2(r.err.contains(taken + QStringLiteral(" já existe: nada foi produzido. Use --overwrite")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("(2 arquivos já existem.)")), qPrintable(r.err));
        // The folder still holds only the two prepared entries, and the file keeps its content.
        QCOMPARE(entries(m_out), (QStringList{QFileInfo(taken).fileName(), QFileInfo(link).fileName()}));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("nenhum"))));
        QFile kept(taken);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("meu arquivo"));
        kept.close();

        // With --overwrite, both are replaced. The link becomes a regular file holding the letter
        // rather than being written through.
        r = run(args + QStringList{QStringLiteral("--overwrite")}, Password.toUtf8() + "\n");
        QVERIFY2(r.code == 0, qPrintable(r.all()));
        QVERIFY(!r.all().contains(Password));
        QVERIFY(fileText(taken, m_work->path()).contains(QStringLiteral("Prezado(a) Ana Luíza Fernandes")));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(fileText(link, m_work->path()).contains(QStringLiteral("Prezado(a) José da Silva Araújo")));
        QVERIFY(entries(m_out).size() > 1);
    }

    void interruptKeepsCompleteFiles_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("terminal closed") << int(SIGHUP);
    }

    // Ctrl+C or a closed terminal in a long run: the finished files stay whole, none is left
    // half-written, and the command says how many it made.
    void interruptKeepsCompleteFiles()
    {
        // One job makes copies one after another. The test waits up to five minutes for two
        // finished files, and fails if the run ended before it could be signalled.
        QFETCH(int, signal);
        QProcess p;
        QVERIFY(startLongRun(p, 1));
        QVERIFY(QTest::qWaitFor([&] { return entries(m_out).size() >= 2 || p.state() == QProcess::NotRunning; },
                                300000));
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(300000));
        // The signal is handled: the process exits on its own, with code 1, not by the signal.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        const QStringList files = entries(m_out);
        // The message counts the files actually on disk, in the singular for one ("1 documento")
        // and the plural otherwise.
        QVERIFY2(files.size() < 40, qPrintable(err));
        const QString made = files.size() == 1 ? QStringLiteral("1 documento") : QStringLiteral("%1 documentos").arg(files.size());
        QVERIFY2(err.contains(QStringLiteral("Interrompido: %1 de 40 produzidos").arg(made)), qPrintable(err));
        // Hidden entries are listed too, so a leftover .part file would fail the name check. Each
        // file must read back with its "do Acre" text.
        for (const QString& f : files) {
            QVERIFY2(f.startsWith(QStringLiteral("Carta ao Cliente ")) && f.endsWith(QStringLiteral(".odt")), qPrintable(f));
            QVERIFY2(fileText(QDir(m_out).filePath(f), m_work->path()).contains(QStringLiteral("do Acre")), qPrintable(f));
        }
    }

    // The command killed outright in a run: its offices end with it.
    void killedCommandLeavesNoOffice()
    {
        QProcess p;
        // Two jobs, so several offices may run under the command.
        QVERIFY(startLongRun(p, 2));
        const qint64 command = p.processId();
        // Waits for a first file, so the run is in its production phase.
        QVERIFY(QTest::qWaitFor([&] { return !entries(m_out).isEmpty() || p.state() == QProcess::NotRunning; }, 300000));
        // Between copies an office may be being replaced: wait until one runs.
        QVERIFY(QTest::qWaitFor([&] { return !officeProcessesOf(command).isEmpty() || p.state() == QProcess::NotRunning; },
                                60000));
        QCOMPARE(p.state(), QProcess::Running);
        QVERIFY(!officeProcessesOf(command).isEmpty());
        ::kill(pid_t(command), SIGKILL);
        QVERIFY(p.waitForFinished(60000));
        // After SIGKILL, which the command cannot handle, its offices must end within a minute.
        QVERIFY2(QTest::qWaitFor([&] { return officeProcessesOf(command).isEmpty(); }, 60000),
                 qPrintable(QString::number(officeProcessesOf(command).size())));

        // What the killed run left is removed by the next one; what a live run holds stays.
        const QString mark = QStringLiteral("-%1-").arg(command);
        const QString temp = QDir::tempPath();
        // The per-user folder under the temporary folder, named with the user id.
        const QString own = QDir(temp).filePath(QStringLiteral("zekta-docs-%1").arg(::getuid()));
        // The killed run's leftovers exist, marked with "-<pid>-", so the next run has something
        // to remove.
        QVERIFY2(!entriesStarting(own, QStringLiteral("produce") + mark).isEmpty(), qPrintable(entries(own).join(u',')));
        QVERIFY2(!entriesStarting(temp, QStringLiteral("zekta-office") + mark).isEmpty(), qPrintable(entries(temp).join(u',')));
        const qint64 ended = endedProcessId();
        const qint64 live = QCoreApplication::applicationPid();
        // Leftovers are planted for a process that is not running and for this live test process,
        // in the temporary folder and the per-user folder. Only the first may be removed.
        for (qint64 pid : {ended, live}) {
            writeFile(QDir(m_out).filePath(QStringLiteral(".Carta ao Cliente 99.odt.%1-k3y.part").arg(pid)), "metade");
            QVERIFY(QDir(temp).mkpath(QStringLiteral("zekta-parts-%1-AbC123/sub").arg(pid)));
            writeFile(QDir(own).filePath(QStringLiteral("produce-%1-carta.odt").arg(pid)), "modelo");
        }
        // Removes what the live process must keep, once the test ends even on failure. rmdir needs
        // an empty folder, so sub goes first.
        const auto removeLive = qScopeGuard([&] {
            QDir(temp).rmdir(QStringLiteral("zekta-parts-%1-AbC123/sub").arg(live));
            QDir(temp).rmdir(QStringLiteral("zekta-parts-%1-AbC123").arg(live));
            QFile::remove(QDir(own).filePath(QStringLiteral("produce-%1-carta.odt").arg(live)));
        });
        // The output folder is recreated with one .part file per id: 99 for the ended process and
        // 98 for the live one.
        QDir(m_out).removeRecursively();
        QVERIFY(QDir().mkpath(m_out));
        writeFile(QDir(m_out).filePath(QStringLiteral(".Carta ao Cliente 99.odt.%1-k3y.part").arg(ended)), "metade");
        writeFile(QDir(m_out).filePath(QStringLiteral(".Carta ao Cliente 98.odt.%1-k3y.part").arg(live)), "metade");
        // A short, ordinary run must do the cleaning.
        const Run r = run(login() + QStringList{QStringLiteral("--model"), QStringLiteral("1"), QStringLiteral("--param"),
                                                QStringLiteral("UF=RJ"), QStringLiteral("--format"), QStringLiteral("odt"),
                                                QStringLiteral("--output"), m_out});
        QVERIFY2(r.code == 0, qPrintable(r.all()));
        // The per-user folder loses both the killed run's files and the ended process's file.
        for (const QString& prefix : {QStringLiteral("produce") + mark, QStringLiteral("produce-%1-").arg(ended)})
            QVERIFY2(entriesStarting(own, prefix).isEmpty(), qPrintable(entries(own).join(u',')));
        // The temporary folder loses the killed run's office and parts folders, and the ended
        // process's parts folder.
        for (const QString& prefix : {QStringLiteral("zekta-office") + mark, QStringLiteral("zekta-parts") + mark,
                                      QStringLiteral("zekta-parts-%1-").arg(ended)})
            QVERIFY2(entriesStarting(temp, prefix).isEmpty(), qPrintable(entries(temp).join(u',')));
        // Only the live process's .part survives in the output folder.
        QCOMPARE(entriesStarting(m_out, QStringLiteral(".")),
                 QStringList{QStringLiteral(".Carta ao Cliente 98.odt.%1-k3y.part").arg(live)});
        // The live process's parts folder and template copy stay.
        QVERIFY(QFileInfo::exists(QDir(temp).filePath(QStringLiteral("zekta-parts-%1-AbC123/sub").arg(live))));
        QVERIFY(QFileInfo::exists(QDir(own).filePath(QStringLiteral("produce-%1-carta.odt").arg(live))));
    }

    void aFullDisk_data()
    {
        QTest::addColumn<bool>("combine");
        QTest::newRow("a file per copy") << false;
        QTest::newRow("one PDF") << true;
    }

    // The disk fills mid-run: the run stops there, says so once with the cause and how many it
    // made; every file left is whole, none is half-written.
    void aFullDisk()
    {
        QFETCH(bool, combine);
        // SmallDisk gives a small file system to use as the output folder. Only a "disco cheio"
        // cause means the run will meet a full disk there.
        SmallDisk disk(160);
        QVERIFY2(disk.ready(), qPrintable(disk.error()));
        if (disk.cause() != u"disco cheio")
            QSKIP("no small file system can be mounted here: the offices would meet a file-size limit instead");
        // The 40 customers of city 90's state, as PDFs with two jobs, into the small file system.
        QStringList args = login() + QStringList{QStringLiteral("--model"), QStringLiteral("1"),
                                                 QStringLiteral("--param"), QStringLiteral("UF=AC"),
                                                 QStringLiteral("--format"), QStringLiteral("pdf"),
                                                 QStringLiteral("--output"), disk.path(),
                                                 QStringLiteral("--jobs"), QStringLiteral("2")};
        if (combine)
            args << QStringLiteral("--combine");
        const Run r = run(args);
        QCOMPARE(r.code, 1);
        // The cause appears once, even though two jobs can fail, and no per-copy "cópia N:" line
        // appears.
        QCOMPARE(r.err.count(QStringLiteral("disco cheio")), 1);
        QVERIFY2(r.err.contains(QStringLiteral("Libere espaço no disco")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QRegularExpression(QStringLiteral("cópia \\d+:"))), qPrintable(r.err));
        const QStringList files = entries(disk.path());
        const QString made = files.size() == 1 ? QStringLiteral("1 documento") : QStringLiteral("%1 documentos").arg(files.size());
        // A combined run writes nothing before its single PDF, so it reports "0 documentos" and
        // leaves the folder empty.
        QVERIFY2(r.err.contains(QStringLiteral("Interrompido: %1 de 40 produzidos").arg(combine ? QStringLiteral("0 documentos") : made)),
                 qPrintable(r.err));
        if (combine)
            QCOMPARE(files, QStringList());
        QVERIFY(files.size() < 40);
        // Whatever remains is a finished, visible file holding its customer's text.
        for (const QString& f : files) {
            QVERIFY2(!f.startsWith(u'.'), qPrintable(f));
            QVERIFY2(fileText(QDir(disk.path()).filePath(f), m_work->path()).contains(QStringLiteral("do Acre")), qPrintable(f));
        }
    }

    void aTemplateThatDoesNotOpen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // Bytes that do not open as a package, to stand in for a damaged file.
        QTest::newRow("damaged package") << (QByteArray("PK\x03\x04", 4) + QByteArray(8192, '\x7f'))
                                         << QStringLiteral("O modelo \"Carta ao Cliente\" não pode ser aberto: o "
                                                           "arquivo está danificado");
        // Its content expands to 300 MB, above the 256 MB limit the message names.
        QTest::newRow("unpacks to too much") << zipOfZeros(300)
                                             << QStringLiteral("O modelo \"Carta ao Cliente\" não pode ser aberto: o "
                                                               "arquivo se expande para mais de 256 MB");
    }

    // A template that does not open stops the run with one message naming the model.
    void aTemplateThatDoesNotOpen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Guards against zipOfZeros returning nothing.
        QVERIFY(!bytes.isEmpty());
        // Model 1 holds these bytes for the rest of the test, then gets its template back.
        const TemplateSwap swap(*m_db, bytes);
        QProcess p;
        QVERIFY(startLongRun(p, 2));
        const qint64 command = p.processId();
        QVERIFY(p.waitForFinished(600000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        // The message opens standard error. The model's name appears exactly once, so one message
        // stands for all 40 copies.
        QVERIFY2(err.startsWith(message), qPrintable(err));
        QCOMPARE(err.count(QStringLiteral("Carta ao Cliente\"")), 1);
        static const QRegularExpression perCopy(QStringLiteral("cópia \\d+:"));
        QVERIFY2(!err.contains(perCopy) && !err.contains(QStringLiteral("file://")), qPrintable(err));
        QVERIFY2(entries(m_out).isEmpty(), qPrintable(entries(m_out).join(u',')));
        QVERIFY(QTest::qWaitFor([&] { return officeProcessesOf(command).isEmpty(); }, 60000));
    }

    void hostileTemplates_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("linked picture") << "image";
        QTest::newRow("docx with an external picture") << "docx image";
        QTest::newRow("Basic macros bound to opening") << "macros";
    }

    // A template that links to an address fetches nothing while the command produces it, and
    // one with macros gives copies without them.
    void hostileTemplates()
    {
        QFETCH(QString, kind);
        // The run happens between the marks "antes" and "depois". Afterwards, count() must be
        // exactly 2, and the requests are listed when it is not.
        ConnectionCounter listener;
        QVERIFY(listener.listening());
        QVERIFY(listener.mark(QStringLiteral("antes"), 30000));
        QTemporaryDir dir;
        // The two docx kinds need a .docx template; the others use .odt.
        const QString file = dir.filePath(kind.startsWith(u"docx") ? QStringLiteral("t.docx") : QStringLiteral("t.odt"));
        // The linking templates point at the listener's port on the loopback address.
        QVERIFY(kind == u"macros" ? writeMacroTemplate(file)
                                  : writeLinkingTemplate(file, kind, QStringLiteral("http://127.0.0.1:%1/alvo").arg(listener.port())));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const TemplateSwap swap(*m_db, f.readAll());
        // {NOME} names each copy after its customer, so the read-back text must contain the file's
        // base name.
        const Run r = run(login() + QStringList{QStringLiteral("--model"), QStringLiteral("1"), QStringLiteral("--param"),
                                                QStringLiteral("UF=RJ"), QStringLiteral("--format"), QStringLiteral("odt"),
                                                QStringLiteral("--output"), m_out, QStringLiteral("--name"),
                                                QStringLiteral("{NOME}")});
        QVERIFY2(r.code == 0, qPrintable(r.all()));
        QVERIFY(listener.mark(QStringLiteral("depois"), 30000));
        QVERIFY2(listener.count() == 2, qPrintable(listener.requests().join(u'\n')));
        const QStringList files = entries(m_out);
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            const QString copy = QDir(m_out).filePath(name);
            QVERIFY2(fileText(copy, m_work->path()).contains(QFileInfo(name).completeBaseName()), qPrintable(name));
            // No Basic/ entries and no event listener in content.xml: the copies carry no macros.
            QCOMPARE(zipEntryNames(copy).filter(QRegularExpression(QStringLiteral("^Basic/"))), QStringList());
            QVERIFY(!zipEntry(copy, QStringLiteral("content.xml")).contains("script:event-listener"));
        }
    }

    // Two runs into one folder at once: neither replaces the other's files, and what each says
    // it made is there, whole.
    void twoRunsIntoOneFolder()
    {
        // Both runs get the same arguments and one job each.
        const QStringList args = login() + QStringList{QStringLiteral("--model"), QStringLiteral("1"),
                                                       QStringLiteral("--param"), QStringLiteral("UF=RJ"),
                                                       QStringLiteral("--format"), QStringLiteral("odt"),
                                                       QStringLiteral("--output"), m_out,
                                                       QStringLiteral("--name"), QStringLiteral("carta-{NOME}"),
                                                       QStringLiteral("--jobs"), QStringLiteral("1")};
        const int rows = int(column(QStringLiteral("SELECT C.NOME FROM ZEKTA.CLIENTE C, ZEKTA.CIDADE CI WHERE "
                                                   "CI.ID_CIDADE = C.ID_CIDADE AND CI.UF = 'RJ'"))
                                 .size());
        QProcess a, b;
        // Started back to back, without waiting, so the two runs overlap.
        for (QProcess* p : {&a, &b}) {
            p->setWorkingDirectory(m_work->path());
            p->start(m_program, QStringList{QStringLiteral("produce")} + args);
        }
        // Because of &&, b is waited for only after a has finished in time.
        QVERIFY(a.waitForFinished(600000) && b.waitForFinished(600000));
        int succeeded = 0;
        for (QProcess* p : {&a, &b}) {
            const QString err = QString::fromUtf8(p->readAllStandardError());
            if (p->exitCode() == 0) {
                ++succeeded;
                // A run that succeeds reports every row of its own.
                QVERIFY2(err.contains(QStringLiteral("%1 documentos produzidos").arg(rows)), qPrintable(err));
            } else {
                // Started after the other had written: refused before producing anything.
                QVERIFY2(err.contains(QStringLiteral("já existe: nada foi produzido")), qPrintable(err));
            }
        }
        QVERIFY(succeeded >= 1);
        const QStringList files = entries(m_out);
        // Each successful run leaves its full set, so a second success adds one file per row.
        QCOMPARE(files.size(), rows * succeeded);
        for (const QString& f : files) {
            QVERIFY2(!f.startsWith(u'.'), qPrintable(f));
            // mid(6) drops "carta-", then " (2)" and ".odt" are cut. "carta-X (2).odt" and
            // "carta-X.odt" both give X.
            const QString name = f.mid(6).section(QStringLiteral(" (2)"), 0, 0).section(QStringLiteral(".odt"), 0, 0);
            QVERIFY2(fileText(QDir(m_out).filePath(f), m_work->path()).contains(QStringLiteral("Prezado(a) ") + name),
                     qPrintable(f));
        }
    }

    // Copies of every master query, numbered on: one PDF holds them in order.
    void combineSeveralMasters()
    {
        // A second query for model 1, with no ID_QUERY_MASTER. It returns city 90's name plus "
        // (outro)", with the quotes doubled inside the SQL literal. It has no UF filter, so it
        // yields one row under UF=RJ too.
        m_db->execAsOwner(QStringLiteral(
            "INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, PESQUISA, "
            "COMANDO_SQL, ID_QUERY_MASTER) VALUES (90, 1, 'OUTRO', 0, "
            "'SELECT NOME || '' (outro)'' NOME FROM ZEKTA.CIDADE WHERE ID_CIDADE = 90', NULL)"));
        // Deletes the added query at scope end, even when a check fails first.
        struct Cleanup {
            const TestDatabase& db;
            ~Cleanup() { db.execAsOwner(QStringLiteral("DELETE FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO_QUERY = 90")); }
        } cleanup{*m_db};
        const Run r = run(login() + QStringList{QStringLiteral("--model"), QStringLiteral("1"),
                                                QStringLiteral("--param"), QStringLiteral("UF=RJ"),
                                                QStringLiteral("--format"), QStringLiteral("pdf"),
                                                QStringLiteral("--combine"), QStringLiteral("--output"), m_out,
                                                QStringLiteral("--name"), QStringLiteral("todas")});
        QVERIFY2(r.code == 0, qPrintable(r.all()));
        // --name todas gives todas.pdf.
        QCOMPARE(entries(m_out), QStringList{QStringLiteral("todas.pdf")});
        const QString text = fileText(QDir(m_out).filePath(QStringLiteral("todas.pdf")), m_work->path());
        QStringList order = column(QStringLiteral("SELECT C.NOME FROM ZEKTA.CLIENTE C, ZEKTA.CIDADE CI WHERE "
                                                  "CI.ID_CIDADE = C.ID_CIDADE AND CI.UF = 'RJ' ORDER BY C.NOME"));
        // The extra query's copy comes after every RJ customer's copy.
        order << QStringLiteral("Rio Branco (outro)");
        qsizetype at = 0;
        for (const QString& name : order) {
            const qsizetype found = text.indexOf(QStringLiteral("Prezado(a) ") + name, at);
            QVERIFY2(found >= at, qPrintable(name + u'\n' + text));
            at = found;
        }
    }

    // The progress bar shows on a terminal only: done/total, the rate and the time left.
    void progressOnATerminalOnly()
    {
        // The program comes first because the whole line is handed to a shell.
        const QStringList args = QStringList{m_program, QStringLiteral("produce")} + login()
            + QStringList{QStringLiteral("--model"), QStringLiteral("1"), QStringLiteral("--param"),
                          QStringLiteral("UF=RJ"), QStringLiteral("--format"), QStringLiteral("odt"),
                          QStringLiteral("--output"), m_out};
        QStringList quoted;
        // Each argument is single-quoted, and an inner quote becomes '\'' so the shell rejoins it:
        // a'b turns into 'a'\''b'.
        for (QString a : args)
            quoted << u'\'' + a.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
        const int rows = int(column(QStringLiteral("SELECT C.NOME FROM ZEKTA.CLIENTE C, ZEKTA.CIDADE CI WHERE "
                                                   "CI.ID_CIDADE = C.ID_CIDADE AND CI.UF = 'RJ'"))
                                 .size());
        QProcess terminal;
        terminal.setWorkingDirectory(m_work->path());
        // script gives the command a pseudo-terminal: -q for quiet, -e to return the command's
        // exit code, -c for the command. Its log goes to /dev/null, and the terminal's output is
        // read from script's standard output.
        terminal.start(QStringLiteral("script"), {QStringLiteral("-qec"), quoted.join(u' '), QStringLiteral("/dev/null")});
        QVERIFY(terminal.waitForFinished(300000));
        const QString shown = QString::fromUtf8(terminal.readAll());
        QCOMPARE(terminal.exitCode(), 0);
        // The bar must reach rows/rows and show the rate and the time left.
        QVERIFY2(shown.contains(QStringLiteral("] %1/%1  ").arg(rows)) && shown.contains(QStringLiteral(" doc/s  faltam ")),
                 qPrintable(shown));
        QVERIFY(!shown.contains(Password));

        QDir(m_out).removeRecursively();
        // mid(2) drops the program and "produce", since run() adds "produce". Without a terminal,
        // no "doc/s" may appear.
        const Run r = run(args.mid(2));
        QVERIFY2(r.code == 0, qPrintable(r.all()));
        QVERIFY2(!r.err.contains(QStringLiteral("doc/s")), qPrintable(r.err));
    }

    void helpExplainsWithAnExample()
    {
        // run() prepends "produce", so this is the subcommand's help. It exits 0 and prints on
        // standard output.
        const Run r = run({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        for (const QString& part : {QStringLiteral("--password-file ARQUIVO|-"), QStringLiteral("--combine"),
                                    QStringLiteral("Exemplo"), QStringLiteral("--model \"Carta ao Cliente\"")})
            QVERIFY2(r.out.contains(part), qPrintable(part));
    }
};

// Builds the application and runs the private slots in declaration order, calling init() before
// each one and each data row.
QTEST_MAIN(TstProduce)
#include "tst_produce.moc"
