/*
 * Exercises the form framework against the demo database through one DemoSession, whose
 * ScriptedDialogs records each message box it is asked to show. The tests build real windows (the
 * base form, a group list, print and dialog forms, the reconcile-error form) and drive them with
 * simulated keys and clicks or direct calls. They check Enter-as-Tab navigation, fixed sizing and
 * toolbar geometry, which buttons the ZK_PERMISSAO row and the row count enable, the print
 * preview, the reconcile dialog's columns, filters and actions, and the print guard against
 * re-entry. init clears the recorded dialogs so each test counts only its own boxes.
 */
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "framework/C_Dialog_Form7.h"
#include "framework/C_EntryGrid7.h"
#include "framework/C_Print_Form7.h"
#include "framework/UReconcilie.h"
#include "platform/dataset/TableModel.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/ui/Desk.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Runs text on the application's shared DBXConnection. Any sql::Error propagates uncaught.
void run(const QString& text)
{
    sql::Query q(DBXConnection(), text);
    q.exec();
}

// A list window over the demo groups.
class GroupList : public TCF_EntryGrid7 {
public:
    // where is spliced between FROM and ORDER BY, so it must be a whole clause such as "WHERE 1 =
    // 0". The grid shows Main_CDS through a TableModel and is what B_Print prints.
    explicit GroupList(const QString& where = QString())
    {
        setWindowTitle(QStringLiteral("Grupos de Documentos"));
        Main_CDS->setCommandText(QStringLiteral("SELECT ID_GRUPO_DOCUMENTO, DESCRICAO FROM ZEKTA.GRUPO_DOCUMENTO ")
                                 + where + QStringLiteral(" ORDER BY 1"));
        grid = new QTableView(this);
        grid->setModel(new data::TableModel(Main_CDS, grid));
        body()->addWidget(grid);
        setPrintGrid(grid);
    }
    QTableView* grid;
};

// All three value vectors hold fields null entries. Each case then fills only the slots it needs,
// which decides which fields count as changed or conflicting.
data::ReconcileRecord record(int fields)
{
    data::ReconcileRecord r;
    r.newValues.resize(fields);
    r.oldValues.resize(fields);
    r.curValues.resize(fields);
    return r;
}

} // namespace

class TstFramework : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

