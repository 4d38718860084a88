// Report models in the model detail window: the designer's data sources, one per production
// query and linked as the queries are; the layout loaded from and stored in the model's own row;
// the close question; and a designed layout produced by the production window.
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "models/U_ModeloDocumento.h"
#include "models/U_ModeloDocumentoDetalhe.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/report/Pipeline.h"
#include "platform/report/Report.h"
#include "platform/report/designer/DesignDocument.h"
#include "platform/report/designer/Designer.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "production/U_ImprimeDocumento.h"
#include "production/U_ImprimeDocumento_Report.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// Prepares the statement on DBXConnection and binds each list entry to a positional name one
// higher than its index, so binds {980, "X"} fill ":1" with 980 and ":2" with "X". It then
// executes without reading any result.
void run(const QString& text, const QVariantList& binds = {})
{
    sql::Query q(DBXConnection(), text);
    for (int i = 0; i < binds.size(); ++i)
        q.bind(QString::number(i + 1), binds[i]);
    q.exec();
}

// Inserts a report model of type 'R' in folder group 1. With no layout given, it binds a null of
// byte-array type, so MODELO is stored as NULL rather than passed as an invalid variant.
void addModel(int id, const QString& description, const QVariant& layout = QVariant())
{
    run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO,"
                       " MODELO) VALUES (:1, 1, :2, 'R', :3)"),
        {id, description, layout.isValid() ? layout : QVariant(QMetaType(QMetaType::QByteArray))});
}

// PESQUISA is always 0. A missing master binds a null of int type, so ID_QUERY_MASTER is NULL and
// the query has no master.
void addQuery(int id, int model, const QString& name, const QString& sql, const QVariant& master = QVariant())
{
    run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME,"
                       " PESQUISA, COMANDO_SQL, ID_QUERY_MASTER) VALUES (:1, :2, :3, 0, :4, :5)"),
        {id, model, name, sql, master.isValid() ? master : QVariant(QMetaType(QMetaType::Int))});
}

// ":3" appears twice, so LABEL is always the parameter's name. ORDEM is fixed at 1 and TAMANHO at
// 50, and only name, type, default and the internal flag vary.
void addParameter(int id, int model, const QString& name, const QString& kind, const QString& initial, int internal)
{
    run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO,"
                       " NOME, TIPO, VALOR_DEFAULT, LABEL, ORDEM, TAMANHO, PARAMETRO_INTERNO, PESQUISA_DESCRICAO)"
                       " VALUES (:1, :2, :3, :4, :5, :3, 1, 50, :6, 0)"),
        {id, model, name, kind, initial, internal});
}

// Reads MODELO straight from the table rather than through any window. The id is formatted into
// the text instead of bound, and a NULL column comes back as an empty array, which the tests check
// with isEmpty.
QByteArray storedLayout(int model)
{
    return scalarShared(QStringLiteral("SELECT MODELO FROM ZEKTA.MODELO_DOCUMENTO WHERE ID_MODELO_DOCUMENTO = %1").arg(model))
        .toByteArray();
}

// Scans from row 0 and stops on the first match, leaving the dataset's current record on it. The
// list window's edit button works on that current record. When nothing matches, the cursor is left
// on the last row, or unmoved if the dataset is empty.
bool locate(data::DataSet& ds, int id)
{
    for (int r = 0; r < ds.recordCount(); ++r) {
        ds.moveTo(r);
        if (ds.value(QStringLiteral("ID_MODELO_DOCUMENTO")).toInt() == id)
            return true;
    }
    return false;
}


// Model 983 gives ":ULTIMO" an initial value of 3, so only orders with ids up to 3 are read, in id
// order.
const QString Orders = QStringLiteral("SELECT P.ID_PEDIDO, P.SITUACAO FROM ZEKTA.PEDIDO P WHERE P.ID_PEDIDO <= :ULTIMO "
                                      "ORDER BY P.ID_PEDIDO");

} // namespace

// Every slot shares one session started in initTestCase, and rows inserted by one slot remain for
// the next. That is why each slot uses its own model ids, 980 to 984.
class TstModeloDocumentoRelatorio : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

    // Opens the designer from "A&brir Arquivo" and runs the steps inside it.
    void inDesigner(TF_ModeloDocumentoDetalhe& detail, const std::function<void(report::designer::Designer&)>& steps)
    {
        // If the button never shows a Designer, the handler never runs and the check after the
        // click fails, printing the texts of the dialogs that were shown instead.
        bool opened = false;
        whenModal([&](QWidget* w) {
            auto* designer = qobject_cast<report::designer::Designer*>(w);
            QVERIFY(designer);
            opened = true;
            steps(*designer);
            // A close question answered inside the steps may already have hidden the designer.
            // Otherwise it is closed here so the modal session ends.
            if (designer->isVisible())
                designer->close();
        });
        detail.B_AbrirArquivo->click();
        QVERIFY2(opened, qPrintable(m_session.dialogs->texts().join(u'\n')));
    }

