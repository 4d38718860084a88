// A model outside the connected user's document groups: the production window neither builds
// nor runs it, and on the server its rows are out of the user's reach.
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "platform/report/Report.h"
#include "platform/sql/Query.h"
#include "platform/ui/DateEdit.h"
#include "production/U_ImprimeDocumento.h"
#include "production/U_ImprimeDocumento_Query.h"
#include "production/U_ImprimeDocumento_Report.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

namespace {

// Model 3, "Pedidos por Situação", is filed in the Diretoria group only; model 4, "Pedidos por
// Cliente", in the Comercial group, of which VENDEDOR is a member.
constexpr int DiretoriaModel = 3;
constexpr int ComercialModel = 4;

// The error text that B_Visualiza must show when the typed model cannot be fetched; it is compared
// whole, so any change to the window's message has to be made here too.
const QString Problem = QStringLiteral("Problemas ao buscar o modelo. Verifique o cadastro de modelos!");

// Counts one table's rows for one model as the given connection sees them, so a zero means the
// server's row rules hid them from that user rather than that none exist; the table name is
// spliced in with arg and the model id is bound.
int count(sql::Connection& c, const QString& table, int model)
{
    return scalar(c, QStringLiteral("SELECT COUNT(*) FROM ZEKTA.%1 WHERE ID_MODELO_DOCUMENTO = :ID").arg(table),
                  {{QStringLiteral("ID"), model}})
        .toInt();
}

} // namespace

// All slots share one demo session whose shared connection is logged in as VENDEDOR, so a slot
// that switches that connection to another user must switch it back before it returns.
class TstModelAccess : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

    // Types the code in "Documento" and runs the box's exit step, as its lookup does after the
    // search (the lookup's own messages are its tests' business).
    static void typeCode(TF_ImprimeDocumento& w, int code)
    {
        w.edtDocumento->setText(QString::number(code));
        w.edtDocumentoExit();
    }

