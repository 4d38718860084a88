/*
 * Tests TzkPesquisa, the lookup button, together with its TBrevanto options: how query parameters
 * are parsed and pasted, the lookup that runs when the linked code field is left, and the pick
 * made in the modal TF_PesquisaGlobal5 search window. A Form joins a code field, the button, a
 * description label and a spare field. It logs the parameter callback, the field's own exit
 * handler and the button's click receivers, so the order of these calls can be compared. Modal
 * search windows are driven by whenSearchShows, which must be armed before the click that opens
 * them.
 */
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "components/C_PesquisaGlobal5.h"
#include "components/zkDBEdit.h"
#include "components/zkPesquisa.h"
#include "platform/dataset/DataSet.h"
#include "platform/sql/Error.h"
#include "platform/ui/ControlEvents.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Runs the steps on the search window a click opens; cancels it if they leave it open.
void whenSearchShows(std::function<void(TF_PesquisaGlobal5&)> steps)
{
    // A zero timer fires only when an event loop runs again, which happens inside the modal
    // window's own loop started by the click, so the window is there to be found.
    QTimer::singleShot(0, [steps] {
        auto* w = qobject_cast<TF_PesquisaGlobal5*>(QApplication::activeModalWidget());
        // QFAIL here ends only the lambda; the failure is still recorded against the running test.
        if (!w)
            QFAIL("no search window");
        if (QTest::qWaitForWindowActive(w))
            steps(*w);
        // Rejecting a window the steps left open ends its loop, so the click that opened it
        // returns and the test goes on.
        if (w->isVisible())
            w->reject();
    });
}

// Confirms the grid's last row with Enter.
void pickLastRow(TF_PesquisaGlobal5& w)
{
    w.cxGrid1DBTableView1->setFocus();
    // Ctrl+End moves the grid to its last row, and Return confirms that row as the pick.
    QTest::keyClick(w.cxGrid1DBTableView1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(w.cxGrid1DBTableView1, Qt::Key_Return);
}


// A window with a code field, its lookup button over the cities of a state, the
// description label and another field to move the focus to. Events go to the log.
struct Form {
    QWidget window;
    QLineEdit* edtCodigo;
    TzkPesquisa* psqCidade;
    QLabel* lblCidade;
    QLineEdit* other;
    QStringList log;

    // A caller can pass its own field, already set up with handlers or a data binding; otherwise a
    // plain line edit is made. Adding the field to the layout gives it the window as parent.
    explicit Form(QLineEdit* code = nullptr)
    {
        auto* layout = new QVBoxLayout(&window);
        edtCodigo = code ? code : new QLineEdit;
        edtCodigo->setObjectName(QStringLiteral("edtCodigo"));
        psqCidade = new TzkPesquisa(&window);
        lblCidade = new QLabel(&window);
        other = new QLineEdit(&window);
        layout->addWidget(edtCodigo);
        layout->addWidget(psqCidade);
        layout->addWidget(lblCidade);
        layout->addWidget(other);

        // The handler is set before any lookup, so the log shows whether it runs before or after
        // the lookup.
        ui::ControlEvents::of(edtCodigo).OnExit = [this](QObject*) { log << QStringLiteral("own exit"); };
        TBrevanto* b = psqCidade->BrevantoOptions();
        b->setSQLConnection(&DBXConnection());
        b->setSQL({QStringLiteral("SELECT ID_CIDADE \"Código\", NOME \"Descrição\""),
                   QStringLiteral("FROM ZEKTA.CIDADE"), QStringLiteral("WHERE UF = :UF ORDER BY ID_CIDADE")});
        // Columns are counted from 1. Column 1 (Código) goes back into the field and column 2
        // (Descrição) goes to the label. The search opens on column 2, which pickByButton sees in
        // its combo.
        b->setResult(1);
        b->setResultDesc(2);
        b->setDefault(2);
        b->setMsgNotFound(QStringLiteral("Registro não encontrado!"));
        b->setDescription(lblCidade);
        b->setReturn(edtCodigo);
        // Called before each query, for a typed lookup and for a search alike, to fill :UF, so
        // only cities with UF 'SP' are found.
        psqCidade->OnParam = [this](QObject* sender) {
            log << QStringLiteral("param");
            static_cast<TzkPesquisa*>(sender)->BrevantoOptions()->Params().byName(QStringLiteral("UF"))
                .setAsString(QStringLiteral("SP"));
        };
        // The log shows 'click' after 'param', so these receivers run after the search.
        QObject::connect(psqCidade, &QToolButton::clicked, psqCidade, [this] { log << QStringLiteral("click"); });
        window.show();
    }

    // Types the text into the code field and moves the focus on.
    void typeAndLeave(const QString& text)
    {
        // The focus goes in first so that leaving afterwards counts as an exit. setText sends no
        // key events, so no key handler sees the text.
        edtCodigo->setFocus();
        edtCodigo->setText(text);
        other->setFocus();
    }
};

} // namespace

