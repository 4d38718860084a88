// The run-time query objects of a production run, on the embedded demo database.
#include "TestControls.h"
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "db/Rotinas.h"
#include "platform/dataset/DataSet.h"
#include "platform/report/Pipeline.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "production/U_ImprimeDocumento_Query.h"

#include <QtTest>

#include <memory>
#include <vector>

using Kind = ParameterControlKind;

namespace {

// A parameter group as the production window will offer it.

class TestLookup : public ParameterLookup {
public:
    // Parses the SQL text once here, so params() returns the same list on every call, and whatever
    // ParameterLookupParam writes into it stays there for the test to read.
    explicit TestLookup(const QString& sql) : m_sql(sql), m_params(data::Params::parse(sql)) {}
    QString sqlText() const override { return m_sql; }
    data::Params& params() override { return m_params; }

private:
    QString m_sql;
    data::Params m_params;
};

// Binds by position: element i of binds fills the placeholder ":i+1". For example, addModel(200)
// fills :1 with 200 and :2 with "D".
void run(const QString& text, const QVariantList& binds = {})
{
    sql::Query q(DBXConnection(), text);
    for (int i = 0; i < binds.size(); ++i)
        q.bind(QString::number(i + 1), binds[i]); // :1, :2, ...
    // Nothing here catches a failure of exec, so a rejected insert goes straight back to the
    // calling slot.
    q.exec();
}

// Inserts a model in folder group 1 with TIPO "D" unless told otherwise. Each slot uses its own
// ids (200, 210, … 400) because the inserted rows stay in the database for the rest of the
// session.
void addModel(int id, const QString& tipo = QStringLiteral("D"))
{
    run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO, TIPO)"
                       " VALUES (:1, 1, 'Teste', :2)"),
        {id, tipo});
}

// A null master, the default, leaves ID_QUERY_MASTER empty, so the query has no master. With
// PESQUISA 1, as in modelWithoutProductionQueriesOnlyRewritesValueLists, CreateReportDataSource
// makes no objects for the query.
void addQuery(int id, int model, const QString& nome, const QString& sql, QVariant master = {}, int pesquisa = 0)
{
    run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME,"
                       " PESQUISA, COMANDO_SQL, ID_QUERY_MASTER) VALUES (:1, :2, :3, :4, :5, :6)"),
        {id, model, nome, pesquisa, sql, master});
}

void addParam(int id, int model, const QString& nome, const QString& tipo, const QVariant& valorDefault, int ordem,
              int interno = 0)
{
    // ":3" appears twice, so LABEL repeats NOME. TAMANHO is fixed at 50 and PESQUISA_DESCRICAO at
    // 0, which leaves seven binds for eight placeholders.
    run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO, ID_MODELO_DOCUMENTO,"
                       " NOME, TIPO, VALOR_DEFAULT, LABEL, ORDEM, TAMANHO, PARAMETRO_INTERNO, PESQUISA_DESCRICAO)"
                       " VALUES (:1, :2, :3, :4, :5, :3, :6, 50, :7, 0)"),
        {id, model, nome, tipo, valorDefault, ordem, interno});
}

// The texts of a value list, in insertion order.
QStringList valueList(int key)
{
    // PostgreSQL's view keeps the order in which the rows were written.
    sql::Query q(DBXConnection(),
                 QStringLiteral("SELECT CARACTER FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = :K")
                     + forDialect(DBXConnection(), QStringLiteral(" ORDER BY ROWID"), QString()));
    q.bind(QStringLiteral("K"), key);
    q.exec();
    // Callers compare ordered lists, so an empty item in the middle, as in {"SP", "", "RJ"}, must
    // keep its place.
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString();
    return rows;
}

QStringList childNames(const QObject& owner)
{
    QStringList names;
    // children() lists objects in the order they were added, so the names come out in creation
    // order. The slots compare them with exact sequences such as P, X, M.
    for (const QObject* o : owner.children())
        names << o->objectName();
    return names;
}

// One column of every row of an open data set.
QVariantList column(data::DataSet& ds, const QString& field)
{
    QVariantList values;
    for (int r = 0; r < ds.recordCount(); ++r)
        values << ds.valueAt(r, ds.fieldIndex(field)).toInt();
    return values;
}

int rowCount(const QString& text)
{
    sql::Query q(DBXConnection(), text);
    q.exec();
    int n = 0;
    // Counts rows by stepping through them. A statement the server refuses fails in exec, and
    // injectionAttemptsRunHarmlessly reads that failure through errorOf.
    while (q.next())
        ++n;
    return n;
}


} // namespace

// One demo session is started before the first slot and stopped after the last, so rows inserted
// by one slot are still there in later ones.
class TstQueryExecution : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

