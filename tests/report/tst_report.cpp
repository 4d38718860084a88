/*
 * Tests the report engine end to end against the demo database: the layout text form and its
 * limits, page flow with groups, sub-reports and page-flow switches, every export format read back
 * by an outside tool, failure messages and cleanup, and the viewer's paging. Most tests build a
 * fresh Demo through demo(), change its layout or master SQL, then call generate() or exportTo()
 * and compare the result with the database. The helpers in the anonymous namespace turn pages,
 * files and tool output into string lists the tests compare. m_session is started in initTestCase
 * and stopped in cleanupTestCase, and every test relies on it running in between.
 */
#include "SmallDisk.h"
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "platform/dataset/DataSet.h"
#include "platform/report/Report.h"
#include "platform/report/Viewer.h"
#include "platform/sql/Query.h"
#include "platform/ui/Desk.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <zlib.h>

using namespace report;

namespace {

QString resourceText(const QString& name)
{
    // The path is inside the Qt resource tree. A resource that cannot be opened ends the whole
    // process through qFatal, not only the current test, because every test that calls this needs
    // the layout to start at all.
    QFile f(QStringLiteral(":/db/demo/reports/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing resource");
    return QString::fromUtf8(f.readAll());
}

double scalar(const QString& text)
{
    // The demo connection runs the statement and the first column of the first row comes back as a
    // double. Tests use it for counts, sums and averages that the database computes, so the
    // report's figures can be checked against them.
    sql::Query q(DBXConnection(), text);
    q.exec();
    q.next();
    return q.value(0).toDouble();
}

// The texts of a page, in drawing order.
QStringList texts(const Report& r, int page)
{
    QStringList t;
    // Only Text items are kept, so lines, shapes and images drop out. The page index goes to
    // itemText because some texts depend on the page, such as the "Página N de M" footer that
    // demoReportPages reads as the last text.
    for (const DrawItem& it : r.pages()[page].items) {
        if (it.kind == DrawItem::Kind::Text)
            t << r.itemText(it, page);
    }
    return t;
}

// A layout whose sub-reports are nested `levels` deep.
Layout nested(int levels)
{
    Layout root;
    // current walks down the chain: each pass adds a band with one sub-report to the layout
    // current points at, then moves into that sub-report's new empty layout. With levels = 2 the
    // result is root → band → S → band → S → empty layout; with levels = 0 it is an empty root.
    // The shared_ptr members keep every child alive in the returned copy.
    Layout* current = &root;
    for (int i = 0; i < levels; ++i) {
        Component c;
        c.type = ComponentType::SubReport;
        c.name = QStringLiteral("S");
        c.subReport = std::make_shared<Layout>();
        Band b;
        b.components << c;
        current->bands << b;
        current = c.subReport.get();
    }
    return root;
}

// The text form of sub-reports nested `levels` deep, as a damaged or hostile value would hold it.
QString nestedText(int levels)
{
    QString text = QStringLiteral("ZEKTA-REPORT 1\nReport\n");
    // Each level opens a Band, a SubReport and its inner Report, and each level is later closed by
    // three End lines. With levels = 1 the text is the header, "Report", "Band Detail", "SubReport
    // S", "Report", then four End lines. The lines carry no indentation, and
    // nestingAndSizeHaveLimits expects this text to read back equal to nested() of the same depth.
    for (int i = 0; i < levels; ++i)
        text += QStringLiteral("Band Detail\nSubReport S\nReport\n");
    for (int i = 0; i < levels; ++i)
        text += QStringLiteral("End\nEnd\nEnd\n");
    return text + QStringLiteral("End\n");
}

// What a reading tool prints about a file.
QString outputOf(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // The tool gets two minutes. A timeout, a crash or a non-zero exit code returns "program
    // failed: stderr" in place of the output, so a comparison or search on the result fails with
    // the tool's own error in the message, not with an empty string.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// in deflated by zlib at level, through deflateInit (the level as given) or deflateInit2.
QByteArray deflated(const QByteArray& in, int level, bool first)
{
    // Value-initialising the stream leaves zalloc, zfree and opaque null, so zlib uses its own
    // allocator.
    z_stream z{};
    // deflateInit2 is given zlib's default window bits, memory level 8 and the default strategy,
    // the same settings deflateInit uses. The two paths therefore differ only in how the level is
    // passed, which lets pdfExportReadsForwardOnly compare Z_DEFAULT_COMPRESSION against an
    // explicit 6.
    if ((first ? deflateInit(&z, level) : deflateInit2(&z, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY)) != Z_OK)
        return {};
    // deflateBound is the largest output zlib can produce for this input, so the single deflate
    // call with Z_FINISH below has room to finish the stream.
    QByteArray out(int(deflateBound(&z, uLong(in.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // Z_STREAM_END means the whole input was compressed in this one call. Any other result returns
    // an empty array, which the callers treat as a failure. total_out trims the buffer to the
    // bytes actually written.
    const int done = deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return done == Z_STREAM_END ? out : QByteArray();
}

// The cells of a file of lines separated by semicolons, without the quotes around them.
QList<QStringList> semicolonRows(const QString& text, const QString& lineEnd)
{
    QList<QStringList> rows;
    // SkipEmptyParts drops blank lines, so a trailing line end adds no row. Every semicolon splits
    // a cell, whether or not it sits inside quotes.
    for (const QString& line : text.split(lineEnd, Qt::SkipEmptyParts)) {
        QStringList cells;
        for (QString cell : line.split(u';')) {
            // A cell wrapped in quotes loses them, and each doubled quote inside becomes one. For
            // example, "a ""b""" becomes a "b". Cells without quotes pass through unchanged.
            if (cell.startsWith(u'"') && cell.endsWith(u'"'))
                cell = cell.mid(1, cell.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            cells << cell;
        }
        rows << cells;
    }
    return rows;
}

// The body of each page from top to bottom: "H:" and the customer for a customer's header,
// "D:" and the order for an order, "I" for an item of an order, "F" for a customer's total.
QList<QStringList> bodies(const Report& r)
{
    QList<QStringList> pages;
    // Each page yields a list, possibly empty; newPageAfterStartsANewPage relies on an empty list
    // for a summary-only page. Components not named here are ignored.
    for (int p = 0; p < r.pageCount(); ++p) {
        QStringList marks;
        for (const DrawItem& it : r.pages()[p].items) {
            // The "H:" and "D:" marks carry the item's text so a test can match a customer or an
            // order. "I" and "F" carry nothing because only their position matters.
            if (it.component == QLatin1String("txtCliente"))
                marks << QStringLiteral("H:") + r.itemText(it, p);
            else if (it.component == QLatin1String("txtPedido"))
                marks << QStringLiteral("D:") + r.itemText(it, p);
            else if (it.component == QLatin1String("txtProduto"))
                marks << QStringLiteral("I");
            else if (it.component == QLatin1String("lblTotalCliente"))
                marks << QStringLiteral("F");
        }
        pages << marks;
    }
    return pages;
}

Band& customerHeader(Layout& l)
{
    // The band is returned by reference so a test can change its switches in place before
    // generate(). When several group headers exist, the first one is returned. A layout with none
    // stops the process.
    for (Band& b : l.bands) {
        if (b.type == BandType::GroupHeader)
            return b;
    }
    qFatal("no group header");
}

// A table export read back: its title, its column headings and its rows; for HTML, the class of
// each row, which names the band it comes from.
struct ReadTable {
    // Filled from the title element for HTML, and from the first cell of the first line for the
    // spreadsheet.
    QString title;
    QStringList headings;
    QList<QStringList> rows;
    // Only readHtml fills this, one class per kept row, in step with rows.
    QStringList kinds;
    // Empty on success. Otherwise it holds the open error, the XML parser's error, or the tool's
    // text when the sheet could not be read.
    QString error;
};

ReadTable readHtml(const QString& path)
{
    ReadTable t;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        t.error = f.errorString();
        return t;
    }
    // The HTML export is read with an XML reader, so the file must be well-formed XML, and a parse
    // error ends up in error.
    QXmlStreamReader xml(&f);
    QStringList cells;
    QString kind;
    while (!xml.atEnd()) {
        xml.readNext();
        // th texts go to headings and td texts to the row being gathered, wherever they appear. A
        // tr start only records its class.
        if (xml.isStartElement()) {
            if (xml.name() == u"title")
                t.title = xml.readElementText();
            else if (xml.name() == u"th")
                t.headings << xml.readElementText();
            else if (xml.name() == u"td")
                cells << xml.readElementText();
            else if (xml.name() == u"tr")
                kind = xml.attributes().value(QStringLiteral("class")).toString();
        } else if (xml.isEndElement() && xml.name() == u"tr") {
            // Only rows with a class attribute are kept, so a row without one, such as the
            // headings row, is not a data row. The cells are cleared at every row end either way.
            if (!kind.isEmpty()) {
                t.rows << cells;
                t.kinds << kind;
            }
            cells.clear();
        }
    }
    if (xml.hasError())
        t.error = xml.errorString();
    return t;
}

// The sheet as xlsx2csv reads it, numbers and dates as the numbers they hold (a date as its days
// from 30/12/1899): the title on the first line, then the headings and the rows.
ReadTable readXlsx(const QString& path)
{
    // "-d ;" matches semicolonRows. "-f float" makes xlsx2csv print numeric cells, dates included,
    // as raw numbers, not in their display format.
    const QString text = outputOf(QStringLiteral("xlsx2csv"), {"-d", ";", "-f", "float", path});
    QList<QStringList> rows = semicolonRows(text, QStringLiteral("\n"));
    ReadTable t;
    // Fewer than two lines leaves no room for a title and headings. This is the case when outputOf
    // returned a failure message, so that text becomes the error.
    if (rows.size() < 2) {
        t.error = text;
        return t;
    }
    // takeFirst removes the title line and then the headings line, leaving only the body rows in
    // rows.
    t.title = rows.takeFirst().value(0);
    t.headings = rows.takeFirst();
    t.rows = rows;
    return t;
}

QStringList withoutTrailingBlanks(QStringList cells)
{
    // Cells are stripped only from the end, so rows compare equal however many blank cells a
    // writer or reader adds after the last one. For example, {"a", "", "b", "", ""} becomes {"a",
    // "", "b"}, and the inner blank stays.
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    return cells;
}

// A cell the report shows: its text and, for numbers and dates, the value an Excel cell holds.
struct Shown {
    QString text;
    // An invalid QVariant for plain text. tableExportsFollowTheBands compares a spreadsheet cell
    // as a number only when this is valid.
    QVariant value;
};

} // namespace

class TstReport : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;
    // Every output file of these tests goes here. QTemporaryDir removes the folder and its
    // contents when the test object is destroyed.
    QTemporaryDir m_dir;

    // The demo "orders per customer" report over its two queries, the detail following its master.
    struct Demo {
        // All members live in one heap object. The sources point at the data sets, the pipelines
        // at the sources, the report at the pipelines and the detail at the master source, and
        // these pointers stay valid only while the object stays where it is.
        data::DataSet master, detail;
        data::DataSource masterSource, detailSource;
        Pipeline masterPipe, detailPipe;
        Report report;
    };

    std::unique_ptr<Demo> demo()
    {
        auto d = std::make_unique<Demo>();
        d->master.setConnection(&DBXConnection());
        // One row per order, with its customer, city, state and a total summed from its items.
        // Ordering by customer name puts each customer's orders next to each other, which the
        // tests' expectation of one heading per customer rests on.
        d->master.setCommandText(QStringLiteral(
            "SELECT P.ID_PEDIDO, P.DATA_PEDIDO, P.SITUACAO, C.NOME NOME_CLIENTE, CI.NOME CIDADE, CI.UF, "
            "(SELECT SUM(I.QUANTIDADE * I.PRECO_UNITARIO) FROM ZEKTA.PEDIDO_ITEM I WHERE I.ID_PEDIDO = P.ID_PEDIDO) VALOR_TOTAL "
            "FROM ZEKTA.PEDIDO P, ZEKTA.CLIENTE C, ZEKTA.CIDADE CI WHERE C.ID_CLIENTE = P.ID_CLIENTE "
            "AND CI.ID_CIDADE = C.ID_CIDADE ORDER BY C.NOME, P.ID_PEDIDO"));
        d->masterSource.setDataSet(&d->master);
        d->detail.setConnection(&DBXConnection());
        // :ID_PEDIDO is the parameter the master ties the detail to through setMasterSource below.
        d->detail.setCommandText(QStringLiteral(
            "SELECT PR.DESCRICAO, PR.UNIDADE, I.QUANTIDADE, I.PRECO_UNITARIO, I.QUANTIDADE * I.PRECO_UNITARIO VALOR_ITEM "
            "FROM ZEKTA.PEDIDO_ITEM I, ZEKTA.PRODUTO PR WHERE PR.ID_PRODUTO = I.ID_PRODUTO AND I.ID_PEDIDO = :ID_PEDIDO"));
        d->detail.setMasterSource(&d->masterSource);
        d->detailSource.setDataSet(&d->detail);
        // The lambda captures the raw pointer, not d, because d is moved out of this function. The
        // Demo itself stays on the heap, so raw stays valid for as long as the unique_ptr lives.
        Demo* raw = d.get();
        d->master.afterScroll = [raw](data::DataSet&) {
            // The detail is refreshed only while it is open, so master moves before the detail is
            // active do nothing. Tests that wrap afterScroll call this lambda to keep the items in
            // step.
            if (raw->detail.active())
                raw->detail.refresh();
        };
        // The layout refers to the pipelines by these user names. aFailedPdfLeavesNoFile shows
        // that a name the report does not know fails with "Pipeline '…' não encontrado."
        d->masterPipe.setUserName(QStringLiteral("PEDIDOS_CLIENTE"));
        d->masterPipe.setDataSource(&d->masterSource);
        d->detailPipe.setUserName(QStringLiteral("itens_pedido"));
        d->detailPipe.setDataSource(&d->detailSource);
        d->report.addPipeline(&d->masterPipe);
        d->report.addPipeline(&d->detailPipe);
        d->report.setLayout(Layout::fromText(resourceText(QStringLiteral("pedidos_por_cliente.txt"))));
        return d;
    }

    // Many rows: the same orders ten times over.
    static void manyOrders(Demo& d)
    {
        // A cross join with the ten-row table X repeats every order ten times, with copies of one
        // order kept together by the sort. The search text must match demo()'s SQL exactly, or
        // replace leaves the statement as it is and the report keeps its normal size.
        d.master.setCommandText(QString(d.master.commandText()).replace(
            QStringLiteral("FROM ZEKTA.PEDIDO P,"),
            QStringLiteral("FROM ZEKTA.PEDIDO P, (SELECT 1 N UNION SELECT 2 UNION SELECT 3 UNION SELECT 4 "
                           "UNION SELECT 5 UNION SELECT 6 UNION SELECT 7 UNION SELECT 8 UNION SELECT 9 UNION SELECT 10) X,")));
    }

private slots:
    // The session must be running before any test touches DBXConnection().
    void initTestCase() { m_session.start(); }

    void cleanupTestCase() { m_session.stop(); }

    // A report run and its exports show the busy cursor throughout, also while no statement runs
    // (the master moving to its next row), and leave none behind, after a failure too.
    void aRunShowsTheBusyCursor()
    {
        // With no override cursor beforehand, any cursor seen later can only come from this run.
        QVERIFY(!QApplication::overrideCursor());
        auto d = demo();
        QList<int> seen;
        // The original handler is copied before afterScroll is replaced. The wrapper records the
        // cursor shape at each master move, or -1 when there is none, then calls the original so
        // the detail still follows.
        auto follow = d->master.afterScroll;
        d->master.afterScroll = [&](data::DataSet& ds) {
            const QCursor* c = QApplication::overrideCursor();
            seen << (c ? int(c->shape()) : -1);
            follow(ds);
        };
        d->report.generate();
        QVERIFY(d->report.pageCount() > 0);
        // More than one move was seen, and every one was under the wait cursor.
        QVERIFY(seen.size() > 1);
        QCOMPARE(seen, QList<int>(seen.size(), int(Qt::WaitCursor)));
        QVERIFY(!QApplication::overrideCursor());

        seen.clear();
        d->report.exportPdf(m_dir.filePath(QStringLiteral("busy.pdf")));
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("busy.pdf"))));
        QVERIFY(!QApplication::overrideCursor());
        // Writing into a folder that does not exist must fail with some message and must still
        // leave no override cursor.
        QVERIFY(!errorOf([&] { d->report.exportCsv(m_dir.filePath(QStringLiteral("nao/existe/busy.csv"))); }).isEmpty());
        QVERIFY(!QApplication::overrideCursor());
    }

    void textFormRoundTrips()
    {
        for (const QString& file : {QStringLiteral("pedidos_por_cliente.txt"), QStringLiteral("pedidos_por_situacao.txt")}) {
            const Layout layout = Layout::fromText(resourceText(file));
            const QString text = layout.toText();
            // Two checks: the written text reads back to an equal layout, and writing that layout
            // again gives the same text, so the text form is stable after one round trip.
            QCOMPARE(Layout::fromText(text), layout);
            QCOMPARE(Layout::fromText(text).toText(), text);
        }
        Layout l;
        // A quote, a backslash and a line break in the name must survive the text form's quoting.
        l.name = QStringLiteral("Aspas ' e \\ e\nlinhas");
        Band b;
        Component img;
        img.type = ComponentType::Image;
        // The explicit length keeps all six bytes, carriage return and line feed included, so
        // binary image data must round-trip byte for byte.
        img.image = QByteArray("\x89PNG\r\n", 6);
        img.filled = true;
        img.fillColor = QColor(0x12, 0x34, 0x56);
        // 0.1 + 0.2 has no short exact decimal form, and the second value needs every digit of its
        // double. Both must be written with enough digits to read back the same double.
        img.left = 0.1 + 0.2; // numbers read back exactly
        img.height = 7777777777777777776.0;
        b.components << img;
        l.bands << b;
        QCOMPARE(Layout::fromText(l.toText()), l);
    }

    void unreadableLayouts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Binary content without the header line is refused as not being a layout.
        QTest::newRow("not a layout") << "PK\x03\x04 binary" << "O conteúdo não é um layout de relatório.";
        QTest::newRow("newer") << "ZEKTA-REPORT 3\nReport\nEnd\n"
                               << "O layout de relatório foi gravado por uma versão mais nova do programa "
                                  "(formato 3; este programa lê até o formato 2).";
        QTest::newRow("damaged") << "ZEKTA-REPORT 1\nReport\n  Band Detail\n    Height = x\n"
                                 << "Layout de relatório inválido (linha 4): número inválido: x";
        // "nan" is refused even though it parses as a floating-point value.
        QTest::newRow("not a number") << "ZEKTA-REPORT 1\nReport\n  Margins = 1 nan 1 1\nEnd\n"
                                      << "Layout de relatório inválido (linha 3): número inválido: nan";
        QTest::newRow("bad fill colour") << "ZEKTA-REPORT 1\nReport\n  Band Detail\n    Label L\n      Fill = #12zz\n"
                                         << "Layout de relatório inválido (linha 5): cor inválida: #12zz";
        // An eight-digit colour with alpha is refused like any bad colour.
        QTest::newRow("colour with alpha")
            << "ZEKTA-REPORT 1\nReport\n  Band Detail\n    Label L\n      Font = 'Arial' 9 #00000000\n"
            << "Layout de relatório inválido (linha 5): cor inválida: #00000000";
        // Field belongs to data components, so on a Label it is an error at its own line.
        QTest::newRow("property of another kind") << "ZEKTA-REPORT 1\nReport\n  Band Detail\n    Label L\n      Field = 'X'\n"
                                                  << "Layout de relatório inválido (linha 5): propriedade Field não se aplica a Label";
        // A text that stops inside a band, without its End lines, gets a message without a line
        // number.
        QTest::newRow("cut short") << "ZEKTA-REPORT 1\nReport\n  Band Detail\n"
                                   << "Layout de relatório inválido: o texto termina antes do fim do layout.";
    }

    void unreadableLayouts()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        // The exact message is compared, so a change of wording in the reader must be made in the
        // data rows above too.
        QCOMPARE(errorOf([&] { Layout::fromText(text); }), message);
    }