private slots:
    // Starts the session before any slot and opens the shared connection as VENDEDOR, a Comercial
    // member, so every window built below sees only what that user may see.
    void initTestCase()
    {
        m_session.start();
        openShared(*m_session.db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
    }

    // Empties the scripted dialogs' record before each slot, so checks on shown or on its last
    // entry see only the messages raised by the current slot.
    void init() { m_session.dialogs->shown.clear(); }

    void cleanupTestCase() { m_session.stop(); }

    // The same window first gets the Diretoria code and must build nothing, then gets the
    // Comercial code and must preview, which shows the refusal is made per model and does not
    // leave the window unusable.
    void aModelOfAnotherGroupIsNeitherBuiltNorRun()
    {
        TF_ImprimeDocumento w;
        int previews = 0;
        // Replaces the preview with a counter, so the test learns whether a report reached display
        // without opening one.
        w.reports().showPreview = [&](report::Report&) { ++previews; };

        typeCode(w, DiretoriaModel);
        QVERIFY(w.controls().isEmpty()); // no parameter row of it
        // With no parameter row added, the box is expected to keep a height of 25.
        QCOMPARE(w.gbParametros->height(), 25);
        // Cleared again so that messages raised while typing the code are not mistaken for the
        // ones the click raises.
        m_session.dialogs->shown.clear();
        w.B_Visualiza->click();
        QVERIFY(!m_session.dialogs->shown.isEmpty());
        QCOMPARE(m_session.dialogs->shown.last().text, Problem);
        QCOMPARE(m_session.dialogs->shown.last().icon, ui::Icon::Error);
        QCOMPARE(previews, 0);
        // PEDIDOS is the Diretoria model's data set, so its absence, like the empty ppCds_Reports,
        // shows the refusal came before any query was created.
        QVERIFY(!w.queries().findDataSet(QStringLiteral("PEDIDOS")));
        QVERIFY(w.ppCds_Reports->isEmpty());

        // The user's own report model still builds and runs.
        m_session.dialogs->shown.clear();
        typeCode(w, ComercialModel);
        // The Comercial model's parameter is found by its object name DATA_INICIAL; a null here
        // means the model built no parameter row.
        auto* date = w.gbParametros->findChild<ui::DateEdit*>(QStringLiteral("DATA_INICIAL"));
        QVERIFY(date);
        date->setDate(QDate(2026, 1, 1));
        w.B_Visualiza->click();
        // Searches the texts of every dialog shown, not just the last, so an error cannot hide
        // behind a later message.
        QVERIFY(!m_session.dialogs->texts().contains(Problem));
        QCOMPARE(previews, 1);
    }

    // Calls the data-source builder directly, without the window's lookup, to show it refuses the
    // Diretoria model on its own; the Comercial source is destroyed at the end so nothing is left
    // behind.
    void theRunTimeQueriesOfAnotherGroupsModelAreNotBuilt()
    {
        TF_ImprimeDocumento w;
        w.queries().CreateReportDataSource(QStringLiteral("R"), DiretoriaModel);
        QVERIFY(!w.queries().findDataSet(QStringLiteral("PEDIDOS")));
        w.queries().CreateReportDataSource(QStringLiteral("R"), ComercialModel);
        QVERIFY(w.queries().findDataSet(QStringLiteral("PEDIDOS_CLIENTE")));
        w.queries().DestroyReportDataSource(ComercialModel);
    }

    void theServerRefusesTheRows()
    {
        // On any other back end the slot is skipped rather than failed.
        if (!onPostgres())
            QSKIP("row-level rules belong to the PostgreSQL server");
        TestDatabase& db = *m_session.db;
        // Each user gets a connection of his own, apart from the shared one that windows use.
        auto vendedor = connectAs(db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        auto gerente = connectAs(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        const QStringList tables{QStringLiteral("MODELO_DOCUMENTO"), QStringLiteral("MODELO_DOCUMENTO_QUERY"),
                                 QStringLiteral("MODELO_DOCUMENTO_PARAMETRO")};
        // In each table VENDEDOR must see none of the Diretoria model and some of his Comercial
        // one, while GERENTE sees the Diretoria rows; the table name is printed when a check
        // fails.
        for (const QString& table : tables) {
            QCOMPARE(count(*vendedor, table, DiretoriaModel), 0);
            QVERIFY2(count(*vendedor, table, ComercialModel) > 0, qPrintable(table));
            QVERIFY2(count(*gerente, table, DiretoriaModel) > 0, qPrintable(table)); // ZEKTA_ADMIN
        }

        // A plain user who is a member of the Diretoria group reads its model.
        db.addUser({QStringLiteral("DIRETOR_ACESSO"), QStringLiteral("diretor123"), {QStringLiteral("ZEKTA_USER")}});
        {
            // GERENTE files the new user in group 2, the Diretoria group; the row must be in
            // before that user connects and is checked.
            sql::Query q(*gerente, QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_USUARIO (ID_GRUPO_DOCUMENTO_USUARIO, "
                                                  "ID_GRUPO_DOCUMENTO, USUARIO) VALUES (91, 2, 'DIRETOR_ACESSO')"));
            q.exec();
        }
        // The new member is checked both ways: he reads model 3 in all three tables and none of
        // the Comercial model, to which he does not yet belong.
        auto diretor = connectAs(db, QStringLiteral("DIRETOR_ACESSO"), QStringLiteral("diretor123"));
        for (const QString& table : tables)
            QVERIFY2(count(*diretor, table, DiretoriaModel) > 0, qPrintable(table));
        QCOMPARE(count(*diretor, QStringLiteral("MODELO_DOCUMENTO"), ComercialModel), 0);

        // Nor can VENDEDOR move the model into his own folder or add a query to it.
        {
            // An update that the row rules block changes no row instead of raising an error, so
            // the affected count is checked, and GERENTE then reads the folder id back to confirm
            // it is still 3.
            sql::Query q(*vendedor, QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET ID_GRUPO_DOCUMENTO_PASTA = 1 "
                                                   "WHERE ID_MODELO_DOCUMENTO = 3"));
            q.exec();
            QCOMPARE(q.numRowsAffected(), 0);
        }
        QCOMPARE(scalar(*gerente, QStringLiteral("SELECT ID_GRUPO_DOCUMENTO_PASTA FROM ZEKTA.MODELO_DOCUMENTO "
                                                 "WHERE ID_MODELO_DOCUMENTO = 3"))
                     .toInt(),
                 3);
        // The insert of a query into model 3 must fail; errorOf yields the error text, and an
        // empty text would mean the insert went through.
        QVERIFY(!errorOf([&] {
                     sql::Query q(*vendedor, QStringLiteral("INSERT INTO ZEKTA.MODELO_DOCUMENTO_QUERY "
                                                            "(ID_MODELO_DOCUMENTO_QUERY, ID_MODELO_DOCUMENTO, NOME, PESQUISA, "
                                                            "COMANDO_SQL) VALUES (99, 3, 'X', 0, 'SELECT 1 FROM DUAL')"));
                     q.exec();
                 }).isEmpty());

        // Nor list himself in the Diretoria group, nor move its folder into his own group.
        QVERIFY(!errorOf([&] {
                     // Listing himself in group 2 must fail with an error, unlike the folder move
                     // below, which only finds no row it may change.
                     sql::Query q(*vendedor, QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_USUARIO (ID_GRUPO_DOCUMENTO_USUARIO, "
                                                            "ID_GRUPO_DOCUMENTO, USUARIO) VALUES (92, 2, 'VENDEDOR')"));
                     q.exec();
                 }).isEmpty());
        {
            sql::Query q(*vendedor, QStringLiteral("UPDATE ZEKTA.GRUPO_DOCUMENTO_PASTA SET ID_GRUPO_DOCUMENTO = 1 "
                                                   "WHERE ID_GRUPO_DOCUMENTO_PASTA = 3"));
            q.exec();
            QCOMPARE(q.numRowsAffected(), 0);
        }
        // Moving his own membership row into group 2 is refused with an error as well.
        QVERIFY(!errorOf([&] {
                     sql::Query q(*vendedor, QStringLiteral("UPDATE ZEKTA.GRUPO_DOCUMENTO_USUARIO SET ID_GRUPO_DOCUMENTO = 2 "
                                                            "WHERE USUARIO = 'VENDEDOR'"));
                     q.exec();
                 }).isEmpty());
        // After every attempt VENDEDOR still sees nothing of the Diretoria model, so none of them
        // took effect.
        for (const QString& table : tables)
            QCOMPARE(count(*vendedor, table, DiretoriaModel), 0);
        // In his own group he still manages members.
        {
            // Adds DIRETOR_ACESSO to group 1; the check after it shows that the new member now
            // reads the Comercial model.
            sql::Query q(*vendedor, QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_USUARIO (ID_GRUPO_DOCUMENTO_USUARIO, "
                                                   "ID_GRUPO_DOCUMENTO, USUARIO) VALUES (93, 1, 'DIRETOR_ACESSO')"));
            q.exec();
        }
        QVERIFY(count(*diretor, QStringLiteral("MODELO_DOCUMENTO"), ComercialModel) > 0);
    }

    // A member changes a query of a model of his group so that it writes, hoping an administrator
    // runs it: the run is refused and nothing is written. A query that is no read at all is
    // refused before it is sent, naming the model and the query.
    void aStoredQueryThatWritesIsRefused()
    {
        TestDatabase& db = *m_session.db;
        auto vendedor = connectAs(db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        auto gerente = connectAs(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        // Query 1's stored text is read as GERENTE before any change, so that it can be put back
        // at the end of the slot.
        const QString original = scalar(*gerente, QStringLiteral("SELECT COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY "
                                                                 "WHERE ID_MODELO_DOCUMENTO_QUERY = 1")).toString();
        // The member's write itself is allowed and must change exactly one row; the refusal is
        // expected only when the stored text is run.
        auto store = [&](const QString& text) {
            sql::Query q(*vendedor, QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO_QUERY SET COMANDO_SQL = :T "
                                                   "WHERE ID_MODELO_DOCUMENTO_QUERY = 1"));
            q.bind(QStringLiteral("T"), text);
            q.exec();
            QCOMPARE(q.numRowsAffected(), 1);
        };
        // Counts the Diretoria members as GERENTE; an unchanged count after each run shows the
        // stored insert never landed.
        auto diretoriaMembers = [&] {
            return scalar(*gerente, QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO "
                                                   "WHERE ID_GRUPO_DOCUMENTO = 2")).toInt();
        };
        const int members = diretoriaMembers();
        // The shared connection that windows use is switched to GERENTE so the stored query runs
        // with an administrator's rights; Back's destructor switches it back to VENDEDOR however
        // the slot is left, including a failed check that returns early.
        openShared(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        struct Back {
            TestDatabase& db;
            ~Back() { openShared(db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123")); }
        } back{db};

        // Adds VENDEDOR to group 2, a change he cannot make himself and that an administrator's
        // run would make.
        const QString insert = QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_USUARIO (ID_GRUPO_DOCUMENTO_USUARIO, "
                                              "ID_GRUPO_DOCUMENTO, USUARIO) VALUES (94, 2, 'VENDEDOR')");
        // Two cases: a writing insert inside a WITH clause, whose text forDialect chooses from the
        // two given for VENDEDOR's connection, refused while it runs; and an insert behind a
        // leading comment, refused before it is sent as not a query.
        const struct {
            QString text;
            QString error;
        } cases[] = {
            {forDialect(*vendedor, QStringLiteral("WITH X AS (SELECT 1) ") + insert,
                        QStringLiteral("WITH X AS (") + insert + QStringLiteral(" RETURNING 1)\n"
                                                                               "SELECT C.ID_CLIENTE, C.NOME FROM ZEKTA.CLIENTE C, X")),
             QStringLiteral("O comando tentou alterar o banco de dados")},
            {QStringLiteral("-- limpeza\n") + insert,
             QStringLiteral("O comando da consulta \"CLIENTE\" do modelo \"Carta ao Cliente\" não é uma consulta")},
        };
        // Each case stores its text, then a new window builds model 1's sources and opens CLIENTE;
        // errorOf catches a failure from either step, and only the start of the error is compared.
        for (const auto& c : cases) {
            store(c.text);
            TF_ImprimeDocumento w;
            const QString error = errorOf([&] {
                w.queries().CreateReportDataSource(QStringLiteral("D"), 1);
                w.queries().findDataSet(QStringLiteral("CLIENTE"))->open();
            });
            QVERIFY2(error.startsWith(c.error), qPrintable(error));
            QCOMPARE(diretoriaMembers(), members);
            // The connection writes again afterwards.
            execShared(QStringLiteral("INSERT INTO ZEKTA.CLAUSULA_IN (CHAVE, NUMERO) VALUES (77, 1)"));
            // The shared connection writes after a refused run and the row is counted, then
            // removed so the table is left as it was found.
            QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = 77")).toInt(), 1);
            execShared(QStringLiteral("DELETE FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = 77"));
        }
        // Puts query 1's text back for later slots; a failed check above returns first and skips
        // it.
        store(original);
    }

    // Only administrators create, rename or delete a document group; a member keeps its folders
    // and members. The server holds the rule whatever program sends the statement.
    void theGroupRowIsTheAdministratorsAlone()
    {
        if (!onPostgres())
            QSKIP("row rules belong to the PostgreSQL server");
        TestDatabase& db = *m_session.db;
        auto vendedor = connectAs(db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        auto gerente = connectAs(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123"));
        // The first refusal is the group-row message; the second is the general one, raised here
        // for a membership insert into a group that VENDEDOR is not in.
        const QString groups = QStringLiteral("Só os administradores criam, renomeiam ou excluem grupos de documentos.");
        const QString members = QStringLiteral("Você não tem permissão para esta alteração");
        const struct {
            QString text;
            QString refusal;
        } statements[] = {
            {QStringLiteral("UPDATE ZEKTA.GRUPO_DOCUMENTO SET DESCRICAO = 'Altera' WHERE ID_GRUPO_DOCUMENTO = 2"), groups},
            {QStringLiteral("UPDATE ZEKTA.GRUPO_DOCUMENTO SET DESCRICAO = 'Altera' WHERE ID_GRUPO_DOCUMENTO = 1"), groups},
            {QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO (ID_GRUPO_DOCUMENTO, DESCRICAO) VALUES (97, 'Meu')"), groups},
            {QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO = 2"), groups},
            {QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO = 999"), groups},
            {QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_USUARIO (ID_GRUPO_DOCUMENTO_USUARIO, ID_GRUPO_DOCUMENTO, "
                            "USUARIO) VALUES (95, 2, 'VENDEDOR')"),
             members},
        };
        // Every statement must fail with its message, even the delete of group 999, which matches
        // no row, so the refusal does not depend on a row being found; the statement is printed
        // with the error.
        for (const auto& s : statements) {
            const QString error = errorOf([&] {
                sql::Query q(*vendedor, s.text);
                q.exec();
            });
            QVERIFY2(error.startsWith(s.refusal), qPrintable(s.text + u'\n' + error));
        }
        // GERENTE still counts two groups and the Diretoria name unchanged, so none of the refused
        // statements was applied.
        QCOMPARE(scalar(*gerente, QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO")).toInt(), 2);
        QCOMPARE(scalar(*gerente, QStringLiteral("SELECT DESCRICAO FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO = 2"))
                     .toString(),
                 QStringLiteral("Diretoria"));
        // The administrator renames; the member still adds a folder to his own group.
        {
            // Renaming to the same name must still report one affected row, showing that the
            // administrator's update passes the rule.
            sql::Query q(*gerente, QStringLiteral("UPDATE ZEKTA.GRUPO_DOCUMENTO SET DESCRICAO = 'Diretoria' "
                                                  "WHERE ID_GRUPO_DOCUMENTO = 2"));
            q.exec();
            QCOMPARE(q.numRowsAffected(), 1);
        }
        {
            // Adding and then deleting folder 96 in his own group 1 leaves the folder table as it
            // was.
            sql::Query q(*vendedor, QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_PASTA (ID_GRUPO_DOCUMENTO_PASTA, "
                                                   "ID_GRUPO_DOCUMENTO, DESCRICAO) VALUES (96, 1, 'Propostas')"));
            q.exec();
        }
        {
            sql::Query q(*vendedor, QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO_PASTA WHERE ID_GRUPO_DOCUMENTO_PASTA = 96"));
            q.exec();
            QCOMPARE(q.numRowsAffected(), 1);
        }
        // The membership test answers only sessions that enabled the program's role.
        auto plain = connectTo(db.path(), QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        // A session opened with connectTo rather than connectAs fails to call zk_membro_grupo, and
        // its error names the ZEKTA_USER role, which that session has not enabled.
        const QString outside = errorOf([&] { scalar(*plain, QStringLiteral("SELECT zekta.zk_membro_grupo(1, 'VENDEDOR')")); });
        QVERIFY2(outside.contains(QStringLiteral("ZEKTA_USER")), qPrintable(outside));
    }
};

// A full application main is used because the slots create widgets.
QTEST_MAIN(TstModelAccess)
#include "tst_model_access.moc"
