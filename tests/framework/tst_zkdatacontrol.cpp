// The record-editing controller: what each button does in each state of its table, the detail
// window's close question and the delete transaction.
#include "TestSupport.h"

#include "framework/C_DetailGrid7.h"
#include "framework/zkDataControl.h"
#include "platform/dataset/DataSource.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/DBEdit.h"

#include <QApplication>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

const QString Groups = QStringLiteral("SELECT G.* FROM ZEKTA.GRUPO_DOCUMENTO G WHERE G.ID_GRUPO_DOCUMENTO >= 900 %1 ORDER BY 1");

QString descriptionInDb(int id)
{
    return scalar(DBXConnection(), QStringLiteral("SELECT DESCRICAO FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO = %1").arg(id))
        .toString();
}

int groupsInDb()
{
    return scalar(DBXConnection(), QStringLiteral("SELECT COUNT(*) FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO >= 900"))
        .toInt();
}

QString stateName(const data::DataSet& table)
{
    switch (table.state()) {
    case data::DataSet::State::Inactive: return QStringLiteral("closed");
    case data::DataSet::State::Browse: return QStringLiteral("browse");
    case data::DataSet::State::Edit: return QStringLiteral("edit");
    case data::DataSet::State::Insert: return QStringLiteral("insert");
    }
    return {};
}

// A detail window with one input and a close handler of its own that counts its calls.
class Detail : public TCF_DetailGrid7 {
public:
    Detail(data::DataSource* source, QWidget* parent) : TCF_DetailGrid7(parent)
    {
        edtOutro = new QLineEdit(this);
        edtOutro->setObjectName(QStringLiteral("edtOutro"));
        edtDescricao = new ui::DBEdit(this);
        edtDescricao->setObjectName(QStringLiteral("edtDescricao"));
        edtDescricao->setDataSource(source);
        edtDescricao->setDataField(QStringLiteral("DESCRICAO"));
        body()->addWidget(edtOutro);
        body()->addWidget(edtDescricao);
        OnClose = [this](QObject*, CloseAction&) { ++ownCloses; };
        ui::ControlEvents::of(B_Grava).OnClick = [this, source](QObject*) {
            ownRuns << QStringLiteral("grava:") + stateName(*source->dataSet());
        };
        m_source = source;
    }
    // B_Novo's own handler.
    void FormShow(QObject* sender) override
    {
        if (sender == B_Novo)
            ownRuns << QStringLiteral("novo:") + stateName(*m_source->dataSet());
    }
    QLineEdit* edtOutro;
    ui::DBEdit* edtDescricao;
    int ownCloses = 0;
    QStringList ownRuns;

private:
    data::DataSource* m_source;
};

// A list window: a table of groups, its buttons, the controller.
struct List {
    QDialog window;
    data::DataSet table;
    data::DataSource source;
    QToolButton insert, edit, remove;
    TzkDataControl control{&window};
    QStringList ownRuns; // "button:state of the table when its own handler ran"

    explicit List(const QString& where = QString())
    {
        table.setConnection(&DBXConnection());
        table.setCommandText(Groups.arg(where));
        table.afterOpen = [](data::DataSet& ds) { data::SetKeyFields(ds, {QStringLiteral("ID_GRUPO_DOCUMENTO")}); };
        table.afterInsert = [](data::DataSet& ds) {
            ds.setValue(QStringLiteral("ID_GRUPO_DOCUMENTO"),
                        scalar(DBXConnection(), QStringLiteral("SELECT MAX(ID_GRUPO_DOCUMENTO) + 1 FROM ZEKTA.GRUPO_DOCUMENTO")).toDouble());
        };
        source.setDataSet(&table);
        int n = 0;
        for (QToolButton* b : {&insert, &edit, &remove}) {
            const QString name = QStringList{QStringLiteral("insert"), QStringLiteral("edit"), QStringLiteral("delete")}[n++];
            ui::ControlEvents::of(b).OnClick = [this, name](QObject*) { ownRuns << name + u':' + stateName(); };
        }
        control.setMainTable(&table);
        control.setButtonInsert(&insert);
        control.setButtonEdit(&edit);
        control.setButtonDelete(&remove);
        control.setDetailForm([this](QWidget* parent) -> TCF_Global_Form7* { return new Detail(&source, parent); });
        control.setDetailNames({QStringLiteral("B_Grava"), QStringLiteral("B_Novo"), QStringLiteral("edtDescricao")});
    }

    Detail* detail() const { return static_cast<Detail*>(control.DetailWindow()); }

