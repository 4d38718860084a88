/*
 * Tests data::DataSet and its helpers: packet fetching and forward-only reading, refusal of
 * statements that write, navigation, events and edit states. It also covers the change log with
 * applyUpdates, reconcile answers and update conflicts, master-detail parameters, provider flags,
 * the grid model and parameter conversion. init() gives each test a fresh ZEKTA.T with three rows,
 * and cleanup() drops it. Most tests start from table(). A second connection as the same user
 * plays another user changing rows between a read and applyUpdates.
 */
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/TableModel.h"
#include "platform/sql/Error.h"
#include "db/DatabaseCreator.h"
#include "platform/sql/Query.h"

#include <QSignalSpy>
#include <QtTest>

using data::DataSet;
using data::ReconcileAction;
using data::UpdateKind;

namespace {

// Runs a statement on the shared connection outside any DataSet, changing rows as the server sees
// them.
void run(const QString& text)
{
    sql::Query q(DBXConnection(), text);
    q.exec();
}

// Reads ZEKTA.T from the server as one 'ID NOME VALOR' text per row, with a null VALOR as empty
// text, so row 2 reads '2 dois ' with a trailing blank.
QStringList tableRows()
{
    sql::Query q(DBXConnection(), QStringLiteral("SELECT ID, NOME, VALOR FROM ZEKTA.T ORDER BY ID"));
    q.exec();
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(),
                                               q.value(2).isNull() ? QString() : q.value(2).toString());
    return rows;
}


} // namespace

class TstDataSet : public QObject {
    Q_OBJECT
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<TestDatabase> m_db;

    // A data set over ZEKTA.T with ID as its key.
    std::unique_ptr<DataSet> table()
    {
        auto ds = std::make_unique<DataSet>();
        ds->setObjectName(QStringLiteral("CDS_T"));
        ds->setConnection(&DBXConnection());
        ds->setCommandText(QStringLiteral("SELECT ID, NOME, VALOR, DATA, QTD FROM ZEKTA.T ORDER BY ID"));
        ds->open();
        // SetKeyFields is called after open, once the fields it names exist.
        data::SetKeyFields(*ds, {QStringLiteral("ID")});
        return ds;
    }

private slots:
    void initTestCase()
    {
        // The Brazilian locale makes the comma the decimal separator and day/month/year the date
        // order, which gridModel, applyWritesOnlyUpdatableFieldsByKey and parameterValues depend
        // on.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_db = std::make_unique<TestDatabase>(false);
        // The test user gets the ZEKTA_USER role, to which the table statements grant access.
        m_db->addUser({QStringLiteral("TESTE"), QStringLiteral("teste"), {QStringLiteral("ZEKTA_USER")}});
        openShared(*m_db, QStringLiteral("TESTE"), QStringLiteral("teste"));
    }

    void init()
    {
        // DATA holds a time too, as an Oracle DATE does.
        m_db->execAsOwner(forDialect(DBXConnection(),
                                     QStringLiteral("CREATE TABLE ZEKTA.T (ID NUMERIC NOT NULL PRIMARY KEY, "
                                                    "NOME VARCHAR(20) NOT NULL, VALOR NUMERIC(10,2), DATA DATE, QTD INTEGER)"),
                                     QStringLiteral("CREATE TABLE ZEKTA.T (ID NUMERIC NOT NULL PRIMARY KEY, "
                                                    "NOME VARCHAR(20) NOT NULL, VALOR NUMERIC(10,2), DATA TIMESTAMP(0), "
                                                    "QTD INTEGER); GRANT ALL ON ZEKTA.T TO \"ZEKTA_USER\"")));
        // Row 2 has null VALOR and DATA. Row 3's DATA carries a time late in the day, so the tests
        // can see that times are kept.
        run(QStringLiteral("INSERT INTO ZEKTA.T VALUES (1, 'um', 1.5, '2026-03-05 00:00:00', 10), "
                           "(2, 'dois', NULL, NULL, 20), (3, 'três', 3, '2026-12-31 23:59:58', 30)"));
    }

    // Dropping the table after each test lets init create it afresh.
    void cleanup() { m_db->execAsOwner(QStringLiteral("DROP TABLE ZEKTA.T")); }

    void cleanupTestCase()
    {
        delete Global_Library;
        Global_Library = nullptr;
        m_db.reset();
    }

    // Packets: the first on open, the next on demand, the rest when an operation needs them;
    // other statements may run on the connection between packets.
    void packets()
    {
        DataSet ds;
        ds.setConnection(&DBXConnection());
        // With two rows per packet, open reads rows 1 and 2 and leaves the cursor open for more.
        ds.setPacketRecords(2);
        ds.setCommandText(QStringLiteral("SELECT ID, NOME FROM ZEKTA.T ORDER BY ID"));
        ds.open();
        QCOMPARE(ds.recordCount(), 2);
        QVERIFY(ds.canFetchMore());
        QSignalSpy appended(&ds, &DataSet::rowsAppended);
        // Another statement on the same connection must work while packets remain; it counts all 3
        // rows.
        QCOMPARE(scalar(DBXConnection(), QStringLiteral("SELECT COUNT(*) FROM ZEKTA.T")).toInt(), 3);
        ds.next();
        ds.next(); // past the last row fetched
        QCOMPARE(ds.recordCount(), 3);
        // Stepping past the last fetched row read the next packet, with one rowsAppended for row
        // 3.
        QCOMPARE(appended.count(), 1);
        QCOMPARE(ds.value("NOME").toString(), QStringLiteral("três"));
        QVERIFY(!ds.canFetchMore());
        ds.next();
        QVERIFY(ds.eof());

        ds.close();
        ds.open();
        QCOMPARE(ds.recordCount(), 2);
        // last() reads every remaining packet before moving, so the count reaches 3 and recNo,
        // counted from 0, is 2.
        ds.last();
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(ds.recNo(), 2);

        // With -1, all rows are read on open and nothing is left to fetch.
        ds.setPacketRecords(-1);
        ds.close();
        ds.open();
        QCOMPARE(ds.recordCount(), 3);
        QVERIFY(!ds.canFetchMore());
    }

