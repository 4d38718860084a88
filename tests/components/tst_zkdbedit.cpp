/*
 * Tests the data-aware edit TzkDBEdit and the Tbrevanto taxpayer-number checks. Each widget test
 * builds a Form whose edit is bound through a DataSource to an open customer DataSet. It types
 * into the edit with simulated keys, then moves the focus to a second field to trigger the exit
 * logic. The shared DemoSession supplies the database connection and a ScriptedDialogs recorder
 * that stands in for message boxes. init() empties that recorder before every test, so each test
 * sees only its own warnings.
 */
#include "TestSupport.h"

#include "app/U_Global_Library.h"
#include "components/zkDBEdit.h"
#include "platform/dataset/DataSet.h"
#include "platform/ui/ControlEvents.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QtTest>

// Each private slot is a QtTest function, and a slot ending in _data feeds the same-named test one
// row at a time.
class TstZkDBEdit : public QObject {
    Q_OBJECT
    DemoSession<ScriptedDialogs> m_session;

    // A window with the edit on a customer's field and a second edit to move the focus to.
    struct Form {
        QWidget window;
        data::DataSet clients;
        data::DataSource source;
        TzkDBEdit* edit;
        QLineEdit* other;

        // The query is opened before the source is bound, so the edit shows the first customer's
        // field at once. The edit and the spare line edit are created as children of window, which
        // deletes them with itself.
        explicit Form(const QString& field)
        {
            clients.setConnection(&DBXConnection());
            clients.setCommandText(QStringLiteral("SELECT ID_CLIENTE, NOME, CPF_CNPJ, LIMITE_CREDITO "
                                                  "FROM ZEKTA.CLIENTE ORDER BY ID_CLIENTE"));
            clients.open();
            source.setDataSet(&clients);
            auto* layout = new QVBoxLayout(&window);
            edit = new TzkDBEdit(&window);
            edit->setObjectName(QStringLiteral("edtDocumento"));
            edit->setDataSource(&source);
            edit->setDataField(field);
            other = new QLineEdit(&window);
            layout->addWidget(edit);
            layout->addWidget(other);
            window.show();
        }
    };

private slots:
    void initTestCase() { m_session.start(); }

    void init() { m_session.dialogs->shown.clear(); }

    void cleanupTestCase() { m_session.stop(); }