    void nestingAndSizeHaveLimits()
    {
        // Exactly MaxDepth levels is allowed both ways: written and read back, and read from the
        // hand-built unindented text.
        const Layout deepest = nested(Layout::MaxDepth);
        QCOMPARE(Layout::fromText(deepest.toText()), deepest);
        QCOMPARE(Layout::fromText(nestedText(Layout::MaxDepth)), deepest);

        const QString tooDeepToRead = QStringLiteral(
            "O layout de relatório tem sub-relatórios aninhados em mais de 32 níveis e não pode ser lido. "
            "Reduza o aninhamento dos sub-relatórios.");
        QCOMPARE(errorOf([] { Layout::fromText(nestedText(Layout::MaxDepth + 1)); }), tooDeepToRead);
        // A text far deeper than the limit fails with the same message as one level over it.
        QCOMPARE(errorOf([] { Layout::fromText(nestedText(10000)); }), tooDeepToRead);
        // Writing is limited too, with its own message ending "ser gravado".
        QCOMPARE(errorOf([] { nested(Layout::MaxDepth + 1).toText(); }),
                 QStringLiteral("O layout de relatório tem sub-relatórios aninhados em mais de 32 níveis e não pode "
                                "ser gravado. Reduza o aninhamento dos sub-relatórios."));

        // Room for several large images, but not for a value that would exhaust memory.
        Layout big;
        Component label;
        // A single text of MaxTextSize characters, plus the rest of the text form, goes over the
        // limit, so writing is refused with the sizes rounded to MB.
        label.text = QString(Layout::MaxTextSize, u'x');
        Band band;
        band.components << label;
        big.bands << band;
        QCOMPARE(errorOf([&] { big.toText(); }),
                 QStringLiteral("O layout de relatório é grande demais para ser gravado (17 MB; o limite é 16 MB). "
                                "Reduza as imagens do layout."));
        // Cutting 1000 characters leaves room for the rest of the text form, so this layout writes
        // and reads back.
        big.bands[0].components[0].text.resize(Layout::MaxTextSize - 1000);
        const QString text = big.toText();
        QCOMPARE(Layout::fromText(text), big);
        // Only newlines are added to a readable text, so the reading limit is on the size of the
        // whole input, blank lines included.
        QCOMPARE(errorOf([&] { Layout::fromText(text + QString(1000, u'\n')); }),
                 QStringLiteral("O layout de relatório é grande demais para ser lido (17 MB; o limite é 16 MB). "
                                "Reduza as imagens do layout."));
    }