    // Forward only: the rows come a packet at a time and, once the cursor moves on to the next
    // packet, those before it are let go; recNo() counts from the first row. Going back past the
    // rows held and changing a row are refused, and the cursor stays where it was.
    void forwardOnly()
    {
        DataSet ds;
        ds.setObjectName(QStringLiteral("CDS_T"));
        ds.setConnection(&DBXConnection());
        ds.setCommandText(QStringLiteral("SELECT ID, NOME FROM ZEKTA.T ORDER BY ID"));
        ds.setForwardOnly(true);
        ds.setPacketRecords(1);
        ds.open();
        QStringList names;
        int held = 0;
        // afterScroll records the most rows held at once; with one-row packets that is 1.
        ds.afterScroll = [&](DataSet& d) { held = std::max(held, d.keptRows()); };
        for (ds.first(); !ds.eof(); ds.next()) {
            QCOMPARE(ds.recNo(), names.size());
            names << ds.value(QStringLiteral("NOME")).toString();
        }
        QCOMPARE(names, QStringList({"um", "dois", "três"}));
        QCOMPARE(held, 1);
        QCOMPARE(ds.recordCount(), 3);
        // first() at the end needs row 0, which was let go, so it is refused.
        const QString back = errorOf([&] { ds.first(); });
        QVERIFY2(back.contains(QStringLiteral("só avança")), qPrintable(back));
        QVERIFY(errorOf([&] { ds.moveTo(0); }).contains(QStringLiteral("só avança")));
        QVERIFY(errorOf([&] { ds.edit(); }).contains(QStringLiteral("só avança")));
        QVERIFY(errorOf([&] { ds.append(); }).contains(QStringLiteral("só avança")));
        QCOMPARE(ds.state(), DataSet::State::Browse);
        QCOMPARE(ds.recNo(), 2);
        QCOMPARE(ds.value(QStringLiteral("NOME")).toString(), QStringLiteral("três"));

        // Opened again, it reads from the start; last() lets every row but the last go.
        ds.close();
        ds.open();
        QCOMPARE(ds.value(QStringLiteral("NOME")).toString(), QStringLiteral("um"));
        ds.last();
        QCOMPARE(ds.recNo(), 2);
        QCOMPARE(ds.keptRows(), 1);
        QCOMPARE(ds.value(QStringLiteral("NOME")).toString(), QStringLiteral("três"));

        // Read in both directions, every row read stays.
        ds.close();
        ds.setForwardOnly(false);
        ds.open();
        held = 0;
        while (!ds.eof())
            ds.next();
        QCOMPARE(held, 3);
        ds.first();
        QCOMPARE(ds.value(QStringLiteral("NOME")).toString(), QStringLiteral("um"));
    }

    // A data set only reads: a statement that writes is refused by the server, one that is no
    // query before it is sent, outside a transaction and inside one, which can still write and
    // commit afterwards. Packets are read the same way.
    void readsChangeNothing()
    {
        sql::Connection& c = DBXConnection();
        // This query inserts through a WITH clause, so it does not look like a write until the
        // server runs it. Two spellings are passed to forDialect for the two database dialects.
        const QString writing = forDialect(
            c, QStringLiteral("WITH X AS (SELECT 1) INSERT INTO ZEKTA.T (ID, NOME) SELECT 9, 'nove' FROM X"),
            QStringLiteral("WITH X AS (INSERT INTO ZEKTA.T (ID, NOME) VALUES (9, 'nove') RETURNING ID) SELECT ID FROM X"));
        auto count = [&c](const QString& where) {
            return scalar(c, QStringLiteral("SELECT COUNT(*) FROM ZEKTA.T WHERE ") + where).toInt();
        };
        // In the second pass the transaction is started before the refusals and committed after,
        // showing it survives them and still writes.
        for (const bool inTransaction : {false, true}) {
            if (inTransaction)
                c.startTransaction();
            // This update comes before the refused opens and must survive them, which the count of
            // names UM and DOIS checks at the end.
            run(QStringLiteral("UPDATE ZEKTA.T SET NOME = 'UM' WHERE ID = 1"));
            for (const int packet : {-1, 1}) {
                DataSet ds;
                ds.setConnection(&c);
                ds.setPacketRecords(packet);
                ds.setCommandText(writing);
                const QString refused = errorOf([&] { ds.open(); });
                QVERIFY2(refused.startsWith(QStringLiteral("O comando tentou alterar o banco de dados")), qPrintable(refused));
                // A DELETE behind a leading comment is still seen as no query and refused before
                // it is sent.
                ds.setCommandText(QStringLiteral("/* limpa */ DELETE FROM ZEKTA.T"));
                const QString notRead = errorOf([&] { ds.open(); });
                QVERIFY2(notRead.startsWith(QStringLiteral("O comando não é uma consulta")), qPrintable(notRead));
                QVERIFY(!ds.active());
            }
            DataSet read;
            read.setConnection(&c);
            read.setPacketRecords(2);
            // A leading line comment does not stop the text from being read as a query, and last()
            // pulls both packets.
            read.setCommandText(QStringLiteral("-- as linhas\nSELECT ID FROM ZEKTA.T"));
            read.open();
            read.last();
            QCOMPARE(read.recordCount(), 3);
            // An update after the packets still works on the same connection and, in a
            // transaction, is committed with the first.
            run(QStringLiteral("UPDATE ZEKTA.T SET NOME = 'DOIS' WHERE ID = 2"));
            if (inTransaction)
                c.commit();
            QVERIFY(!c.inTransaction());
            QCOMPARE(count(QStringLiteral("NOME IN ('UM', 'DOIS')")), 2);
            QCOMPARE(count(QStringLiteral("ID = 9")), 0);
            // The names go back to x so the second pass counts only its own updates.
            run(QStringLiteral("UPDATE ZEKTA.T SET NOME = 'x' WHERE ID IN (1, 2)"));
        }
    }