private slots:
    void initTestCase() { m_session.start(); }
    void cleanupTestCase() { m_session.stop(); }
    // Clears recorded dialogs and queued answers so that each slot counts only its own questions.
    void init()
    {
        m_session.dialogs->shown.clear();
        m_session.dialogs->answers.clear();
    }

    // Queries A, B (master A) and C (master B) give linked data sources and pipelines named after
    // them; the top-level one re-runs its details when it scrolls. With T (key 30), M (master T,
    // key 20) and X (master M), X comes before M and finds no master. Parameters take their type
    // and initial value, an internal one only its type, a value list its lines. The statement runs
    // as written.
    void dataSourcesFollowTheQueries()
    {
        addModel(980, QStringLiteral("RELATORIO A B C"));
        addQuery(9801, 980, QStringLiteral("A"), QStringLiteral("SELECT C.ID_CLIENTE, 'abc' V FROM ZEKTA.CLIENTE C "
                                                                "WHERE C.ID_CLIENTE <= :ULTIMO ORDER BY C.ID_CLIENTE"));
        addQuery(9802, 980, QStringLiteral("B"), QStringLiteral("SELECT P.ID_PEDIDO FROM ZEKTA.PEDIDO P WHERE "
                                                                "P.ID_CLIENTE = :ID_CLIENTE AND P.SITUACAO <> :INTERNO"),
                 9801);
        addQuery(9803, 980, QStringLiteral("C"),
                 QStringLiteral("SELECT I.ID_PEDIDO FROM ZEKTA.PEDIDO_ITEM I WHERE I.ID_PEDIDO = :ID_PEDIDO"), 9802);
        addParameter(9801, 980, QStringLiteral("ultimo"), QStringLiteral("Numérico"), QStringLiteral("2"), 0);
        addParameter(9802, 980, QStringLiteral("INTERNO"), QStringLiteral("Caracter"), QStringLiteral("X"), 1);
        addParameter(9803, 980, QStringLiteral("SITUACOES"), QStringLiteral("Lista de Valores"),
                     QStringLiteral("FATURADO\r\nCANCELADO"), 0);
        addModel(981, QStringLiteral("RELATORIO T M X"));
        addQuery(30, 981, QStringLiteral("T"), QStringLiteral("SELECT 1 N FROM DUAL"));
        addQuery(20, 981, QStringLiteral("M"), QStringLiteral("SELECT 2 N FROM DUAL"), 30);
        addQuery(9811, 981, QStringLiteral("X"), QStringLiteral("SELECT 3 N FROM DUAL"), 20);

        // Supplies the row for model 980 as the detail window's source. LoadReport then builds the
        // data sets, sources and pipelines from that model's queries.
        ModelRow abc(980);
        TF_ModeloDocumentoDetalhe d(&abc.source);
        d.LoadReport();
        QCOMPARE(d.ReportModelId, 980.0);
        // Each query X yields RBspd_X, RBds_X and RBpp_X. The pipeline's user name is the bare
        // query name, which is the name the report resolves it by.
        for (const QString& q : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
            QVERIFY(d.findChild<data::DataSet*>(QStringLiteral("RBspd_") + q));
            QVERIFY(d.findChild<data::DataSource*>(QStringLiteral("RBds_") + q));
            auto* pipeline = d.findChild<report::Pipeline*>(QStringLiteral("RBpp_") + q);
            QVERIFY(pipeline && pipeline->visible());
            QCOMPARE(pipeline->userName(), q);
            QCOMPARE(d.Report->findPipeline(q), pipeline);
        }
        auto* a = d.findChild<data::DataSet*>(QStringLiteral("RBspd_A"));
        auto* b = d.findChild<data::DataSet*>(QStringLiteral("RBspd_B"));
        auto* c = d.findChild<data::DataSet*>(QStringLiteral("RBspd_C"));
        // The links follow ID_QUERY_MASTER: B (9802) names 9801 and so hangs off A's source, and C
        // (9803) names 9802 and so hangs off B's.
        QCOMPARE(b->masterSource(), d.findChild<data::DataSource*>(QStringLiteral("RBds_A")));
        QCOMPARE(c->masterSource(), d.findChild<data::DataSource*>(QStringLiteral("RBds_B")));
        QVERIFY(!a->masterSource() && a->afterScroll);
        QVERIFY(!a->active()); // nothing runs until the report needs data
        // The parameter is stored as "ultimo" yet is found as "ULTIMO". The type "Numérico"
        // becomes Float, and the initial value keeps its text "2".
        QCOMPARE(a->params().byName(QStringLiteral("ULTIMO")).dataType(), data::FieldType::Float);
        QCOMPARE(a->params().byName(QStringLiteral("ULTIMO")).value().toString(), QStringLiteral("2"));
        const data::Param& internal = b->params().byName(QStringLiteral("INTERNO"));
        QCOMPARE(internal.dataType(), data::FieldType::String);
        // The internal parameter keeps its String type but is left unbound, so B's ":INTERNO" gets
        // no initial value.
        QVERIFY(!internal.bound());
        // A value list runs with its initial lines.
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = 1 AND CARACTER IN "
                                             "('FATURADO', 'CANCELADO')")).toInt(), 2);
        // With ULTIMO at 2, A returns two rows, and the literal column V reads 'abc', showing that
        // the statement ran unchanged.
        a->open();
        QCOMPARE(a->recordCount(), 2);
        QCOMPARE(a->value(QStringLiteral("V")).toString(), QStringLiteral("abc"));

        // Opening another model removes the first one's objects.
        ModelRow tmx(981);
        TF_ModeloDocumentoDetalhe other(&tmx.source);
        other.LoadReport();
        // X names M (id 20) as master yet gets no master source, while M still links to T even
        // though M's id is lower than T's 30.
        QVERIFY(!other.findChild<data::DataSet*>(QStringLiteral("RBspd_X"))->masterSource());
        QCOMPARE(other.findChild<data::DataSet*>(QStringLiteral("RBspd_M"))->masterSource(),
                 other.findChild<data::DataSource*>(QStringLiteral("RBds_T")));
        // Removal is keyed by model id. The checks on A's data set and C's pipeline show that
        // objects from every level are gone.
        d.DestroyReportDataSource(980);
        QVERIFY(!d.findChild<data::DataSet*>(QStringLiteral("RBspd_A")));
        QVERIFY(!d.findChild<report::Pipeline*>(QStringLiteral("RBpp_C")));
    }

    // A model without a layout opens an empty one; closing without changes asks nothing;
    // with changes Cancel stays, No keeps MODELO, Yes stores the layout in the model's own row,
    // also when another model bears the same description.
    void theCloseQuestionAndTheModelsOwnRow()
    {
        // Both models share a description, but only 983 gets a query and a parameter, so a store
        // that went by description rather than id would be caught below.
        addModel(982, QStringLiteral("MESMO NOME"));
        addModel(983, QStringLiteral("MESMO NOME"));
        addQuery(9831, 983, QStringLiteral("PEDIDOS"), Orders);
        addParameter(9831, 983, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("3"), 0);

        // Selecting row 983 is a precondition for B_Altera, which opens the detail window for the
        // current record.
        TF_ModeloDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(locate(*list.Main_CDS, 983));
        whenModal([&](QWidget* w) {
            auto* d = qobject_cast<TF_ModeloDocumentoDetalhe*>(w);
            QVERIFY(d);
            inDesigner(*d, [&](report::designer::Designer& designer) {
                // A NULL MODELO opens a layout with no bands and no modified flag. The title ends
                // with Qt's "[*]" placeholder for the modified mark.
                QVERIFY(designer.document().layout().bands.isEmpty());
                QVERIFY(!designer.modified());
                QCOMPARE(designer.windowTitle(), QStringLiteral("Gerador de Relatórios - MESMO NOME[*]"));
            });
            // Closing an unmodified designer records no question at all.
            QVERIFY(m_session.dialogs->shown.isEmpty());

            inDesigner(*d, [&](report::designer::Designer& designer) {
                report::designer::DesignDocument& doc = designer.document();
                const int detail = doc.addBand(report::BandType::Detail);
                doc.dropField(detail, QPointF(5, 1), QStringLiteral("PEDIDOS"), QStringLiteral("SITUACAO"));
                QVERIFY(designer.modified());
                // Cancel leaves the designer open, and No then closes it without storing anything.
                // Two identical questions are recorded, and MODELO stays empty.
                m_session.dialogs->answers = {ui::Cancel};
                designer.close();
                QVERIFY(designer.isVisible());
                m_session.dialogs->answers = {ui::No};
                designer.close();
                QVERIFY(!designer.isVisible());
            });
            QCOMPARE(m_session.dialogs->texts(), (QStringList(2, QStringLiteral("Deseja salvar as alterações?"))));
            QVERIFY(storedLayout(983).isEmpty());

            // Cleared so that the next comparison counts only the question asked in the Yes run.
            m_session.dialogs->shown.clear();
            inDesigner(*d, [&](report::designer::Designer& designer) {
                report::designer::DesignDocument& doc = designer.document();
                const int detail = doc.addBand(report::BandType::Detail);
                doc.dropField(detail, QPointF(5, 1), QStringLiteral("PEDIDOS"), QStringLiteral("SITUACAO"));
                // The summary band gets a count of ID_PEDIDO, and the page's data pipeline is set
                // to PEDIDOS so the report runs over that query's rows.
                report::Component total;
                total.type = report::ComponentType::DBCalc;
                total.pipeline = QStringLiteral("PEDIDOS");
                total.field = QStringLiteral("ID_PEDIDO");
                total.calc = report::CalcType::Count;
                doc.addObject(doc.addBand(report::BandType::Summary), total);
                doc.changePage(QStringLiteral("Dados"), [](report::Layout& l) { l.dataPipeline = QStringLiteral("PEDIDOS"); });
                m_session.dialogs->answers = {ui::Yes};
                designer.close();
            });
            QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Deseja salvar as alterações?")});
            d->B_Sair->click();
        });
        // Opens the detail window modally; the handler registered above runs inside it and leaves
        // through B_Sair.
        list.B_Altera->click();

        const QByteArray stored = storedLayout(983);
        // Model 982 shares the description but stays empty, so the layout was written by id alone.
        QVERIFY(storedLayout(982).isEmpty());
        // The stored bytes are parsed as UTF-8 text. bands[0] is the detail band added first, and
        // its dropped field keeps both field and pipeline.
        const report::Layout layout = report::Layout::fromText(QString::fromUtf8(stored));
        QCOMPARE(layout.bands.size(), 2);
        QCOMPARE(layout.bands[0].components[0].field, QStringLiteral("SITUACAO"));
        QCOMPARE(layout.bands[0].components[0].pipeline, QStringLiteral("PEDIDOS"));

        // The production window produces what was designed.
        TF_ImprimeDocumento w;
        QStringList seen;
        // Replaces the preview with a collector of every drawn item's text, page by page, so the
        // printed output can be checked.
        w.reports().showPreview = [&](report::Report& r) {
            for (int p = 0; p < r.pageCount(); ++p)
                for (const report::DrawItem& it : r.pages()[p].items)
                    seen << r.itemText(it, p);
        };
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.edtDocumento->setFocus();
        // Typing the model id and pressing B_Visualiza runs the report with ULTIMO's initial value
        // of 3.
        QTest::keyClicks(w.edtDocumento, QStringLiteral("983"));
        w.B_Visualiza->click();
        // The checks expect the orders up to id 3 to print FATURADO twice and CANCELADO once, and
        // the summary count to print "3".
        QCOMPARE(seen.count(QStringLiteral("FATURADO")), 2);
        QCOMPARE(seen.count(QStringLiteral("CANCELADO")), 1);
        QVERIFY2(seen.contains(QStringLiteral("3")), qPrintable(seen.join(u'|')));
    }

    // A damaged layout opens nothing, says so, and stays as it was.
    void aDamagedLayoutOpensNothing()
    {
        // MODELO holds text that the loader refuses, so opening it must fail.
        addModel(984, QStringLiteral("DANIFICADO"), QByteArray("ZEKTA-REPORT 99\nReport\n"));
        ModelRow row(984);
        TF_ModeloDocumentoDetalhe d(&row.source);
        bool opened = false;
        // Queued before the click. If a designer were shown modally, this timer would fire inside
        // its loop and record it. When nothing opens, processEvents after the click runs it
        // anyway.
        QTimer::singleShot(0, &d, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* designer = qobject_cast<report::designer::Designer*>(w); designer && designer->isVisible()) {
                    opened = true;
                    designer->close();
                }
            }
        });
        d.B_AbrirArquivo->click();
        QCoreApplication::processEvents();
        QVERIFY(!opened);
        // Exactly one message is expected, and its text must mention "versão".
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QVERIFY2(m_session.dialogs->shown[0].text.contains(QStringLiteral("versão")),
                 qPrintable(m_session.dialogs->shown[0].text));
        // The refused bytes are left exactly as they were stored.
        QCOMPARE(storedLayout(984), QByteArray("ZEKTA-REPORT 99\nReport\n"));
    }
};

// The moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstModeloDocumentoRelatorio)
#include "tst_modelodocumentorelatorio.moc"
