// Detail rows in templates, through a real LibreOffice: a repeated table row with a nested
// detail table, a block of paragraphs, totals, a master row without details and values that
// hold tags, in the three template formats. The templates are built through UNO by an office of
// the test's own; each merged copy's text is compared line by line with the queries run here.
#include "BuilderOffice.h"
#include "MergeFixture.h"
#include "OfficeTestSupport.h"

#include "office/LibreOffice.h"

#include <QPrintEngine>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextTablesSupplier.hpp>

using namespace com::sun::star;
using com::sun::star::uno::Any;
using com::sun::star::uno::Reference;
using com::sun::star::uno::UNO_QUERY;
using com::sun::star::uno::UNO_QUERY_THROW;

namespace {

// Customers 1 (three orders), 3 (two) and 9 (none), with a value that holds a detail tag.
const QString CustomersSql = QStringLiteral(
    "SELECT C.ID_CLIENTE, C.NOME, C.NOME || ' <<PEDIDOS.SITUACAO>>' APELIDO FROM ZEKTA.CLIENTE C"
    " WHERE C.ID_CLIENTE IN (1, 3, 9) ORDER BY C.ID_CLIENTE");
// Their orders, with a value holding a master tag and its own query's tag.
const QString OrdersOfSql = QStringLiteral(
    "SELECT P.ID_PEDIDO, P.DATA_PEDIDO, P.SITUACAO || ' <<NOME>> <<PEDIDOS.ID_PEDIDO>>' MARCA,"
    "       (SELECT SUM(I.QUANTIDADE * I.PRECO_UNITARIO) FROM ZEKTA.PEDIDO_ITEM I WHERE I.ID_PEDIDO = P.ID_PEDIDO) VALOR"
    "  FROM ZEKTA.PEDIDO P WHERE P.ID_CLIENTE = :ID_CLIENTE ORDER BY P.ID_PEDIDO");
// Each order's items.
const QString ItemsOfSql = QStringLiteral(
    "SELECT PR.DESCRICAO, I.QUANTIDADE FROM ZEKTA.PEDIDO_ITEM I, ZEKTA.PRODUTO PR"
    " WHERE PR.ID_PRODUTO = I.ID_PRODUTO AND I.ID_PEDIDO = :ID_PEDIDO ORDER BY I.ID_PEDIDO_ITEM");

const sal_Int32 Shading = 0xCCE0FF;

struct Format {
    const char* extension;
    const char* filter;
    int model;
};
const Format Formats[] = {{"odt", "writer8", 60}, {"docx", "MS Word 2007 XML", 61}, {"doc", "MS Word 97", 62}};

Reference<text::XText> cellText(const Reference<text::XTextTable>& table, const char* name)
{
    return Reference<text::XText>(table->getCellByName(rtl::OUString::createFromAscii(name)), UNO_QUERY_THROW);
}

// The template: a table whose second row repeats per order, with the order's items in a table of
// its own in the row's last cell, a totals row, and a block of paragraphs per order.
void buildTemplate(BuilderOffice& office, const QString& path, const QString& filter)
{
    Reference<text::XTextDocument> doc = office.newDocument();
    Reference<text::XText> body = doc->getText();
    body->setString(ou(QStringLiteral("Cliente <<NOME>> [<<APELIDO>>]")));
    Reference<lang::XMultiServiceFactory> factory(doc, UNO_QUERY_THROW);
    Reference<text::XTextTable> orders(factory->createInstance(rtl::OUString("com.sun.star.text.TextTable")), UNO_QUERY_THROW);
    orders->initialize(3, 3);
    body->insertTextContent(body->getEnd(), Reference<text::XTextContent>(orders.get()), false);
    const std::pair<const char*, const char*> cells[] = {
        {"A1", "Pedido"}, {"B1", "Data"}, {"C1", "Itens"},
        {"A2", "<<PEDIDOS.ID_PEDIDO>>"}, {"B2", "<<pedidos.Data_Pedido>>"},
        {"A3", "Total <<CONTA(PEDIDOS)>>"}, {"B3", "<<SOMA(PEDIDOS.VALOR)>>"}, {"C3", "fim"}};
    for (const auto& [name, text] : cells)
        cellText(orders, name)->setString(ou(QString::fromUtf8(text)));
    // The repeated row's look: shading and bold.
    setProp(orders->getCellByName(rtl::OUString("A2")), "BackColor", Any(Shading));
    Reference<text::XTextCursor> bold = cellText(orders, "A2")->createTextCursor();
    bold->gotoEnd(true);
    setProp(bold, "CharWeight", Any(float(150)));

    Reference<text::XTextTable> items(factory->createInstance(rtl::OUString("com.sun.star.text.TextTable")), UNO_QUERY_THROW);
    items->initialize(1, 2);
    const Reference<text::XText> c2 = cellText(orders, "C2");
    c2->insertTextContent(c2->getStart(), Reference<text::XTextContent>(items.get()), false);
    cellText(items, "A1")->setString(ou(QStringLiteral("<<ITENS.DESCRICAO>>")));
    cellText(items, "B1")->setString(ou(QStringLiteral("<<ITENS.QUANTIDADE>>")));

    for (const char* p : {"<<#PEDIDOS>>", "Marca <<PEDIDOS.MARCA>>", "<</PEDIDOS>>", "Fim de <<NOME>>"})
        addParagraph(body, QString::fromUtf8(p));
    storeAs(doc, path, filter);
    close(doc);
}

// The lines of a copy's text that are not empty.
QStringList lines(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(u'\n')) {
        const QString l = line.trimmed();
        if (!l.isEmpty())
            out << l;
    }
    return out;
}

} // namespace

