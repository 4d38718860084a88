// The document group windows: a new group with a folder, members chosen from the server's
// accounts, deletes the database refuses, and the main menu's entry.
#include "TestSupport.h"

#include "app/U_Menu.h"
#include "components/C_PesquisaGlobal7.h"
#include "db/Rotinas.h"
#include "framework/UReconcilie.h"
#include "framework/zkDataControl.h"
#include "groups/U_GrupoDocumento.h"
#include "groups/U_GrupoDocumentoDetalhe.h"
#include "platform/dataset/DataSet.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBText.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Moves the data set to the row whose field holds the value.
bool locate(data::DataSet& ds, const QString& field, const QVariant& value)
{
    // Compares values as strings, so an int such as 950 matches the field whatever its type. The
    // walk stops at the last row whether or not eof is set there; with no match it returns false
    // and leaves the data set on that row.
    for (ds.first(); !ds.eof(); ds.next()) {
        if (ds.value(field).toString() == value.toString())
            return true;
        if (ds.recNo() == ds.recordCount() - 1)
            break;
    }
    return false;
}

// Reads every row by index with valueAt and does not walk the data set with first/next.
QStringList column(data::DataSet& ds, int field)
{
    QStringList values;
    for (int r = 0; r < ds.recordCount(); ++r)
        values << ds.valueAt(r, field).toString();
    return values;
}