    void demoReportPages()
    {
        auto d = demo();
        d->report.generate();
        const Report& r = d->report;
        QVERIFY(r.pageCount() >= 1);
        const QStringList first = texts(r, 0);
        // The report title comes first on the first page.
        QCOMPARE(first.first(), QStringLiteral("Pedidos por Cliente"));

        // Every customer with orders heads one group, in order; totals match the database.
        QStringList all;
        for (int p = 0; p < r.pageCount(); ++p)
            all += texts(r, p);
        sql::Query q(DBXConnection(), QStringLiteral("SELECT DISTINCT C.NOME FROM ZEKTA.CLIENTE C, ZEKTA.PEDIDO P "
                                                     "WHERE P.ID_CLIENTE = C.ID_CLIENTE ORDER BY C.NOME"));
        q.exec();
        // indexOf finds each customer's first appearance, and each must come after the previous
        // one's. A customer absent from the pages gives -1 and fails at once.
        int last = -1;
        while (q.next()) {
            const int at = int(all.indexOf(q.value(0).toString()));
            QVERIFY2(at > last, qPrintable(q.value(0).toString()));
            last = at;
        }
        const double total = scalar(QStringLiteral("SELECT SUM(QUANTIDADE * PRECO_UNITARIO) FROM ZEKTA.PEDIDO_ITEM"));
        // The grand total must match the database's sum in the desk locale, with two decimals
        // after "R$ ".
        QVERIFY(all.contains(QStringLiteral("R$ ") + ui::deskLocale().toString(total, 'f', 2))); // 30.193,95
        QVERIFY(all.contains(QStringLiteral("%1 pedidos").arg(int(scalar("SELECT COUNT(*) FROM ZEKTA.PEDIDO")))));
        // Items of the sub-report follow their order.
        QVERIFY(all.contains(QStringLiteral("Total do cliente")));
        // The last text of the last page is its footer, where both numbers equal the page count.
        QCOMPARE(texts(r, r.pageCount() - 1).last(),
                 QStringLiteral("Página %1 de %1").arg(r.pageCount()));
    }

    void pageBreaksKeepBandsInPlace()
    {
        auto d = demo();
        manyOrders(*d);
        d->report.generate();
        const Report& r = d->report;
        QVERIFY(r.pageCount() > 3);
        const Layout& l = d->report.layout();
        // footerTop is measured on the first page, so every page is taken to have the same size:
        // page height, less the bottom margin, less the footer band's height.
        const double footerTop = r.pages()[0].size.height() - l.marginBottom - l.band(BandType::PageFooter)->height;
        for (int p = 0; p < r.pageCount(); ++p) {
            bool header = false;
            for (const DrawItem& it : r.pages()[p].items) {
                // header becomes true once the page header's lblPedido is drawn on this page.
                header |= it.band == BandType::PageHeader && it.component == QLatin1String("lblPedido");
                // Footer items must start at or below footerTop, and every other item must end at
                // or above it. The 1e-6 margin absorbs rounding in the millimetre arithmetic.
                if (it.band == BandType::PageFooter)
                    QVERIFY(it.rect.top() >= footerTop - 1e-6);
                else
                    QVERIFY2(it.rect.bottom() <= footerTop + 1e-6, qPrintable(it.component));
            }
            QVERIFY(header);
            // The page's last text is its own "Página N de M", with N counted from 1.
            QCOMPARE(texts(r, p).last(), QStringLiteral("Página %1 de %2").arg(p + 1).arg(r.pageCount()));
        }
    }

