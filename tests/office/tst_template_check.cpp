// The template check: the tags of a template and where they sit, what they say against the
// columns of the model's master queries, other formats read through a real LibreOffice, and the
// warning the model window shows.
#include "MergeFixture.h"
#include "TestSupport.h"

#include "models/U_ModeloDocumento.h"
#include "models/U_ModeloDocumentoDetalhe.h"
#include "models/U_ModeloDocumentoDetalheArquivo.h"
#include "office/LibreOffice.h"
#include "office/TemplateCheck.h"
#include "office/TemplateDetails.h"
#include "platform/dataset/DataSet.h"
#include "platform/files/PrivateFiles.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/GroupedGrid.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

namespace {

// The namespaces are declared on the root of both content.xml and styles.xml, so body and
// master-page snippets can use any of these prefixes.
const QString OfficeNamespaces = QStringLiteral(
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
    "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
    "xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\" office:version=\"1.3\"");

// An OpenDocument text package: the body's XML and the master page's.
QByteArray odt(const QString& body, const QString& masterPage = QString())
{
    // Builds the package with libzip in a temporary folder and reads the file back. Any libzip
    // failure gives an empty array, which the tests check with isEmpty.
    const QByteArray mimetype("application/vnd.oasis.opendocument.text");
    const QByteArray content = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content %1>"
                                              "<office:body><office:text>%2</office:text></office:body>"
                                              "</office:document-content>")
                                   .arg(OfficeNamespaces, body)
                                   .toUtf8();
    // The only master page, "Standard", holds the header and footer XML that the caller passes in.
    const QByteArray styles = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles %1>"
                                             "<office:master-styles><style:master-page style:name=\"Standard\">%2"
                                             "</style:master-page></office:master-styles></office:document-styles>")
                                  .arg(OfficeNamespaces, masterPage)
                                  .toUtf8();
    const QByteArray manifest(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>");
    // The folder and the archive in it are removed when the function returns, after the bytes have
    // been read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.odt"));
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return {};
    for (const auto& [name, bytes] : {std::pair{"mimetype", &mimetype}, std::pair{"content.xml", &content},
                                      std::pair{"styles.xml", &styles}, std::pair{"META-INF/manifest.xml", &manifest}}) {
        // With freep 0, libzip does not own the buffers and reads them at zip_close. The four
        // QByteArrays are locals, so they are still alive at that point.
        zip_source_t* source = zip_source_buffer(zip, bytes->constData(), zip_uint64_t(bytes->size()), 0);
        // A null source is treated like a failed add.
        const zip_int64_t index = source ? zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source that was not added is freed here, and zip_discard drops the archive without
            // writing it.
            zip_source_free(source);
            zip_discard(zip);
            return {};
        }
        // The package's type comes first and uncompressed.
        if (bytes == &mimetype)
            zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // The archive is only written to disk by zip_close.
    if (zip_close(zip) != 0)
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "NAME (place)", with " locked" for a tag the merge cannot reach.
QStringList described(const QList<office::TemplateTag>& tags)
{
    // For example, UF in the body gives "UF (corpo)", and a tag in a password section gives "SENHA
    // (seção protegida) locked".
    QStringList out;
    for (const office::TemplateTag& t : tags)
        out << QStringLiteral("%1 (%2)%3").arg(t.name, t.place, t.locked ? QStringLiteral(" locked") : QString());
    return out;
}

QString para(const QString& inner)
{
    return QStringLiteral("<text:p>") + inner + QStringLiteral("</text:p>");
}

// Answers the file chooser with a path of the test's choosing.
class FileDialogs : public ScriptedDialogs {
public:
    // What openFileName returns, as if the user had chosen it. init clears it between tests.
    QString file;
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return file; }
};

// The columns the master query of model 1 is expected to return, in order.
const QString CartaColumns = QStringLiteral("ID_CLIENTE NOME ENDERECO CIDADE UF LIMITE_CREDITO DATA_CADASTRO");

} // namespace

