/*
 * Builds the setting of a template-merge run and tears it down in a fixed order. Members are
 * constructed in declaration order, so the database is open before the window, queries, model row
 * and merge are created in the constructor. The merge holds the queries, the model row and the
 * registry, and it is destroyed before them. The static and const helpers insert template, query
 * and parameter rows through positional binds. readModel then loads a template into the model row,
 * and resource and fileText read template and result files.
 */
#pragma once

#include "TestControls.h"
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "framework/C_Print_Form7.h"
#include "platform/dataset/DataSet.h"
#include "platform/sql/Query.h"
#include "production/U_ImprimeDocumento_Merge.h"
#include "production/U_ImprimeDocumento_Query.h"

#include <QFile>
#include <QToolButton>
#include <QTemporaryDir>

#include <memory>

// A production run's surroundings for the template merge: the demo database opened as GERENTE,
// a print window with its parameter controls and run-time queries, the model row, a registry
// of automation classes of the test's own and a temporary folder for the template files.
class MergeFixture {
public:
    ScriptedDialogs dialogs;
    TestDatabase db;
    TestControls controls;
    std::unique_ptr<TCF_Print_Form7> window;
    std::unique_ptr<TQueryExecution> queries;
    // Created in the constructor with the window as parent and never deleted here; it is valid
    // only while window lives.
    data::DataSet* modelRow = nullptr;
    office::AutomationRegistry registry;
    std::unique_ptr<TDocumentMerge> merge;
    QTemporaryDir temp;