class TstMergeDetails : public QObject {
    Q_OBJECT
    std::unique_ptr<MergeFixture> m_fx;
    std::unique_ptr<BuilderOffice> m_builder;

    MergeFixture& fx() { return *m_fx; }
    TDocumentMerge& merge() { return *m_fx->merge; }

    // The rows of a query run here, each column as the merge writes it.
    static QList<QStringList> rows(const QString& sql, const QVariantMap& binds = {})
    {
        data::DataSet ds;
        ds.setConnection(&DBXConnection());
        ds.setCommandText(sql);
        for (auto it = binds.begin(); it != binds.end(); ++it)
            ds.params().byName(it.key()).setValue(it.value());
        ds.open();
        QList<QStringList> out;
        for (ds.first(); !ds.eof(); ds.next()) {
            QStringList row;
            for (int f = 0; f < ds.fields().size(); ++f)
                row << TDocumentMerge::TagValue(ds.fields()[f], ds.value(f));
            out << row;
        }
        return out;
    }

    // What each customer's copy must read, line by line.
    static QList<QStringList> expectedCopies()
    {
        QList<QStringList> copies;
        for (const QStringList& customer : rows(CustomersSql)) {
            QStringList text{QStringLiteral("Cliente %1 [%2]").arg(customer[1], customer[2]), QStringLiteral("Pedido"),
                             QStringLiteral("Data"), QStringLiteral("Itens")};
            const QList<QStringList> orders = rows(OrdersOfSql, {{QStringLiteral("ID_CLIENTE"), customer[0]}});
            double sum = 0;
            for (const QStringList& order : orders) {
                text << order[0] << order[1];
                for (const QStringList& item : rows(ItemsOfSql, {{QStringLiteral("ID_PEDIDO"), order[0]}}))
                    text << item;
                sum += QString(order[3]).replace(u',', u'.').toDouble();
            }
            data::Field number;
            number.type = data::FieldType::Float;
            text << QStringLiteral("Total %1").arg(orders.size()) << TDocumentMerge::TagValue(number, sum)
                 << QStringLiteral("fim");
            for (const QStringList& order : orders)
                text << QStringLiteral("Marca ") + order[2];
            text << QStringLiteral("Fim de ") + customer[1];
            copies << text;
        }
        return copies;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(office::libreOfficeInstalled());
        m_fx = std::make_unique<MergeFixture>();
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true; // no display here; the preview still asks for a visible office
        office::registerLibreOffice(fx().registry, options);
        m_builder = std::make_unique<BuilderOffice>();
        QVERIFY(m_builder->start());
        for (const Format& f : Formats) {
            const QString path = fx().temp.filePath(QStringLiteral("modelo.%1").arg(QLatin1String(f.extension)));
            buildTemplate(*m_builder, path, QString::fromLatin1(f.filter));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            fx().addModel(f.model, QStringLiteral("pedidos.%1").arg(QLatin1String(f.extension)), file.readAll());
            fx().addQuery(f.model * 10, f.model, QStringLiteral("CLIENTE"), CustomersSql);
            fx().addQuery(f.model * 10 + 1, f.model, QStringLiteral("PEDIDOS"), OrdersOfSql, f.model * 10);
            fx().addQuery(f.model * 10 + 2, f.model, QStringLiteral("ITENS"), ItemsOfSql, f.model * 10 + 1);
        }
    }