    QString stateName() const { return ::stateName(table); }
};

void typeInto(QWidget* w, const QString& text)
{
    w->setFocus();
    QTest::keyClicks(w, text);
}

} // namespace

class TstZkDataControl : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

private slots:
    void initTestCase() { m_session.start(); }
    void cleanupTestCase() { m_session.stop(); }

    void init()
    {
        m_session.dialogs->shown.clear();
        m_session.dialogs->answers.clear();
        execShared(QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO_PASTA WHERE ID_GRUPO_DOCUMENTO_PASTA >= 900"));
        execShared(QStringLiteral("DELETE FROM ZEKTA.GRUPO_DOCUMENTO WHERE ID_GRUPO_DOCUMENTO >= 900"));
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO (ID_GRUPO_DOCUMENTO, DESCRICAO) VALUES (900, 'ARQUIVO')"));
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO (ID_GRUPO_DOCUMENTO, DESCRICAO) VALUES (901, 'CONTRATOS')"));
        execShared(QStringLiteral("INSERT INTO ZEKTA.GRUPO_DOCUMENTO_PASTA (ID_GRUPO_DOCUMENTO_PASTA, ID_GRUPO_DOCUMENTO, DESCRICAO) "
                           "VALUES (900, 901, 'ALUGUEL')"));
    }

    // Insert on a closed table opens it and shows the detail window on a new record. Closing
    // with a pending change asks; Cancel keeps the window, No discards; after the modal showing
    // the controller closes the window once more, running its own close handler again.
    void insertOnAClosedTableAndTheCloseQuestion()
    {
        List list;
        QVERIFY(!list.table.active());
        bool checked = false;
        whenModal([&](QWidget* w) {
            Detail* d = list.detail();
            QCOMPARE(w, d);
            QCOMPARE(list.stateName(), QStringLiteral("insert"));
            typeInto(d->edtDescricao, QStringLiteral("NOVO"));
            m_session.dialogs->answers = {ui::Cancel};
            d->close();
            QVERIFY(d->isVisible());
            QCOMPARE(list.stateName(), QStringLiteral("insert"));
            m_session.dialogs->answers = {ui::No};
            d->close();
            QVERIFY(!d->isVisible());
            checked = true;
        });
        list.insert.click();
        QVERIFY(checked);
        QCOMPARE(list.ownRuns, QStringList{QStringLiteral("insert:closed")}); // before the action
        QCOMPARE(list.stateName(), QStringLiteral("browse"));
        QCOMPARE(list.table.recordCount(), 2);
        QCOMPARE(groupsInDb(), 2);
        QCOMPARE(m_session.dialogs->texts(),
                 QStringList(2, QStringLiteral("Deseja gravar os dados alterados ?")));
        QCOMPARE(m_session.dialogs->shown[0].buttons, ui::Yes | ui::No | ui::Cancel);
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Question);
        QCOMPARE(list.detail()->ownCloses, 3); // Cancel, No, and the final close

        // Yes saves and closes.
        whenModal([&](QWidget*) {
            typeInto(list.detail()->edtDescricao, QStringLiteral("SALVO"));
            m_session.dialogs->answers = {ui::Yes};
            list.detail()->close();
        });
        list.insert.click();
        QCOMPARE(groupsInDb(), 3);
        QCOMPARE(list.table.value(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("SALVO"));
    }

    // Edit shows the detail window for the current record; save-and-new saves it, starts a new
    // record with the focus on the first field and keeps the window; save closes it. The post
    // button's own handler runs before the save, the edit button's after the showing.
    void editSaveAndNewThenSave()
    {
        List list;
        list.table.open();
        list.table.first();
        whenModal([&](QWidget*) {
            Detail* d = list.detail();
            QCOMPARE(list.control.ButtonPost(), d->B_Grava);
            QCOMPARE(list.control.ButtonPostInsert(), d->B_Novo);
            QCOMPARE(list.control.FirstTabField(), d->edtDescricao);
            typeInto(d->edtDescricao, QStringLiteral(" MORTO"));
            d->edtOutro->setFocus();
            d->B_Novo->click();
            QCOMPARE(descriptionInDb(900), QStringLiteral("ARQUIVO MORTO"));
            QCOMPARE(list.stateName(), QStringLiteral("insert"));
            QVERIFY(d->isVisible());
            QCOMPARE(d->focusWidget(), d->edtDescricao);
            typeInto(d->edtDescricao, QStringLiteral("TERCEIRO"));
            d->B_Grava->click();
            QVERIFY(!d->isVisible());
        });
        list.edit.click();
        QCOMPARE(list.ownRuns, QStringList{QStringLiteral("edit:browse")});
        // Save-and-new's own handler after its action, save's before.
        QCOMPARE(list.detail()->ownRuns, (QStringList{QStringLiteral("novo:insert"), QStringLiteral("grava:insert")}));
        QCOMPARE(groupsInDb(), 3);
        QCOMPARE(list.table.value(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("TERCEIRO"));
        QVERIFY(m_session.dialogs->shown.isEmpty());
        QCOMPARE(list.detail()->ownCloses, 2); // the save's close and the final close

        // The detail window is made once and shown again.
        Detail* first = list.detail();
        whenModal([&](QWidget* w) { QCOMPARE(w, first); });
        list.edit.click();
        QCOMPARE(list.detail(), first);
    }

    // Edit on an empty (or closed) list shows nothing; its own handler still runs.
    void editOnAnEmptyList()
    {
        List list(QStringLiteral("AND 1 = 0"));
        list.edit.click();
        list.table.open();
        list.edit.click();
        QVERIFY(!list.detail());
        QCOMPARE(list.ownRuns, (QStringList{QStringLiteral("edit:closed"), QStringLiteral("edit:browse")}));
    }

    // Delete asks first: No changes nothing; Yes deletes and applies in one transaction.
    void deleteAsksFirst()
    {
        List list;
        list.table.open();
        m_session.dialogs->answers = {ui::No};
        list.remove.click();
        QCOMPARE(list.table.recordCount(), 2);
        QCOMPARE(groupsInDb(), 2);
        QCOMPARE(m_session.dialogs->texts(), QStringList{QStringLiteral("Deseja excluir registro?")});
        QCOMPARE(m_session.dialogs->shown[0].buttons, ui::Yes | ui::No);
        m_session.dialogs->answers = {ui::Yes};
        list.remove.click();
        QCOMPARE(list.table.recordCount(), 1);
        QCOMPARE(groupsInDb(), 1);
        QCOMPARE(list.ownRuns, (QStringList{QStringLiteral("delete:browse"), QStringLiteral("delete:browse")}));
        QVERIFY(!DBXConnection().inTransaction());
    }

    // A delete whose apply raises rolls back and discards every pending change of the table; a
    // delete the server refuses for that record alone goes to the reconcile handling in the
    // user's words, the other changes are written, and the record stays in the list.
    void failingDeletes()
    {
        for (const bool raises : {true, false}) {
            init();
            List list;
            list.table.open();
            QStringList errors;
            list.table.onReconcileError = [&](data::DataSet&, data::UpdateKind, const QString& error,
                                              data::ReconcileRecord&) {
                errors << error;
                if (raises)
                    throw std::runtime_error("A conexão com o banco de dados caiu.");
                return data::ReconcileAction::Skip;
            };
            list.table.first(); // 900: changed in memory only
            list.table.edit();
            list.table.setValue(QStringLiteral("DESCRICAO"), QStringLiteral("PENDENTE"));
            list.table.post();
            list.table.next(); // 901 holds a folder
            m_session.dialogs->answers = {ui::Yes};
            m_session.dialogs->shown.clear();
            list.remove.click();
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors[0].startsWith(QStringLiteral("O banco de dados recusou a operação porque o registro está "
                                                         "ligado a outros")),
                     qPrintable(errors[0]));
            QVERIFY(!DBXConnection().inTransaction());
            QCOMPARE(list.table.recordCount(), 2);
            QCOMPARE(groupsInDb(), 2);
            list.table.first();
            if (raises) {
                QCOMPARE(list.table.value(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("ARQUIVO"));
                QCOMPARE(descriptionInDb(900), QStringLiteral("ARQUIVO"));
                QCOMPARE(list.table.changeCount(), 0);
                QCOMPARE(m_session.dialogs->shown.last().text, QStringLiteral("A conexão com o banco de dados caiu."));
                QCOMPARE(list.ownRuns, QStringList()); // the action raised: the own handler does not run
            } else {
                QCOMPARE(descriptionInDb(900), QStringLiteral("PENDENTE"));
                QCOMPARE(list.table.changeCount(), 0);
                QCOMPARE(list.ownRuns, QStringList{QStringLiteral("delete:browse")});
            }
        }
    }
};

QTEST_MAIN(TstZkDataControl)
#include "tst_zkdatacontrol.moc"