    // With the switch on, each page a customer's orders continue on starts with the customer's
    // header (the demo layout has it on); without it the page starts with the orders.
    void aGroupHeaderRepeatsOnThePagesItsGroupContinuesOn()
    {
        auto d = demo();
        // The demo layout must ship with the switch on, or the first half of this test would check
        // nothing.
        QVERIFY(customerHeader(d->report.layout()).repeatHeader);
        manyOrders(*d);
        d->report.generate();
        const QList<QStringList> pages = bodies(d->report);
        QVERIFY(pages.size() > 2);
        int continued = -1;
        QString customer;
        for (qsizetype p = 0; p < pages.size(); ++p) {
            // No page may be empty, and every page after the first must open with a customer
            // heading.
            QVERIFY2(!pages[p].isEmpty(), qPrintable(QString::number(p)));
            if (p > 0)
                QVERIFY2(pages[p].first().startsWith(QStringLiteral("H:")), qPrintable(pages[p].first()));
            // customer still holds the last heading of the earlier pages, because it is updated
            // after this check. A page that opens with that same name is the first page a customer
            // continues on.
            if (p > 0 && continued < 0 && pages[p].first() == QStringLiteral("H:") + customer)
                continued = int(p);
            for (const QString& m : pages[p]) {
                if (m.startsWith(QStringLiteral("H:")))
                    customer = m.mid(2);
            }
        }
        QVERIFY(continued > 0);
        // The PDF's text of that page: the customer above its continuing orders.
        const QString pdf = m_dir.filePath(QStringLiteral("repete.pdf"));
        d->report.exportPdf(pdf);
        // Giving -f and -l the same number extracts that one page. pdftotext counts pages from 1,
        // hence continued + 1. -layout keeps each order's cells on one line so the regex below can
        // find them.
        const QString page = outputOf(QStringLiteral("pdftotext"),
                                      {"-enc", "UTF-8", "-layout", "-f", QString::number(continued + 1), "-l",
                                       QString::number(continued + 1), pdf, "-"});
        const QString name = pages[continued].first().mid(2);
        const QStringList orders = pages[continued].filter(QRegularExpression(QStringLiteral("^D:")));
        QVERIFY(!orders.isEmpty());
        const QString order = orders.first().mid(2);
        // Matches the order number at the start of a line, after any spaces, followed by a date in
        // dd/mm/yyyy. The number is put into the pattern as it is, which works because order
        // numbers are digits.
        const QRegularExpressionMatch orderLine =
            QRegularExpression(QStringLiteral("(^|\n) *%1 +\\d\\d/\\d\\d/\\d{4}").arg(order)).match(page);
        QVERIFY2(orderLine.hasMatch(), qPrintable(page));
        // The customer's name must appear on the page before that order's line.
        QVERIFY2(page.indexOf(name) >= 0 && page.indexOf(name) < orderLine.capturedStart(), qPrintable(page));

        // With the switch off, at least one later page must open with an order, not a heading.
        customerHeader(d->report.layout()).repeatHeader = false;
        d->report.generate();
        const QList<QStringList> plain = bodies(d->report);
        qsizetype orderFirst = 0;
        for (qsizetype p = 1; p < plain.size(); ++p)
            orderFirst += plain[p].first().startsWith(QStringLiteral("D:"));
        QVERIFY(orderFirst > 0);
    }

    void keepTogetherMovesAGroupToTheNextPage_data()
    {
        QTest::addColumn<int>("band");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("members");
        // A customer whose orders fit on a page but not on the rest of one starts on the next.
        QTest::newRow("group") << int(BandType::GroupHeader) << "H:" << "^(D:|I|F)";
        // So does an order whose items do not fit under it.
        QTest::newRow("band and sub-report") << int(BandType::Detail) << "D:" << "^I$";
    }

    void keepTogetherMovesAGroupToTheNextPage()
    {
        QFETCH(int, band);
        QFETCH(QString, start);
        QFETCH(QString, members);
        auto d = demo();
        // The repeated header is turned off because a repeated "H:" would open a new unit on the
        // next page and hide the split.
        customerHeader(d->report.layout()).repeatHeader = false;
        const QRegularExpression member(members);
        // The first and last page of each unit: a mark that starts one and the marks after it
        // that belong to it.
        auto units = [&] {
            d->report.generate();
            QList<std::pair<int, int>> spans;
            const QList<QStringList> pages = bodies(d->report);
            bool open = false;
            for (qsizetype p = 0; p < pages.size(); ++p) {
                for (const QString& m : pages[p]) {
                    if (m.startsWith(start)) {
                        spans.append({int(p), int(p)});
                        open = true;
                    } else if (open && member.match(m).hasMatch()) {
                        spans.last().second = int(p);
                    } else {
                        open = false;
                    }
                }
            }
            return spans;
        };
        const auto loose = units();
        qsizetype split = 0;
        for (const auto& [from, to] : loose)
            split += from != to;
        // At least one unit must split without the switch, or keeping units together would prove
        // nothing.
        QVERIFY(split > 0);
        for (Band& b : d->report.layout().bands) {
            // Every band of the chosen type gets the switch.
            if (int(b.type) == band)
                b.keepTogether = true;
        }
        const auto kept = units();
        // The same number of units means none was lost or merged, and each now starts and ends on
        // one page.
        QCOMPARE(kept.size(), loose.size());
        for (qsizetype u = 0; u < kept.size(); ++u)
            QVERIFY2(kept[u].first == kept[u].second, qPrintable(QString::number(u)));
        QVERIFY(d->report.pageCount() > 1);
    }

    // A new page after each customer's total: every customer starts a page of its own.
    void newPageAfterStartsANewPage()
    {
        auto d = demo();
        customerHeader(d->report.layout()).repeatHeader = false;
        d->report.generate();
        // The page count before the switch, so the check below can show that the switch adds
        // pages.
        const int before = d->report.pageCount();
        for (Band& b : d->report.layout().bands) {
            if (b.type == BandType::GroupFooter)
                b.newPageAfter = true;
        }
        d->report.generate();
        const QList<QStringList> pages = bodies(d->report);
        const int customers = int(scalar(QStringLiteral("SELECT COUNT(DISTINCT ID_CLIENTE) FROM ZEKTA.PEDIDO")));
        QVERIFY(customers > before);
        // The last page holds the report's summary alone.
        QCOMPARE(pages.size(), customers + 1);
        QVERIFY(pages.last().isEmpty());
        // The summary page is at index customers, which is the last page.
        QVERIFY(texts(d->report, customers).contains(QStringLiteral("%1 pedidos").arg(int(scalar("SELECT COUNT(*) FROM ZEKTA.PEDIDO")))));
        // Each customer page opens with its one heading and ends with its total.
        for (int p = 0; p < customers; ++p) {
            QVERIFY2(pages[p].first().startsWith(QStringLiteral("H:")), qPrintable(pages[p].join(u' ')));
            QCOMPARE(pages[p].filter(QRegularExpression(QStringLiteral("^H:"))).size(), 1);
            QCOMPARE(pages[p].last(), QStringLiteral("F"));
        }
    }

    // The switches are written only when on, in the text form's version 2; a layout without them
    // keeps version 1, and version 1 texts load with them off.
    void pageFlowSwitchesInTheTextForm()
    {
        Layout l;
        Band b;
        b.type = BandType::GroupHeader;
        b.groupField = QStringLiteral("X");
        l.bands << b;
        // A layout without any switch is still written as version 1.
        QVERIFY(l.toText().startsWith(QStringLiteral("ZEKTA-REPORT 1\n")));
        QCOMPARE(Layout::fromText(l.toText()), l);
        l.bands[0].repeatHeader = true;
        l.bands[0].keepTogether = true;
        // The second band is default-constructed, so the switch shows up on a band other than the
        // group header.
        l.bands << Band();
        l.bands[1].newPageAfter = true;
        const QString text = l.toText();
        QVERIFY(text.startsWith(QStringLiteral("ZEKTA-REPORT 2\n")));
        // Each switch is written exactly once, only on the band where it is on.
        for (const char* line : {"RepeatHeader = True", "KeepTogether = True", "NewPageAfter = True"})
            QCOMPARE(text.count(QString::fromLatin1(line)), 1);
        QCOMPARE(Layout::fromText(text), l);
        QCOMPARE(Layout::fromText(text).toText(), text);
        // A stored demo layout loads with all three switches off.
        const Layout old = Layout::fromText(resourceText(QStringLiteral("pedidos_por_situacao.txt")));
        for (const Band& band : old.bands)
            QVERIFY(!band.repeatHeader && !band.keepTogether && !band.newPageAfter);
        // Only True is accepted for a switch, so a value of Sim is refused.
        QVERIFY(!errorOf([] { Layout::fromText(QStringLiteral("ZEKTA-REPORT 2\nReport\n  Band Detail\n    KeepTogether = Sim\n  End\nEnd\n")); }).isEmpty());
    }