// Types into whatever has the focus, one key at a time (a grid hands the keys to its editor);
// letters beyond ASCII as the text of their key press.
void typeText(QWidget* target, const QString& text)
{
    // The target is looked up again for each character because a grid opens its cell editor on the
    // first key. The last visible direct child of the viewport then receives the rest.
    for (QChar c : text) {
        QWidget* w = target;
        if (auto* grid = qobject_cast<QAbstractItemView*>(target)) {
            for (QWidget* editor : grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (editor->isVisible())
                    w = editor;
        }
        // keyClick takes a Latin-1 char, so letters beyond ASCII are sent as raw press and release
        // events whose text carries the character.
        if (c.unicode() < 128) {
            QTest::keyClick(w, c.toLatin1());
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
}

// Gives null for any other window. Otherwise it waits until the detail window is active, so
// focus-dependent steps inside the callbacks act on it.
TF_GrupoDocumentoDetalhe* detailOf(QWidget* w)
{
    auto* d = qobject_cast<TF_GrupoDocumentoDetalhe*>(w);
    if (d)
        QTest::qWaitForWindowActive(d);
    return d;
}

} // namespace

// m_session's ScriptedDialogs records each box in shown and answers from answers. Tests set
// answers just before the click that raises the box.
class TstGrupoDocumento : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

private slots:
    // ADVOGADO is an extra server account. It lets the member search offer someone who is not yet
    // in any group. The global search window is created once, used by the detail windows and read
    // by the tests.
    void initTestCase()
    {
        m_session.start();
        m_session.db->addUser({QStringLiteral("ADVOGADO"), QStringLiteral("advogado123"), {QStringLiteral("ZEKTA_USER")}});
        F_PesquisaGlobal7 = new TF_PesquisaGlobal7();
    }

    void cleanupTestCase()
    {
        delete F_PesquisaGlobal7;
        F_PesquisaGlobal7 = nullptr;
        m_session.stop();
    }

    // Runs before each test. Rows with keys from 950 up are deleted child tables first (members,
    // folders, then groups), since they refer to the group; this also clears what a failed test
    // left. The fixture is group 950 FISCAL with folder NOTAS and member GERENTE, plus group 951
    // VAZIO with nothing.
    void init()
    {
        m_session.dialogs->shown.clear();
        m_session.dialogs->answers.clear();
        execShared(QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO WHERE ID_GRUPO_DOCUMENTO >= 950"));
        execShared(QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO_PASTA WHERE ID_GRUPO_DOCUMENTO >= 950"));
        execShared(QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO >= 950"));
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO (ID_GRUPO_DOCUMENTO, DESCRICAO) VALUES (950, 'FISCAL')"));
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_PASTA (ID_GRUPO_DOCUMENTO_PASTA, ID_GRUPO_DOCUMENTO, DESCRICAO) "
                           "VALUES (950, 950, 'NOTAS')"));
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_USUARIO (ID_GRUPO_DOCUMENTO_USUARIO, ID_GRUPO_DOCUMENTO, USUARIO) "
                           "VALUES (950, 950, 'GERENTE')"));
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO (ID_GRUPO_DOCUMENTO, DESCRICAO) VALUES (951, 'VAZIO')"));
    }

    // A new group: its key from the sequence, the description in upper case, a folder typed into
    // the grid and "&Grava" pressed while the folder's description is still being typed. The
    // group is written before the folder (the folder refers to it) and the window closes.
    void newGroupWithAFolder()
    {
        TF_GrupoDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.windowTitle(), QStringLiteral("Grupos de Documento"));
        QVERIFY(!TCF_Global_Form7::buttonVisible(list.B_Localiza));
        // The list holds every group in the table, so its count can be compared with a COUNT(*).
        const int groups = list.Main_CDS->recordCount();
        QCOMPARE(groups, scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO")).toInt());
        QCOMPARE(list.cxGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Código"));
        QCOMPARE(list.cxGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Descrição"));

        bool done = false;
        // whenModal runs the callback when the next modal window opens. B_Novo->click() returns
        // only after the callback has closed the detail, so done proves the callback ran to its
        // end.
        whenModal([&](QWidget* w) {
            TF_GrupoDocumentoDetalhe* d = detailOf(w);
            QVERIFY(d);
            QCOMPARE(d->windowTitle(), QStringLiteral("Detalhes Grupos de Documento"));
            QVERIFY(d->B_Novo->isEnabled() && !d->DBEditDESCRICAO->isReadOnly());
            QCOMPARE(d->PageControl1->tabText(0), QStringLiteral("&Pastas"));
            QCOMPARE(d->PageControl1->tabText(1), QStringLiteral("&Usuários"));
            QCOMPARE(d->PageControl1->currentWidget(), d->TabSheet1);
            QCOMPARE(d->b_adiciona->toolTip(), QStringLiteral("Incluir Novo Registro"));
            QCOMPARE(d->b_excluiusuario->toolTip(), QStringLiteral("Excluir Registro"));
            QCOMPARE(d->CDS_GrupoDocumentoPasta->recordCount(), 0);
            QVERIFY(!d->DBTextID_GRUPO_DOCUMENTO->text().isEmpty());
            // The new record already shows its key, and the list's current row holds the same key.
            QCOMPARE(d->DBTextID_GRUPO_DOCUMENTO->text(),
                     data::displayText(list.Main_CDS->value(QStringLiteral("ID_GRUPO_DOCUMENTO"))));
            d->DBEditDESCRICAO->setFocus();
            typeText(d->DBEditDESCRICAO, QStringLiteral("jurídico"));
            // The description is turned to upper case as it is typed, including the accented
            // letter.
            QCOMPARE(d->DBEditDESCRICAO->text(), QStringLiteral("JURÍDICO"));

            // Adding a folder opens an insert in the folder data set and puts the focus in the
            // grid, at the description column.
            d->b_adiciona->click();
            QCOMPARE(d->CDS_GrupoDocumentoPasta->state(), data::DataSet::State::Insert);
            QCOMPARE(d->focusWidget(), d->cxGrid1);
            QCOMPARE(d->cxGrid1->currentIndex().column(), 1); // the description: the code is read-only
            typeText(d->cxGrid1, QStringLiteral("CONTRATOS"));
            // Still in the cell's editor, not yet in the record.
            bool editorOpen = false;
            for (QWidget* editor : d->cxGrid1->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                editorOpen = editorOpen || editor->isVisible();
            QVERIFY(editorOpen);
            // B_Grava must take the description from the still-open editor; otherwise the folder
            // would be written without it.
            QVERIFY(d->CDS_GrupoDocumentoPasta->value(QStringLiteral("DESCRICAO")).isNull());
            d->B_Grava->click();
            QVERIFY(!d->isVisible());
            done = true;
        });
        list.B_Novo->click();
        QVERIFY(done);

        const QVariant id = scalarShared(QStringLiteral("SELECT ID_GRUPO_DOCUMENTO FROM ZEKTA.GRUPO_DOCUMENTO WHERE DESCRICAO = 'JURÍDICO'"));
        // A missing row is accepted as either an invalid variant or the text "<no row>".
        QVERIFY2(id.isValid() && id.toString() != QStringLiteral("<no row>"), "the group was not written");
        // Reading the sequence draws one more value. The result being id + 1 means the group's key
        // was the value drawn just before.
        QCOMPARE(NextSequenceValue(QStringLiteral("ZEKTA.SQ_GRUPO_DOCUMENTO")), id.toDouble() + 1);
        QCOMPARE(scalarShared(QStringLiteral("SELECT DESCRICAO FROM ZEKTA.GRUPO_DOCUMENTO_PASTA WHERE ID_GRUPO_DOCUMENTO = %1")
                         .arg(id.toString())).toString(),
                 QStringLiteral("CONTRATOS"));
        // The list gained the new group, and its current row is that group.
        QCOMPARE(list.Main_CDS->recordCount(), groups + 1);
        QCOMPARE(list.Main_CDS->value(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("JURÍDICO"));
        QVERIFY(m_session.dialogs->shown.isEmpty());
        // The folder is deleted before its group, since the folder refers to it. init only cleans
        // keys from 950 up, and a sequence key may fall outside that range.
        execShared(QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO_PASTA WHERE ID_GRUPO_DOCUMENTO = %1").arg(id.toString()));
        execShared(QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO = %1").arg(id.toString()));
    }

    // The member search lists the server's accounts not yet in the group, with "Contendo"
    // preselected; the chosen one is written at once and not offered again. Dismissing the
    // search leaves no member without a name, neither in the grid nor in the database.
    void membersFromTheServersAccounts()
    {
        TF_GrupoDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_GRUPO_DOCUMENTO"), 950));

        QStringList offered, offeredAgain;
        QString operatorText;
        whenModal([&](QWidget* w) {
            TF_GrupoDocumentoDetalhe* d = detailOf(w);
            QVERIFY(d);
            // Before any change the group's only member is GERENTE, from init.
            QCOMPARE(column(*d->CDS_GrupoDocumentoUsuario, d->CDS_GrupoDocumentoUsuario->fieldIndex(QStringLiteral("USUARIO"))),
                     QStringList{QStringLiteral("GERENTE")});
            d->PageControl1->setCurrentWidget(d->TabSheet2);

            // Nested callback for the search window: it records the offered names and the
            // preselected operator, chooses ADVOGADO and confirms.
            whenModal([&](QWidget*) {
                TF_PesquisaGlobal7* s = F_PesquisaGlobal7;
                offered = column(*s->cdsMain, 0);
                operatorText = s->ComboBox2->currentText();
                QVERIFY(locate(*s->cdsMain, s->cdsMain->fields()[0].name, QStringLiteral("ADVOGADO")));
                s->B_OK->click();
            });
            d->b_adicionausuario->click();
            // The member is written when chosen: the data set is back in browse and the row is
            // already on the server.
            QCOMPARE(d->CDS_GrupoDocumentoUsuario->state(), data::DataSet::State::Browse);
            QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO WHERE ID_GRUPO_DOCUMENTO = 950 "
                                        "AND USUARIO = 'ADVOGADO'")).toInt(), 1);

            // Dismissed: the new row goes.
            whenModal([&](QWidget*) { offeredAgain = column(*F_PesquisaGlobal7->cdsMain, 0); });
            // This callback chooses no one and clicks nothing. Afterwards the group still has two
            // members, GERENTE and ADVOGADO, and no half-made row is left in insert.
            d->MenuItem1->trigger();
            QCOMPARE(d->CDS_GrupoDocumentoUsuario->recordCount(), 2);
            QCOMPARE(d->CDS_GrupoDocumentoUsuario->state(), data::DataSet::State::Browse);
            d->B_Grava->click();
            QVERIFY(!d->isVisible());
        });
        list.B_Altera->click();

        QVERIFY2(offered.contains(QStringLiteral("ADVOGADO")) && offered.contains(QStringLiteral("VENDEDOR")),
                 qPrintable(offered.join(u',')));
        QVERIFY(!offered.contains(QStringLiteral("GERENTE")));
        QCOMPARE(operatorText, QStringLiteral("Contendo"));
        QVERIFY(!offeredAgain.isEmpty());
        QVERIFY(!offeredAgain.contains(QStringLiteral("ADVOGADO")));
        QVERIFY(!offeredAgain.contains(QStringLiteral("GERENTE")));
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO WHERE ID_GRUPO_DOCUMENTO = 950")).toInt(), 2);
        // Checked across all groups, not just 950: no member row was ever written without a name.
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO WHERE USUARIO IS NULL")).toInt(), 0);
        QVERIFY2(m_session.dialogs->shown.isEmpty(), qPrintable(m_session.dialogs->texts().join(u'\n')));
    }

    // Deleting a group that still has folders is refused by the database: the update-conflict
    // window explains it in Portuguese, and the group stays in the list and in the database.
    // An empty group goes.
    void deletingAGroupInUse()
    {
        TF_GrupoDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const int groups = list.Main_CDS->recordCount();
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_GRUPO_DOCUMENTO"), 950));
        QString error;
        whenModal([&](QWidget* w) {
            auto* reconcile = qobject_cast<TReconcileErrorForm*>(w);
            QVERIFY(reconcile);
            error = reconcile->edtError->toPlainText();
        });
        // Yes answers the delete confirmation. The conflict window is not a box of the dialog
        // service; it is caught by whenModal.
        m_session.dialogs->answers = {ui::Yes};
        list.B_Exclui->click();
        QVERIFY2(error.startsWith(QStringLiteral("O banco de dados recusou a operação porque o registro está ligado a outros")),
                 qPrintable(error));
        QCOMPARE(list.Main_CDS->recordCount(), groups);
        // The refused delete left no pending change behind, and the cursor is still on group 950.
        QCOMPARE(list.Main_CDS->changeCount(), 0);
        QCOMPARE(list.Main_CDS->value(QStringLiteral("ID_GRUPO_DOCUMENTO")).toInt(), 950);
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO = 950")).toInt(), 1);

        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_GRUPO_DOCUMENTO"), 951));
        m_session.dialogs->answers = {ui::Yes};
        list.B_Exclui->click();
        QCOMPARE(list.Main_CDS->recordCount(), groups - 1);
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO = 951")).toInt(), 0);
        // Each of the two deletes asked once. The conflict window adds nothing to texts.
        QCOMPARE(m_session.dialogs->texts(), QStringList(2, QStringLiteral("Deseja excluir registro?")));
    }

    // A refused delete of the last group puts it back where it stood, still chosen: the next
    // "Exclui" is aimed at it again, not at the group above.
    void aRefusedDeleteKeepsTheRowChosen()
    {
        // A folder in 951 makes the database refuse its delete too. init removes this folder
        // before the next test.
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_PASTA (ID_GRUPO_DOCUMENTO_PASTA, ID_GRUPO_DOCUMENTO, DESCRICAO) "
                                  "VALUES (951, 951, 'EM USO')"));
        TF_GrupoDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        data::DataSet& groups = *list.Main_CDS;
        QVERIFY(locate(groups, QStringLiteral("ID_GRUPO_DOCUMENTO"), 951));
        const int last = groups.recordCount() - 1;
        QCOMPARE(groups.recNo(), last);
        // The second attempt checks that the first refusal left the cursor, and the grid's current
        // row, on 951 and not on the row above.
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool refused = false;
            whenModal([&](QWidget* w) { refused = qobject_cast<TReconcileErrorForm*>(w) != nullptr; });
            m_session.dialogs->answers = {ui::Yes};
            list.B_Exclui->click();
            QVERIFY(refused);
            QCOMPARE(groups.recordCount(), last + 1);
            QCOMPARE(groups.recNo(), last);
            QCOMPARE(groups.value(QStringLiteral("ID_GRUPO_DOCUMENTO")).toInt(), 951);
            QCOMPARE(list.cxGrid1->currentIndex().row(), last);
        }
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO IN (950, 951)")).toInt(), 2);
    }

    // Folder grid: the context menu acts only while its button is enabled; deleting a folder asks
    // and writes at once.
    void folderMenuAndDelete()
    {
        TF_GrupoDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_GRUPO_DOCUMENTO"), 950));
        whenModal([&](QWidget* w) {
            TF_GrupoDocumentoDetalhe* d = detailOf(w);
            QVERIFY(d);
            // Both menu entries are hidden and disabled here, so only adding and deleting remain.
            QVERIFY(!d->Modifica1->isVisible() && !d->Modifica1->isEnabled());
            QVERIFY(!d->MenuItem2->isVisible() && !d->MenuItem2->isEnabled());
            QCOMPARE(d->Adiciona->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
            QCOMPARE(d->Exclui1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
            // With its button disabled the menu entry does nothing, not even a question.
            d->b_exclui->setEnabled(false);
            d->Exclui1->trigger();
            QVERIFY(m_session.dialogs->shown.isEmpty());
            d->b_exclui->setEnabled(true);
            m_session.dialogs->answers = {ui::Yes};
            d->Exclui1->trigger();
            QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Deseja excluir registro?")});
            // The delete reaches the server while the detail window is still open: the check runs
            // inside the callback.
            QCOMPARE(d->CDS_GrupoDocumentoPasta->recordCount(), 0);
            QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO_PASTA WHERE ID_GRUPO_DOCUMENTO = 950")).toInt(), 0);
        });
        list.B_Altera->click();
    }

    // A folder typed and entered, then "&Sair": the window asks, and the answer decides. Yes
    // writes the folder, No drops it, Cancel keeps the window open with the folder still there.
    void leavingAsksAboutATypedFolder_data()
    {
        // written is how many PROPOSTAS folders the server should hold afterwards. In the cancel
        // row the second "&Sair" is answered No, so 0 are written.
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("written");
        QTest::newRow("yes") << int(ui::Yes) << 1;
        QTest::newRow("no") << int(ui::No) << 0;
        QTest::newRow("cancel, then no") << int(ui::Cancel) << 0;
    }

    void leavingAsksAboutATypedFolder()
    {
        QFETCH(int, answer);
        QFETCH(int, written);
        TF_GrupoDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_GRUPO_DOCUMENTO"), 950));
        bool done = false;
        whenModal([&](QWidget* w) {
            TF_GrupoDocumentoDetalhe* d = detailOf(w);
            QVERIFY(d);
            d->b_adiciona->click();
            typeText(d->cxGrid1, QStringLiteral("PROPOSTAS"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            m_session.dialogs->answers = {ui::Button(answer)};
            d->B_Sair->click();
            QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Deseja gravar os dados alterados ?")});
            if (answer == ui::Cancel) {
                QVERIFY(d->isVisible());
                QCOMPARE(d->CDS_GrupoDocumentoPasta->state(), data::DataSet::State::Insert);
                // The second "&Sair" is answered No, which closes the window without writing.
                m_session.dialogs->answers = {ui::No};
                d->B_Sair->click();
            }
            QVERIFY(!d->isVisible());
            done = true;
        });
        list.B_Altera->click();
        QVERIFY(done);
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO_PASTA WHERE ID_GRUPO_DOCUMENTO = 950 "
                                             "AND DESCRICAO = 'PROPOSTAS'")).toInt(),
                 written);
        // Nothing typed, nothing asked.
        m_session.dialogs->shown.clear();
        // Reopening with nothing typed: "&Sair" closes at once and no box is recorded.
        whenModal([&](QWidget* w) {
            TF_GrupoDocumentoDetalhe* d = detailOf(w);
            QVERIFY(d);
            d->B_Sair->click();
            QVERIFY(!d->isVisible());
        });
        list.B_Altera->click();
        QVERIFY(m_session.dialogs->shown.isEmpty());
    }

    // A member who is no administrator neither creates nor deletes groups nor renames his own,
    // and still adds a folder to it. The member search offers only the program's accounts.
    void aMemberKeepsTheFoldersNotTheGroup()
    {
        // The shared connection is switched to VENDEDOR. Back's destructor switches back to
        // GERENTE at any exit, including an early return from a failed QVERIFY.
        openShared(*m_session.db, QStringLiteral("VENDEDOR"), QStringLiteral("vendedor123"));
        struct Back {
            TestDatabase& db;
            ~Back() { openShared(db, QStringLiteral("GERENTE"), QStringLiteral("gerente123")); }
        } back{*m_session.db};
        TF_GrupoDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Group 1 ("Comercial") is existing data, not part of init's fixture.
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_GRUPO_DOCUMENTO"), 1));
        QVERIFY(!list.B_Novo->isEnabled());
        QVERIFY(!list.B_Exclui->isEnabled());
        QVERIFY(list.B_Altera->isEnabled());
        QStringList offered;
        whenModal([&](QWidget* w) {
            TF_GrupoDocumentoDetalhe* d = detailOf(w);
            QVERIFY(d);
            QVERIFY(d->DBEditDESCRICAO->isReadOnly());
            QVERIFY(!d->B_Novo->isEnabled());
            d->DBEditDESCRICAO->setFocus();
            typeText(d->DBEditDESCRICAO, QStringLiteral("X"));
            // The description is read-only, so the typed X leaves "Comercial" unchanged.
            QCOMPARE(d->DBEditDESCRICAO->text(), QStringLiteral("Comercial"));

            d->PageControl1->setCurrentWidget(d->TabSheet2);
            // Only the offered names are recorded. No one is chosen, and the member list is not
            // checked afterwards.
            whenModal([&](QWidget*) { offered = column(*F_PesquisaGlobal7->cdsMain, 0); });
            d->b_adicionausuario->click();

            d->PageControl1->setCurrentWidget(d->TabSheet1);
            d->b_adiciona->click();
            typeText(d->cxGrid1, QStringLiteral("PROPOSTAS"));
            d->B_Grava->click();
            QVERIFY(!d->isVisible());
        });
        list.B_Altera->click();
        QVERIFY2(m_session.dialogs->shown.isEmpty(), qPrintable(m_session.dialogs->texts().join(u'\n')));
        QCOMPARE(scalarShared(QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO_PASTA WHERE ID_GRUPO_DOCUMENTO = 1 "
                                             "AND DESCRICAO = 'PROPOSTAS'")).toInt(), 1);
        QCOMPARE(scalarShared(QStringLiteral("SELECT DESCRICAO FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO = 1")).toString(),
                 QStringLiteral("Comercial"));
        // The PROPOSTAS folder of group 1 is outside init's cleanup range from 950 up, so it is
        // deleted here.
        execShared(QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO_PASTA WHERE DESCRICAO = 'PROPOSTAS'"));
        QVERIFY2(offered.contains(QStringLiteral("ADVOGADO")), qPrintable(offered.join(u',')));
        // On Postgres the cluster's own login, in either case, must not be offered: only the
        // program's accounts are.
        if (onPostgres())
            QVERIFY2(!offered.contains(TestCluster::get().user.toUpper()) && !offered.contains(TestCluster::get().user),
                     qPrintable(offered.join(u',')));
    }

    // A group whose members cannot be read (here their table gone from the server) leaves no
    // window showing the folders and members of the group shown before: it says so and closes.
    void unreadableGroupClosesTheWindow()
    {
        TF_GrupoDocumento list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_GRUPO_DOCUMENTO"), 950));
        // Built directly on the list's data source and shown non-modally, so it can be hidden and
        // shown again.
        TF_GrupoDocumentoDetalhe d(list.Main_DTS);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.CDS_GrupoDocumentoUsuario->recordCount(), 1); // GERENTE, of group 950
        d.hide();

        QVERIFY(locate(*list.Main_CDS, QStringLiteral("ID_GRUPO_DOCUMENTO"), 951));
        // The members table is renamed as its owner so that reading it fails. Restore's destructor
        // renames it back at any exit from the test.
        m_session.db->execAsOwner(QStringLiteral("ALTER TABLE ZEKTA.GRUPO_DOCUMENTO_USUARIO RENAME TO GRUPO_DOCUMENTO_USUARIO_X"));
        struct Restore {
            TestDatabase& db;
            ~Restore() { db.execAsOwner(QStringLiteral("ALTER TABLE ZEKTA.GRUPO_DOCUMENTO_USUARIO_X RENAME TO GRUPO_DOCUMENTO_USUARIO")); }
        } restore{*m_session.db};
        d.show();
        // Showing again reloads for group 951 and fails. QTRY_VERIFY keeps handling events until
        // the window is hidden or the timeout passes.
        QTRY_VERIFY(!d.isVisible());
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QVERIFY2(m_session.dialogs->texts()[0].startsWith(QStringLiteral("A janela \"Detalhes Grupos de Documento\" não "
                                                                         "conseguiu ler os seus dados e será fechada")),
                 qPrintable(m_session.dialogs->texts()[0]));
        // Both data sets are closed, so no rows of group 950 stay in the window.
        QVERIFY(!d.CDS_GrupoDocumentoPasta->active());
        QVERIFY(!d.CDS_GrupoDocumentoUsuario->active());
    }

    // "&Grupo de Documentos" of the main menu opens the list modally and releases it.
    void menuOpensTheList()
    {
        TF_Menu menu;
        QVERIFY(menu.mnuGrupoDocumento->isEnabled());
        // A QPointer turns null when its object is deleted. opened being null after trigger proves
        // the list was released once its modal run ended.
        QPointer<QWidget> opened;
        bool shown = false;
        whenModal([&](QWidget* w) {
            opened = w;
            shown = true;
            QVERIFY(qobject_cast<TF_GrupoDocumento*>(w));
            QCOMPARE(w->windowTitle(), QStringLiteral("Grupos de Documento"));
        });
        menu.mnuGrupoDocumento->trigger();
        QVERIFY2(shown, qPrintable(m_session.dialogs->texts().join(u'\n')));
        QVERIFY(opened.isNull());
    }
};

// QTEST_MAIN creates the application and runs the private slots, calling init before each test.
QTEST_MAIN(TstGrupoDocumento)
#include "tst_grupodocumento.moc"