    // Both validators get the same text. The empty row and the separator-only rows show that
    // blanks, dots and dashes are dropped before the digits are counted, and that no digits at all
    // passes. A slash is accepted only by the CNPJ check.
    void taxpayerNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cpf");
        QTest::addColumn<bool>("cnpj");
        QTest::newRow("empty") << "" << true << true;
        QTest::newRow("separators only") << " ..-/" << false << true; // "/" is no CPF character
        QTest::newRow("separators without slash") << " ..-" << true << true;
        // Eleven 1s pass as a CPF because their check digits agree: the weighted sums are 54 and
        // 65, both 10 mod 11, and 11 - 10 gives 1 each time.
        QTest::newRow("repeated digits, check digits match") << "111.111.111-11" << true << false;
        // Under the public CPF rule, 529982247 weighted 10 down to 2 sums to 295; 295 mod 11 is 9,
        // and 11 - 9 gives the first check digit 2. The ten digits weighted 11 down to 2 then sum
        // to 347; 347 mod 11 is 6, giving the second digit 5.
        QTest::newRow("valid CPF") << "529.982.247-25" << true << false;
        QTest::newRow("valid CPF, digits only") << "52998224725" << true << false;
        QTest::newRow("valid CPF, blanks") << "529 982 247 25" << true << false;
        QTest::newRow("CPF, wrong first check digit") << "529.982.247-35" << false << false;
        QTest::newRow("CPF, wrong second check digit") << "529.982.247-26" << false << false;
        // A wrong digit count fails both checks, because a CPF needs exactly 11 digits and a CNPJ
        // 14.
        QTest::newRow("10 digits") << "111.111.111-1" << false << false;
        QTest::newRow("12 digits") << "111.111.111-111" << false << false;
        QTest::newRow("letter") << "529.982.247-2a" << false << false;
        QTest::newRow("CPF with slash") << "529.982.247/25" << false << false;
        QTest::newRow("valid CNPJ") << "11.444.777/0001-61" << false << true;
        QTest::newRow("valid CNPJ, digits only") << "11444777000161" << false << true;
        QTest::newRow("valid CNPJ, demo") << "45.823.196/0001-52" << false << true;
        QTest::newRow("CNPJ, wrong first check digit") << "11.444.777/0001-71" << false << false;
        QTest::newRow("CNPJ, wrong second check digit") << "11.444.777/0001-62" << false << false;
        // With the public CNPJ weights 5,4,3,2,9,8,7,6,5,4,3,2, twelve 1s sum to 58; 58 mod 11 is
        // 3, and 11 - 3 gives 8, not the 1 written.
        QTest::newRow("CNPJ of ones") << "11.111.111/1111-11" << false << false;
        QTest::newRow("13 digits") << "11.444.777/0001-6" << false << false;
        QTest::newRow("CNPJ with letter") << "11.444.777/0001-6X" << false << false;
    }

    void taxpayerNumbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, cpf);
        QFETCH(bool, cnpj);
        // Each row checks both validators, so a text valid as one kind is shown not to pass as the
        // other.
        QCOMPARE(Tbrevanto::ValidCPF(text), cpf);
        QCOMPARE(Tbrevanto::ValidCNPJ(text), cnpj);
    }

    // With Number on, the edit keeps only digits and a single decimal comma, and it turns a full
    // stop into that comma. Typing into the bound field is also what puts the data set in edit
    // state.
    void numberFilter()
    {
        Form f(QStringLiteral("LIMITE_CREDITO"));
        f.edit->BrevantoOptions()->Number = true;
        f.edit->setFocus();
        f.edit->clear();
        // Trace of the keys: '-' dropped, '1' kept, 'a' dropped, ',' kept, '5' kept, '.' dropped
        // as a second separator, 'x' dropped.
        QTest::keyClicks(f.edit, QStringLiteral("-1a,5.x"));
        QCOMPARE(f.edit->text(), QStringLiteral("1,5")); // minus, letters and the second separator dropped
        QCOMPARE(f.clients.state(), data::DataSet::State::Edit);
        // Two backspaces leave only 1, so the separator is gone and the next full stop is accepted
        // again as the comma.
        QTest::keyClick(f.edit, Qt::Key_Backspace);
        QTest::keyClick(f.edit, Qt::Key_Backspace);
        QTest::keyClick(f.edit, Qt::Key_Period); // a full stop becomes the decimal comma
        QCOMPARE(f.edit->text(), QStringLiteral("1,"));

        // Turning Number off takes effect for the very next keys, letting letters and the minus
        // sign through.
        f.edit->BrevantoOptions()->Number = false;
        QTest::keyClicks(f.edit, QStringLiteral("a-"));
        QCOMPARE(f.edit->text(), QStringLiteral("1,a-"));
    }

    // Types is carried as int in the table and cast back to TTipo in the test.
    void exitWarnings_data()
    {
        QTest::addColumn<int>("types");
        QTest::addColumn<bool>("validate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("warning");
        QTest::newRow("invalid CPF") << int(TTipo::Cpf) << true << "529.982.247-26" << "O CPF Informado é Inválido !";
        QTest::newRow("invalid CNPJ") << int(TTipo::Cnpj) << true << "11.444.777/0001-62"
                                      << "O CNPJ Informado é Inválido !";
        // A valid CPF is still refused when CNPJ is asked for, because the check follows Types,
        // not the shape of the text.
        QTest::newRow("CPF where a CNPJ is asked") << int(TTipo::Cnpj) << true << "529.982.247-25"
                                                   << "O CNPJ Informado é Inválido !";
        QTest::newRow("valid CPF") << int(TTipo::Cpf) << true << "529.982.247-25" << "";
        // With Validate off, or with the Normal type, any text leaves without a warning.
        QTest::newRow("not validated") << int(TTipo::Cpf) << false << "123" << "";
        QTest::newRow("normal") << int(TTipo::Normal) << true << "123" << "";
    }

    // The warning, the text selected and the focus back; the value still reaches the field
    // and the edit's own exit handler runs after the check.
    void exitWarnings()
    {
        QFETCH(int, types);
        QFETCH(bool, validate);
        QFETCH(QString, text);
        QFETCH(QString, warning);
        Form f(QStringLiteral("CPF_CNPJ"));
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.edit->BrevantoOptions()->Types = TTipo(types);
        f.edit->BrevantoOptions()->Validate = validate;
        // -1 means the exit handler never ran. Otherwise it holds how many warnings were already
        // shown when it ran, so a value of 1 proves the warning came first.
        int shownWhenExited = -1;
        ui::ControlEvents::of(f.edit).OnExit = [&](QObject* sender) {
            QCOMPARE(sender, f.edit);
            shownWhenExited = int(m_session.dialogs->shown.size());
        };
        f.edit->setFocus();
        // Selecting all first makes the typed text replace the stored document instead of adding
        // to it.
        f.edit->selectAll();
        QTest::keyClicks(f.edit, text);
        // Moving the focus away runs the check, writes the field and calls OnExit.
        f.other->setFocus();

        // The invalid text is written all the same; the warning does not block the write.
        QCOMPARE(f.clients.value(QStringLiteral("CPF_CNPJ")).toString(), text);
        QCOMPARE(shownWhenExited, warning.isEmpty() ? 0 : 1);
        if (warning.isEmpty()) {
            QVERIFY(m_session.dialogs->shown.isEmpty());
            QCOMPARE(QApplication::focusWidget(), f.other);
        } else {
            QCOMPARE(m_session.dialogs->texts(), QStringList{warning});
            QCOMPARE(m_session.dialogs->shown[0].caption, ui::WarningCaption);
            QCOMPARE(m_session.dialogs->shown[0].icon, ui::Icon::Warning);
            QCOMPARE(QApplication::focusWidget(), f.edit);
            // The whole text comes back selected so the user can retype it.
            QCOMPARE(f.edit->selectedText(), text);
        }
    }

    // The data-aware edit under it: shows the current row's field, types only when the data
    // set can edit, writes the text (empty as null) when the focus leaves it.
    void dataAware()
    {
        Form f(QStringLiteral("NOME"));
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QCOMPARE(f.edit->text(), QStringLiteral("José da Silva Araújo"));
        // Moving the data set's cursor refreshes the edit with no call on the edit itself.
        f.clients.next();
        QCOMPARE(f.edit->text(), QStringLiteral("Comércio de Alimentos Bom Preço Ltda"));

        // With AutoEdit off, a key cannot start editing, so the keystroke is dropped and the text
        // stays.
        f.source.setAutoEdit(false);
        f.edit->setFocus();
        QTest::keyClicks(f.edit, QStringLiteral("x"));
        QCOMPARE(f.edit->text(), QStringLiteral("Comércio de Alimentos Bom Preço Ltda"));
        QCOMPARE(f.clients.state(), data::DataSet::State::Browse);

        f.source.setAutoEdit(true);
        f.edit->selectAll();
        // Clearing the text with AutoEdit on puts the data set in edit state at once, although the
        // value itself is held until exit.
        QTest::keyClick(f.edit, Qt::Key_Backspace);
        QCOMPARE(f.clients.state(), data::DataSet::State::Edit);
        QVERIFY(!f.clients.value(QStringLiteral("NOME")).isNull()); // not written before the exit
        f.other->setFocus();
        // The empty text is stored as null, not as an empty string.
        QVERIFY(f.clients.value(QStringLiteral("NOME")).isNull());
        QVERIFY(m_session.dialogs->shown.isEmpty());
    }

    // setBrevantoOptions copies Types and Number from the source, while Validate stays false
    // although the source's is true.
    void optionsCopyTypesAndNumber()
    {
        Tbrevanto source;
        source.Types = TTipo::Cnpj;
        source.Number = true;
        source.Validate = true;
        TzkDBEdit edit;
        QCOMPARE(edit.BrevantoOptions()->Types, TTipo::Normal);
        edit.setBrevantoOptions(&source);
        QCOMPARE(edit.BrevantoOptions()->Types, TTipo::Cnpj);
        QVERIFY(edit.BrevantoOptions()->Number);
        QVERIFY(!edit.BrevantoOptions()->Validate);
    }
};

// QTEST_MAIN creates a QApplication, which the focus and window checks need.
QTEST_MAIN(TstZkDBEdit)
#include "tst_zkdbedit.moc"