    void outputs()
    {
        auto d = demo();
        d->report.generate();
        const QString pdf = m_dir.filePath(QStringLiteral("r.pdf"));
        d->report.exportPdf(pdf);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // "/Type /Page" followed by a newline, a space or ">" counts page objects. "/Type /Pages"
        // is excluded because its next character is "s". The sum must equal pageCount.
        QCOMPARE(int(bytes.count("/Type /Page\n") + bytes.count("/Type /Page ") + bytes.count("/Type /Page>")),
                 d->report.pageCount());

        const QString csv = m_dir.filePath(QStringLiteral("r.csv"));
        d->report.exportCsv(csv);
        QFile c(csv);
        QVERIFY(c.open(QIODevice::ReadOnly));
        // The CSV export ends its lines with CRLF.
        const QList<QStringList> lines = semicolonRows(QString::fromUtf8(c.readAll()), QStringLiteral("\r\n"));
        // The first heading is the raw field name of the customer column, while the others are
        // captions.
        QCOMPARE(lines.first(), QStringList({"NOME_CLIENTE", "Pedido", "Data", "Situação", "Valor (R$)"}));
        QCOMPARE(lines.size(), 1 + int(scalar(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.PEDIDO"))));
        // One line per order, in the report's order, its customer in the first column.
        const int customer = d->master.fieldIndex(QStringLiteral("NOME_CLIENTE"));
        const int order = d->master.fieldIndex(QStringLiteral("ID_PEDIDO"));
        // The CSV lines follow the master's rows in order, one order per line after the headings
        // line.
        for (int row = 0; row < d->master.recordCount(); ++row) {
            QCOMPARE(lines[row + 1].value(0), d->master.valueAt(row, customer).toString());
            QCOMPARE(lines[row + 1].value(1), d->master.valueAt(row, order).toString());
        }

        const QImage img = d->report.renderPage(0, 72);
        // At 72 dpi, 210 mm is 210 / 25.4 × 72 ≈ 595.3, so the image is 595 pixels wide.
        QCOMPARE(img.width(), qRound(210 / 25.4 * 72));
        int dark = 0;
        // Every other pixel in each direction is sampled, a quarter of the page. More than 100
        // samples darker than gray level 128 show that text was drawn.
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                dark += qGray(img.pixel(x, y)) < 128;
        QVERIFY(dark > 100);
    }

    // A PDF exported with no pages laid out is written page by page and keeps none; it holds the
    // pages generate() lays out: the same breaks, the texts of each page, "Página N de M" right.
    void streamedPdfHoldsThePages()
    {
        auto d = demo();
        // The same orders six times over, enough for more than three pages.
        d->master.setCommandText(QString(d->master.commandText()).replace(
            QStringLiteral("FROM ZEKTA.PEDIDO P,"),
            QStringLiteral("FROM ZEKTA.PEDIDO P, (SELECT 1 N UNION SELECT 2 UNION SELECT 3 UNION SELECT 4 "
                           "UNION SELECT 5 UNION SELECT 6) X,")));
        const QString file = m_dir.filePath(QStringLiteral("streamed.pdf"));
        QFile::remove(file);
        // exportTo is called with no pages laid out, so the pages are written as they are made,
        // and pages() stays empty afterwards.
        d->report.exportTo(file, QStringLiteral("pdf"));
        QVERIFY(d->report.pages().isEmpty());
        QVERIFY(!QApplication::overrideCursor());

        // Now the same data is laid out in memory, to compare with the file.
        d->report.generate();
        const Report& r = d->report;
        QVERIFY(r.pageCount() > 3);
        const QStringList pages = outputOf(QStringLiteral("pdftotext"), {"-enc", "UTF-8", file, "-"}).split(u'\f');
        // pdftotext ends each page with a form feed, so splitting gives one piece more than there
        // are pages, the last one empty.
        QCOMPARE(pages.size(), r.pageCount() + 1);
        for (int p = 0; p < r.pageCount(); ++p) {
            QVERIFY(pages[p].contains(QStringLiteral("Página %1 de %2").arg(p + 1).arg(r.pageCount())));
            for (const DrawItem& it : r.pages()[p].items) {
                const QString text = r.itemText(it, p);
                if (it.kind == DrawItem::Kind::Text && it.component != QLatin1String("varEmissao")) // the time
                    QVERIFY2(pages[p].contains(text), qPrintable(QStringLiteral("page %1: %2").arg(p + 1).arg(text)));
            }
        }
    }

    // A PDF written straight from the data reads the rows forward only: never more rows held than
    // a packet, in both passes (the pages counted, then drawn). Its text is the text of the PDF of
    // the pages the preview lays out with every row held, "Página N de M" included; the file is
    // sound and its fonts are embedded.
    void pdfExportReadsForwardOnly()
    {
        auto d = demo();
        manyOrders(*d);
        // varEmissao is removed from every band that holds it, so the two files can be compared
        // text for text.
        for (Band& b : d->report.layout().bands) // the time it is made differs between the two files
            b.components.removeIf([](const Component& c) { return c.name == QLatin1String("varEmissao"); });
        constexpr int Packet = 16;
        // The master reads in packets of 16 rows.
        d->master.setPacketRecords(Packet);
        int held = 0, moves = 0;
        const auto refreshDetail = d->master.afterScroll;
        // Each move of the master records the most rows held so far and counts the move, then
        // calls the original handler so the detail still follows.
        d->master.afterScroll = [&](data::DataSet& ds) {
            held = std::max(held, ds.keptRows());
            ++moves;
            refreshDetail(ds);
        };
        const QString streamed = m_dir.filePath(QStringLiteral("forward.pdf"));
        d->report.exportTo(streamed, QStringLiteral("pdf"));
        QVERIFY(d->report.pages().isEmpty());
        const int rows = 10 * int(scalar(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.PEDIDO")));
        // More than three packets of rows, so holding at most one packet shows that rows were
        // dropped as the run moved on.
        QVERIFY(rows > 3 * Packet);
        // At least two moves per row: one pass counts the pages, the other draws them.
        QVERIFY2(moves >= 2 * rows, qPrintable(QString::number(moves)));
        QVERIFY2(held <= Packet, qPrintable(QString::number(held)));
        // After the export, the master is closed and no longer forward-only, so the following
        // generate() can read it normally.
        QVERIFY(!d->master.active());
        QVERIFY(!d->master.forwardOnly());

        held = 0;
        d->report.generate();
        // held is reset above, so this compares only what generate() keeps.
        QCOMPARE(held, rows); // the preview holds them all, to page back and forth
        QVERIFY(d->report.pageCount() > 3);
        const QString preview = m_dir.filePath(QStringLiteral("preview.pdf"));
        d->report.exportPdf(preview);
        const QString text = outputOf(QStringLiteral("pdftotext"), {"-enc", "UTF-8", streamed, "-"});
        QVERIFY(text.contains(QStringLiteral("Página %1 de %1").arg(d->report.pageCount())));
        // The two PDFs must give identical text, "Página N de M" included, since varEmissao is
        // gone from both.
        QCOMPARE(text, outputOf(QStringLiteral("pdftotext"), {"-enc", "UTF-8", preview, "-"}));

        // qpdf --check reports the streamed file's syntax and streams as free of errors.
        QVERIFY(outputOf(QStringLiteral("qpdf"), {"--check", streamed}).contains(QStringLiteral("No syntax or stream encoding errors")));
        // The pages are compressed (at zlib's fastest level); the rest of the program still gets
        // zlib's default level when it asks for it.
        const QString unpacked = m_dir.filePath(QStringLiteral("unpacked.pdf"));
        // Rewriting the file with every stream decompressed prints nothing when it works.
        QCOMPARE(outputOf(QStringLiteral("qpdf"), {"--stream-data=uncompress", streamed, unpacked}), QString());
        // The compressed file must be less than a third of the decompressed one.
        QVERIFY2(3 * QFileInfo(streamed).size() < QFileInfo(unpacked).size(),
                 qPrintable(QStringLiteral("%1 / %2").arg(QFileInfo(streamed).size()).arg(QFileInfo(unpacked).size())));
        const QByteArray sample = text.toUtf8();
        QVERIFY(!deflated(sample, 6, false).isEmpty());
        // Level 6 works. The default level through deflateInit gives the same bytes as an explicit
        // 6. Level 1 gives different bytes. Together these show that the default still means level
        // 6 for the rest of the process.
        QCOMPARE(deflated(sample, Z_DEFAULT_COMPRESSION, true), deflated(sample, 6, false));
        QVERIFY(deflated(sample, 1, false) != deflated(sample, 6, false));
        // pdffonts prints a line of column names and a line of dashes before the fonts, so mid(2)
        // skips them.
        const QStringList fonts = outputOf(QStringLiteral("pdffonts"), {streamed}).split(u'\n', Qt::SkipEmptyParts).mid(2);
        QVERIFY(!fonts.isEmpty());
        for (const QString& font : fonts) {
            // name, type (one or more words), encoding, then emb sub uni and the object.
            const QStringList cells = font.split(u' ', Qt::SkipEmptyParts);
            // The cells are counted from the end because the type can be several words. The last
            // five are emb, sub, uni and the object's two numbers, so size − 5 is the embedded
            // flag, and at least six cells leave room for name, type and encoding.
            QVERIFY2(cells.size() >= 6 && cells[cells.size() - 5] == QLatin1String("yes"), qPrintable(font));
        }
    }

    // Orders another user writes between the pass that counts the pages and the one that draws
    // them do not reach the file: every page gives the number of pages drawn as its total. A
    // server takes the write meanwhile; the embedded database makes it wait.
    void aWriteBetweenThePassesStaysOutOfThePdf()
    {
        auto d = demo();
        manyOrders(*d);
        // The guard deletes the copied orders however the test ends, so later tests see the demo
        // data unchanged.
        const auto removeCopies = qScopeGuard(
            [&] { m_session.db->execAsOwner(QStringLiteral("DELETE FROM ZEKTA.PEDIDO WHERE ID_PEDIDO >= 100000")); });
        int closes = 0;
        QString refused;
        d->master.afterClose = [&](data::DataSet&) {
            // Only the first close of the master, the one after the counting pass, tries to copy
            // every order under a new number. refused keeps the error message, or stays empty when
            // the insert went through.
            if (closes++ == 0) {
                refused = errorOf([&] {
                    m_session.db->execAsOwner(QStringLiteral(
                        "INSERT INTO ZEKTA.PEDIDO (ID_PEDIDO, ID_CLIENTE, DATA_PEDIDO, SITUACAO) "
                        "SELECT ID_PEDIDO + 100000, ID_CLIENTE, DATA_PEDIDO, SITUACAO FROM ZEKTA.PEDIDO"));
                });
            }
        };
        const QString path = m_dir.filePath(QStringLiteral("between.pdf"));
        QFile::remove(path);
        d->report.exportTo(path, QStringLiteral("pdf"));
        QVERIFY(closes >= 2); // counted, then drawn from the query run again

        // pdfinfo's "Pages:" line gives the number of pages actually in the file.
        const QRegularExpressionMatch info =
            QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(outputOf(QStringLiteral("pdfinfo"), {path}));
        QVERIFY(info.hasMatch());
        const int pages = info.captured(1).toInt();
        QVERIFY(pages > 3);
        const QString text = outputOf(QStringLiteral("pdftotext"), {"-enc", "UTF-8", path, "-"});
        QStringList totals;
        // Every footer's total is collected, in page order.
        for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("Página \\d+ de (\\d+)")).globalMatch(text))
            totals << m.captured(1);
        QCOMPARE(totals.size(), pages);
        // removeDuplicates returns how many entries it dropped. Dropping pages − 1 means every
        // page gave the same total, and the next line checks that this total is the real page
        // count.
        QCOMPARE(totals.removeDuplicates(), pages - 1);
        QCOMPARE(totals.first().toInt(), pages);

        // Only one branch runs: with a server, the insert must succeed; with the embedded
        // database, it must fail with a message that mentions a lock.
        if (onPostgres()) {
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
            // The orders went in, and they would have made the report longer.
            d->master.afterClose = nullptr;
            d->report.generate();
            QVERIFY2(d->report.pageCount() > pages, qPrintable(QString::number(d->report.pageCount())));
        } else {
            QVERIFY2(refused.contains(QLatin1String("locked")), qPrintable(refused));
        }
    }

    // A PDF whose run fails after its first pages were written leaves no file behind.
    void aFailedPdfLeavesNoFile()
    {
        auto d = demo();
        // A field from a pipeline the report does not have. Putting it in the summary makes the
        // run fail at the end, after pages have already been written.
        Component orphan;
        orphan.type = ComponentType::DBText;
        orphan.name = QStringLiteral("semDados");
        orphan.pipeline = QStringLiteral("SEM_DADOS");
        orphan.field = QStringLiteral("X");
        for (Band& b : d->report.layout().bands) {
            if (b.type == BandType::Summary)
                b.components << orphan;
        }
        // A fresh, empty folder of its own, so any file left over is easy to see.
        QDir dir(m_dir.filePath(QStringLiteral("failed")));
        dir.removeRecursively();
        QVERIFY(dir.mkpath(QStringLiteral(".")));
        QCOMPARE(errorOf([&] { d->report.exportTo(dir.filePath(QStringLiteral("r.pdf")), QStringLiteral("pdf")); }),
                 QStringLiteral("Pipeline 'SEM_DADOS' não encontrado."));
        // Hidden entries are listed too, so no temporary file is left behind either.
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!QApplication::overrideCursor());
    }

    // Every kind of file the user may pick, written by suffix and read back by another program.
    void exportsAreReadBack()
    {
        auto d = demo();
        // Three copies of each order: several pages, while the export stays small.
        d->master.setCommandText(QString(d->master.commandText()).replace(
            QStringLiteral("FROM ZEKTA.PEDIDO P,"),
            QStringLiteral("FROM ZEKTA.PEDIDO P, (SELECT 1 N UNION SELECT 2 UNION SELECT 3) X,")));
        Report& r = d->report;
        QDir dir(m_dir.filePath(QStringLiteral("exports")));
        dir.removeRecursively();
        QVERIFY(dir.mkpath(QStringLiteral(".")));
        QStringList suffixes;
        for (const ExportFormat& f : exportFormats()) {
            // Each format's filter begins with its name and " (" and includes its own "*.suffix"
            // pattern.
            QVERIFY(f.filter.startsWith(f.name + QStringLiteral(" (")) && f.filter.contains(QStringLiteral("*.") + f.suffix));
            suffixes << f.suffix;
            r.exportTo(dir.filePath(QStringLiteral("pedidos.") + f.suffix), f.suffix);
        }
        // The formats, in the order exportFormats() lists them.
        QCOMPARE(suffixes, QStringList({"pdf", "html", "csv", "xlsx", "png", "txt"}));
        QVERIFY(r.pageCount() > 1);
        QVERIFY(!QApplication::overrideCursor());

        QFile csvFile(dir.filePath(QStringLiteral("pedidos.csv")));
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QList<QStringList> csv = semicolonRows(QString::fromUtf8(csvFile.readAll()), QStringLiteral("\r\n"));
        QCOMPARE(csv.first(), QStringList({"NOME_CLIENTE", "Pedido", "Data", "Situação", "Valor (R$)"}));

        // The spreadsheet's detail rows hold the same cells, the numbers as numbers (its bands in
        // order: tableExportsFollowTheBands).
        QList<QStringList> sheet = semicolonRows(
            outputOf(QStringLiteral("xlsx2csv"), {"-d", ";", dir.filePath(QStringLiteral("pedidos.xlsx"))}),
            QStringLiteral("\n"));
        QCOMPARE(sheet.value(1), csv.first().mid(1));
        qsizetype sheetRow = 2;
        for (qsizetype row = 1; row < csv.size(); ++row) {
            const QStringList cells = csv[row].mid(1);
            // The search skips forward past customer headings and totals to the next row whose
            // first cell is this order's number. Because it never goes back, the orders must
            // appear in the same order as in the CSV.
            while (sheetRow < sheet.size() && sheet[sheetRow].value(0) != cells.first())
                ++sheetRow;
            QVERIFY2(sheetRow < sheet.size(), qPrintable(cells.join(u' ')));
            for (qsizetype c = 0; c < cells.size(); ++c) {
                bool number = false;
                const double value = ui::deskLocale().toDouble(cells[c], &number);
                if (number) {
                    bool ok = false;
                    QCOMPARE(sheet[sheetRow][c].toDouble(&ok), value);
                    QVERIFY2(ok, qPrintable(sheet[sheetRow][c]));
                } else {
                    QCOMPARE(sheet[sheetRow][c], cells[c]);
                }
            }
            ++sheetRow;
        }

        // The PDF's text, page by page.
        const QStringList pdfPages = outputOf(QStringLiteral("pdftotext"),
                                              {"-enc", "UTF-8", dir.filePath(QStringLiteral("pedidos.pdf")), "-"})
                                         .split(u'\f');
        QCOMPARE(pdfPages.size(), r.pageCount() + 1);
        QVERIFY(pdfPages[0].contains(QStringLiteral("Pedidos por Cliente")));
        for (int p = 0; p < r.pageCount(); ++p)
            QVERIFY(pdfPages[p].contains(QStringLiteral("Página %1 de %2").arg(p + 1).arg(r.pageCount())));

        // One image per page at 150 dpi, numbered from 1.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pedidos.png"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pedidos_%1.png").arg(r.pageCount() + 1))));
        for (int p = 1; p <= r.pageCount(); ++p) {
            const QImage page(dir.filePath(QStringLiteral("pedidos_%1.png").arg(p)));
            // A4 at 150 dpi: 210 / 25.4 × 150 ≈ 1240.2 and 297 / 25.4 × 150 ≈ 1753.9, which round
            // to 1240 by 1754.
            QCOMPARE(page.size(), QSize(1240, 1754));
        }

        // The text pages: the column titles on one line, each order on its own line in the
        // report's order, with its cells from left to right.
        QFile textFile(dir.filePath(QStringLiteral("pedidos.txt")));
        QVERIFY(textFile.open(QIODevice::ReadOnly));
        const QStringList textPages = QString::fromUtf8(textFile.readAll()).split(u'\f');
        // Splitting gives exactly one piece per page, so the text file holds one form feed fewer
        // than pages, unlike pdftotext's output.
        QCOMPARE(textPages.size(), r.pageCount());
        QStringList lines;
        for (const QString& page : textPages) {
            // Every text page repeats the column titles on one line.
            QVERIFY(page.contains(QRegularExpression(QStringLiteral("(^|\n)Pedido +Data +Situação +Valor \\(R\\$\\)\n"))));
            lines += page.split(u'\n');
        }
        QVERIFY(lines.first().contains(QStringLiteral("Pedidos por Cliente")));
        qsizetype at = 0;
        for (qsizetype row = 1; row < csv.size(); ++row) {
            QStringList cells;
            for (const QString& cell : csv[row].mid(1)) // the customer heads its group
                cells << QRegularExpression::escape(cell);
            // Each order becomes a pattern of its escaped cells joined by one or more spaces and
            // anchored to a whole line. The search starts from the line after the previous match,
            // so the orders must appear in report order.
            const QRegularExpression line(QStringLiteral("^") + cells.join(QStringLiteral(" +")) + QStringLiteral("$"));
            at = lines.indexOf(line, at);
            QVERIFY2(at >= 0, qPrintable(csv[row].join(u' ')));
            ++at;
        }

        // A single page keeps the name given.
        Report one;
        one.setLayout(Layout::fromText(QStringLiteral(
            "ZEKTA-REPORT 1\nReport\n  Band Title\n    Label L\n      Text = 'Só uma'\n    End\n  End\nEnd\n")));
        // The suffix is given in capitals, so format matching must ignore case.
        one.exportTo(dir.filePath(QStringLiteral("uma.png")), QStringLiteral("PNG"));
        QCOMPARE(QImage(dir.filePath(QStringLiteral("uma.png"))).size(), QSize(1240, 1754));
        // A single page keeps the given name, with no "_1".
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("uma_1.png"))));
    }

    // The spreadsheet and the page read like the report: the title, the captions of its column
    // headings, then for each customer its heading, its orders and its total, and the grand total;
    // in the spreadsheet numbers and dates are typed cells.
    void tableExportsFollowTheBands_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
        QTest::newRow("html") << QStringLiteral("html");
    }

    void tableExportsFollowTheBands()
    {
        QFETCH(QString, suffix);
        auto d = demo();
        const QString file = m_dir.filePath(QStringLiteral("bandas.") + suffix);
        QFile::remove(file);
        d->report.exportTo(file, suffix);
        const ReadTable t = suffix == u"xlsx" ? readXlsx(file) : readHtml(file);
        QVERIFY2(t.error.isEmpty(), qPrintable(t.error));
        QCOMPARE(t.title, QStringLiteral("Pedidos por Cliente"));
        QCOMPARE(t.headings, QStringList({"Pedido", "Data", "Situação", "Valor (R$)"}));

        // What the report shows, band by band, from the data.
        const QLocale br = ui::deskLocale();
        // money shows the value in the desk locale with two decimals and keeps the double for the
        // spreadsheet check. text has no value, so it is compared as text.
        auto money = [&](double v) { return Shown{br.toString(v, 'f', 2), v}; };
        auto text = [](const QString& s) { return Shown{s, {}}; };
        QList<QList<Shown>> want;
        QStringList kinds;
        data::DataSet& m = d->master;
        auto field = [&](int row, const char* name) { return m.valueAt(row, m.fieldIndex(QString::fromLatin1(name))); };
        double customerTotal = 0, total = 0;
        // The master's rows are walked to rebuild the bands in order. A change of customer opens a
        // heading of name, blank, city and state. Each row adds an order. A last row, or a row
        // followed by another customer, closes the group with its total.
        for (int row = 0; row < m.recordCount(); ++row) {
            const QString customer = field(row, "NOME_CLIENTE").toString();
            if (row == 0 || customer != field(row - 1, "NOME_CLIENTE").toString()) {
                want << QList<Shown>{text(customer), text({}), text(field(row, "CIDADE").toString()),
                                     text(field(row, "UF").toString())};
                kinds << QStringLiteral("grupo");
                customerTotal = 0;
            }
            const QDateTime when = field(row, "DATA_PEDIDO").toDateTime();
            const QDate date = when.date();
            // The spreadsheet's day number: whole days from 30/12/1899, plus the time as a
            // fraction of a day. For example, 1/1/1900 at noon gives 2 + 43200000 / 86400000 =
            // 2.5.
            const double serial = QDate(1899, 12, 30).daysTo(date) + when.time().msecsSinceStartOfDay() / 86400000.0;
            const double value = field(row, "VALOR_TOTAL").toDouble();
            customerTotal += value;
            total += value;
            want << QList<Shown>{Shown{field(row, "ID_PEDIDO").toString(), field(row, "ID_PEDIDO").toDouble()},
                                 Shown{date.toString(QStringLiteral("dd/MM/yyyy")), serial},
                                 text(field(row, "SITUACAO").toString()), money(value)};
            kinds << QStringLiteral("detalhe");
            if (row == m.recordCount() - 1 || customer != field(row + 1, "NOME_CLIENTE").toString()) {
                want << QList<Shown>{text({}), text({}), text(QStringLiteral("Total do cliente")), money(customerTotal)};
                kinds << QStringLiteral("total-grupo");
            }
        }
        // The grand total row: the order count, whose number is the count itself, then "Total
        // geral" and the sum after "R$ ".
        want << QList<Shown>{Shown{QStringLiteral("%1 pedidos").arg(m.recordCount()), double(m.recordCount())}, text({}),
                             text(QStringLiteral("Total geral")),
                             Shown{QStringLiteral("R$ ") + br.toString(total, 'f', 2), total}};
        kinds << QStringLiteral("total-geral");
        QVERIFY(kinds.count(QStringLiteral("grupo")) > 1);
        // A total above 1000 makes the expected texts include the thousands separator.
        QVERIFY(total > 1000); // the totals show a thousands separator

        QCOMPARE(t.rows.size(), want.size());
        // Only the HTML export marks its rows with a class.
        if (suffix == u"html")
            QCOMPARE(t.kinds, kinds);
        for (qsizetype r = 0; r < want.size(); ++r) {
            const QStringList got = withoutTrailingBlanks(t.rows[r]);
            QStringList wanted;
            for (const Shown& cell : want[r])
                wanted << cell.text;
            // Trailing blanks are dropped on both sides before the lengths are compared.
            QCOMPARE(got.size(), withoutTrailingBlanks(wanted).size());
            for (qsizetype c = 0; c < got.size(); ++c) {
                const Shown& cell = want[r][c];
                // Spreadsheet cells with a value are compared as numbers within 1e-6, since the
                // sheet is read with "-f float". All other cells, and every HTML cell, must show
                // the report's text exactly.
                if (suffix == u"xlsx" && cell.value.isValid()) {
                    bool number = false;
                    const double v = got[c].toDouble(&number);
                    QVERIFY2(number && qAbs(v - cell.value.toDouble()) < 1e-6,
                             qPrintable(QStringLiteral("row %1: %2 for %3").arg(r).arg(got[c], cell.text)));
                } else {
                    QCOMPARE(got[c], cell.text);
                }
            }
        }

        // A layout without a name takes the title of the model it is stored under.
        d->report.layout().name.clear();
        d->report.reportTemplate().layoutName = QStringLiteral("Pedidos & Clientes");
        d->report.exportTo(file, suffix);
        QCOMPARE((suffix == u"xlsx" ? readXlsx(file) : readHtml(file)).title, QStringLiteral("Pedidos & Clientes"));
    }

    // Texts that read as the program's numbers become numbers in the spreadsheet; codes and
    // texts around a number stay as they are.
    void spreadsheetCellsThatAreNumbers()
    {
        // Each pair is the text the report shows and what xlsx2csv prints for its cell. Only
        // well-formed numbers in the desk locale turn into numbers; a leading zero, misplaced
        // separators, a currency sign and the 20-digit code stay as written.
        const QList<std::pair<QString, QString>> cells = {
            {"1.234,50", "1234.5"}, {"-1.000,5", "-1000.5"}, {"0,25", "0.25"}, {"1234567,5", "1234567.5"},
            {"0123", "0123"}, {"1.23,5", "1.23,5"}, {"12,3,4", "12,3,4"}, {"R$ 3,00", "R$ 3,00"},
            {"12345678901234567890", "12345678901234567890"}, {"", ""}, {"Ação", "Ação"},
        };
        QStringList columns;
        // A detail band 5 high, whose components are added in the loop.
        Band detail{BandType::Detail, 5, {}, {}};
        for (qsizetype i = 0; i < cells.size(); ++i) {
            // Each text becomes a literal column C0, C1 and so on. The texts are put into the SQL
            // as they are, so none of them may contain a quote.
            columns << QStringLiteral("'%1' C%2").arg(cells[i].first).arg(i);
            Component c;
            c.type = ComponentType::DBText;
            c.name = QStringLiteral("c%1").arg(i);
            c.pipeline = QStringLiteral("P");
            c.field = QStringLiteral("C%1").arg(i);
            // Increasing left values keep the columns in the same order as the pairs.
            c.left = double(i);
            detail.components << c;
        }
        data::DataSet ds;
        ds.setConnection(&DBXConnection());
        ds.setCommandText(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")));
        data::DataSource src;
        src.setDataSet(&ds);
        Pipeline pipe;
        pipe.setUserName(QStringLiteral("P"));
        pipe.setDataSource(&src);
        Layout l;
        l.dataPipeline = QStringLiteral("P");
        l.bands << detail;
        Report r;
        r.addPipeline(&pipe);
        r.setLayout(l);
        const QString file = m_dir.filePath(QStringLiteral("numeros.xlsx"));
        QFile::remove(file);
        r.exportTo(file, QStringLiteral("xlsx"));
        const QList<QStringList> sheet = semicolonRows(outputOf(QStringLiteral("xlsx2csv"), {"-d", ";", file}),
                                                       QStringLiteral("\n"));
        // The sheet has exactly two lines, and its one data row is the second.
        QCOMPARE(sheet.size(), 2);
        for (qsizetype i = 0; i < cells.size(); ++i)
            QCOMPARE(sheet[1].value(i), cells[i].second);
    }

    void exportFailuresSayWhatToDo_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("message");
        // The path ends in "r." so each row only adds its suffix, under a folder that does not
        // exist.
        const QString missing = m_dir.filePath(QStringLiteral("nao/existe/r."));
        const QString cannotWrite = QStringLiteral("Não foi possível gravar \"%1\". Verifique se a pasta existe e se "
                                                   "você pode gravar nela, ou escolha outro lugar.");
        QTest::newRow("unknown kind") << m_dir.filePath(QStringLiteral("r.doc")) << "doc"
                                      << "O relatório não pode ser gravado como \"doc\". Escolha PDF, HTML, CSV, "
                                         "Excel (xlsx), PNG ou texto (txt).";
        // xlsx, txt and png report the folder that does not exist with this message, while pdf
        // uses cannotWrite.
        const QString noFolder = QStringLiteral("Não foi possível gravar o arquivo %1: a pasta não existe. Crie a pasta ou "
                                                "escolha outra.");
        QTest::newRow("pdf") << missing + "pdf" << "pdf" << cannotWrite.arg(missing + "pdf");
        for (const char* suffix : {"xlsx", "txt"})
            QTest::newRow(suffix) << missing + suffix << suffix << noFolder.arg(missing + suffix);
        // The demo has several pages: the first image is the one that cannot be written.
        QTest::newRow("png") << missing + "png" << "png" << noFolder.arg(m_dir.filePath(QStringLiteral("nao/existe/r_1.png")));
    }

    // A disk that fills up while a report is written: the command fails saying why, and no
    // file, whole or not, is left.
    void aFullDiskIsAFailure_data()
    {
        QTest::addColumn<QString>("suffix");
        // All six formats are checked.
        for (const char* suffix : {"pdf", "html", "csv", "xlsx", "png", "txt"})
            QTest::newRow(suffix) << QString::fromLatin1(suffix);
    }

    void aFullDiskIsAFailure()
    {
        QFETCH(QString, suffix);
        auto d = demo();
        SmallDisk disk(64, true);
        // The test cannot go on without its small disk, so the disk's own error is shown when it
        // is not ready.
        QVERIFY2(disk.ready(), qPrintable(disk.error()));
        const QString file = disk.path() + QStringLiteral("/pedidos.") + suffix;
        const QString error = errorOf([&] { d->report.exportTo(file, suffix); });
        QVERIFY2(error.startsWith(QStringLiteral("Não foi possível gravar")), qPrintable(error));
        // For PNG the message names the first page's image, not the name given.
        QVERIFY2(error.contains(suffix == u"png" ? QStringLiteral("pedidos_1.png") : file), qPrintable(error));
        // After the failure the disk must be empty, with no partial or hidden files.
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void exportFailuresSayWhatToDo()
    {
        QFETCH(QString, file);
        QFETCH(QString, suffix);
        QFETCH(QString, message);
        auto d = demo();
        // The demo is not generated beforehand, so the export does its own run before failing.
        QCOMPARE(errorOf([&] { d->report.exportTo(file, suffix); }), message);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QApplication::overrideCursor());
    }

    void wrappedMemoStretchesItsBandAndAverages()
    {
        data::DataSet ds;
        ds.setConnection(&DBXConnection());
        ds.setCommandText(QStringLiteral("SELECT PRECO FROM ZEKTA.PRODUTO"));
        data::DataSource src;
        src.setDataSet(&ds);
        Pipeline pipe;
        pipe.setUserName(QStringLiteral("P"));
        pipe.setDataSource(&src);
        Layout l;
        l.dataPipeline = QStringLiteral("P");
        Component memo;
        memo.type = ComponentType::Memo;
        memo.name = QStringLiteral("memo");
        // A 40-wide memo with word wrap cannot hold the text on one line.
        memo.width = 40;
        memo.wordWrap = true;
        memo.text = QStringLiteral("Um texto longo que não cabe numa linha só e precisa quebrar em várias linhas.");
        Component avg;
        avg.type = ComponentType::DBCalc;
        avg.name = QStringLiteral("media");
        avg.pipeline = QStringLiteral("P");
        avg.field = QStringLiteral("PRECO");
        avg.calc = CalcType::Average;
        avg.displayFormat = QStringLiteral("0.00");
        // The title holds the memo and the summary the average. There is no detail band, so the
        // rows add no items of their own.
        l.bands << Band{BandType::Title, 5, {}, {memo}} << Band{BandType::Summary, 5, {}, {avg}};
        Report r;
        r.addPipeline(&pipe);
        r.setLayout(l);
        r.generate();
        const QList<DrawItem>& items = r.pages()[0].items;
        // Exactly two items: the memo and the average.
        QCOMPARE(items.size(), 2);
        // The title band is 5 high, so a memo taller than 10 shows that the band stretched to fit
        // its lines.
        QVERIFY(items[0].rect.height() > 10); // several lines
        QVERIFY(items[1].rect.top() >= items[0].rect.bottom() - 1e-6); // the next band starts below
        const double average = scalar(QStringLiteral("SELECT AVG(PRECO) FROM ZEKTA.PRODUTO"));
        // The "0.00" format is shown with the desk locale's decimal separator.
        QCOMPARE(items[1].text, ui::deskLocale().toString(average, 'f', 2));
    }

    void viewer()
    {
        auto d = demo();
        d->master.setCommandText(QString(d->master.commandText()).replace(
            QStringLiteral("FROM ZEKTA.PEDIDO P,"),
            QStringLiteral("FROM ZEKTA.PEDIDO P, (SELECT 1 N UNION SELECT 2 UNION SELECT 3 UNION SELECT 4) X,")));
        d->report.generate();
        Viewer v;
        v.resize(800, 600);
        // The spy is attached before setReport, so the report being set counts as a change.
        QSignalSpy pages(&v, &Viewer::pageChanged);
        v.setReport(&d->report);
        QCOMPARE(v.currentPage(), 1);
        QCOMPARE(v.statusText(), QStringLiteral("Página 1 de %1").arg(d->report.pageCount()));
        v.priorPage();
        QCOMPARE(v.currentPage(), 1);
        v.lastPage();
        QCOMPARE(v.currentPage(), d->report.pageCount());
        v.nextPage();
        QCOMPARE(v.currentPage(), d->report.pageCount());
        v.gotoPage(999);
        QCOMPARE(v.currentPage(), d->report.pageCount());
        // Trace: setReport gives page 1 (one signal). priorPage at page 1 does nothing. lastPage
        // moves (two signals). nextPage at the last page and gotoPage(999) stay on the last page
        // and emit nothing.
        QCOMPARE(pages.size(), 2);
        v.setZoomPercentage(100);
        QCOMPARE(v.zoomPercentage(), 100);
        v.setZoomSetting(Viewer::ZoomSetting::WholePage);
        // At 800×600 a whole A4 page only fits below 100%.
        QVERIFY(v.zoomPercentage() < 100);
    }
};

QTEST_MAIN(TstReport)
#include "tst_report.moc"