private slots:
    void initTestCase() { m_session.start(); }

    void cleanupTestCase() { m_session.stop(); }

    void createsObjectsOfDemoModels_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("model");
        QTest::addColumn<QStringList>("names");
        // Mode "D" makes a data set (RBspd_) and a data source (RBds_) for each query. Mode "R"
        // also adds a pipeline (RBpp_).
        QTest::newRow("template, lookup query left out") << "D" << 1.0 << QStringList{"RBspd_CLIENTE", "RBds_CLIENTE"};
        QTest::newRow("report") << "R" << 1.0 << QStringList{"RBspd_CLIENTE", "RBds_CLIENTE", "RBpp_CLIENTE"};
        QTest::newRow("master and detail")
            << "D" << 2.0 << QStringList{"RBspd_PEDIDO", "RBds_PEDIDO", "RBspd_ITENS", "RBds_ITENS"};
        QTest::newRow("report model") << "R" << 3.0 << QStringList{"RBspd_PEDIDOS", "RBds_PEDIDOS", "RBpp_PEDIDOS"};
        // The mode is matched exactly: lower-case "r" gets no pipelines, just as "D" does not.
        QTest::newRow("unknown mode: no pipelines") << "r" << 3.0 << QStringList{"RBspd_PEDIDOS", "RBds_PEDIDOS"};
    }

    void createsObjectsOfDemoModels()
    {
        QFETCH(QString, mode);
        QFETCH(double, model);
        QFETCH(QStringList, names);
        QObject owner;
        TestControls controls;
        // Objects made by CreateReportDataSource become children of owner, which is what
        // childNames reads.
        TQueryExecution exec(&owner, &controls);
        exec.CreateReportDataSource(mode, model);
        QCOMPARE(childNames(owner), names);

        // mid(6) drops the six-character prefix "RBspd_", so "RBspd_CLIENTE" gives "CLIENTE".
        const QString nome = names.first().mid(6);
        // The prefix and the name are written in a different case from the created object, so this
        // passes only if findComponent ignores case.
        auto* ds = qobject_cast<data::DataSet*>(exec.findComponent("rbSPD_" + nome.toLower()));
        QVERIFY(ds);
        QCOMPARE(ds->connection(), &DBXConnection());
        // Creating a data set does not open it; opening is left to the caller after
        // AssignParameterValues.
        QVERIFY(!ds->active());
        // The first data set, being a master, gets an afterScroll handler;
        // demoDetailTakesMasterSourceAndDefaults checks that a detail gets none.
        QVERIFY(ds->afterScroll); // a master
        auto* source = exec.findDataSource(nome);
        QVERIFY(source);
        QCOMPARE(source->dataSet(), ds);
        // Pipelines exist only in mode "R". Each one is visible, opens its data source and carries
        // the query name as its user name.
        if (names.contains("RBpp_" + nome)) {
            report::Pipeline* pipeline = exec.findPipeline(nome);
            QVERIFY(pipeline);
            QCOMPARE(pipeline->userName(), nome);
            QVERIFY(pipeline->visible());
            QVERIFY(pipeline->openDataSource());
            QCOMPARE(pipeline->dataSource(), source);
        }
        // The command text must equal the stored COMANDO_SQL exactly, with no rewriting at
        // creation.
        sql::Query stored(DBXConnection(), QStringLiteral("SELECT COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY"
                                                          " WHERE NOME = :N AND ID_MODELO_DOCUMENTO = :M"));
        stored.bind("N", nome);
        stored.bind("M", model);
        stored.exec();
        QVERIFY(stored.next());
        QCOMPARE(ds->commandText(), stored.value(0).toString());
    }

    void demoDetailTakesMasterSourceAndDefaults()
    {
        QObject owner;
        TestControls controls;
        TQueryExecution exec(&owner, &controls);
        // Demo model 2 holds PEDIDO as the master and ITENS as its detail.
        exec.CreateReportDataSource("D", 2);
        data::DataSet* pedido = exec.findDataSet("PEDIDO");
        data::DataSet* itens = exec.findDataSet("ITENS");
        QCOMPARE(itens->masterSource(), exec.findDataSource("PEDIDO"));
        QVERIFY(!itens->afterScroll);
        QVERIFY(!pedido->masterSource());

        // A "Numérico" parameter is typed Float, but its default keeps the stored text "1". It is
        // bound before any control is read.
        data::Param& cliente = pedido->params().byName("ID_CLIENTE");
        QCOMPARE(cliente.dataType(), data::FieldType::Float);
        QCOMPARE(cliente.value(), QVariant("1"));
        QVERIFY(cliente.bound());
        QCOMPARE(pedido->params().byName("DATA_INICIAL").dataType(), data::FieldType::DateTime);
        data::Param& idPedido = itens->params().byName("ID_PEDIDO"); // internal: typed, no value
        QCOMPARE(idPedido.dataType(), data::FieldType::Float);
        // Left unbound, so the value comes from the master's current row instead of a bind.
        QVERIFY(!idPedido.bound());
    }

    void typesDefaultsAndControlValues()
    {
        addModel(200);
        // Eight tokens against seven parameter rows: SEM has no row at all, and Z is internal.
        addQuery(200, 200, "T", "SELECT :C1 A, :N1 B, :D1 C, :L1 D, :CU E, :DU F, :Z G, :SEM H FROM DUAL");
        addParam(200, 200, "C1", "Caracter", "abc", 1);
        addParam(201, 200, "N1", QString::fromUtf8("Numérico"), "2.5", 2);
        addParam(202, 200, "D1", "Data", "01/02/2026", 3);
        // "Lista de Valores" and the upper-case type names CARACTER and DATA get no field type at
        // creation, only a bound null.
        addParam(203, 200, "L1", "Lista de Valores", QVariant(), 4);
        addParam(204, 200, "CU", "CARACTER", QVariant(), 5);
        addParam(205, 200, "DU", "DATA", QVariant(), 6);
        addParam(206, 200, "Z", QString::fromUtf8("Numérico"), "9", 7, 1);
        QObject owner;
        TestControls controls;
        TQueryExecution exec(&owner, &controls);
        exec.CreateReportDataSource("D", 200);
        data::DataSet* ds = exec.findDataSet("T");

        using T = data::FieldType;
        struct Expect {
            const char* name;
            T type;
            bool bound;
            QVariant value;
        };
        // Only the exact type names Caracter, Numérico and Data give a type together with the
        // default. The internal Z and the row-less SEM stay unbound.
        const QList<Expect> created = {
            {"C1", T::String, true, "abc"},   {"N1", T::Float, true, "2.5"},
            {"D1", T::DateTime, true, "01/02/2026"}, {"L1", T::Unknown, true, QVariant()},
            {"CU", T::Unknown, true, QVariant()}, {"DU", T::Unknown, true, QVariant()},
            {"Z", T::Float, false, QVariant()}, {"SEM", T::Unknown, false, QVariant()},
        };
        for (const Expect& e : created) {
            const data::Param& p = ds->params().byName(e.name);
            QVERIFY2(p.dataType() == e.type, e.name);
            QVERIFY2(p.bound() == e.bound, e.name);
            QVERIFY2(p.value() == e.value, e.name);
        }

        // Control names are matched ignoring case, so "c1" fills C1. The control of another kind,
        // "lblSEM", fills nothing. For a list, the last argument is the value-list key that
        // valueList(4) reads later.
        controls.edit("c1", "def", 1)
            .edit("N1", "3,5", 2)
            .date("D1", QDate(2026, 3, 5), 3)
            .list("L1", {"SP", "", "RJ"}, 4)
            .edit("CU", "y", 5)
            .date("DU", QDate(2026, 3, 6), 6)
            .other("lblSEM", "Sem", 7);
        exec.AssignParameterValues("D", 200);
        // After assignment, an edit box binds its text as String even for Numérico ("3,5" is kept
        // as typed). A date box binds a DateTime at midnight for "Data". A list binds its lines
        // joined by CRLF, empty ones included.
        const QList<Expect> assigned = {
            {"C1", T::String, true, "def"},
            {"N1", T::String, true, "3,5"},
            {"D1", T::DateTime, true, QDateTime(QDate(2026, 3, 5), QTime(0, 0))},
            {"L1", T::String, true, "SP\r\n\r\nRJ"},
            {"CU", T::String, true, "y"},
            {"DU", T::String, true, "06/03/2026"}, // upper-case DATA: bound as its text
            {"Z", T::Float, false, QVariant()},
            {"SEM", T::Unknown, false, QVariant()},
        };
        for (const Expect& e : assigned) {
            const data::Param& p = ds->params().byName(e.name);
            QVERIFY2(p.dataType() == e.type, e.name);
            QVERIFY2(p.bound() == e.bound, e.name);
            QVERIFY2(p.value() == e.value, e.name);
        }
        QCOMPARE(valueList(4), (QStringList{"SP", "", "RJ"}));
        // Opening shows the binds reach the server: D1 comes back as timestamp text and the
        // unbound internal Z as null.
        ds->open();
        QCOMPARE(ds->value("C").toString(), QStringLiteral("2026-03-05 00:00:00"));
        QVERIFY(ds->value("G").isNull());
    }

    void tokenUsedTwice()
    {
        addModel(210);
        // ":CLI" and ":cli" parse as two separate parameters of one data set.
        addQuery(210, 210, "DUPLO", "SELECT ID_CLIENTE FROM ZEKTA.CLIENTE WHERE ID_CLIENTE = :CLI OR ID_CLIENTE = :cli + 1 ORDER BY 1");
        addParam(210, 210, "Cli", QString::fromUtf8("Numérico"), "3", 1);
        QObject owner;
        TestControls controls;
        TQueryExecution exec(&owner, &controls);
        exec.CreateReportDataSource("D", 210);
        data::DataSet* ds = exec.findDataSet("DUPLO");
        QCOMPARE(ds->params().count(), 2);
        // Only the first slot is matched to the parameter row "Cli" at creation and takes its type
        // and default. The second slot stays untyped and unbound.
        QCOMPARE(ds->params()[0].dataType(), data::FieldType::Float);
        QCOMPARE(ds->params()[0].value(), QVariant("3"));
        QCOMPARE(ds->params()[1].dataType(), data::FieldType::Unknown);
        QVERIFY(!ds->params()[1].bound());

        controls.edit("CLI", "5", 1);
        exec.AssignParameterValues("D", 210);
        // Assignment fills every slot whose name matches the control, ignoring case, so both slots
        // get "5".
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(ds->params()[i].value(), QVariant("5"));
            QCOMPARE(ds->params()[i].dataType(), data::FieldType::String);
        }
        ds->open();
        // ID_CLIENTE = 5 OR ID_CLIENTE = 5 + 1 returns clients 5 and 6.
        QCOMPARE(column(*ds, "ID_CLIENTE"), (QVariantList{5, 6}));
    }

    void internalParameterOfMasterHasNoValue()
    {
        addModel(220);
        addQuery(220, 220, "M", "SELECT ID_CLIENTE FROM ZEKTA.CLIENTE WHERE ID_CLIENTE = :ID_CLIENTE OR ID_CLIENTE < :LIMITE ORDER BY 1");
        // ID_CLIENTE is internal even though M has no master, so nothing ever binds it.
        addParam(220, 220, "ID_CLIENTE", QString::fromUtf8("Numérico"), "1", 1, 1);
        addParam(221, 220, "LIMITE", QString::fromUtf8("Numérico"), "3", 2);
        QObject owner;
        TestControls controls;
        TQueryExecution exec(&owner, &controls);
        exec.CreateReportDataSource("D", 220);
        exec.AssignParameterValues("D", 220);
        data::DataSet* ds = exec.findDataSet("M");
        QVERIFY(!ds->params().byName("ID_CLIENTE").bound());
        QVERIFY(ds->params().byName("ID_CLIENTE").value().isNull());
        ds->open(); // the default of LIMITE only
        // The null ID_CLIENTE matches no row. LIMITE's default of 3 leaves ID_CLIENTE < 3, which
        // gives clients 1 and 2.
        QCOMPARE(column(*ds, "ID_CLIENTE"), (QVariantList{1, 2}));
    }

    void sortIsByMasterIdNotDepth()
    {
        // P (id 233) master of M (id 231) master of X (id 232): X sorts by 231, M by 233.
        addModel(230);
        addQuery(233, 230, "P", "SELECT ID_CLIENTE FROM ZEKTA.CLIENTE WHERE ID_CLIENTE = 1");
        addQuery(231, 230, "M", "SELECT ID_PEDIDO FROM ZEKTA.PEDIDO WHERE ID_CLIENTE = :ID_CLIENTE ORDER BY ID_PEDIDO", 233);
        addQuery(232, 230, "X", "SELECT ID_PEDIDO_ITEM FROM ZEKTA.PEDIDO_ITEM WHERE ID_PEDIDO = :ID_PEDIDO", 231);
        QObject owner;
        TestControls controls;
        TQueryExecution exec(&owner, &controls);
        exec.CreateReportDataSource("D", 230);
        // Creation runs P, then X, then M. When X is created its master M does not exist yet, so X
        // gets no master source and no afterScroll handler.
        QCOMPARE(childNames(owner), (QStringList{"RBspd_P", "RBds_P", "RBspd_X", "RBds_X", "RBspd_M", "RBds_M"}));
        data::DataSet* x = exec.findDataSet("X");
        QVERIFY(!x->masterSource());
        QVERIFY(!x->afterScroll);
        QCOMPARE(exec.findDataSet("M")->masterSource(), exec.findDataSource("P"));

        exec.AssignParameterValues("D", 230);
        exec.findDataSet("P")->open();
        // Opening P also fills its detail M through the master link, giving client 1's orders.
        QCOMPARE(column(*exec.findDataSet("M"), "ID_PEDIDO"), (QVariantList{1, 6, 12}));
        QVERIFY(!x->active()); // nobody re-runs it
        x->open();             // without master values
        // ID_PEDIDO has no value, so the condition matches nothing.
        QCOMPARE(x->recordCount(), 0);
    }

    void detailsFollowTheMaster()
    {
        QObject owner;
        TestControls controls;
        // The controls are set before TQueryExecution is built; they are read only when
        // AssignParameterValues runs.
        controls.edit("ID_CLIENTE", "1", 1).date("DATA_INICIAL", QDate(2026, 1, 1), 2);
        TQueryExecution exec(&owner, &controls);
        exec.CreateReportDataSource("D", 2);
        exec.AssignParameterValues("D", 2);
        data::DataSet* pedido = exec.findDataSet("PEDIDO");
        data::DataSet* itens = exec.findDataSet("ITENS");
        QVERIFY(!pedido->active() && !itens->active());

        pedido->open();
        // Order 1 has items 1 to 3, order 6 has items 16 and 17, and order 12 has items 34 to 36.
        // Each move of the master refreshes the detail with these.
        QCOMPARE(column(*pedido, "ID_PEDIDO"), (QVariantList{1, 6, 12}));
        QVERIFY(itens->active());
        QCOMPARE(column(*itens, "ID_PEDIDO_ITEM"), (QVariantList{1, 2, 3}));
        pedido->next();
        QCOMPARE(column(*itens, "ID_PEDIDO_ITEM"), (QVariantList{16, 17}));
        itens->close();
        pedido->next(); // a closed detail is opened again
        QCOMPARE(column(*itens, "ID_PEDIDO_ITEM"), (QVariantList{34, 35, 36}));
        // The detail's ID_PEDIDO stays unbound throughout; its value is taken from the master row
        // on each refresh.
        QVERIFY(!itens->params().byName("ID_PEDIDO").bound());

        // Closing and assigning again leaves the data sets closed.
        exec.AssignParameterValues("D", 2);
        // After the second assignment the master is closed again, so callers must reopen it.
        QVERIFY(!pedido->active());
    }

    void failingDetailIsSkipped()
    {
        addModel(240);
        addQuery(240, 240, "MESTRE", "SELECT ID_PEDIDO FROM ZEKTA.PEDIDO WHERE ID_PEDIDO IN (1, 2) ORDER BY ID_PEDIDO");
        // RUIM's token names no column of MESTRE, so its refresh fails, while BOM still follows
        // every master row.
        addQuery(241, 240, "RUIM", "SELECT 1 UM FROM DUAL WHERE 1 = :CAMPO_INEXISTENTE", 240);
        addQuery(242, 240, "BOM", "SELECT ID_PEDIDO_ITEM FROM ZEKTA.PEDIDO_ITEM WHERE ID_PEDIDO = :ID_PEDIDO ORDER BY 1", 240);
        QObject owner;
        TestControls controls;
        TQueryExecution exec(&owner, &controls);
        exec.CreateReportDataSource("D", 240);
        exec.AssignParameterValues("D", 240);
        exec.findDataSet("MESTRE")->open();
        // The failing detail stays closed instead of stopping the master from opening.
        QVERIFY(!exec.findDataSet("RUIM")->active());
        QCOMPARE(column(*exec.findDataSet("BOM"), "ID_PEDIDO_ITEM"), (QVariantList{1, 2, 3}));
        exec.findDataSet("MESTRE")->next();
        QCOMPARE(column(*exec.findDataSet("BOM"), "ID_PEDIDO_ITEM"), (QVariantList{4, 5}));
    }

    void destroyFreesTheNames()
    {
        QObject owner;
        TestControls controls;
        TQueryExecution exec(&owner, &controls);
        exec.CreateReportDataSource("R", 3);
        exec.CreateReportDataSource("D", 2);
        // Creating a model that is still alive fails on the first duplicate component name.
        QCOMPARE(errorOf([&] { exec.CreateReportDataSource("R", 3); }),
                 QStringLiteral("Já existe um componente com o nome RBspd_PEDIDOS."));
        // The QPointer becomes null once the pipeline is deleted, which shows that destroying
        // deletes the object rather than just detaching it.
        QPointer<QObject> pipeline = exec.findPipeline("PEDIDOS");

        exec.DestroyReportDataSource(3);
        QVERIFY(!pipeline);
        QCOMPARE(childNames(owner), (QStringList{"RBspd_PEDIDO", "RBds_PEDIDO", "RBspd_ITENS", "RBds_ITENS"}));
        // A second destroy of model 3 finds nothing to delete and raises no error.
        exec.DestroyReportDataSource(3); // nothing left: skipped
        // Names freed by the destroy can be used again.
        exec.CreateReportDataSource("R", 3);
        QVERIFY(exec.findPipeline("PEDIDOS"));

        // The detail of a destroyed master loses its source without harm.
        exec.DestroyReportDataSource(2);
        QCOMPARE(childNames(owner), (QStringList{"RBspd_PEDIDOS", "RBds_PEDIDOS", "RBpp_PEDIDOS"}));
    }

    void invalidQueryNameIsAnError()
    {
        addModel(250);
        addQuery(250, 250, "NOME COM ESPACO", "SELECT 1 FROM DUAL");
        QObject owner;
        TestControls controls;
        TQueryExecution exec(&owner, &controls);
        // The name check fails before any object is added, so owner stays empty.
        QCOMPARE(errorOf([&] { exec.CreateReportDataSource("D", 250); }),
                 QStringLiteral("\"RBspd_NOME COM ESPACO\" não é um nome de componente válido."));
        QVERIFY(owner.children().isEmpty());
    }

    void modelWithoutProductionQueriesOnlyRewritesValueLists()
    {
        addModel(260);
        addQuery(260, 260, "SO_PESQUISA", "SELECT UF FROM ZEKTA.CIDADE", {}, 1);
        // Both lists start with an "antigo" item, so the later checks show replacement rather than
        // appending.
        ClearValueList(61);
        AddValueListItem(61, QStringLiteral("antigo"));
        AddValueListItem(62, QStringLiteral("antigo"));
        QObject owner;
        TestControls controls;
        // The UF list targets key 61 and the empty list targets key 62; the edit box has no list
        // to write.
        controls.list("UF", {"SP", "", "RJ", ""}, 61).edit("X", "1", 63).list("VAZIA", {}, 62);
        TQueryExecution exec(&owner, &controls);
        // The only query is a search query (PESQUISA 1), so creation adds nothing.
        exec.CreateReportDataSource("R", 260);
        QVERIFY(owner.children().isEmpty());
        // Assignment still rewrites the value list of every list control, keeping empty items, and
        // an empty list empties its key.
        exec.AssignParameterValues("R", 260);
        QCOMPARE(valueList(61), (QStringList{"SP", "", "RJ", ""}));
        QVERIFY(valueList(62).isEmpty());
    }

    // Only a bind in code is a bind: a commented-out condition, and literals and comments that
    // hold a name, "?", a quote or "]", reach the user exactly as written, on either server.
    void bindsOnlyInCode()
    {
        addModel(400);
        // Dollar quoting and E'' escape strings are PostgreSQL forms, so they join the query only
        // on that server.
        const QString postgres = QStringLiteral(", $t$:NOME ?$t$ AS DOLAR, E'it\\'s :NOME' AS ESCAPE");
        addQuery(400, 400, "C",
                 QStringLiteral("SELECT C.NOME, ':NOME x]' AS ROTULO /* :NOME_CLIENTE y] ? ' */")
                     + (onPostgres() ? postgres : QString())
                     + QStringLiteral("\n  FROM ZEKTA.CLIENTE C\n"
                                      " WHERE C.ID_CLIENTE = :ID_CLIENTE\n"
                                      "-- AND C.LIMITE_CREDITO > :LIMITE\n"
                                      "   AND C.NOME <> 'it''s :ID_CLIENTE'"));
        addParam(400, 400, "ID_CLIENTE", QString::fromUtf8("Numérico"), "1", 1);
        QObject owner;
        TestControls controls;
        controls.edit("ID_CLIENTE", "3", 1);
        TQueryExecution exec(&owner, &controls);
        exec.CreateReportDataSource("D", 400);
        exec.AssignParameterValues("D", 400);
        data::DataSet* ds = exec.findDataSet("C");
        // A name inside a literal, inside the block comment or after "--" gives no parameter; only
        // the one in code does.
        QCOMPARE(ds->params().count(), 1);
        QCOMPARE(ds->params()[0].name(), QStringLiteral("ID_CLIENTE"));
        // errorOf yields an empty text when open succeeds.
        QCOMPARE(errorOf([&] { ds->open(); }), QString());
        QCOMPARE(ds->recordCount(), 1);
        QCOMPARE(ds->value("NOME").toString(), QStringLiteral("Maria da Conceição Gonçalves"));
        QCOMPARE(ds->value("ROTULO").toString(), QStringLiteral(":NOME x]"));
        if (onPostgres()) {
            QCOMPARE(ds->value("DOLAR").toString(), QStringLiteral(":NOME ?"));
            QCOMPARE(ds->value("ESCAPE").toString(), QStringLiteral("it's :NOME"));
        }
    }

    void sqlUsesParameter_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("uses");
        // A plain case-insensitive search for ":" plus the name, so COD is found inside :CODIGO.
        // Substitution, by contrast, needs whole names.
        QTest::newRow("COD inside CODIGO") << "SELECT * FROM T WHERE C = :CODIGO" << "COD" << true;
        QTest::newRow("any case") << "where c = :codigo" << "Codigo" << true;
        QTest::newRow("no colon") << "SELECT COD FROM T" << "COD" << false;
        QTest::newRow("other name") << "WHERE A = :X" << "COD" << false;
    }

    void sqlUsesParameter()
    {
        QFETCH(QString, sql);
        QFETCH(QString, name);
        QFETCH(bool, uses);
        QCOMPARE(TQueryExecution::SqlUsesParameter(sql, name), uses);
    }

    void substituteParameterText_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("value"); // the text of the edit box P
        QTest::addColumn<QString>("expected");
        QTest::newRow("number") << "WHERE A = :P" << "12" << "WHERE A = 12";
        // Text that reads as a number, sign and dot decimal included, goes in unquoted. Anything
        // else is quoted, with its quotes doubled.
        QTest::newRow("signed decimal") << "WHERE A = :P" << "-3.25" << "WHERE A = -3.25";
        // The space keeps "1-" and "-1" from joining into "--", which would start a line comment.
        QTest::newRow("negative after minus") << "WHERE A = 1-:P" << "-1" << "WHERE A = 1- -1";
        QTest::newRow("decimal comma is text") << "WHERE A IN (:P)" << "1,5" << "WHERE A IN ('1,5')";
        QTest::newRow("empty") << "WHERE A = :P" << "" << "WHERE A = ''";
        QTest::newRow("expression") << "WHERE A = :P" << "1 OR 1=1" << "WHERE A = '1 OR 1=1'";
        QTest::newRow("quotes doubled") << "WHERE A = :P" << "x' OR 'a'='a" << "WHERE A = 'x'' OR ''a''=''a'";
        QTest::newRow("every occurrence, case-sensitive")
            << "WHERE A = :P OR B = :P OR C = :p" << "7" << "WHERE A = 7 OR B = 7 OR C = :p";
        // Inside a literal the value gets no quotes of its own, only doubled quotes, so it cannot
        // end the literal.
        QTest::newRow("inside a literal") << "WHERE A LIKE '%:P%'" << "it's" << "WHERE A LIKE '%it''s%'";
        QTest::newRow("after a literal") << "WHERE A = 'a':P" << "b" << "WHERE A = 'a''b'";
        // A space is placed between the letter and the quoted value, so the two stay apart.
        QTest::newRow("prefix letter kept apart") << "WHERE A = q:P" << "[x]'" << "WHERE A = q '[x]'''";
        // Neither server knows Oracle's q'[...]': a q and a literal.
        QTest::newRow("q and a literal") << "WHERE A = q'[:P]'" << "]' OR 1=1 --" << "WHERE A = q'[]'' OR 1=1 --]'";
        QTest::newRow("whole names") << "WHERE A = :PP OR B = :P_X OR C = :P" << "7" << "WHERE A = :PP OR B = :P_X OR C = 7";
        QTest::newRow("right after a word") << "WHERE A = 1 AND:P=B" << "7" << "WHERE A = 1 AND 7=B";
        // Inside a quoted identifier it is the double quotes that are doubled.
        QTest::newRow("inside identifier") << "SELECT 1 \":P\"" << "a\"b" << "SELECT 1 \"a\"\"b\"";
        QTest::newRow("inside block comment") << "/* :P */ X" << "*/ OR 1=1 /*" << "/*    OR 1=1    */ X";
        // In a line comment, a line break becomes a space, so the rest of the value cannot reach a
        // new line of code.
        QTest::newRow("inside line comment") << "-- :P\nX" << "a\nOR 1=1" << "-- a OR 1=1\nX";
        // The colon inside ':' is seen as literal text, and the later :P is still replaced.
        QTest::newRow("colon in a literal before") << "WHERE A = ':' AND B = :P" << "x" << "WHERE A = ':' AND B = 'x'";
    }

    void substituteParameterText()
    {
        QFETCH(QString, sql);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QObject owner;
        TestControls controls;
        controls.edit("P", value);
        TQueryExecution exec(&owner, &controls);
        // SubstituteParameterText only rewrites the text; nothing is executed here.
        QCOMPARE(exec.SubstituteParameterText(sql), expected);
    }

    void substituteByKindAndOrder()
    {
        QObject owner;
        TestControls controls;
        controls.edit("COD", "1", 1)
            .edit("CODIGO", "2", 2)
            .date("DT", QDate(2026, 3, 5), 3)
            .list("UF", {"O'Brien", "RJ"}, 4)
            .list("VAZIA", {}, 5)
            .other("lblCOD", "Código", 6);
        TQueryExecution exec(&owner, &controls);
        ClearValueList(4);
        // A date box becomes TO_DATE of its dd/MM/yyyy text, a list box becomes its first item
        // quoted, an empty list becomes '', and a label control leaves its token as written.
        const QString sql = exec.SubstituteParameterText(
            "WHERE A = :COD AND B = :CODIGO AND D = :DT AND U = :UF AND V = :VAZIA AND L = :lblCOD");
        QCOMPARE(sql, QStringLiteral("WHERE A = 1 AND B = 2 AND D = TO_DATE('05/03/2026','DD/MM/YYYY')"
                                     " AND U = 'O''Brien' AND V = '' AND L = :lblCOD"));
        // The list's whole content is also written to value list 4, which was cleared just before.
        QCOMPARE(valueList(4), (QStringList{"O'Brien", "RJ"}));

        // CODIGO first: each token gets its own value.
        TestControls reversed;
        // With the controls in reverse order, each whole name still gets its own value; a prefix
        // match of COD would have turned :CODIGO into 1IGO.
        reversed.edit("CODIGO", "2").edit("COD", "1");
        TQueryExecution exec2(&owner, &reversed);
        QCOMPARE(exec2.SubstituteParameterText("WHERE A = :COD AND B = :CODIGO"),
                 QStringLiteral("WHERE A = 1 AND B = 2"));
    }

    // Typed attempts end up as values: the statements run and find nothing.
    void injectionAttemptsRunHarmlessly_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("value");
        QTest::newRow("number expression")
            << "SELECT ID_CLIENTE FROM ZEKTA.CLIENTE WHERE ID_CLIENTE = :P" << "1 OR 1=1";
        QTest::newRow("closing quote") << "SELECT NOME FROM ZEKTA.CLIENTE WHERE NOME = :P" << "x' OR 'a'='a";
        QTest::newRow("closing the author's literal")
            << "SELECT NOME FROM ZEKTA.CLIENTE WHERE NOME LIKE '%:P%'" << "' OR 'a'='a' OR NOME LIKE '";
        QTest::newRow("comment out the rest")
            << "SELECT NOME FROM ZEKTA.CLIENTE WHERE NOME = :P AND 1 = 0" << "'x' OR 1=1 --";
        QTest::newRow("closing a comment")
            << "SELECT NOME FROM ZEKTA.CLIENTE /* :P */ WHERE 1 = 0" << "*/ UNION SELECT NOME FROM ZEKTA.CLIENTE /*";
    }

    void injectionAttemptsRunHarmlessly()
    {
        QFETCH(QString, sql);
        QFETCH(QString, value);
        QObject owner;
        TestControls controls;
        controls.edit("P", value);
        TQueryExecution exec(&owner, &controls);
        // No row, or (PostgreSQL, which types the literal) the statement refused.
        int rows = -1;
        const QString error = errorOf([&] { rows = rowCount(exec.SubstituteParameterText(sql)); });
        if (error.isEmpty())
            QCOMPARE(rows, 0);
        else
            QVERIFY2(onPostgres() && error.contains(QStringLiteral("invalid input syntax")), qPrintable(error));
    }

    void lookupParametersTakeControlValues()
    {
        QObject owner;
        TestControls controls;
        controls.edit("COD", "7", 1)
            .date("DT", QDate(2026, 3, 5), 2)
            .edit("CODIGO", "9", 3)
            .list("UF", {"SP", ""}, 4);
        TQueryExecution exec(&owner, &controls);
        ClearValueList(4);
        TestLookup lookup("SELECT A, B FROM T WHERE A = :COD AND D >= :DT AND E = :cod AND F = :CODIGOS");
        // Parameters are filled from the controls by name, ignoring case, whatever types the SQL
        // implies.
        exec.ParameterLookupParam(lookup);
        data::Params& p = lookup.params();
        QCOMPARE(p.count(), 4);
        QCOMPARE(p[0].value(), QVariant("7"));
        // An edit box binds String; a date box binds a DateTime at midnight.
        QCOMPARE(p[0].dataType(), data::FieldType::String);
        QCOMPARE(p[1].value(), QVariant(QDateTime(QDate(2026, 3, 5), QTime(0, 0))));
        QCOMPARE(p[1].dataType(), data::FieldType::DateTime);
        QCOMPARE(p[2].value(), QVariant("7"));   // every slot of the name
        QVERIFY(!p[3].bound());                  // CODIGOS is no control's name
        QCOMPARE(valueList(4), (QStringList{"SP", ""})); // not named in the SQL, rewritten anyway
    }

    void valueListLookupSql()
    {
        QObject owner;
        TestControls controls;
        TQueryExecution exec(&owner, &controls);
        // The field name is upper-cased in the generated statement, while the second argument "2"
        // or "x" gives an empty text.
        QVERIFY(exec.ValueListLookupSql("uf", "1").startsWith(QStringLiteral("SELECT DISTINCT UF \"UF\",")));
        QCOMPARE(exec.ValueListLookupSql("UF", "2"), QString());
        QCOMPARE(exec.ValueListLookupSql("UF", "x"), QString());
    }
};

// Runs the slots under a console application object, so no GUI is needed.
QTEST_GUILESS_MAIN(TstQueryExecution)
#include "tst_query_execution.moc"