    void cleanupTestCase()
    {
        if (m_fx)
            merge().CloseOfficeObjects();
        m_builder.reset();
        m_fx.reset();
    }

    // Each copy reads as the queries say, row by row: the orders' rows and their items, no row for
    // a customer without orders, the block once per order, the totals, and values as they are.
    void copiesReadAsTheQueries_data()
    {
        QTest::addColumn<int>("model");
        for (const Format& f : Formats)
            QTest::newRow(f.extension) << f.model;
    }
    void copiesReadAsTheQueries()
    {
        QFETCH(int, model);
        const QList<QStringList> expected = expectedCopies();
        QCOMPARE(expected.size(), 3);
        QVERIFY(expected[0].contains(QStringLiteral("Total 3")) && expected[2].contains(QStringLiteral("Total 0")));
        fx().dialogs.shown.clear();
        fx().readModel(model);
        merge().PreviewDocument(fx().window->B_Visualiza, model);
        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
        QVERIFY(merge().OODocs);
        QCOMPARE(merge().OODocs->size(), size_t(expected.size()));
        for (int c = 0; c < expected.size(); ++c) {
            office::OODocument& doc = *(*merge().OODocs)[size_t(c)];
            const QStringList text = lines(documentText(doc, fx().temp.filePath(QStringLiteral("copia%1.txt").arg(c))));
            QCOMPARE(text, expected[c]);

            // The repeated rows keep the template row's look.
            const QString stored = fx().temp.filePath(QStringLiteral("copia%1.odt").arg(c));
            doc.storeToURL(QUrl::fromLocalFile(stored).toString(), {{QStringLiteral("FilterName"), QStringLiteral("writer8")}});
            Reference<text::XTextDocument> copy = m_builder->load(stored);
            Reference<container::XIndexAccess> tables(Reference<text::XTextTablesSupplier>(copy, UNO_QUERY_THROW)->getTextTables(),
                                                      UNO_QUERY_THROW);
            Reference<text::XTextTable> orders;
            for (sal_Int32 t = 0; t < tables->getCount() && !orders.is(); ++t) {
                Reference<text::XTextTable> table(tables->getByIndex(t), UNO_QUERY_THROW);
                if (qs(cellText(table, "A1")->getString()) == u"Pedido")
                    orders = table;
            }
            QVERIFY(orders.is());
            const int orderRows = int(expected[c].filter(QRegularExpression(QStringLiteral("^Marca "))).size());
            QCOMPARE(int(orders->getRows()->getCount()), orderRows + 2);
            for (int r = 2; r < orderRows + 2; ++r) {
                const QByteArray name = "A" + QByteArray::number(r);
                sal_Int32 back = 0;
                prop(orders->getCellByName(rtl::OUString::createFromAscii(name.constData())), "BackColor") >>= back;
                QCOMPARE(back, Shading);
                Reference<text::XTextCursor> cursor = cellText(orders, name.constData())->createTextCursor();
                float weight = 0;
                prop(cursor, "CharWeight") >>= weight;
                QCOMPARE(weight, float(150));
            }
            close(copy);
        }
        merge().CloseOfficeObjects();
    }

    // Printed to a PDF file: the same items in each copy.
    void printToPdf()
    {
        const QString pdf = fx().temp.filePath(QStringLiteral("pedidos.pdf"));
        fx().dialogs.shown.clear();
        fx().dialogs.onPrint = [pdf](QPrinter* p) {
            p->setOutputFileName(pdf);
            return true;
        };
        fx().readModel(Formats[2].model);
        merge().PrintDocument(fx().window->B_Imprime, Formats[2].model);
        QCOMPARE(fx().dialogs.texts(), QStringList{QStringLiteral("Processo Concluído!")});
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(60000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
        qsizetype at = 0;
        for (const QStringList& copy : expectedCopies()) {
            for (const QString& line : copy.filter(QRegularExpression(QStringLiteral("^Marca |^Cliente |^Fim ")))) {
                const qsizetype found = text.indexOf(line.simplified(), at);
                QVERIFY2(found >= 0, qPrintable(line + QStringLiteral("\n") + text));
                at = found;
            }
        }
    }
};

QTEST_MAIN(TstMergeDetails)
#include "tst_merge_details.moc"