    // The data set's command text is given with a named parameter, which readModel fills. Its
    // object name is set before the merge object is built from it.
    MergeFixture()
    {
        openShared(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        window = std::make_unique<TCF_Print_Form7>();
        queries = std::make_unique<TQueryExecution>(window.get(), &controls);
        modelRow = new data::DataSet(window.get());
        modelRow->setObjectName(QStringLiteral("ppCds_Reports"));
        modelRow->setConnection(&DBXConnection());
        modelRow->setCommandText(QStringLiteral("SELECT /*PRG #7730*/ *   FROM ZEKTA.MODELO_DOCUMENTO"
                                                "  WHERE ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO"));
        merge = std::make_unique<TDocumentMerge>(window.get(), *queries, modelRow, registry);
        // The trailing '/' lets file names be appended to the folder directly.
        merge->TempFolder = temp.path() + u'/';
    }

    ~MergeFixture()
    {
        // merge goes first because it refers to queries, modelRow and registry. queries goes
        // before window because it was built on it.
        merge.reset();
        queries.reset();
        window.reset();
        // Deletes the global library object and nulls the pointer, so a later fixture starts
        // without one.
        delete Global_Library;
        Global_Library = nullptr;
    }

    // Bind names are "1", "2", …, so binds[0] fills ":1". A placeholder written twice, as ":3" in
    // addParam, takes the same value both times.
    static void run(const QString& text, const QVariantList& binds = {})
    {
        sql::Query q(DBXConnection(), text);
        for (int i = 0; i < binds.size(); ++i)
            q.bind(QString::number(i + 1), binds[i]);
        q.exec();
    }

    // The group is fixed to 1, the description to 'Teste' and the type to 'D'; bytes goes into the
    // MODELO column.
    void addModel(int id, const QString& fileName, const QVariant& bytes) const
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO (ID_MODELO_DOCUMENTO, ID_GRUPO_DOCUMENTO_PASTA, DESCRICAO,"
                           " TIPO, NOME_ARQUIVO, MODELO) VALUES (:1, 1, 'Teste', 'D', :2, :3)"),
            {id, fileName, bytes});
    }

    // A default master is a null QVariant, which binds a null ID_QUERY_MASTER.
    void addQuery(int id, int model, const QString& nome, const QString& sql, const QVariant& master = {},
                  int pesquisa = 0) const
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY (ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO,"
                           " NOME, PESQUISA, COMANDO_SQL, ID_QUERY_MASTER) VALUES (:1, :2, :3, :4, :5, :6)"),
            {id, model, nome, pesquisa, sql, master});
    }

    // NOME is bound to LABEL as well, through the repeated ":3"; the size is fixed at 50 and both
    // flags at 0.
    void addParam(int id, int model, const QString& nome, const QString& tipo, const QVariant& valorDefault,
                  int ordem) const
    {
        run(QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_PARAMETRO (ID_MODELO_DOCUMENTO_PARAMETRO,"
                           " ID_MODELO_DOCUMENTO, NOME, TIPO, VALOR_DEFAULT, LABEL, ORDEM, TAMANHO, PARAMETRO_INTERNO,"
                           " PESQUISA_DESCRICAO) VALUES (:1, :2, :3, :4, :5, :3, :6, 50, 0, 0)"),
            {id, model, nome, tipo, valorDefault, ordem});
    }

    // Reads the model row, as the window does when a run starts.
    void readModel(double id)
    {
        // Closing first makes open run the query again with the new parameter value.
        modelRow->close();
        modelRow->params().byName(QStringLiteral("ID_MODELO_DOCUMENTO")).setValue(id);
        modelRow->open();
    }

    static QByteArray resource(const QString& name)
    {
        QFile f(QStringLiteral(":/db/demo/templates/") + name);
        // Returns an empty array when the resource is missing, so a wrong name shows up as an
        // empty template.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QString fileText(const QString& path)
    {
        QFile f(path);
        // Returns an empty string when the file cannot be opened, which cannot be told apart from
        // an empty file.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Orders 1 to :ULTIMO of the demo data with their customers: dates, numbers, a null and text.
inline const QString OrdersSql = QStringLiteral(
    "SELECT P.ID_PEDIDO, P.DATA_PEDIDO, P.SITUACAO, P.OBSERVACAO, C.NOME, C.NOME NOME_CLIENTE, C.ENDERECO,"
    "       CI.NOME CIDADE, CI.UF, C.DATA_CADASTRO, C.LIMITE_CREDITO,"
    "       (SELECT SUM(I.QUANTIDADE * I.PRECO_UNITARIO) FROM ZEKTA.PEDIDO_ITEM I"
    "         WHERE I.ID_PEDIDO = P.ID_PEDIDO) VALOR_TOTAL"
    "  FROM ZEKTA.PEDIDO P, ZEKTA.CLIENTE C, ZEKTA.CIDADE CI"
    " WHERE C.ID_CLIENTE = P.ID_CLIENTE AND CI.ID_CIDADE = C.ID_CIDADE AND P.ID_PEDIDO <= :ULTIMO"
    " ORDER BY P.ID_PEDIDO");

// An order's items, as the demo's order letter lists them (a detail of OrdersSql).
inline const QString ItemsSql = QStringLiteral(
    "SELECT I.ID_PEDIDO_ITEM, PR.DESCRICAO, PR.UNIDADE, I.QUANTIDADE, I.PRECO_UNITARIO,"
    "       I.QUANTIDADE * I.PRECO_UNITARIO VALOR_ITEM"
    "  FROM ZEKTA.PEDIDO_ITEM I, ZEKTA.PRODUTO PR"
    " WHERE PR.ID_PRODUTO = I.ID_PRODUTO AND I.ID_PEDIDO = :ID_PEDIDO"
    " ORDER BY I.ID_PEDIDO_ITEM");

// What the orders 1, 2 and 3 put in their tags.
struct OrderRow {
    // Each field holds the text expected in the merged document, in the form the tags print it.
    QString nome, cidade, uf, dataCadastro, limite, dataPedido, situacao, total;
};
// Entry i holds order i + 1.
inline const QList<OrderRow> OrderRows = {
    {QStringLiteral("José da Silva Araújo"), QStringLiteral("São Paulo"), QStringLiteral("SP"),
     QStringLiteral("17/05/2023"), QStringLiteral("5000"), QStringLiteral("08/01/2026 09:15:00"),
     QStringLiteral("FATURADO"), QStringLiteral("402,9")},
    {QStringLiteral("Comércio de Alimentos Bom Preço Ltda"), QStringLiteral("Campinas"), QStringLiteral("SP"),
     QStringLiteral("03/11/2022"), QStringLiteral("25000"), QStringLiteral("14/01/2026 10:40:00"),
     QStringLiteral("FATURADO"), QStringLiteral("1082")},
    {QStringLiteral("Maria da Conceição Gonçalves"), QStringLiteral("Rio de Janeiro"), QStringLiteral("RJ"),
     QStringLiteral("08/02/2024"), QStringLiteral("3000"), QStringLiteral("22/01/2026 14:05:00"),
     QStringLiteral("CANCELADO"), QStringLiteral("788,5")},
};