    void openAndNavigate()
    {
        auto ds = table();
        QCOMPARE(ds->recordCount(), 3);
        QVERIFY(ds->bof() && !ds->eof());
        QCOMPARE(ds->value("id").typeId(), QMetaType::Double); // keys travel as doubles
        QCOMPARE(ds->value("DATA").toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
        QCOMPARE(ds->value("QTD").typeId(), QMetaType::Int);
        QCOMPARE(ds->fieldByName("NOME").type, data::FieldType::String);
        ds->next();
        ds->next();
        QCOMPARE(ds->value("NOME").toString(), QStringLiteral("três"));
        // On the last row eof is still false. It turns true only when next() tries to go past that
        // row, and recNo stays at 2.
        QVERIFY(!ds->eof());
        ds->next();
        QVERIFY(ds->eof());
        QCOMPARE(ds->recNo(), 2);
        ds->first();
        QCOMPARE(ds->recNo(), 0);
        // prior() on the first row sets bof and stays there.
        ds->prior();
        QVERIFY(ds->bof());
        QCOMPARE(errorOf([&] { ds->fieldByName("NADA"); }), QStringLiteral("Campo 'NADA' não encontrado."));

        // A computed column takes its type from its values; an empty result opens empty.
        DataSet e;
        e.setConnection(&DBXConnection());
        e.setCommandText(QStringLiteral("SELECT ID * 2 DOBRO FROM ZEKTA.T WHERE ID > :N"));
        // Parameter names are found regardless of case: 'n' reaches :N.
        e.params().byName("n").setValue(0);
        e.open();
        QCOMPARE(e.value("DOBRO").typeId(), QMetaType::Double);
        e.close();
        e.params()[0].setValue(99);
        e.open();
        QVERIFY(e.isEmpty() && e.bof() && e.eof());
        QCOMPARE(e.recNo(), -1);
    }

    void eventsInOrder()
    {
        auto ds = table();
        QStringList log;
        ds->afterOpen = [&](DataSet&) { log << "afterOpen"; };
        ds->beforeInsert = [&](DataSet&) { log << "beforeInsert"; };
        ds->afterInsert = [&](DataSet&) { log << "afterInsert"; };
        ds->beforePost = [&](DataSet&) { log << "beforePost"; };
        ds->afterPost = [&](DataSet&) { log << "afterPost"; };
        ds->afterCancel = [&](DataSet&) { log << "afterCancel"; };
        ds->beforeDelete = [&](DataSet&) { log << "beforeDelete"; };
        ds->afterDelete = [&](DataSet&) { log << "afterDelete"; };
        ds->afterScroll = [&](DataSet&) { log << "afterScroll"; };
        ds->afterClose = [&](DataSet&) { log << "afterClose"; };

        // Close and open give afterClose, afterOpen and the afterScroll of landing on row 1.
        ds->close();
        ds->open();
        ds->next();
        // append fires beforeInsert, afterInsert and an afterScroll for the new row; post then
        // adds only beforePost and afterPost.
        ds->append();
        ds->setValue("ID", 4);
        ds->setValue("NOME", "quatro");
        ds->post();
        // cancel drops the inserted row with afterCancel, then an afterScroll back onto the
        // appended row 4, the last one.
        ds->insert();
        ds->cancel();
        ds->edit();
        ds->setValue("NOME", "x");
        ds->next(); // leaving a changed record posts it (it is the last: no scroll)
        // Deleting fires beforeDelete, afterDelete and an afterScroll as the cursor moves.
        ds->deleteRecord();
        QCOMPARE(log, (QStringList{"afterClose", "afterOpen", "afterScroll", "afterScroll",
                                   "beforeInsert", "afterInsert", "afterScroll", "beforePost", "afterPost",
                                   "beforeInsert", "afterInsert", "afterScroll", "afterCancel", "afterScroll",
                                   "beforePost", "afterPost",
                                   "beforeDelete", "afterDelete", "afterScroll"}));
    }

    void states()
    {
        auto ds = table();
        QVERIFY(!errorOf([&] { ds->setValue("NOME", "x"); }).isEmpty()); // browse state
        ds->edit();
        QCOMPARE(ds->state(), DataSet::State::Edit);
        ds->next(); // unchanged: cancelled, nothing logged
        QCOMPARE(ds->changeCount(), 0);

        // A refused post keeps the record in edit state.
        ds->beforePost = [](DataSet& d) {
            if (d.value("NOME").toString().isEmpty())
                throw sql::Error(QStringLiteral("Informe o nome."));
        };
        ds->edit();
        ds->setValue("NOME", "");
        QCOMPARE(errorOf([&] { ds->post(); }), QStringLiteral("Informe o nome."));
        // The record stays in Edit so it can be corrected. cancel then restores the value as read,
        // 'dois', since the cursor is on row 2.
        QCOMPARE(ds->state(), DataSet::State::Edit);
        ds->cancel();
        QCOMPARE(ds->value("NOME").toString(), QStringLiteral("dois"));

        // Required fields.
        ds->beforePost = nullptr;
        // With required set, post checks for a value and names the field by displayLabel in the
        // message.
        ds->fieldByName("NOME").required = true;
        ds->fieldByName("NOME").displayLabel = QStringLiteral("Nome");
        ds->append();
        ds->setValue("ID", 9);
        QCOMPARE(errorOf([&] { ds->post(); }), QStringLiteral("O campo 'Nome' deve ter um valor."));
        ds->cancel();
        // The cancelled append leaves the count at 3.
        QCOMPARE(ds->recordCount(), 3);

        // Edit on an empty data set starts an insert.
        DataSet e;
        e.setConnection(&DBXConnection());
        e.setCommandText(QStringLiteral("SELECT ID, NOME FROM ZEKTA.T WHERE 1 = 0"));
        e.open();
        e.edit();
        QCOMPARE(e.state(), DataSet::State::Insert);
    }

    void applyWritesOnlyUpdatableFieldsByKey()
    {
        auto ds = std::make_unique<DataSet>();
        ds->setConnection(&DBXConnection());
        // The statement selects through an alias and a computed column, so setUpdateTableName
        // names the table the changes are written to.
        ds->setCommandText(QStringLiteral("SELECT T.ID, T.NOME, T.VALOR, 'x' || T.NOME AS JUNTO FROM ZEKTA.T T ORDER BY T.ID"));
        ds->setUpdateTableName(QStringLiteral("ZEKTA.T"));
        ds->open();
        data::SetKeyFields(*ds, {QStringLiteral("ID")});
        // Flags of 0 keep JUNTO out of every written statement, so the value set to it below is
        // not sent.
        data::SetProviderFlags(*ds, {QStringLiteral("JUNTO")}, 0);

        // Someone changes VALOR behind our back: the key alone still finds the row.
        run(QStringLiteral("UPDATE ZEKTA.T SET VALOR = 7 WHERE ID = 1"));
        ds->edit();
        ds->setValue("NOME", "UM");
        ds->setValue("JUNTO", "ignored");
        // Only the changed NOME is written: the result still shows VALOR 7, not the 1.5 read.
        ds->post();
        ds->append();
        ds->setValue("ID", 4);
        ds->setValue("NOME", "quatro");
        ds->setValue("VALOR", "4,5"); // text in the locale's format
        // '4,5' parses with the comma as decimal separator and is stored as 4.5.
        ds->post();
        // moveTo takes a 0-based position, so the row deleted is ID 2.
        ds->moveTo(1);
        ds->deleteRecord();
        QCOMPARE(ds->changeCount(), 3);
        // applyUpdates returns the number of refused changes, here none, and empties the log.
        QCOMPARE(ds->applyUpdates(-1), 0);
        QCOMPARE(ds->changeCount(), 0);
        QCOMPARE(tableRows(), (QStringList{"1 UM 7", "3 três 3", "4 quatro 4.5"}));
    }

    void refusedRowWithMaxErrors_data()
    {
        QTest::addColumn<int>("maxErrors");
        QTest::addColumn<int>("refused");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("pending");
        // No limit: the insert is written, both refused changes stay in the log.
        QTest::newRow("no limit") << -1 << 2 << QStringList{"1 um 1.5", "5 cinco "} << 2;
        // Stop at the first: nothing is written, everything stays in the log.
        QTest::newRow("stop at first") << 1 << 1 << QStringList{"1 um 1.5"} << 3;
    }

    void refusedRowWithMaxErrors()
    {
        QFETCH(int, maxErrors);
        QFETCH(int, refused);
        QFETCH(QStringList, rows);
        QFETCH(int, pending);
        auto ds = table();
        QList<UpdateKind> kinds;
        QStringList errors;
        // Skip leaves each refused change in the log and lets the apply go on.
        ds->onReconcileError = [&](DataSet&, UpdateKind k, const QString& e, data::ReconcileRecord&) {
            kinds << k;
            errors << e;
            return ReconcileAction::Skip;
        };
        // In this order: change 2, insert 5, change 3; then 2 and 3 vanish from the server.
        ds->moveTo(1);
        ds->edit();
        ds->setValue("NOME", "DOIS");
        ds->post();
        ds->append();
        ds->setValue("ID", 5);
        ds->setValue("NOME", "cinco");
        ds->post();
        ds->moveTo(2);
        QCOMPARE(ds->value("ID").toInt(), 3);
        ds->edit();
        ds->setValue("NOME", "TRES");
        ds->post();
        // Deleting rows 2 and 3 on the server means both changes find no row, while the insert of
        // 5 can still be written.
        run(QStringLiteral("DELETE FROM ZEKTA.T WHERE ID IN (2, 3)"));

        QCOMPARE(ds->applyUpdates(maxErrors), refused);
        // Both refusals are of kind Modify; the insert is not refused in either row.
        QCOMPARE(kinds, QList<UpdateKind>(refused, UpdateKind::Modify));
        // The message offered to the handler ends with a hint to choose Cancelar, unlike the one
        // raised without a handler in reconcileActions.
        QCOMPARE(errors[0], QStringLiteral("O registro foi excluído por outro usuário depois de lido; a sua alteração não "
                                           "foi gravada. Escolha \"Cancelar\" para desfazê-la; o registro sai da lista."));
        QCOMPARE(tableRows(), rows);
        QCOMPARE(ds->changeCount(), pending);
    }

    void cancelUpdatesRestoresRows()
    {
        auto ds = table();
        ds->moveTo(1);
        ds->deleteRecord();
        ds->first();
        ds->edit();
        ds->setValue("NOME", "UM");
        ds->post();
        ds->append();
        ds->setValue("ID", 9);
        ds->setValue("NOME", "nove");
        ds->post();
        // cancelUpdates undoes every logged change at once: the deleted row comes back, the edited
        // name returns to 'um', and the appended row 9 goes.
        ds->cancelUpdates();
        QStringList names;
        for (int i = 0; i < ds->recordCount(); ++i)
            names << ds->valueAt(i, 1).toString();
        QCOMPARE(names, (QStringList{"um", "dois", "três"}));
        QCOMPARE(ds->changeCount(), 0);
    }

    void reconcileActions()
    {
        auto ds = table();
        ReconcileAction answer = ReconcileAction::Cancel;
        data::ReconcileRecord seen;
        ds->onReconcileError = [&](DataSet&, UpdateKind, const QString&, data::ReconcileRecord& r) {
            seen = r;
            if (answer == ReconcileAction::Correct)
                r.newValues[0] = 8; // a free key
            return answer;
        };
        // An insert with a key that exists: cancel drops it.
        ds->append();
        ds->setValue("ID", 1);
        ds->setValue("NOME", "dup");
        ds->post();
        // The duplicate key is refused once, and Cancel removes the appended row from the log and
        // from the rows, leaving 3.
        QCOMPARE(ds->applyUpdates(-1), 1);
        QCOMPARE(ds->recordCount(), 3);
        QCOMPARE(ds->changeCount(), 0);

        // The same insert corrected: the next apply writes it.
        answer = ReconcileAction::Correct;
        ds->append();
        ds->setValue("ID", 1);
        ds->setValue("NOME", "oito");
        ds->post();
        // The first apply only asks the handler and returns 1. With the key corrected to 8, the
        // change is written on the next apply.
        QCOMPARE(ds->applyUpdates(-1), 1);
        QVERIFY(seen.conflict); // the server holds another row with that key
        QCOMPARE(ds->applyUpdates(-1), 0);
        QVERIFY(tableRows().contains(QStringLiteral("8 oito ")));

        // A changed row that someone else changed too: a conflict, and refresh takes the server's values.
        answer = ReconcileAction::Refresh;
        ds->first();
        ds->edit();
        ds->setValue("NOME", "meu");
        ds->post();
        // Deleting row 1 and inserting it again with another name makes the server's row differ
        // from the one read, which counts as a conflict.
        run(QStringLiteral("DELETE FROM ZEKTA.T WHERE ID = 1"));
        run(QStringLiteral("INSERT INTO ZEKTA.T (ID, NOME) VALUES (1, 'deles')"));
        QCOMPARE(ds->applyUpdates(-1), 1);
        QVERIFY(seen.conflict);
        // Refresh replaces the row's values with the server's and drops the change.
        QCOMPARE(ds->value("NOME").toString(), QStringLiteral("deles"));
        QCOMPARE(ds->changeCount(), 0);
        QVERIFY(tableRows().contains(QStringLiteral("1 deles ")));

        // Abort stops and raises the silent error; the change stays.
        answer = ReconcileAction::Abort;
        ds->first();
        ds->edit();
        ds->setValue("NOME", "zzz");
        ds->post();
        run(QStringLiteral("DELETE FROM ZEKTA.T WHERE ID = 1"));
        // Abort ends the apply with data::AbortError instead of a count.
        QVERIFY_THROWS_EXCEPTION(data::AbortError, ds->applyUpdates(-1));
        QCOMPARE(ds->changeCount(), 1);

        // Without a handler the refusal is raised.
        ds->onReconcileError = nullptr;
        // Without a handler, the raised text tells the user to reopen the window instead of
        // offering Cancelar.
        QCOMPARE(errorOf([&] { ds->applyUpdates(-1); }),
                 QStringLiteral("O registro foi excluído por outro usuário depois de lido; a sua alteração não foi "
                                "gravada. Feche a janela e abra-a de novo para ler os dados atuais, e repita a operação."));
    }

    // Another user's change reaches the row between our read and our save: each answer of the
    // update-conflict window does what it says, for a change and for a delete, and a row the
    // other user deleted is refused too, never a silent overwrite or a silent no-op.
    void conflictActions_data()
    {
        QTest::addColumn<bool>("deleteMine");
        QTest::addColumn<bool>("deleteTheirs");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("stored");  // row 1 in the database afterwards ("-": none)
        QTest::addColumn<QString>("shown");   // row 1 in the data set afterwards ("-": none)
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("conflict");
        QTest::addColumn<QString>("message"); // how the message starts
        const QString changed = QStringLiteral("O registro foi alterado por outro usuário depois de lido; a sua alteração não foi gravada.");
        const QString changedDelete = QStringLiteral("O registro foi alterado por outro usuário depois de lido e não foi excluído.");
        const QString gone = QStringLiteral("O registro foi excluído por outro usuário depois de lido;");
        const QString goneDelete = QStringLiteral("O registro já foi excluído por outro usuário.");
        // row() starts a data row with its first three columns and returns it, so the expected
        // values can be streamed after it.
        auto row = [](const char* name, bool mine, bool theirs, ReconcileAction a) -> QTestData& {
            return QTest::newRow(name) << mine << theirs << int(a);
        };
        row("alteração, Pular", false, false, ReconcileAction::Skip) << "1 deles 7" << "meu 1.5" << 1 << true << changed;
        row("alteração, Cancelar", false, false, ReconcileAction::Cancel) << "1 deles 7" << "um 1.5" << 0 << true << changed;
        row("alteração, Atualizar", false, false, ReconcileAction::Refresh) << "1 deles 7" << "deles 7" << 0 << true << changed;
        row("alteração, Juntar", false, false, ReconcileAction::Merge) << "1 meu 7" << "meu 7" << 0 << true << changed;
        row("alteração, Corrigir", false, false, ReconcileAction::Correct) << "1 corrigido 7" << "corrigido 7" << 0 << true
                                                                            << changed;
        // When their delete came first, there are no current values, so conflict is false and Skip
        // keeps my change pending against a row that is gone.
        row("alteração de excluído, Pular", false, true, ReconcileAction::Skip) << "-" << "meu 1.5" << 1 << false << gone;
        row("alteração de excluído, Cancelar", false, true, ReconcileAction::Cancel) << "-" << "-" << 0 << false << gone;
        row("exclusão de alterado, Atualizar", true, false, ReconcileAction::Refresh) << "1 deles 7" << "deles 7" << 0 << true
                                                                                     << changedDelete;
        // Merging my delete with their change still deletes the row.
        row("exclusão de alterado, Juntar", true, false, ReconcileAction::Merge) << "-" << "-" << 0 << true << changedDelete;
        row("exclusão de alterado, Cancelar", true, false, ReconcileAction::Cancel) << "1 deles 7" << "um 1.5" << 0 << true
                                                                                   << changedDelete;
        // Two deletes of the same row are still reported, and Cancel drops mine.
        row("exclusão de excluído, Cancelar", true, true, ReconcileAction::Cancel) << "-" << "-" << 0 << false << goneDelete;
    }

    void conflictActions()
    {
        QFETCH(bool, deleteMine);
        QFETCH(bool, deleteTheirs);
        QFETCH(int, answer);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(int, pending);
        QFETCH(bool, conflict);
        QFETCH(QString, message);
        // A second connection as the same user plays the other user.
        auto other = connectAs(*m_db, QStringLiteral("TESTE"), QStringLiteral("teste"));
        auto ds = table();
        QStringList messages;
        QList<bool> conflicts;
        QStringList theirNames;
        ds->onReconcileError = [&](DataSet&, UpdateKind, const QString& e, data::ReconcileRecord& r) {
            messages << e;
            conflicts << r.conflict;
            // curValues holds the server's row as found, and is empty when that row was deleted.
            theirNames << r.curValues[1].toString();
            if (ReconcileAction(answer) == ReconcileAction::Correct)
                r.newValues[1] = QStringLiteral("corrigido");
            return ReconcileAction(answer);
        };
        if (deleteMine) {
            ds->deleteRecord();
        } else {
            ds->edit();
            ds->setValue("NOME", "meu");
            ds->post();
        }
        sql::Query(*other, deleteTheirs ? QStringLiteral("DELETE FROM ZEKTA.T WHERE ID = 1")
                                        : QStringLiteral("UPDATE ZEKTA.T SET NOME = 'deles', VALOR = 7 WHERE ID = 1"))
            .exec();

        // The one change is counted as refused whatever the answer, even when Merge or Correct
        // then writes it.
        QCOMPARE(ds->applyUpdates(-1), 1);
        QCOMPARE(messages.size(), 1); // asked once; a merged or corrected change is written at once
        QVERIFY2(messages[0].startsWith(message), qPrintable(messages[0]));
        QCOMPARE(conflicts[0], conflict);
        QCOMPARE(theirNames[0], conflict ? QStringLiteral("deles") : QString());
        const QStringList rows = tableRows();
        // Row 1 sorts first by ID, so the first stored row shows whether it survived.
        QCOMPARE(rows.value(0).startsWith(QStringLiteral("1 ")) ? rows[0] : QStringLiteral("-"), stored);
        QString mine = QStringLiteral("-");
        for (int i = 0; i < ds->recordCount(); ++i) {
            if (ds->valueAt(i, 0).toInt() == 1)
                mine = ds->valueAt(i, 1).toString() + u' ' + ds->valueAt(i, 2).toString();
        }
        QCOMPARE(mine, shown);
        QCOMPARE(ds->changeCount(), pending);
        // Rows 2 and 3 must be untouched by every answer.
        QCOMPARE(rows.mid(rows.value(0).startsWith(QStringLiteral("1 ")) ? 1 : 0),
                 (QStringList{QStringLiteral("2 dois "), QStringLiteral("3 três 3")}));
    }

    // Each kind of column: a change nobody else made is written (a typed or null value as read
    // never passes for another), and one another user made first is a conflict showing his value.
    void conflictsByFieldType_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("first"); // row 1 as read; row 2 holds null
        QTest::addColumn<QVariant>("theirs");
        QTest::addColumn<QVariant>("mine");
        QTest::addColumn<QVariant>("again");
        // Fills size bytes from the index and the seed, so each value is the same on every run and
        // two seeds give different contents.
        auto bytes = [](int size, char seed) {
            QByteArray b(size, Qt::Uninitialized);
            for (int i = 0; i < size; ++i)
                b[i] = char((i * 31 + seed) & 0xff);
            return b;
        };
        // A text far longer than NOME's VARCHAR, with accents, a quote and a backslash, for the
        // long-text column.
        const QString longText = QString(60000, u'x') + QStringLiteral(" ação ' \\ fim");
        QTest::newRow("texto vazio") << "NOME" << QVariant(QString()) << QVariant("deles") << QVariant("meu")
                                     << QVariant("de novo");
        QTest::newRow("número") << "VALOR" << QVariant(1234.56) << QVariant(0.1) << QVariant(98765.43) << QVariant(-0.07);
        QTest::newRow("inteiro") << "QTD" << QVariant(10) << QVariant(11) << QVariant(12) << QVariant(0);
        QTest::newRow("data sem hora") << "DATA" << QVariant("2026-03-05")
                                       << QVariant(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)))
                                       << QVariant(QDateTime(QDate(2027, 1, 2), QTime(8, 0)))
                                       << QVariant(QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
        QTest::newRow("data e hora") << "DATA" << QVariant(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)))
                                     << QVariant(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)))
                                     << QVariant(QDateTime(QDate(2027, 1, 2), QTime(8, 0)))
                                     << QVariant(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        QTest::newRow("texto longo") << "TEXTO" << QVariant(longText) << QVariant(longText + u'1')
                                     << QVariant(longText + u'2') << QVariant(QStringLiteral("curto"));
        // again differs from first only by one extra byte at the end, so the comparison has to
        // cover the whole value.
        QTest::newRow("binário") << "BYTES" << QVariant(bytes(300000, 1)) << QVariant(bytes(300000, 2))
                                 << QVariant(bytes(1000, 3)) << QVariant(bytes(300001, 1));
    }

    void conflictsByFieldType()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, first);
        QFETCH(QVariant, theirs);
        QFETCH(QVariant, mine);
        QFETCH(QVariant, again);
        m_db->execAsOwner(forDialect(DBXConnection(),
                                     QStringLiteral("CREATE TABLE ZEKTA.C (ID NUMERIC NOT NULL PRIMARY KEY, NOME VARCHAR(20), "
                                                    "VALOR NUMERIC(10,2), QTD INTEGER, DATA DATE, TEXTO CLOB, BYTES BLOB)"),
                                     QStringLiteral("CREATE TABLE ZEKTA.C (ID NUMERIC NOT NULL PRIMARY KEY, NOME VARCHAR(20), "
                                                    "VALOR NUMERIC(10,2), QTD INTEGER, DATA TIMESTAMP(0), TEXTO TEXT, "
                                                    "BYTES BYTEA); GRANT ALL ON ZEKTA.C TO \"ZEKTA_USER\"")));
        // The guard drops ZEKTA.C when the test function returns, including when a failed check
        // returns early.
        struct Drop {
            TestDatabase& db;
            ~Drop() { db.execAsOwner(QStringLiteral("DROP TABLE ZEKTA.C")); }
        } drop{*m_db};
        auto other = connectAs(*m_db, QStringLiteral("TESTE"), QStringLiteral("teste"));
        auto write = [&](int id, const QVariant& value) {
            // The value is bound, not pasted into the text, so the other user's write keeps its
            // exact type.
            sql::Query q(*other, QStringLiteral("UPDATE ZEKTA.C SET %1 = :V WHERE ID = %2").arg(field).arg(id));
            q.bind(QStringLiteral("V"), value);
            q.exec();
        };
        // An empty text goes in as it is, not as the program writes it (a null).
        sql::Query(*other, QStringLiteral("INSERT INTO ZEKTA.C (ID, NOME) VALUES (1, '')")).exec();
        sql::Query(*other, QStringLiteral("INSERT INTO ZEKTA.C (ID) VALUES (2)")).exec();
        // For NOME, row 1 keeps the '' from the insert; every other column gets first written to
        // it.
        if (field != u"NOME")
            write(1, first);

        const QString select = QStringLiteral("SELECT ID, NOME, VALOR, QTD, DATA, TEXTO, BYTES FROM ZEKTA.C ORDER BY ID");
        DataSet ds;
        ds.setConnection(&DBXConnection());
        ds.setCommandText(select);
        ds.open();
        data::SetKeyFields(ds, {QStringLiteral("ID")});
        const int f = ds.fieldIndex(field);
        const data::FieldType type = ds.fields()[f].type;
        // Expected values are converted to the field's type so they compare with what the data set
        // holds.
        auto as = [&](const QVariant& v) { return data::convertTo(type, v); };
        // Reads the stored value through a fresh data set, apart from ds's cached rows. The row
        // for an id sits at index id - 1, since the IDs are 1 and 2 in order.
        auto stored = [&](int id) {
            DataSet check;
            check.setConnection(&DBXConnection());
            check.setCommandText(select);
            check.open();
            return check.valueAt(id - 1, f);
        };
        QList<data::ReconcileRecord> seen;
        ReconcileAction answer = ReconcileAction::Refresh;
        ds.onReconcileError = [&](DataSet&, UpdateKind, const QString&, data::ReconcileRecord& r) {
            seen << r;
            return answer;
        };
        auto change = [&](int row, const QVariant& value) {
            ds.moveTo(row);
            ds.edit();
            ds.setValue(f, value);
            ds.post();
        };

        // Row 2 (null as read) gets a value from another user meanwhile; row 1 does not.
        write(2, theirs);
        change(0, mine);
        change(1, mine);
        QCOMPARE(ds.applyUpdates(-1), 1);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].conflict);
        QCOMPARE(seen[0].oldValues[0].toInt(), 2);
        QVERIFY(seen[0].oldValues[f].isNull());
        QCOMPARE(seen[0].curValues[f], as(theirs));
        QCOMPARE(seen[0].newValues[f], as(mine));
        QCOMPARE(stored(1), as(mine));
        QCOMPARE(stored(2), as(theirs));
        QCOMPARE(ds.valueAt(1, f), as(theirs)); // refreshed
        QCOMPARE(ds.changeCount(), 0);

        // Row 1 as written by us is changed by the other user; ours on top of it is a conflict,
        // and merging writes ours over his.
        write(1, theirs);
        answer = ReconcileAction::Merge;
        change(0, again);
        QCOMPARE(ds.applyUpdates(-1), 1);
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen[1].conflict);
        // oldValues of row 1 are now the values written by the first apply, so the data set keeps
        // a written change as its new as-read state.
        QCOMPARE(seen[1].oldValues[f], as(mine));
        QCOMPARE(seen[1].curValues[f], as(theirs));
        QCOMPARE(stored(1), as(again));
        QCOMPARE(ds.changeCount(), 0);
    }

    void masterDetail()
    {
        m_db->execAsOwner(forDialect(DBXConnection(), QStringLiteral("CREATE TABLE ZEKTA.D (ID NUMERIC, ITEM VARCHAR(10))"),
                                     QStringLiteral("CREATE TABLE ZEKTA.D (ID NUMERIC, ITEM VARCHAR(10)); "
                                                    "GRANT ALL ON ZEKTA.D TO \"ZEKTA_USER\"")));
        run(QStringLiteral("INSERT INTO ZEKTA.D VALUES (1, 'a'), (1, 'b'), (3, 'c')"));
        auto master = table();
        data::DataSource src;
        src.setDataSet(master.get());
        DataSet detail;
        detail.setConnection(&DBXConnection());
        detail.setCommandText(QStringLiteral("SELECT ITEM FROM ZEKTA.D WHERE ID = :ID AND ITEM <> :SKIP ORDER BY ITEM"));
        // :ID in the detail is filled from the master field of the same name, taken from the
        // master's current row.
        detail.setMasterSource(&src);
        detail.params().byName("SKIP").setValue(QStringLiteral("b")); // bound: kept
        detail.open();
        QCOMPARE(detail.recordCount(), 1);
        QCOMPARE(detail.value("ITEM").toString(), QStringLiteral("a"));
        QVERIFY(!detail.params().byName("ID").bound()); // filled for the run only
        master->last();
        // refresh reruns the detail with the master now on ID 3, which gives 'c'.
        detail.refresh();
        QCOMPARE(detail.value("ITEM").toString(), QStringLiteral("c"));

        DataSet wrong;
        wrong.setConnection(&DBXConnection());
        wrong.setCommandText(QStringLiteral("SELECT ITEM FROM ZEKTA.D WHERE ID = :ID_PEDIDO"));
        wrong.setMasterSource(&src);
        // A parameter that names no master field fails on open with the field-not-found text.
        QCOMPARE(errorOf([&] { wrong.open(); }), QStringLiteral("Campo 'ID_PEDIDO' não encontrado."));
        // The table is dropped here because cleanup() drops only ZEKTA.T.
        m_db->execAsOwner(QStringLiteral("DROP TABLE ZEKTA.D"));
    }

    void fieldFlags()
    {
        auto ds = table();
        ds->fieldByName("NOME").required = true;
        // SetProviderFlags sets the given flags on the named fields and clears their required
        // mark.
        data::SetProviderFlags(*ds, {QStringLiteral("NOME"), QStringLiteral("VALOR")}, data::InWhere);
        QCOMPARE(ds->fieldByName("NOME").providerFlags, int(data::InWhere));
        QVERIFY(!ds->fieldByName("NOME").required);
        QCOMPARE(errorOf([&] { data::SetProviderFlags(*ds, {QStringLiteral("NADA")}, 0); }),
                 QStringLiteral("Campo 'NADA' não encontrado."));

        // SetKeyFields gives the listed fields all three flags. The other fields are expected to
        // lose InWhere and InKey: VALOR, set to InWhere above, ends at 0, and DATA keeps its
        // InUpdate.
        data::SetKeyFields(*ds, {QStringLiteral("ID"), QStringLiteral("QTD"), QStringLiteral("valor")});
        const int all = data::InUpdate | data::InWhere | data::InKey;
        QCOMPARE(ds->fieldByName("ID").providerFlags, all);
        QCOMPARE(ds->fieldByName("QTD").providerFlags, all);
        QCOMPARE(ds->fieldByName("VALOR").providerFlags, 0); // names compare with case
        QCOMPARE(ds->fieldByName("DATA").providerFlags, int(data::InUpdate));
    }

    void gridModel()
    {
        auto ds = table();
        ds->fieldByName("NOME").displayLabel = QStringLiteral("Nome");
        ds->fieldByName("QTD").visible = false;
        data::TableModel model(ds.get());
        QCOMPARE(model.rowCount(), 3);
        // Hiding QTD leaves four of the five columns.
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Nome"));
        // Column 2 is VALOR, shown as 1,5 in the Brazilian locale, and DATA shows only the date.
        QCOMPARE(model.data(model.index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("1,5"));
        QCOMPARE(model.data(model.index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("05/03/2026"));
        // Editing a cell moves the cursor to its row and puts the data set in edit; the new value
        // shows once posted.
        QVERIFY(model.setData(model.index(2, 1), QStringLiteral("TRÊS"), Qt::EditRole));
        QCOMPARE(ds->state(), DataSet::State::Edit);
        QCOMPARE(ds->recNo(), 2);
        ds->post();
        QCOMPARE(model.data(model.index(2, 1), Qt::DisplayRole).toString(), QStringLiteral("TRÊS"));
        ds->append();
        // An append adds a row to the model, and cancel takes it away.
        QCOMPARE(model.rowCount(), 4);
        ds->cancel();
        QCOMPARE(model.rowCount(), 3);
    }

    void parameterValues()
    {
        // Unlike the lookup button's parser, this one skips the quoted ':c', and the repeated :A
        // gets its own slot, so the three slots are A, b and A.
        data::Params p = data::Params::parse(QStringLiteral("SELECT :A, :b, ':c', :A FROM DUAL"));
        QCOMPARE(p.count(), 3);
        QCOMPARE(p[2].name(), QStringLiteral("A"));
        p.byName("a").setDataType(data::FieldType::Float);
        // Text is converted on bind by the parameter's type and the locale, so '1,5' becomes 1.5.
        p.byName("a").setValue(QStringLiteral("1,5"));
        QCOMPARE(p[0].bindValue(), QVariant(1.5));
        p[1].setDataType(data::FieldType::DateTime);
        p[1].setValue(QStringLiteral("05/03/2026"));
        QCOMPARE(p[1].bindValue().toDateTime(), QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
        // setAsString also switches the type to String.
        p[1].setAsString(QStringLiteral("x"));
        QCOMPARE(p[1].dataType(), data::FieldType::String);
        p[2].setValue(QVariant());
        QVERIFY(p[2].bound()); // a null value still counts as bound
        // Text that cannot convert to Float is held until bindValue, which raises.
        p[0].setValue(QStringLiteral("abc"));
        QVERIFY(!errorOf([&] { p[0].bindValue(); }).isEmpty());
    }
};

// QTEST_GUILESS_MAIN creates no widget application; gridModel uses only the model.
QTEST_GUILESS_MAIN(TstDataSet)
#include "tst_dataset.moc"