class TstTemplateCheck : public QObject {
    Q_OBJECT
    DemoSession<FileDialogs> m_session;
    // Holds the files written by write for the whole test case.
    QTemporaryDir m_dir;

    // Returns the full path, or an empty string if the file cannot be opened. An existing file is
    // overwritten.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        m_session.start();
        // Several tests convert files through a real office, so without one the test case stops
        // here.
        QVERIFY(office::libreOfficeInstalled());
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true; // no display here
        // Registered in the shared registry, which the model window and toOpenDocument use as
        // well.
        office::registerLibreOffice(office::registry(), options);
    }

    void cleanupTestCase() { m_session.stop(); }

    void init()
    {
        m_session.dialogs->shown.clear();
        m_session.dialogs->answers.clear();
        m_session.dialogs->file.clear();
    }

    // Each row gives the body, the master page and the expected tags in order as written by
    // described.
    void tagsAndWhereTheySit_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("masterPage");
        QTest::addColumn<QStringList>("tags");
        // A tag split over two spans is found as one. UF, present twice, is listed only once.
        QTest::newRow("body, split over spans") << para(QStringLiteral("Caro <text:span>&lt;&lt;NO</text:span><text:span>ME&gt;</"
                                                                       "text:span>&gt;, <<UF>> e <<UF>>"))
                                                       .replace(QStringLiteral("<<UF>>"), QStringLiteral("&lt;&lt;UF&gt;&gt;"))
                                                << QString() << QStringList{"NOME (corpo)", "UF (corpo)"};
        // text:s with c="2" stands for two spaces, which stay in the tag's name.
        QTest::newRow("heading and spaces") << QStringLiteral("<text:h>&lt;&lt;A<text:s text:c=\"2\"/>B&gt;&gt;</text:h>")
                                            << QString() << QStringList{"A  B (corpo)"};
        QTest::newRow("table") << QStringLiteral("<table:table><table:table-row><table:table-cell>%1</table:table-cell>"
                                                 "</table:table-row></table:table>")
                                      .arg(para(QStringLiteral("&lt;&lt;CIDADE&gt;&gt;")))
                               << QString() << QStringList{"CIDADE (tabela)"};
        // Header and first-page header both count as cabeçalho. A left-page footer and the loext
        // first-page footer both count as rodapé.
        QTest::newRow("headers and footers")
            << QString()
            << QStringLiteral("<style:header>%1</style:header><style:header-first>%2</style:header-first>"
                              "<style:footer-left>%3</style:footer-left><loext:footer-first>%4</loext:footer-first>")
                   .arg(para(QStringLiteral("&lt;&lt;A&gt;&gt;")), para(QStringLiteral("&lt;&lt;B&gt;&gt;")),
                        para(QStringLiteral("&lt;&lt;C&gt;&gt;")), para(QStringLiteral("&lt;&lt;D&gt;&gt;")))
            << QStringList{"A (cabeçalho)", "B (cabeçalho)", "C (rodapé)", "D (rodapé)"};
        // A text box counts as quadro. A custom shape and a shape inside a group count as forma de
        // desenho. The tag in the shape's svg:title is not listed.
        QTest::newRow("frame and shapes")
            << para(QStringLiteral("x<draw:frame><draw:text-box>%1</draw:text-box></draw:frame>"
                                   "<draw:custom-shape><svg:title>&lt;&lt;T&gt;&gt;</svg:title>%2</draw:custom-shape>"
                                   "<draw:g><draw:rect>%3</draw:rect></draw:g>")
                        .arg(para(QStringLiteral("&lt;&lt;QUADRO&gt;&gt;")), para(QStringLiteral("&lt;&lt;FORMA&gt;&gt;")),
                             para(QStringLiteral("&lt;&lt;GRUPO&gt;&gt;"))))
            << QString() << QStringList{"QUADRO (quadro)", "FORMA (forma de desenho)", "GRUPO (forma de desenho)"};
        // The notes' text is left out of the body, so the "<<" before the footnote and the "X>>"
        // after it join into the tag X. Tags inside the notes come first in the list.
        QTest::newRow("notes")
            << para(QStringLiteral("&lt;&lt;<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
                                   "<text:note-body>%1</text:note-body></text:note>X&gt;&gt;"
                                   "<text:note text:note-class=\"endnote\"><text:note-citation>i</text:note-citation>"
                                   "<text:note-body>%2</text:note-body></text:note>")
                        .arg(para(QStringLiteral("&lt;&lt;RODAPE&gt;&gt;")), para(QStringLiteral("&lt;&lt;FIM&gt;&gt;"))))
            << QString() << QStringList{"RODAPE (nota de rodapé)", "FIM (nota de fim)", "X (corpo)"};
        // A protected section without a key is reachable. One with a protection key is locked,
        // even inside a table. A section that is not protected counts as body.
        QTest::newRow("protected sections")
            << QStringLiteral("<text:section text:name=\"A\" text:protected=\"true\">%1</text:section>"
                              "<text:section text:name=\"B\" text:protected=\"true\" text:protection-key=\"c2VuaGE=\">"
                              "<table:table><table:table-row><table:table-cell>%2</table:table-cell></table:table-row>"
                              "</table:table></text:section><text:section text:name=\"C\">%3</text:section>")
                   .arg(para(QStringLiteral("&lt;&lt;ABERTA&gt;&gt;")), para(QStringLiteral("&lt;&lt;SENHA&gt;&gt;")),
                        para(QStringLiteral("&lt;&lt;LIVRE&gt;&gt;")))
            << QString() << QStringList{"ABERTA (seção protegida)", "SENHA (seção protegida) locked", "LIVRE (corpo)"};
        // Text in a tracked deletion or a comment is not part of the document's text. Only FICA
        // remains.
        QTest::newRow("deleted changes and comments do not count")
            << QStringLiteral("<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion>%1</text:deletion>"
                              "</text:changed-region></text:tracked-changes>%2")
                   .arg(para(QStringLiteral("&lt;&lt;APAGADA&gt;&gt;")),
                        para(QStringLiteral("<office:annotation>%1</office:annotation>&lt;&lt;FICA&gt;&gt;")
                                 .arg(para(QStringLiteral("&lt;&lt;COMENTARIO&gt;&gt;")))))
            << QString() << QStringList{"FICA (corpo)"};
        // Single angle brackets and an empty <<>> are not tags.
        QTest::newRow("no tags") << para(QStringLiteral("&lt;NOME&gt; &lt;&lt;&gt;&gt;")) << QString() << QStringList{};
    }

    void tagsAndWhereTheySit()
    {
        QFETCH(QString, body);
        QFETCH(QString, masterPage);
        QFETCH(QStringList, tags);
        const QByteArray bytes = odt(body, masterPage);
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(described(office::listTemplateTags(bytes)), tags);
    }

    // Text that is not a zip package and an empty array must both raise OfficeError.
    void notAnOpenDocument()
    {
        for (const QByteArray& bytes : {QByteArray("conteudo do novo modelo"), QByteArray()})
            QVERIFY_THROWS_EXCEPTION(office::OfficeError, office::listTemplateTags(bytes));
    }

    void findings_data()
    {
        QTest::addColumn<QStringList>("tags"); // "NAME|place", "|locked" for a password section
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("lines");
        const QString unknown =
            QStringLiteral("<<%1>> (%2) não corresponde a nenhuma coluna das consultas do modelo: ela ficará em todas as cópias.");
        const QString locked = QStringLiteral("<<%1>> (%2) está numa seção protegida por senha, que a mesclagem não altera: "
                                              "tire a senha da seção para que ela seja substituída.");
        const QString unused = QStringLiteral("A coluna <<%1>> das consultas do modelo não é usada no documento.");
        // Tags and columns match in any letter case, so there is nothing to report.
        QTest::newRow("all well, any case") << QStringList{"nome|corpo", "Uf|rodapé"} << QStringList{"NOME", "UF"}
                                            << QStringList{};
        // The unknown tag's line comes first, then the column that no tag uses.
        QTest::newRow("a typo") << QStringList{"NOMEE|corpo", "UF|corpo"} << QStringList{"NOME", "UF"}
                                << QStringList{unknown.arg("NOMEE", "corpo"), unused.arg("NOME")};
        // An unknown tag is reported once for each place it sits. Both spellings of the column are
        // used by NOME in the table, so neither is reported as unused.
        QTest::newRow("same tag in two places")
            << QStringList{"NOMEE|corpo", "NOMEE|cabeçalho", "NOME|tabela"} << QStringList{"NOME", "nome"}
            << QStringList{unknown.arg("NOMEE", "corpo"), unknown.arg("NOMEE", "cabeçalho")};
        // A locked tag that matches no column is reported only as unknown. Unknown lines come
        // before locked ones.
        QTest::newRow("password section")
            << QStringList{"NOME|seção protegida|locked", "XX|seção protegida|locked", "UF|seção protegida"}
            << QStringList{"NOME", "UF"}
            << QStringList{unknown.arg("XX", "seção protegida"), locked.arg("NOME", "seção protegida")};
        // With no columns, neither unknown tags nor unused columns are reported.
        QTest::newRow("no columns: only what cannot be reached")
            << QStringList{"QUALQUER|corpo", "NOME|seção protegida|locked"} << QStringList{}
            << QStringList{locked.arg("NOME", "seção protegida")};
    }

    void findings()
    {
        QFETCH(QStringList, tags);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, lines);
        QList<office::TemplateTag> list;
        for (const QString& t : tags) {
            const QStringList parts = t.split(u'|');
            // Any third part marks the tag as locked, whatever it says.
            list.append({parts[0], parts[1], parts.size() > 2});
        }
        QCOMPARE(office::checkTemplate(list, columns).lines(), lines);
    }

    // The master queries' columns, run with trial values and nothing kept; the detail query and
    // the search query do not count.
    void masterColumns()
    {
        QCOMPARE(MasterQueryColumns(1), CartaColumns.split(u' '));
        QCOMPARE(MasterQueryColumns(2), QStringLiteral("ID_PEDIDO DATA_PEDIDO SITUACAO NOME_CLIENTE ENDERECO CIDADE UF VALOR_TOTAL")
                                            .split(u' '));
        // A model id with no queries gives no columns.
        QVERIFY(MasterQueryColumns(9999).isEmpty());
        // Running the queries must leave no transaction open.
        QVERIFY(!DBXConnection().inTransaction());
    }

    // Detail tags against the demo's order model (ITENS under PEDIDO): a tag of no detail query
    // or of a column it does not return is unknown; one outside any repeated row or block is said
    // to be so; totals name a detail of the master. The demo's own template is sound.
    void detailFindings_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("lines");
        // A one-cell table row, which the merge repeats for each detail line.
        const auto row = [](const QString& cells) {
            return QStringLiteral("<table:table><table:table-column/><table:table-row><table:table-cell>%1"
                                  "</table:table-cell></table:table-row></table:table>")
                .arg(cells);
        };
        const QString unknown =
            QStringLiteral("<<%1>> (%2) não corresponde a nenhuma coluna das consultas do modelo: ela ficará em todas as cópias.");
        const QString outside = QStringLiteral("<<%1>> (%2) está fora de uma linha de tabela ou bloco de ITENS: ponha a "
                                               "marcação numa linha de tabela que se repete para cada linha de ITENS, ou "
                                               "entre <<#ITENS>> e <</ITENS>>.");
        const QString master = para(QStringLiteral("&lt;&lt;ID_PEDIDO&gt;&gt; &lt;&lt;DATA_PEDIDO&gt;&gt; &lt;&lt;SITUACAO&gt;&gt; "
                                                   "&lt;&lt;NOME_CLIENTE&gt;&gt; &lt;&lt;ENDERECO&gt;&gt; &lt;&lt;CIDADE&gt;&gt; "
                                                   "&lt;&lt;UF&gt;&gt; &lt;&lt;VALOR_TOTAL&gt;&gt;"));
        // Lower-case itens is accepted. A block between <<#ITENS>> and <</ITENS>> counts as
        // repeated, and SOMA and CONTA totals of the detail are known.
        QTest::newRow("a row, a block and totals")
            << master + row(para(QStringLiteral("&lt;&lt;itens.Descricao&gt;&gt;")))
                   + para(QStringLiteral("&lt;&lt;#ITENS&gt;&gt;")) + para(QStringLiteral("&lt;&lt;ITENS.VALOR_ITEM&gt;&gt;"))
                   + para(QStringLiteral("&lt;&lt;/ITENS&gt;&gt;"))
                   + para(QStringLiteral("&lt;&lt;SOMA(ITENS.VALOR_ITEM)&gt;&gt; &lt;&lt;CONTA(itens)&gt;&gt;"))
            << QStringList{};
        // A block that is never closed does not count, so the tag after <<#ITENS>> is outside as
        // well.
        QTest::newRow("outside, in the body and in a block never closed")
            << master + para(QStringLiteral("&lt;&lt;ITENS.DESCRICAO&gt;&gt;")) + para(QStringLiteral("&lt;&lt;#ITENS&gt;&gt;"))
                   + para(QStringLiteral("&lt;&lt;ITENS.UNIDADE&gt;&gt;"))
            << QStringList{outside.arg("ITENS.DESCRICAO", "corpo"), outside.arg("ITENS.UNIDADE", "corpo")};
        // Detail columns and queries the model lacks are unknown, both in the row (tabela) and in
        // totals (corpo).
        QTest::newRow("unknown query, column and totals")
            << master + row(para(QStringLiteral("&lt;&lt;ITENS.PRECO&gt;&gt; &lt;&lt;LOTES.NUMERO&gt;&gt;")))
                   + para(QStringLiteral("&lt;&lt;SOMA(ITENS.PRECO)&gt;&gt; &lt;&lt;CONTA(LOTES)&gt;&gt;"))
            << QStringList{unknown.arg("ITENS.PRECO", "tabela"), unknown.arg("LOTES.NUMERO", "tabela"),
                           unknown.arg("SOMA(ITENS.PRECO)", "corpo"), unknown.arg("CONTA(LOTES)", "corpo")};
    }
    void detailFindings()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, lines);
        // Model 2 has a single detail query, ITENS, with no master named.
        const QList<office::DetailQueryColumns> details = DetailQueryColumnsOf(2);
        QCOMPARE(details.size(), 1);
        QCOMPARE(details[0].query, QStringLiteral("ITENS"));
        QVERIFY(details[0].master.isEmpty());
        QCOMPARE(details[0].columns,
                 QStringLiteral("ID_PEDIDO_ITEM DESCRICAO UNIDADE QUANTIDADE PRECO_UNITARIO VALOR_ITEM").split(u' '));
        const QByteArray bytes = odt(body);
        QStringList repeated, outside;
        // Detail query ITENS is passed with an empty master name. Each use goes to the list
        // matching where it sits.
        for (const office::DetailTagUse& use : office::DetailTemplate(bytes).detailTags({{QStringLiteral("ITENS"), QString()}}))
            (use.repeated ? repeated : outside) << use.tag;
        // A tag used both inside and outside a repeated part counts only as outside.
        repeated.removeIf([&](const QString& t) { return outside.contains(t); });
        QCOMPARE(office::checkTemplate(office::listTemplateTags(bytes), MasterQueryColumns(2), details, repeated).lines(),
                 lines);
    }

    // Word files are read through the office, as OpenDocument.
    void wordFilesThroughTheOffice()
    {
        // A binary Word file, converted by the office before its tags are read.
        const QString doc = write(QStringLiteral("pedido.doc"), MergeFixture::resource(QStringLiteral("pedido.doc")));
        const QList<office::TemplateTag> pedido = office::listTemplateTags(office::toOpenDocument(office::registry(), doc));
        QVERIFY2(!pedido.isEmpty(), "pedido.doc has tags");
        // This file only has tags in the body and in tables.
        for (const office::TemplateTag& t : pedido)
            QVERIFY2(t.place == office::place::Body || t.place == office::place::Table, qPrintable(t.name + t.place));
        QStringList names;
        // Upper-cased so that the column names are found whatever case the file uses.
        for (const office::TemplateTag& t : pedido)
            names << t.name.toUpper();
        for (const QString& column : {QStringLiteral("ID_PEDIDO"), QStringLiteral("NOME_CLIENTE")})
            QVERIFY2(names.contains(column), qPrintable(names.join(u' ')));

        // A .docx with a tag split over two formats, in a table and in the header.
        const QString source = write(
            QStringLiteral("fonte.odt"),
            odt(para(QStringLiteral("Caro &lt;&lt;NO<text:span>ME</text:span>&gt;&gt;")) +
                    QStringLiteral("<table:table><table:table-column/><table:table-row><table:table-cell>%1</table:table-cell>"
                                   "</table:table-row></table:table>")
                        .arg(para(QStringLiteral("&lt;&lt;UF&gt;&gt;"))),
                QStringLiteral("<style:header>%1</style:header>").arg(para(QStringLiteral("&lt;&lt;CIDADE&gt;&gt;")))));
        // The .docx is made by the office from an OpenDocument file built here. The braces end the
        // office session before the .docx is read back.
        const QString docx = m_dir.filePath(QStringLiteral("carta.docx"));
        {
            auto session = office::startOpenOffice(office::registry(), false);
            auto document = session.desktop->loadComponentFromURL(office::fileUrl(source), QStringLiteral("_blank"), 0,
                                                                  {{QStringLiteral("Hidden"), true}});
            // Saved with the Word 2007 XML filter, which gives a .docx file.
            document->storeToURL(office::fileUrl(docx),
                                 {{QStringLiteral("FilterName"), QStringLiteral("MS Word 2007 XML")}});
            document->dispose();
        }
        // After the round trip through Word format, the split tag is whole again and each tag
        // keeps its place.
        QCOMPARE(described(office::listTemplateTags(office::toOpenDocument(office::registry(), docx))),
                 (QStringList{"NOME (corpo)", "UF (tabela)", "CIDADE (cabeçalho)"}));
        // Nothing is left in the private folder.
        QVERIFY(QDir(files::privateTempFolder()).entryList({QStringLiteral("verificacao-*")}, QDir::Files).isEmpty());
    }

    // A template with a typo is attached all the same, with one warning; a sound one says
    // nothing; the palette's file is checked when it comes back.
    void theWarningWhenATemplateEntersTheModel()
    {
        // All of model 1's columns as tags, with NOME misspelt as NOMEE.
        QStringList tags;
        for (const QString& c : CartaColumns.split(u' '))
            tags << QStringLiteral("&lt;&lt;%1&gt;&gt;").arg(c == u"NOME" ? QStringLiteral("NOMEE") : c);
        const QString typo = write(QStringLiteral("carta_erro.odt"), odt(para(tags.join(u' '))));
        // Spelling it Nome also shows that tags match columns in any letter case.
        const QString sound = write(QStringLiteral("carta_certa.odt"),
                                    odt(para(QString(tags.join(u' ')).replace(QStringLiteral("NOMEE"), QStringLiteral("Nome")))));
        const QString expected = QStringLiteral(
            "Confira as marcações do modelo carta_erro.odt:\n\n"
            "• <<NOMEE>> (corpo) não corresponde a nenhuma coluna das consultas do modelo: ela ficará em todas as cópias.\n"
            "• A coluna <<NOME>> das consultas do modelo não é usada no documento.\n\n"
            "O arquivo ficou no modelo assim mesmo; corrija o documento com \"Abrir Arquivo\" se for preciso.");

        // The model list window must be showing, and on record 1, before the detail window is
        // opened.
        TF_ModeloDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        bool found = false;
        // The loop stops on the record with id 1, so the cursor is left there for B_Altera.
        for (int r = 0; r < list.Main_CDS->recordCount() && !found; ++r) {
            list.Main_CDS->moveTo(r);
            found = list.Main_CDS->value(QStringLiteral("ID_MODELO_DOCUMENTO")).toInt() == 1;
        }
        QVERIFY(found);
        bool done = false;
        // whenModal runs the lambda when a modal window opens, which is the detail dialog opened
        // by B_Altera below. done proves that the lambda ran.
        whenModal([&](QWidget* w) {
            auto* d = qobject_cast<TF_ModeloDocumentoDetalhe*>(w);
            QVERIFY(d);
            auto& dialogs = *m_session.dialogs;
            dialogs.file = typo;
            // Yes answers the question about replacing the existing file.
            dialogs.answers = {ui::Yes};
            d->B_AnexarArquivo->click();
            // The replace question comes first, then the warning for the typo, shown with only an
            // OK button.
            QCOMPARE(dialogs.texts(), (QStringList{QStringLiteral("Deseja substituir o arquivo existente?"), expected}));
            QCOMPARE(dialogs.shown[1].caption, ui::WarningCaption);
            QCOMPARE(dialogs.shown[1].icon, ui::Icon::Warning);
            QCOMPARE(dialogs.shown[1].buttons, ui::Buttons(ui::Ok));
            // Attached all the same.
            QCOMPARE(list.Main_CDS->value(QStringLiteral("NOME_ARQUIVO")).toString(), QStringLiteral("carta_erro.odt"));

            dialogs.shown.clear();
            dialogs.file = sound;
            dialogs.answers = {ui::Yes};
            d->B_AnexarArquivo->click();
            QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Deseja substituir o arquivo existente?")});
            QCOMPARE(list.Main_CDS->value(QStringLiteral("NOME_ARQUIVO")).toString(), QStringLiteral("carta_certa.odt"));

            // Without an office a Word file is attached with nothing said.
            dialogs.shown.clear();
            // Unregistering the office class leaves no office, so the Word file cannot be checked.
            // The bytes are never read as a document. The office is registered again right after
            // the click.
            office::registry().unregisterClass(office::OpenOfficeClassName);
            dialogs.file = write(QStringLiteral("sem_office.docx"), QByteArray("PK qualquer"));
            dialogs.answers = {ui::Yes};
            d->B_AnexarArquivo->click();
            office::LibreOfficeOptions options;
            options.alwaysHeadless = true;
            office::registerLibreOffice(office::registry(), options);
            QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Deseja substituir o arquivo existente?")});
            QCOMPARE(list.Main_CDS->value(QStringLiteral("NOME_ARQUIVO")).toString(), QStringLiteral("sem_office.docx"));
            // Attaches the sound template again, so the palette step starts from carta_certa.odt.
            dialogs.file = sound;
            dialogs.answers = {ui::Yes};
            d->B_AnexarArquivo->click();

            // The palette gives back the template with a typo (as if the user had saved it so).
            dialogs.shown.clear();
            // The palette edits the file at TemplatePath. Overwriting it with the typo template
            // stands for the user saving it. Leaving with btnSair runs the check, named after the
            // model's current file.
            d->B_AbrirArquivo->click();
            QVERIFY(d->Arquivo->isVisible());
            QFile back(d->TemplatePath);
            QVERIFY(back.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QFile typoFile(typo);
            QVERIFY(typoFile.open(QIODevice::ReadOnly));
            back.write(typoFile.readAll());
            back.close();
            d->Arquivo->btnSair->click();
            QVERIFY(!d->Arquivo->isVisible());
            QCOMPARE(dialogs.texts(), QStringList{QString(expected).replace(QStringLiteral("carta_erro.odt"),
                                                                            QStringLiteral("carta_certa.odt"))});
            dialogs.shown.clear();
            // No is the scripted reply for any question asked when the dialog closes.
            dialogs.answers = {ui::No};
            d->close();
            done = true;
        });
        // Opens the detail dialog modally, which runs the lambda set up above.
        list.B_Altera->click();
        QVERIFY(done);
    }
};

// Generates main for this test class. The moc include supplies the Q_OBJECT code.
QTEST_MAIN(TstTemplateCheck)
#include "tst_template_check.moc"