class TstZkPesquisa : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

private slots:
    void initTestCase() { m_session.start(); }

    void init() { m_session.dialogs->shown.clear(); }

    void cleanupTestCase() { m_session.stop(); }

    // These are the values a fresh button starts with. assignCopiesSomeOptions relies on Width,
    // Result, ResultDesc and MsgNotFound keeping them when options are copied.
    void defaults()
    {
        TzkPesquisa psq;
        const TBrevanto* b = psq.BrevantoOptions();
        QVERIFY(psq.autoRaise());
        QCOMPARE(psq.focusPolicy(), Qt::NoFocus);
        QVERIFY(!b->Active());
        QCOMPARE(b->PacketRecords(), -1);
        QCOMPARE(b->MsgNotFound(), QStringLiteral("...Não Encontrado"));
        QCOMPARE(b->Result(), 0);
        QCOMPARE(b->Default(), 1);
        QCOMPARE(b->Operator(), TOperador::Contendo);
        QCOMPARE(b->ResultDesc(), 0);
        QCOMPARE(b->Width(), 468);
        QVERIFY(b->FromTyping);
        QVERIFY(!b->Return() && !b->Description() && !b->SQLConnection());
    }

    void parseParams_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("names end at a blank or line end") << QStringList{"SELECT * FROM T WHERE A = :ID", "AND B = :Nome"}
                                                         << QStringList{"ID", "Nome"};
        QTest::newRow("parenthesis and comma") << QStringList{"SELECT F(:A,:B) FROM T WHERE X IN (:C)"}
                                               << QStringList{"A", "B", "C"};
        // A repeated name gives one entry per occurrence, not one per name.
        QTest::newRow("repeated name") << QStringList{"WHERE A = :ID OR B = :ID"} << QStringList{"ID", "ID"};
        // This parser does not skip quoted text, so the colon in '10:30' starts a name that runs
        // to the end of the word, quote included. data::Params::parse in parameterValues skips
        // literals instead.
        QTest::newRow("colon in a literal") << QStringList{"WHERE H = '10:30'"} << QStringList{"30'"};
        QTest::newRow("none") << QStringList{"SELECT 1 FROM DUAL"} << QStringList{};
    }

    void parseParams()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, names);
        TzkPesquisa psq;
        psq.BrevantoOptions()->setSQL(lines);
        QStringList parsed;
        for (const data::Param& p : psq.BrevantoOptions()->Params()) {
            parsed << p.name();
            // A parsed parameter carries no type until a value is set.
            QCOMPARE(p.dataType(), data::FieldType::Unknown);
        }
        QCOMPARE(parsed, names);
    }

    void replaceParams_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values"); // one per parameter; invalid: not given
        QTest::addColumn<QString>("replaced");
        QTest::newRow("integer") << "WHERE X = :ID" << QVariantList{42} << "WHERE X = 42";
        QTest::newRow("string with a quote") << "WHERE X = :ID" << QVariantList{QStringLiteral("it's")}
                                             << "WHERE X = 'it''s'";
        // Names are matched without regard to case.
        QTest::newRow("name in any case") << "WHERE X = :id" << QVariantList{42} << "WHERE X = 42";
        // Each occurrence is its own slot: the first :ID takes 1, and the second, not given, stays
        // as text.
        QTest::newRow("repeated name, second not given") << "WHERE A = :ID OR B = :ID"
                                                         << QVariantList{1, QVariant()} << "WHERE A = 1 OR B = :ID";
        QTest::newRow("repeated name, both given") << "WHERE A = :ID OR B = :ID" << QVariantList{1, 2}
                                                   << "WHERE A = 1 OR B = 2";
        // Floating values are pasted as integers rounded half to even: 2.5 gives 2, 3.5 gives 4
        // and -1.6 gives -2.
        QTest::newRow("rounded, ties to even") << "WHERE A = :A AND B = :B AND C = :C"
                                               << QVariantList{2.5, 3.5, -1.6} << "WHERE A = 2 AND B = 4 AND C = -2";
        QTest::newRow("date as day number") << "WHERE D = :D"
                                            << QVariantList{QDateTime(QDate(2026, 1, 8), QTime(0, 0))}
                                            << "WHERE D = 46030";
        QTest::newRow("not given") << "WHERE X = :ID" << QVariantList{QVariant()} << "WHERE X = :ID";
        QTest::newRow("whole names only") << "WHERE X = :IDX AND Y = :ID" << QVariantList{QVariant(), 7}
                                          << "WHERE X = :IDX AND Y = 7";
        // After a value is pasted, the scan resumes behind it, so the ':B' inside 'x :B' is not
        // taken for the next parameter.
        QTest::newRow("a pasted value is not searched again") << "WHERE A = :A AND B = :B"
                                                              << QVariantList{QStringLiteral("x :B"), QStringLiteral("y")}
                                                              << "WHERE A = 'x :B' AND B = 'y'";
        // Parsing keeps the colons inside the literal and the comment, which makes three slots,
        // but ReplaceParams passes over literals and comments. The value 1 of the second slot is
        // expected to land on the one :A outside them.
        QTest::newRow("literals and comments left alone") << "WHERE A = ':A' /* :A */ AND B = :A"
                                                          << QVariantList{QVariant(), 1, QVariant()} // slots A', A, A
                                                          << "WHERE A = ':A' /* :A */ AND B = 1";
    }

    void replaceParams()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        QFETCH(QString, replaced);
        TzkPesquisa psq;
        TBrevanto* b = psq.BrevantoOptions();
        b->setSQL({sql});
        QCOMPARE(b->Params().count(), values.size());
        for (int i = 0; i < values.size(); ++i) {
            // Only valid values are set, so a slot marked not given keeps no value and its name
            // stays in the text.
            if (values[i].isValid())
                b->Params()[i].setValue(values[i]);
        }
        QCOMPARE(b->ReplaceParams(sql), replaced);
    }

    // Leaving the field looks the typed code up: the description, or the not-found message
    // with the focus back; the field's own exit handler runs after; an empty field skips both.
    void typedLookupOnExit()
    {
        Form f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QStringList sent;
        // Every statement the connection runs is captured, so the exact SQL sent can be compared.
        connect(&DBXConnection(), &sql::Connection::executed, &f.window, [&](const QString& s) { sent << s; });

        // Code 3 is found: :UF is filled first, the description reaches the label, and the field's
        // own exit runs after the lookup.
        f.typeAndLeave(QStringLiteral("3"));
        QCOMPARE(f.lblCidade->text(), QStringLiteral("Santos"));
        QCOMPARE(f.log, (QStringList{"param", "own exit"}));
        QCOMPARE(QApplication::focusWidget(), f.other);
        // Two statements are expected. Both wrap the SQL lines, joined with CR LF, as a subquery
        // named PESQUISA with the :UF value pasted as quoted text. The first matches no row; the
        // second looks up the result column, with the typed value still passed as :campo.
        QCOMPARE(sent, (QStringList{
                           "SELECT * FROM (SELECT ID_CIDADE \"Código\", NOME \"Descrição\"\r\nFROM ZEKTA.CIDADE\r\n"
                           "WHERE UF = 'SP' ORDER BY ID_CIDADE\r\n) PESQUISA WHERE 1 = 0",
                           "SELECT * FROM (SELECT ID_CIDADE \"Código\", NOME \"Descrição\"\r\nFROM ZEKTA.CIDADE\r\n"
                           "WHERE UF = 'SP' ORDER BY ID_CIDADE\r\n) PESQUISA WHERE \"Código\" = :campo "}));

        f.log.clear();
        f.typeAndLeave(QStringLiteral("4")); // Rio de Janeiro is no city of SP
        QCOMPARE(m_session.dialogs->texts(), QStringList{"Registro não encontrado!"});
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Error);
        QCOMPARE(m_session.dialogs->shown[0].caption, ui::WarningCaption);
        QCOMPARE(f.lblCidade->text(), QStringLiteral("Registro não encontrado!"));
        // The not-found message goes both to an error box and to the label, and the focus returns
        // to the field, yet the own exit handler still runs.
        QCOMPARE(QApplication::focusWidget(), f.edtCodigo);
        QCOMPARE(f.log, (QStringList{"param", "own exit"}));

        f.log.clear();
        f.lblCidade->setText(QStringLiteral("antes"));
        // An empty code runs neither the query nor the own exit, and the label keeps what it had.
        f.typeAndLeave(QString());
        QVERIFY(f.log.isEmpty());
        QCOMPARE(f.lblCidade->text(), QStringLiteral("antes"));

        // A database error: the error box; the rest of the lookup and the own exit do not run.
        f.log.clear();
        m_session.dialogs->shown.clear();
        // SQLLines gives direct access to the lines, so appending a condition on an unknown column
        // makes the lookup fail on the server.
        f.psqCidade->BrevantoOptions()->SQLLines() << QStringLiteral("AND SEM_COLUNA = 1");
        f.typeAndLeave(QStringLiteral("3"));
        // Only 'param' is logged, because the error stops the lookup before the own exit handler.
        QCOMPARE(f.log, QStringList{"param"});
        QCOMPARE(m_session.dialogs->shown.size(), 1);
        QVERIFY(m_session.dialogs->shown[0].standardErrorBox);
        // The extra line is taken off again so the next step runs the working query.
        f.psqCidade->BrevantoOptions()->SQLLines().removeLast();

        // A text column is compared as text.
        f.psqCidade->BrevantoOptions()->setResult(2);
        // With the result on Descrição, the typed text is looked up as a string, and the
        // description now comes from the code column.
        f.psqCidade->BrevantoOptions()->setResultDesc(1);
        f.typeAndLeave(QStringLiteral("Campinas"));
        QCOMPARE(f.lblCidade->text(), QStringLiteral("2"));
    }

    // A pick by button: the value into a plain field, the description of the picked row, the
    // focus to the field, and the button's other click receivers after the search.
    void pickByButton()
    {
        Form f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        int width = 0;
        QString column, op;
        // Armed before the click, because click() does not return until the modal search closes.
        whenSearchShows([&](TF_PesquisaGlobal5& w) {
            width = w.width();
            column = w.ComboBox1->currentText();
            op = w.ComboBox2->currentText();
            pickLastRow(w);
        });
        f.psqCidade->click();
        QCOMPARE(width, 468);
        QCOMPARE(column, QStringLiteral("Descrição"));
        QCOMPARE(op, QStringLiteral("Contendo"));
        QCOMPARE(f.edtCodigo->text(), QStringLiteral("3"));
        QCOMPARE(f.lblCidade->text(), QStringLiteral("Santos"));
        QCOMPARE(f.log, (QStringList{"param", "click"}));
        QCOMPARE(f.window.focusWidget(), f.edtCodigo); // the field has the focus when its window is active
        TBrevanto* b = f.psqCidade->BrevantoOptions();
        // After a pick FromTyping is still set and PickedData clear, and PickedValue keeps the
        // picked code.
        QVERIFY(b->FromTyping);
        QVERIFY(!b->PickedData);
        QCOMPARE(b->PickedValue.toInt(), 3);
        // The search window's data set is closed after the pick, although the window object is
        // kept in searchWindows.
        QVERIFY(!f.psqCidade->searchWindows().last()->cdsPesquisa->active());

        // A cancelled search changes nothing and still reaches the click receivers.
        f.log.clear();
        // Cancel closes the window itself, so whenSearchShows finds it hidden and does not reject
        // it again.
        whenSearchShows([](TF_PesquisaGlobal5& w) { w.B_Cancela->click(); });
        f.psqCidade->Click();
        QCOMPARE(f.log, (QStringList{"param", "click"}));
        QCOMPARE(f.edtCodigo->text(), QStringLiteral("3"));
        // Each search adds a window to searchWindows, so two searches leave two.
        QCOMPARE(f.psqCidade->searchWindows().size(), 2);
        QVERIFY(m_session.dialogs->shown.isEmpty());
    }

    // F3 in the field opens the search after the field's own key handler; a handler that
    // clears the key prevents it.
    void f3AfterOwnKeyHandler()
    {
        // The field's handler records each key as text and, when clearKey is set, sets the key to
        // 0. Setting it to 0 is how the handler stops the search from opening.
        auto* edit = new QLineEdit;
        bool clearKey = false;
        QStringList keys;
        ui::ControlEvents::of(edit).OnKeyDown = [&](QObject*, int& key, Qt::KeyboardModifiers) {
            keys << QKeySequence(key).toString();
            if (clearKey)
                key = 0;
        };
        Form f(edit);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.edtCodigo->setFocus();
        bool ownHandlerFirst = false;
        // The check runs inside the search window, where the own handler must already have seen
        // exactly one F3.
        whenSearchShows([&](TF_PesquisaGlobal5&) { ownHandlerFirst = keys == QStringList{"F3"}; });
        QTest::keyClick(f.edtCodigo, Qt::Key_F3);
        QVERIFY(ownHandlerFirst);
        QCOMPARE(f.psqCidade->searchWindows().size(), 1);
        QTest::keyClick(f.edtCodigo, Qt::Key_A);
        QCOMPARE(f.edtCodigo->text(), QStringLiteral("a")); // other keys reach the field

        clearKey = true;
        QTest::keyClick(f.edtCodigo, Qt::Key_F3);
        QCOMPARE(f.psqCidade->searchWindows().size(), 1);
        // The own handler still sees every key, including the F3 it cleared, but no second window
        // was opened.
        QCOMPARE(keys, (QStringList{"F3", "A", "F3"}));
    }

    // A data-aware field on a browsing data set: edit state, then the field set.
    void pickIntoDataAwareField()
    {
        data::DataSet clients;
        clients.setConnection(&DBXConnection());
        clients.setCommandText(QStringLiteral("SELECT ID_CLIENTE, ID_CIDADE FROM ZEKTA.CLIENTE ORDER BY ID_CLIENTE"));
        clients.open();
        data::DataSource source;
        source.setDataSet(&clients);
        auto* edit = new TzkDBEdit;
        edit->setDataSource(&source);
        edit->setDataField(QStringLiteral("ID_CIDADE"));
        Form f(edit);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        // The edit first shows the first customer's city, 1.
        QCOMPARE(edit->text(), QStringLiteral("1"));
        whenSearchShows(pickLastRow);
        f.psqCidade->click();
        // Writing the pick into a data-aware field puts the browsing data set into edit state and
        // sets the field, leaving the record unposted.
        QCOMPARE(clients.state(), data::DataSet::State::Edit);
        QCOMPARE(clients.value(QStringLiteral("ID_CIDADE")).toInt(), 3);
        QCOMPARE(edit->text(), QStringLiteral("3"));
        QCOMPARE(f.lblCidade->text(), QStringLiteral("Santos"));
    }

    // On the server, the picked row's description comes from the last search's statement.
    void pickAfterServerSearch()
    {
        Form f;
        // With packets of 20, the word search is sent to the server, and the grid is expected to
        // reload with the single matching row.
        f.psqCidade->BrevantoOptions()->setPacketRecords(20);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        whenSearchShows([](TF_PesquisaGlobal5& w) {
            w.Word_Search->setText(QStringLiteral("camp"));
            QTest::keyClick(w.Word_Search, Qt::Key_Return);
            QCOMPARE(w.cdsPesquisa->recordCount(), 1);
            // Return on the grid picks its current row, the only one left.
            QTest::keyClick(w.cxGrid1DBTableView1, Qt::Key_Return);
        });
        f.psqCidade->click();
        QCOMPARE(f.edtCodigo->text(), QStringLiteral("2"));
        QCOMPARE(f.lblCidade->text(), QStringLiteral("Campinas"));
    }

    void assignCopiesSomeOptions()
    {
        QLabel label;
        QLineEdit edit;
        TzkPesquisa from, to;
        TBrevanto* a = from.BrevantoOptions();
        a->setSQL({QStringLiteral("SELECT 1 FROM DUAL WHERE :X = 1")});
        a->setSQLConnection(&DBXConnection());
        a->setDefault(3);
        a->setPacketRecords(50);
        a->setDescription(&label);
        a->setOperator(TOperador::Iniciado);
        a->setReturn(&edit);
        a->setResult(2);
        a->setResultDesc(4);
        a->setWidth(600);
        a->setMsgNotFound(QStringLiteral("outro"));
        // Copying takes the SQL (re-parsing its single :X), the connection, Default,
        // PacketRecords, Description and Operator. Return, Result, ResultDesc, Width and
        // MsgNotFound keep the target's defaults.
        to.setBrevantoOptions(a);
        const TBrevanto* b = to.BrevantoOptions();
        QCOMPARE(b->SQL(), a->SQL());
        QCOMPARE(b->Params().count(), 1);
        QCOMPARE(b->SQLConnection(), &DBXConnection());
        QCOMPARE(b->Default(), 3);
        QCOMPARE(b->PacketRecords(), 50);
        QCOMPARE(b->Description(), &label);
        QCOMPARE(b->Operator(), TOperador::Iniciado);
        QVERIFY(!b->Return());
        QCOMPARE(b->Result(), 0);
        QCOMPARE(b->ResultDesc(), 0);
        QCOMPARE(b->Width(), 468);
        QCOMPARE(b->MsgNotFound(), QStringLiteral("...Não Encontrado"));
        // Assigning from an object that is not a TBrevanto raises an error that names the source's
        // class.
        QVERIFY(errorOf([&] { to.setBrevantoOptions(&label); }).contains(QStringLiteral("QLabel")));
    }

    void testRun()
    {
        TzkPesquisa psq;
        TBrevanto* b = psq.BrevantoOptions();
        b->setSQLConnection(&DBXConnection());
        b->setSQL({QStringLiteral("SELECT NOME FROM ZEKTA.CIDADE WHERE UF = :UF")});
        // Setting Active to true runs the statement once as a test, shows a success notice and
        // falls back to inactive, even with :UF given no value.
        b->setActive(true);
        QVERIFY(!b->Active());
        QCOMPARE(m_session.dialogs->texts(), QStringList{"SQL Executado com Sucesso !"});
        QCOMPARE(m_session.dialogs->shown[0].caption, ui::NoticeCaption);
        QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Information);

        b->setSQL({QStringLiteral("SELECT NOME FROM ZEKTA.SEM_TABELA")});
        // A failing statement raises instead, and the dialog count stays at the one earlier
        // notice.
        QVERIFY(!errorOf([&] { b->setActive(true); }).isEmpty());
        QVERIFY(!b->Active());
        QCOMPARE(m_session.dialogs->shown.size(), 1);
    }

    void returnControlDestroyed()
    {
        TzkPesquisa psq;
        auto* edit = new QLineEdit;
        psq.BrevantoOptions()->setReturn(edit);
        // Return is cleared when the linked control is deleted, so the options hold no pointer to
        // a destroyed widget.
        delete edit;
        QVERIFY(!psq.BrevantoOptions()->Return());
    }
};

QTEST_MAIN(TstZkPesquisa)
#include "tst_zkpesquisa.moc"