private slots:
    void initTestCase() { m_session.start(); }

    void init() { m_session.dialogs->shown.clear(); }

    void cleanupTestCase() { m_session.stop(); }

    void enterMovesOn()
    {
        // A bare form has the default title and a toolbar 37 high. Return in a line edit moves the
        // focus without touching the text. In a grid flagged with BasicGridProperty, Enter moves
        // one column right, e.g. from (1,1) to (1,2).
        TCF_Global_Form7 w;
        QCOMPARE(w.windowTitle(), QStringLiteral("<Inserir um Título>"));
        QCOMPARE(w.pnlToolBar->height(), 37);
        auto* a = new QLineEdit(&w);
        auto* b = new QLineEdit(&w);
        w.body()->addWidget(a);
        w.body()->addWidget(b);
        QStandardItemModel model(2, 3);
        auto* grid = new QTableView(&w);
        grid->setModel(&model);
        grid->setProperty(BasicGridProperty, true);
        w.body()->addWidget(grid);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        a->setFocus();
        QTest::keyClick(a, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), b);
        QVERIFY(a->text().isEmpty());
        QTest::keyClick(b, Qt::Key_Return, Qt::ControlModifier); // passes unchanged
        QCOMPARE(QApplication::focusWidget(), b);

        grid->setFocus();
        grid->setCurrentIndex(model.index(1, 1));
        QTest::keyClick(grid, Qt::Key_Enter);
        QCOMPARE(grid->currentIndex(), model.index(1, 2));
        QTest::keyClick(grid, Qt::Key_Return); // the last column wraps to the first
        QCOMPARE(grid->currentIndex(), model.index(1, 0));
        QCOMPARE(QApplication::focusWidget(), grid);

        // With key preview off, Return no longer moves the focus.
        w.setKeyPreview(false);
        a->setFocus();
        QTest::keyClick(a, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), a);
    }

    // A fixed border that only the program changes, speed buttons of 65 by 26, printers on the
    // print buttons.
    void fixedBorderAndSpeedButtons()
    {
        GroupList list;
        TCF_Print_Form7 print;
        TCF_Dialog_Form7 dialog;
        // Each form kind gets the same checks: after show, its minimum and maximum equal its size,
        // so resizing is refused, yet setFixedSize still applies. Every toolbar button must be 65
        // by 26.
        for (TCF_Global_Form7* w : std::initializer_list<TCF_Global_Form7*>{&list, &print, &dialog}) {
            w->resize(500, 300);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QCOMPARE(w->size(), QSize(500, 300));
            QCOMPARE(w->minimumSize(), QSize(500, 300));
            QCOMPARE(w->maximumSize(), QSize(500, 300));
            w->resize(700, 400); // no longer resizable
            QCOMPARE(w->size(), QSize(500, 300));
            w->setFixedSize(520, 330); // the program's own size change
            QCOMPARE(w->size(), QSize(520, 330));
            const QList<QToolButton*> buttons = w->ToolBar->findChildren<QToolButton*>();
            QVERIFY(!buttons.isEmpty());
            for (QToolButton* b : buttons)
                QCOMPARE(b->size(), QSize(65, 26));
            w->close();
        }
        // The printer image must differ from the standard save icon, so the two equality checks
        // below cannot pass through a shared default image.
        const QImage printer = ui::printerIcon().pixmap(32).toImage();
        const QImage disk = list.style()->standardIcon(QStyle::SP_DialogSaveButton).pixmap(32).toImage();
        QVERIFY(printer != disk);
        QCOMPARE(list.B_Print->icon().pixmap(32).toImage(), printer);
        QCOMPARE(print.B_Imprime->icon().pixmap(32).toImage(), printer);
    }

    void dialogResults()
    {
        TCF_Dialog_Form7 d;
        d.show();
        // Each click closes the dialog, so it is shown again before B_Cancela to let result()
        // reflect the second close.
        d.B_OK->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        d.show();
        d.B_Cancela->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(d.B_OK->toolTip(), QStringLiteral("Confirma a operação"));
    }

    void permissions_data()
    {
        // noInsert is spliced into the INSERT as SQL text, so "NULL" becomes a SQL null. Only 1
        // disables Novo and its menu item.
        QTest::addColumn<QString>("noInsert");
        QTest::addColumn<bool>("novoEnabled");
        QTest::newRow("1 forbids") << "1" << false;
        QTest::newRow("2 allows") << "2" << true;
        QTest::newRow("null allows") << "NULL" << true;
    }

    void permissions()
    {
        QFETCH(QString, noInsert);
        QFETCH(bool, novoEnabled);
        run(QStringLiteral("DELETE FROM ZEKTA.ZK_PERMISSAO WHERE USUARIO = 'GERENTE'"));
        run(QStringLiteral("INSERT INTO ZEKTA.ZK_PERMISSAO VALUES ('GERENTE', %1, NULL, 1)").arg(noInsert));
        GroupList w;
        w.show();
        // No dialog may appear, since the permission query succeeds.
        QVERIFY(m_session.dialogs->shown.isEmpty());
        QCOMPARE(w.B_Novo->isEnabled(), novoEnabled);
        QCOMPARE(w.mnuNovo->isEnabled(), novoEnabled);
        QVERIFY(w.B_Altera->isEnabled());
        QVERIFY(!w.B_Exclui->isEnabled()); // NoDelete with rows
        QVERIFY(!w.mnuExclui->isEnabled());
        QVERIFY(w.B_Print->isEnabled());
        // Removes the row so later tests see GERENTE without a permission row.
        run(QStringLiteral("DELETE FROM ZEKTA.ZK_PERMISSAO WHERE USUARIO = 'GERENTE'"));
    }

    void emptyTableAndHiddenPrint()
    {
        // "WHERE 1 = 0" opens an empty table: Novo stays enabled, while Altera, Exclui and their
        // menu items need a current row.
        GroupList w(QStringLiteral("WHERE 1 = 0"));
        TCF_Global_Form7::setButtonVisible(w.B_Print, false);
        w.show();
        QVERIFY(w.B_Novo->isEnabled());
        QVERIFY(!w.B_Altera->isEnabled());
        QVERIFY(!w.B_Exclui->isEnabled());
        QVERIFY(w.B_Print->isEnabled()); // hidden: keeps its state
        QVERIFY(w.mnuImprime->isEnabled()); // and its popup item follows it
        QVERIFY(!w.mnuAltera->isEnabled());
    }

    void failingPermissionQuery()
    {
        // With the table renamed, the form's permission query fails while it is shown. The name is
        // restored at once for later tests. Exactly one standard error box must have appeared, the
        // form stays visible, Main_CDS stays closed, and Altera keeps its initial state.
        m_session.db->execAsOwner(QStringLiteral("ALTER TABLE ZEKTA.ZK_PERMISSAO RENAME TO ZK_PERMISSAO_X"));
        GroupList w;
        w.show();
        m_session.db->execAsOwner(QStringLiteral("ALTER TABLE ZEKTA.ZK_PERMISSAO_X RENAME TO ZK_PERMISSAO"));
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QVERIFY(m_session.dialogs->shown[0].standardErrorBox);
        QVERIFY(w.isVisible());
        QVERIFY(!w.Main_CDS->active());
        QVERIFY(w.B_Altera->isEnabled()); // initial state kept
    }

    void printPreviewOfTheGrid()
    {
        GroupList w;
        w.show();
        // The print button must open a preview the form keeps, and it must not be modal.
        w.B_Print->click();
        QVERIFY(w.printPreview() && w.printPreview()->isVisible());
        QVERIFY(!w.printPreview()->isModal());
        w.printPreview()->close();
    }

    void reconcileDialogColumns()
    {
        GroupList w;
        w.show();
        data::DataSet& ds = *w.Main_CDS;

        auto del = record(2);
        del.oldValues = {1.0, QStringLiteral("Comercial")};
        // A delete with only old values gives two columns and disabled filters, with the actions
        // Pular, Cancelar and Corrigir.
        TReconcileErrorForm fd(ds, data::UpdateKind::Delete, QStringLiteral("erro"), del);
        QCOMPARE(fd.windowTitle(), QStringLiteral("Erro na Atualização - Main_CDS"));
        QCOMPARE(fd.lblKind->text(), QStringLiteral("Exclusão"));
        QCOMPARE(fd.columnTitles(), (QStringList{"Nome do Campo", "Valor Original"}));
        QVERIFY(!fd.cbChanged->isEnabled());
        QVERIFY(!fd.cbConflicting->isEnabled());
        QCOMPARE(fd.actionTexts(), (QStringList{"Pular", "Cancelar", "Corrigir"}));

        // A current value differing from the old "Comercial" makes field 1 conflicting. This adds
        // a third column, checks the conflicting filter so one row shows, and adds Atualizar and
        // Juntar. Refresh then shows "Vendas", and answer(false) returns Abort.
        del.curValues[1] = QStringLiteral("Vendas");
        TReconcileErrorForm fc(ds, data::UpdateKind::Delete, QStringLiteral("erro"), del);
        QCOMPARE(fc.columnTitles(), (QStringList{"Nome do Campo", "Valor Original", "Valor Conflitante"}));
        QVERIFY(fc.cbConflicting->isEnabled() && fc.cbConflicting->isChecked());
        QCOMPARE(fc.actionTexts(), (QStringList{"Pular", "Cancelar", "Corrigir", "Atualizar", "Juntar"}));
        QCOMPARE(fc.grdValues->rowCount(), 1); // only the conflicting field
        fc.selectAction(data::ReconcileAction::Refresh);
        QCOMPARE(fc.grdValues->item(0, 1)->text(), QStringLiteral("Vendas"));
        QCOMPARE(fc.answer(false), data::ReconcileAction::Abort);

        auto mod = record(2);
        mod.oldValues = {1.0, QStringLiteral("Comercial")};
        // A new value adds the changed column before the original one. The cell is editable only
        // under Correct. Cancel shows <Inalterado>, and returning to Correct brings the typed text
        // back. answer(true) writes that text into mod.newValues.
        mod.newValues[1] = QStringLiteral("Comercial 2");
        TReconcileErrorForm fm(ds, data::UpdateKind::Modify, QStringLiteral("erro"), mod);
        QCOMPARE(fm.columnTitles(), (QStringList{"Nome do Campo", "Alteração do Valor", "Valor Original"}));
        QVERIFY(fm.cbChanged->isEnabled());
        fm.cbChanged->setChecked(true);
        QCOMPARE(fm.grdValues->rowCount(), 1);
        QVERIFY(!(fm.grdValues->item(0, 1)->flags() & Qt::ItemIsEditable));
        fm.selectAction(data::ReconcileAction::Correct);
        QVERIFY(fm.grdValues->item(0, 1)->flags() & Qt::ItemIsEditable);
        fm.grdValues->item(0, 1)->setText(QStringLiteral("Corrigido"));
        fm.selectAction(data::ReconcileAction::Cancel);
        QCOMPARE(fm.grdValues->item(0, 1)->text(), QStringLiteral("<Inalterado>"));
        fm.selectAction(data::ReconcileAction::Correct);
        QCOMPARE(fm.grdValues->item(0, 1)->text(), QStringLiteral("Corrigido"));
        QCOMPARE(fm.answer(true), data::ReconcileAction::Correct);
        QCOMPARE(mod.newValues[1].toString(), QStringLiteral("Corrigido"));

        auto ins = record(2);
        TReconcileErrorForm fi(ds, data::UpdateKind::Insert, QStringLiteral("erro"), ins);
        QCOMPARE(fi.columnTitles(), (QStringList{"Nome do Campo", "Inclusão do Valor"}));
        // An insert with no values and the changed filter on shows one placeholder row.
        fi.cbChanged->setChecked(true);
        QCOMPARE(fi.grdValues->item(0, 0)->text(), QStringLiteral("<Sem Registros>"));
    }

    void listWindowReconcilesThroughTheDialog()
    {
        GroupList w;
        w.show();
        data::DataSet& ds = *w.Main_CDS;
        // Key 1 already exists, so applying the appended row is refused. The zero-delay timer
        // fires inside the reconcile dialog's modal loop, chooses Cancel and accepts. applyUpdates
        // returns 1 error, the change is dropped, and the two demo rows remain.
        w.SetKeyFields(ds, {QStringLiteral("ID_GRUPO_DOCUMENTO")});
        ds.append();
        ds.setValue("ID_GRUPO_DOCUMENTO", 1); // the key exists: refused
        ds.setValue("DESCRICAO", "Duplicado");
        ds.post();
        QString caption;
        QTimer::singleShot(0, this, [&] {
            auto* form = qobject_cast<TReconcileErrorForm*>(QApplication::activeModalWidget());
            QVERIFY(form);
            caption = form->windowTitle();
            form->selectAction(data::ReconcileAction::Cancel);
            form->accept();
        });
        QCOMPARE(ds.applyUpdates(-1), 1);
        QCOMPARE(caption, QStringLiteral("Erro na Atualização - Main_CDS"));
        QCOMPARE(ds.changeCount(), 0);
        QCOMPARE(ds.recordCount(), 2);
    }

    // A field the user cleared is a changed value: shown empty, listed with the changed fields,
    // kept by "Juntar"; the refused row's table and key go on the message's second line.
    void reconcileKeepsAClearedField()
    {
        data::DataSet ds;
        ds.setObjectName(QStringLiteral("Main_CDS"));
        ds.setConnection(&DBXConnection());
        ds.setCommandText(QStringLiteral("SELECT ID_MODELO_DOCUMENTO, DESCRICAO, NOME_ARQUIVO FROM ZEKTA.MODELO_DOCUMENTO "
                                         "WHERE ID_MODELO_DOCUMENTO = 1"));
        // This DataSet bypasses the form and sends every refusal straight to ShowReconcileDialog.
        ds.onReconcileError = [](data::DataSet& d, data::UpdateKind kind, const QString& error,
                                 data::ReconcileRecord& r) { return ShowReconcileDialog(d, kind, error, r); };
        ds.open();
        data::SetKeyFields(ds, {QStringLiteral("ID_MODELO_DOCUMENTO")});
        QCOMPARE(ds.value("NOME_ARQUIVO").toString(), QStringLiteral("carta_cliente.odt"));
        ds.edit();
        ds.setValue("ID_MODELO_DOCUMENTO", 2); // a key that exists: refused
        ds.setValue("NOME_ARQUIVO", QVariant());
        ds.post();
        // Changing DESCRICAO on the server after the local edit gives the refused row a
        // conflicting field as well as the two changed ones.
        run(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET DESCRICAO = 'Outra Carta' WHERE ID_MODELO_DOCUMENTO = 1"));
        // Its destructor puts the description back when the function leaves, including an early
        // return from a failed QCOMPARE.
        struct Restore {
            ~Restore()
            {
                run(QStringLiteral("UPDATE ZEKTA.MODELO_DOCUMENTO SET DESCRICAO = 'Carta ao Cliente' "
                                   "WHERE ID_MODELO_DOCUMENTO = 1"));
            }
        } restore;

        QStringList message, changed, conflicting;
        // rows() flattens each grid row into upper-case cells joined by '|'. The cleared field
        // gives an empty cell, as in "NOME_ARQUIVO||...". The conflicting view is read first, then
        // the changed view, then Merge is chosen.
        QTimer::singleShot(0, this, [&] {
            auto* form = qobject_cast<TReconcileErrorForm*>(QApplication::activeModalWidget());
            QVERIFY(form);
            message = form->edtError->toPlainText().split(u'\n');
            auto rows = [form] {
                QStringList r;
                for (int i = 0; i < form->grdValues->rowCount(); ++i) {
                    QStringList cells;
                    for (int c = 0; c < form->grdValues->columnCount(); ++c)
                        cells << (form->grdValues->item(i, c) ? form->grdValues->item(i, c)->text() : QString());
                    r << cells.join(u'|').toUpper(); // PostgreSQL names the fields in lower case
                }
                return r;
            };
            conflicting = rows();
            form->cbConflicting->setChecked(false);
            form->cbChanged->setChecked(true);
            changed = rows();
            form->selectAction(data::ReconcileAction::Merge);
            form->accept();
        });
        QCOMPARE(ds.applyUpdates(-1), 1);
        QCOMPARE(message.size(), 2);
        QVERIFY(!message[0].isEmpty());
        QCOMPARE(message[1].toUpper(), QStringLiteral("ZEKTA.MODELO_DOCUMENTO: ID_MODELO_DOCUMENTO = 1"));
        QCOMPARE(conflicting, QStringList{"DESCRICAO|<INALTERADO>|OUTRA CARTA|CARTA AO CLIENTE"});
        QCOMPARE(changed, (QStringList{"ID_MODELO_DOCUMENTO|2|<INALTERADO>|1", "NOME_ARQUIVO||<INALTERADO>|CARTA_CLIENTE.ODT"}));
        // Merged: the server's description, the user's key and cleared file name.
        QCOMPARE(ds.value("DESCRICAO").toString(), QStringLiteral("Outra Carta"));
        QVERIFY(ds.value("NOME_ARQUIVO").isNull());
        QCOMPARE(ds.value("ID_MODELO_DOCUMENTO").toInt(), 2);
        // Discards the merged edit so row 1 is not later written with key 2.
        ds.cancelUpdates();
    }

    void printGuard()
    {
        TCF_Print_Form7 w;
        auto* edit = new QLineEdit(&w);
        w.body()->addWidget(edit);
        QString handedOver;
        connect(edit, &QLineEdit::editingFinished, this, [&] { handedOver = edit->text(); });
        int runs = 0;
        QList<QObject*> senders;
        // One lambda serves both actions. Busy must be true while it runs, and the nested
        // B_Visualiza click must not start a second run, so runs grows by one per outer click. The
        // B_Imprime run throws.
        auto action = [&](QObject* sender) {
            ++runs;
            senders << sender;
            QVERIFY(w.Busy);
            w.B_Visualiza->click(); // a second click while one runs is ignored
            if (sender == w.B_Imprime)
                throw sql::Error(QStringLiteral("falhou"));
        };
        w.setActions(action, action);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("42"));
        // Clicking first ends editing in the focused field, so the editingFinished handler has
        // already stored "42" before the action runs.
        w.B_Visualiza->click();
        QCOMPARE(handedOver, QStringLiteral("42")); // the focused control ran its exit first
        QCOMPARE(runs, 1);
        QVERIFY(!w.Busy);
        w.B_Imprime->click();
        QCOMPARE(runs, 2);
        QCOMPARE(senders, (QList<QObject*>{w.B_Visualiza, w.B_Imprime}));
        QVERIFY(!w.Busy);
        // The guard clears Busy after the throw and shows the error's text as the only recorded
        // message.
        QCOMPARE(m_session.dialogs->texts(), QStringList{"falhou"});
        w.B_Visualiza->click(); // works again after the error
        QCOMPARE(runs, 3);
    }
};

QTEST_MAIN(TstFramework)
#include "tst_framework.moc"
