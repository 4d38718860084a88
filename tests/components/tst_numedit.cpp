/*
 * Tests TNumEdit, a numeric line edit, under a Brazilian Portuguese default locale, so ',' is the
 * decimal separator and '.' groups thousands. Before each test, init() builds a fresh window
 * holding a CountingNumEdit, which counts beep() calls instead of sounding them, and a plain
 * QLineEdit that starts with the focus. Tabbing between the two drives the rewrite the edit does
 * on entry and the range check it does on exit. m_dialogs records each message the edit shows,
 * with its text and icon. The static text helpers and the unfocused painting geometry are checked
 * directly against data-driven rows.
 */
#include "TestSupport.h"

#include "components/NumEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Counts beeps instead of sounding them.
class CountingNumEdit : public TNumEdit {
public:
    using TNumEdit::TNumEdit;
    // Raised by the beep override, so rows can assert exactly how many keys the edit refused.
    int beeps = 0;

protected:
    void beep() override { ++beeps; }
};

// Types each character as a key: '\b' is Backspace, '\r' is Enter, '<' is Home, '>' is End.
void type(QWidget* w, const QString& keys)
{
    // Keys are sent one at a time, so each one is judged against the text the previous key left.
    // Any other character is sent as its Latin-1 key code.
    for (QChar c : keys) {
        if (c == u'\b')
            QTest::keyClick(w, Qt::Key_Backspace);
        else if (c == u'<')
            QTest::keyClick(w, Qt::Key_Home);
        else if (c == u'>')
            QTest::keyClick(w, Qt::Key_End);
        else if (c == u'\r')
            QTest::keyClick(w, Qt::Key_Return);
        else
            QTest::keyClick(w, c.toLatin1());
    }
}

// Bounding box of the pixels of `area` that differ from `background`.
QRect inkBox(const QImage& image, const QRect& area, QColor background)
{
    QRect box;
    // Both edges of the area are included. A pixel counts as ink when its summed RGB distance from
    // the background exceeds 60, so small colour differences are ignored.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                + qAbs(c.blue() - background.blue());
            // An empty starting QRect united with a 1x1 rect gives just that pixel, so the box
            // stays empty only when no pixel differs.
            if (d > 60)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

class TstNumEdit : public QObject {
    Q_OBJECT

    ScriptedDialogs m_dialogs;
    std::unique_ptr<QWidget> m_window;
    CountingNumEdit* m_edit = nullptr;
    QLineEdit* m_other = nullptr;

    // The focus comes by the Tab reason, as if reached from the keyboard, and the check records a
    // failure if the edit could not take it.
    void enter()
    {
        m_edit->setFocus(Qt::TabFocusReason);
        QVERIFY(m_edit->hasFocus());
    }

    // Sets the text and the selection (or caret when length is 0) of the focused edit.
    void place(const QString& text, int start, int length)
    {
        // Called after enter() because entering rewrites the text in fixed format, which would
        // replace a text set before the focus arrived.
        m_edit->setText(text);
        if (length == 0)
            m_edit->setCursorPosition(start);
        else
            m_edit->setSelection(start, length);
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void init()
    {
        m_dialogs.shown.clear();
        // A fresh window for every test gives each the same start: m_other focused, and the edit
        // 200 pixels wide with default decimals and no range.
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_edit = new CountingNumEdit(m_window.get());
        m_edit->setObjectName(QStringLiteral("NumEdit1"));
        // The edit refuses digits that would run past its width, so the width is fixed to leave
        // room for the longest typing row.
        m_edit->setFixedWidth(200);
        m_other = new QLineEdit(m_window.get());
        layout->addWidget(m_edit);
        layout->addWidget(m_other);
        m_other->setFocus();
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        // Key clicks reach the focus widget of the active window, so the test waits for activation
        // before checking where the focus is.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QVERIFY(m_other->hasFocus());
    }

    void cleanup() { m_window.reset(); }

    void construction()
    {
        // Default state: two decimals, right aligned, group separators shown, min and max both 0,
        // and no out-of-range handler.
        TNumEdit edit;
        QCOMPARE(edit.decimals(), 2);
        QCOMPARE(edit.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QVERIFY(edit.showSeparator());
        QCOMPARE(edit.value(), 0.0L);
        QCOMPARE(edit.minValue(), 0.0L);
        QCOMPARE(edit.maxValue(), 0.0L);
        QVERIFY(!edit.OnOutOfRange);
    }

    void typing_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("beeps");

        // Each row sets decimals, text and selection, types keys, then expects the text, caret and
        // number of refused keys. When the decimals are full, a digit at the end is refused, but
        // one inside overwrites the next digit: in 12,34 with the caret at 4, '5' gives 12,35 with
        // the caret at 5.
        QTest::newRow("digit at the end of full decimals") << 2 << "12,34" << 5 << 0 << "5" << "12,34" << 5 << 1;
        QTest::newRow("digit inside full decimals") << 2 << "12,34" << 4 << 0 << "5" << "12,35" << 5 << 0;
        QTest::newRow("digit in the integer part") << 2 << "12,34" << 1 << 0 << "5" << "152,34" << 2 << 0;
        QTest::newRow("digit after a short fraction") << 2 << "12,3" << 4 << 0 << "4" << "12,34" << 5 << 0;
        // Minus toggles the sign from any caret position and the caret moves with the text: caret
        // 2 in 12,34 becomes caret 3 in -12,34. A second minus removes the sign again, and a zero
        // value takes no sign.
        QTest::newRow("minus adds the sign") << 2 << "12,34" << 2 << 0 << "-" << "-12,34" << 3 << 0;
        QTest::newRow("minus at the start") << 2 << "12,34" << 0 << 0 << "-" << "-12,34" << 1 << 0;
        QTest::newRow("minus twice") << 2 << "12,34" << 4 << 0 << "--" << "12,34" << 4 << 0;
        QTest::newRow("minus removes the sign at the start") << 2 << "-12,34" << 0 << 0 << "-" << "12,34" << 0 << 0;
        QTest::newRow("minus with part selected") << 2 << "12,34" << 1 << 2 << "-" << "-12,34" << 2 << 0;
        QTest::newRow("minus on zero") << 2 << "0,00" << 1 << 0 << "-" << "0,00" << 1 << 0;
        // With the whole text selected, the minus replaces it, leaving a lone '-' that digits may
        // follow.
        QTest::newRow("minus replaces the whole text") << 2 << "12,34" << 0 << 5 << "-" << "-" << 1 << 0;
        QTest::newRow("negative number typed") << 2 << "12,34" << 0 << 5 << "-12,5" << "-12,5" << 5 << 0;
        // Nothing may go before the minus. At caret 0 of -12,34, both the '5' and the Backspace
        // with nothing to its left are refused, giving two beeps.
        QTest::newRow("nothing in front of the minus") << 2 << "-12,34" << 0 << 0 << "5\b" << "-12,34" << 0 << 2;
        // Traced: '-' replaces the selection, Home moves to caret 0, '5' is refused, End moves
        // back, and '7' is appended, giving -7 at caret 2 with one beep.
        QTest::newRow("nothing in front of a lone minus") << 2 << "12,34" << 0 << 5 << "-<5>7" << "-7" << 2 << 1;
        QTest::newRow("minus selected can be replaced") << 2 << "-12,34" << 0 << 1 << "5" << "512,34" << 1 << 0;
        QTest::newRow("full stop is the separator") << 2 << "12" << 2 << 0 << "." << "12," << 3 << 0;
        // A separator typed when one already exists only moves the caret just past the existing
        // one: caret 1 in 12,34 goes to 3.
        QTest::newRow("second separator jumps past the first") << 2 << "12,34" << 1 << 0 << "," << "12,34" << 3 << 0;
        // A separator typed inside digits keeps only as many following digits as the decimals
        // allow: 12345 with the caret at 1 becomes 1,23, dropping 45.
        QTest::newRow("separator cuts to the decimals") << 2 << "12345" << 1 << 0 << "," << "1,23" << 2 << 0;
        QTest::newRow("separator replaces the whole text") << 2 << "12,34" << 0 << 5 << ",5" << ",5" << 2 << 0;
        // With zero decimals, both ',' and '.' are refused, one beep each.
        QTest::newRow("no separator without decimals") << 0 << "12" << 2 << 0 << ",." << "12" << 2 << 2;
        // Letter, blank, Enter and plus are each refused, four beeps in all.
        QTest::newRow("letters, blank and Enter refused") << 2 << "12" << 2 << 0 << "a \r+" << "12" << 2 << 4;
        // At the end, Backspace drops the last decimal. Inside full decimals, 12,34 with the caret
        // at 4 ends as '12,' with the caret at 3.
        QTest::newRow("backspace at the end of full decimals") << 2 << "12,34" << 5 << 0 << "\b" << "12,3" << 4 << 0;
        QTest::newRow("backspace inside full decimals") << 2 << "12,34" << 4 << 0 << "\b" << "12," << 3 << 0;
        // Typed over a full selection, 1234,567 keeps two decimals: the 7 is refused with one
        // beep.
        QTest::newRow("more decimals than allowed") << 2 << "0,00" << 0 << 4 << "1234,567" << "1234,56" << 7 << 1;
        // With three decimals, typing 3456 after 1,2 gives 1,234, and the 5 and the 6 are refused.
        QTest::newRow("three decimals") << 3 << "1,2" << 3 << 0 << "3456" << "1,234" << 5 << 2;
    }

    void typing()
    {
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, keys);
        m_edit->setDecimals(decimals);
        enter();
        place(text, start, length);
        type(m_edit, keys);
        QTEST(m_edit->text(), "expected");
        QTEST(m_edit->cursorPosition(), "cursor");
        QTEST(m_edit->beeps, "beeps");
        // Whatever the keys, the text left must pass isWellFormed, and none of these rows may
        // raise a message.
        QVERIFY(TNumEdit::isWellFormed(m_edit->text()));
        QVERIFY(m_dialogs.shown.isEmpty());
    }

    // A number with more digits than a double holds exactly is refused, never rounded.
    void tooManyDigitsAreRefusedWithAMessage()
    {
        const QString message = QStringLiteral(
            "Número com dígitos demais: informe no máximo 15 dígitos significativos.");
        // Widened so the width limit does not refuse digits before the digit limit does.
        m_edit->setFixedWidth(400);
        enter();
        // Of the 19 digits typed, 15 are kept. Each of the other 4 shows the message, and none of
        // them beeps.
        type(m_edit, QStringLiteral("1234567890123456789"));
        QCOMPARE(m_edit->text(), QStringLiteral("123456789012345"));
        QCOMPARE(m_dialogs.shown.size(), 4);
        for (const ScriptedDialogs::Shown& shown : m_dialogs.shown)
            QCOMPARE(shown.text, message);
        QCOMPARE(m_edit->beeps, 0);

        // Leaving and coming back keeps the number.
        QTest::keyClick(m_edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_other);
        QTest::keyClick(m_other, Qt::Key_Tab);
        // Leaving and coming back rewrites the text in fixed format, adding ,00 to the 15 digits,
        // and the value reads back exactly.
        QCOMPARE(m_edit->text(), QStringLiteral("123456789012345,00"));
        QCOMPARE(m_edit->value(), 123456789012345.0L);

        // Deleting the separator would join the decimals to the integer digits.
        m_dialogs.shown.clear();
        // The caret sits just before the separator, so Delete would join 14 integer digits and 2
        // decimals into 16 digits. It is refused with one message, while 12,50 becomes 1250, only
        // 4 digits.
        place(QStringLiteral("12345678901234,50"), 14, 0);
        QTest::keyClick(m_edit, Qt::Key_Delete);
        QCOMPARE(m_edit->text(), QStringLiteral("12345678901234,50"));
        QCOMPARE(m_edit->cursorPosition(), 14);
        QCOMPARE(m_dialogs.shown.size(), 1);
        place(QStringLiteral("12,50"), 2, 0);
        QTest::keyClick(m_edit, Qt::Key_Delete);
        QCOMPARE(m_edit->text(), QStringLiteral("1250"));
        QCOMPARE(m_dialogs.shown.size(), 1);

        // Leading zeros and trailing zeros of the fraction are not significant digits.
        m_dialogs.shown.clear();
        m_edit->setDecimals(20);
        // With 20 decimals, 14 zeros after the separator followed by 12 count as 2 significant
        // digits, so 16 decimal places raise no message.
        place(QStringLiteral("0,00000000000000"), 16, 0);
        type(m_edit, QStringLiteral("12"));
        QCOMPARE(m_edit->text(), QStringLiteral("0,0000000000000012"));
        QVERIFY(m_dialogs.shown.isEmpty());

        // A text put there by other means is not rewritten on entry and is refused on exit.
        m_edit->setDecimals(2);
        QTest::keyClick(m_edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_other);
        // setText bypasses the key filter, so all 19 digits stay. Entering keeps them as they are,
        // and Tab out then shows one warning, keeps the focus and selects the whole text.
        m_edit->setText(QStringLiteral("1234567890123456789"));
        QTest::keyClick(m_other, Qt::Key_Tab);
        QCOMPARE(m_edit->text(), QStringLiteral("1234567890123456789"));
        QTest::keyClick(m_edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_edit);
        QCOMPARE(m_edit->selectedText(), m_edit->text());
        QCOMPARE(m_dialogs.shown.size(), 1);
        QCOMPARE(m_dialogs.shown[0].text, message);
        QCOMPARE(m_dialogs.shown[0].icon, ui::Icon::Warning);
    }

    void pasteKeepsAWellFormedNumber_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<int>("messages");
        // Entering selects the whole 7,00, so a paste replaces it only when the result is well
        // formed within two decimals. Otherwise 7,00 stays and the edit beeps once, except for too
        // many digits, which shows the message without a beep.
        QTest::newRow("a number") << "-12,5" << "-12,5" << 0 << 0;
        QTest::newRow("a sign inside") << "1-2" << "7,00" << 1 << 0;
        QTest::newRow("two separators") << "1,2,3" << "7,00" << 1 << 0;
        QTest::newRow("letters") << "12abc" << "7,00" << 1 << 0;
        QTest::newRow("thousands separators") << "1.234,50" << "7,00" << 1 << 0;
        QTest::newRow("more decimals") << "1,234" << "7,00" << 1 << 0;
        QTest::newRow("too many digits") << "1234567890123456789" << "7,00" << 0 << 1;
    }

    void pasteKeepsAWellFormedNumber()
    {
        QFETCH(QString, clipboard);
        m_edit->setValue(7);
        enter();
        QGuiApplication::clipboard()->setText(clipboard);
        QTest::keyClick(m_edit, Qt::Key_V, Qt::ControlModifier);
        QTEST(m_edit->text(), "expected");
        QTEST(m_edit->beeps, "beeps");
        QTEST(int(m_dialogs.shown.size()), "messages");
    }

    void significantDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("digits");
        QTest::addColumn<bool>("wellFormed");
        // Leading zeros and trailing zeros of the fraction are not counted, but zeros in the
        // integer part are. The count is taken even for text isWellFormed rejects, such as
        // 1.234,5, which counts 5.
        QTest::newRow("empty") << "" << 0 << true;
        QTest::newRow("lone minus") << "-" << 0 << true;
        QTest::newRow("zero") << "0,00" << 0 << true;
        QTest::newRow("fraction zeros") << "-1234,50" << 5 << true;
        QTest::newRow("integer zeros count") << "1000" << 4 << true;
        QTest::newRow("leading zeros") << "007,5" << 2 << true;
        QTest::newRow("small") << ",000012" << 2 << true;
        QTest::newRow("separators") << "1.234,5" << 5 << false;
        QTest::newRow("inner minus") << "5-7" << 2 << false;
        QTest::newRow("scientific") << "1,5E20" << 3 << false;
    }

    void significantDigits()
    {
        QFETCH(QString, text);
        QTEST(TNumEdit::significantDigits(text), "digits");
        QTEST(TNumEdit::isWellFormed(text), "wellFormed");
    }

    void enterAndEscapeBeepButStillReachTheDialog()
    {
        QDialog dialog;
        auto* edit = new CountingNumEdit(&dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(edit);
        layout->addWidget(ok);
        edit->setFocus();
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QSignalSpy clicks(ok, &QPushButton::clicked);

        // Enter is refused with a beep yet still clicks the default button, and Escape beeps yet
        // still closes the dialog.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(edit->beeps, 1);
        QCOMPARE(edit->text(), QStringLiteral("0,00"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(edit->beeps, 2);
    }

    void controlKeys()
    {
        enter();
        place(QStringLiteral("12,34"), 0, 5);
        QTest::keyClick(m_edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12,34"));
        // Cut empties the edit, and pasting 12,34 back into the empty edit is accepted without a
        // beep.
        QTest::keyClick(m_edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(m_edit->text(), QString());
        QTest::keyClick(m_edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_edit->text(), QStringLiteral("12,34"));
        QCOMPARE(m_edit->beeps, 0);

        // Undo and select-all are refused; keys that only move or delete are the edit's own.
        QTest::keyClick(m_edit, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(m_edit, Qt::Key_A, Qt::ControlModifier);
        // Ctrl+Z and Ctrl+A each beep once, making two. Home and Delete then work as in a plain
        // line edit, removing the '1' without another beep.
        QCOMPARE(m_edit->beeps, 2);
        QCOMPARE(m_edit->text(), QStringLiteral("12,34"));
        QTest::keyClick(m_edit, Qt::Key_Home);
        QTest::keyClick(m_edit, Qt::Key_Delete);
        QCOMPARE(m_edit->text(), QStringLiteral("2,34"));
        QCOMPARE(m_edit->beeps, 2);
    }

    void inputMethodTextIsFiltered()
    {
        enter();
        place(QStringLiteral("12"), 2, 0);
        QInputMethodEvent event;
        // Committed input-method text is filtered like typed keys: 'a' is refused with one beep
        // and '5' is appended.
        event.setCommitString(QStringLiteral("a5"));
        QApplication::sendEvent(m_edit, &event);
        QCOMPARE(m_edit->text(), QStringLiteral("125"));
        QCOMPARE(m_edit->beeps, 1);
    }

    void textDoesNotRunPastTheWidth()
    {
        // At 60 pixels, only some of the 40 ones fit. Each refused one beeps, so the beeps equal
        // the digits dropped, and after a Backspace there is room for one more digit.
        m_edit->setFixedWidth(60);
        enter();
        const QString digits(40, u'1');
        type(m_edit, digits);
        QVERIFY(m_edit->text().size() < digits.size());
        QVERIFY(digits.startsWith(m_edit->text()));
        QCOMPARE(m_edit->beeps, digits.size() - m_edit->text().size());
        QTest::keyClick(m_edit, Qt::Key_Backspace);
        QTest::keyClick(m_edit, '2');
        QVERIFY(m_edit->text().endsWith(u'2'));
    }

    void readOnlyDoesNotChange()
    {
        m_edit->setReadOnly(true);
        enter();
        place(QStringLiteral("12,34"), 2, 0);
        // Read-only: minus, digit, separator and Backspace all leave 12,34 as it was.
        type(m_edit, QStringLiteral("-5,\b"));
        QCOMPARE(m_edit->text(), QStringLiteral("12,34"));
    }

    void formats_data()
    {
        QTest::addColumn<long double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QString>("number");

        // fixedText has no group separators, while numberText groups thousands with '.'. Both
        // round half away from zero: 0,125 gives 0,13, 999,995 carries to 1000,00, and -0,001
        // gives 0,00 without a sign.
        QTest::newRow("1234,5") << 1234.5L << 2 << "1234,50" << "1.234,50";
        QTest::newRow("negative millions") << -1234567.891L << 2 << "-1234567,89" << "-1.234.567,89";
        QTest::newRow("small") << 12.0L << 2 << "12,00" << "12,00";
        QTest::newRow("half rounds up") << 0.125L << 2 << "0,13" << "0,13";
        QTest::newRow("carry into a new digit") << 999.995L << 2 << "1000,00" << "1.000,00";
        QTest::newRow("rounds to zero without sign") << -0.001L << 2 << "0,00" << "0,00";
        QTest::newRow("no decimals") << 1234.0L << 0 << "1234" << "1.234";
        QTest::newRow("no decimals rounds") << 0.5L << 0 << "1" << "1";
        QTest::newRow("eighteen digits") << 123456789012345678.0L << 0 << "123456789012345678"
                                         << "123.456.789.012.345.678";
        // Beyond 18 digits, both functions switch to the 1,5E20 form.
        QTest::newRow("beyond eighteen digits") << 1.5e20L << 2 << "1,5E20" << "1,5E20";
    }

    void formats()
    {
        QFETCH(long double, value);
        QFETCH(int, decimals);
        QTEST(TNumEdit::fixedText(value, decimals), "fixed");
        QTEST(TNumEdit::numberText(value, decimals), "number");
    }

    void textToValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<long double>("value");

        // TextToValue skips anything that is not a digit, the first separator or a leading minus:
        // a1b2,3,4 reads 12.34, 1-2 reads 12, and --5 still reads -5.
        QTest::newRow("empty") << "" << 0.0L;
        QTest::newRow("leading separator") << ",5" << 0.5L;
        QTest::newRow("thousands separators skipped") << "1.234,50" << 1234.5L;
        QTest::newRow("negative") << "-1.234,50" << -1234.5L;
        QTest::newRow("inner minus ignored") << "1-2" << 12.0L;
        QTest::newRow("lone minus") << "-" << 0.0L;
        QTest::newRow("second separator skipped") << "a1b2,3,4" << 12.34L;
        QTest::newRow("double minus") << "--5" << -5.0L;
    }

    void textToValue()
    {
        QFETCH(QString, text);
        QTEST(TNumEdit::TextToValue(text), "value");
    }

    void valueRoundTrip()
    {
        m_edit->setValue(1234.5L);
        QCOMPARE(m_edit->text(), QStringLiteral("1234,50"));
        QCOMPARE(m_edit->value(), 1234.5L);
        // Changing the decimals rewrites the text from the value: with 3 it becomes 1234,500, and
        // with 0 it rounds to 1235, which the value then follows.
        m_edit->setDecimals(3);
        QCOMPARE(m_edit->text(), QStringLiteral("1234,500"));
        m_edit->setDecimals(0);
        QCOMPARE(m_edit->text(), QStringLiteral("1235"));
        QCOMPARE(m_edit->value(), 1235.0L);
        m_edit->setValue(-0.5L);
        QCOMPARE(m_edit->value(), -1.0L); // -0,5 rounds away from zero
        // Value is also a Qt property, readable and writable as a double, and writing 7.25 with
        // zero decimals shows 7.
        QCOMPARE(m_edit->property("Value").toDouble(), -1.0);
        m_edit->setProperty("Value", 7.25);
        QCOMPARE(m_edit->text(), QStringLiteral("7"));

        // The control's own name reads as 0.
        m_edit->setText(QStringLiteral("NumEdit1"));
        // A text equal to the edit's object name reads as 0, while another name reads its digits:
        // NumEdit2 gives 2.
        QCOMPARE(m_edit->value(), 0.0L);
        m_edit->setText(QStringLiteral("NumEdit2"));
        QCOMPARE(m_edit->value(), 2.0L);
    }

    void valueWrittenWhileFocusedIsSelected()
    {
        enter();
        m_edit->setCursorPosition(0);
        // setValue while focused selects the new text, even though the caret was at 0.
        m_edit->setValue(42);
        QCOMPARE(m_edit->selectedText(), QStringLiteral("42,00"));
    }

    void enteringRewritesInFixedFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("entered");
        QTest::newRow("thousands separators removed") << "1.234,5" << "1234,50";
        // 1,005 is rounded at 18 significant digits, then half up to two decimals, giving 1,01. A
        // lone minus becomes 0,00.
        QTest::newRow("rounded at eighteen digits, half up") << "1,005" << "1,01";
        QTest::newRow("lone minus") << "-" << "0,00";
    }

    void enteringRewritesInFixedFormat()
    {
        QFETCH(QString, text);
        m_edit->setText(text);
        QTest::keyClick(m_other, Qt::Key_Tab);
        QVERIFY(m_edit->hasFocus());
        QTEST(m_edit->text(), "entered");
        QCOMPARE(m_edit->selectedText(), m_edit->text());
    }

    void mouseClick()
    {
        m_edit->setValue(1234.5L);
        // The first click, coming from outside, focuses the edit and selects all. A second click
        // inside only places the caret and drops the selection.
        const QPoint inside(m_edit->width() - 20, m_edit->height() / 2);
        QTest::mouseClick(m_edit, Qt::LeftButton, {}, inside);
        QVERIFY(m_edit->hasFocus());
        QCOMPARE(m_edit->selectedText(), QStringLiteral("1234,50"));
        QTest::mouseClick(m_edit, Qt::LeftButton, {}, inside);
        QVERIFY(!m_edit->hasSelectedText());
    }

    void rangeCheckOnExit_data()
    {
        QTest::addColumn<long double>("minValue");
        QTest::addColumn<long double>("maxValue");
        QTest::addColumn<long double>("value");
        QTest::addColumn<bool>("passes");

        // Min and max both 0 mean no range. Otherwise both bounds apply inclusively, even when one
        // of them is 0, so min 1 with max 0 lets no value pass, whether 0, 1 or 0,5.
        QTest::newRow("no range") << 0.0L << 0.0L << -5.0L << true;
        QTest::newRow("min 1 max 0, value 0") << 1.0L << 0.0L << 0.0L << false;
        QTest::newRow("min 1 max 0, value 1") << 1.0L << 0.0L << 1.0L << false;
        QTest::newRow("min 1 max 0, value 0,5") << 1.0L << 0.0L << 0.5L << false;
        QTest::newRow("upper bound included") << 1.0L << 10.0L << 10.0L << true;
        QTest::newRow("lower bound included") << 1.0L << 10.0L << 1.0L << true;
        QTest::newRow("below") << 1.0L << 10.0L << 0.99L << false;
        QTest::newRow("above") << 1.0L << 10.0L << 10.01L << false;
        QTest::newRow("min 0 applies") << 0.0L << 10.0L << -1.0L << false;
        QTest::newRow("max 0 applies") << -5.0L << 0.0L << 0.01L << false;
        QTest::newRow("max 0 reached") << -5.0L << 0.0L << 0.0L << true;
    }

    void rangeCheckOnExit()
    {
        QFETCH(long double, minValue);
        QFETCH(long double, maxValue);
        QFETCH(long double, value);
        QFETCH(bool, passes);
        m_edit->setMinValue(minValue);
        m_edit->setMaxValue(maxValue);
        QSignalSpy exits(m_edit, &QLineEdit::editingFinished);
        enter();
        // setValue while focused selects the text, so the caret is moved to 0 to show that a
        // failed exit selects the whole text again.
        m_edit->setValue(value);
        m_edit->setCursorPosition(0);

        // Without a handler a failure beeps.
        QTest::keyClick(m_edit, Qt::Key_Tab);
        // A failing Tab keeps the focus, beeps once and emits no editingFinished, while a passing
        // one emits it once.
        QCOMPARE(QApplication::focusWidget() == m_edit, !passes);
        QCOMPARE(m_edit->beeps, passes ? 0 : 1);
        QCOMPARE(exits.size(), passes ? 1 : 0);
        if (passes)
            return;
        QCOMPARE(m_edit->selectedText(), m_edit->text());

        // With a handler it is called instead of the beep.
        QList<TNumEdit*> senders;
        // With OnOutOfRange set, a failed exit calls it with the edit instead of beeping, so the
        // beeps stay at 1. A focus change by the mouse reason is checked the same way as Tab.
        m_edit->OnOutOfRange = [&senders](TNumEdit& sender) { senders << &sender; };
        m_other->setFocus(Qt::MouseFocusReason);
        QCOMPARE(QApplication::focusWidget(), m_edit);
        QCOMPARE(senders, QList<TNumEdit*>{m_edit});
        QCOMPARE(m_edit->beeps, 1);
        QCOMPARE(exits.size(), 0);

        // A value in range lets the focus go.
        m_edit->OnOutOfRange = nullptr;
        // Clearing both bounds to 0 removes the range, so the next Tab passes and editingFinished
        // fires once.
        m_edit->setMinValue(0);
        m_edit->setMaxValue(0);
        QTest::keyClick(m_edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_other);
        QCOMPARE(exits.size(), 1);
    }

    void failedCheckTowardAnotherFailingEdit()
    {
        // The edit that never got the focus is not checked when the focus is taken back.
        auto* next = new CountingNumEdit(m_window.get());
        m_window->layout()->addWidget(next);
        next->show();
        for (CountingNumEdit* e : {m_edit, next}) {
            e->setMinValue(1);
            e->setMaxValue(0);
        }
        // m_edit fails and keeps the focus. next, which would fail too, never really gets the
        // focus, so its check does not run and only m_edit beeps.
        QWidget::setTabOrder(m_edit, next);
        enter();
        QTest::keyClick(m_edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_edit);
        QCOMPARE(m_edit->beeps, 1);
        QCOMPARE(next->beeps, 0);
    }

    void paintedWhileNotFocused_data()
    {
        QTest::addColumn<bool>("showSeparator");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("painted");
        // Unfocused, the edit paints numberText when showSeparator is on and fixedText when it is
        // off, with the 1234,5 text shown at two decimals in both cases.
        QTest::newRow("separators, right") << true << int(Qt::AlignRight) << "1.234,50";
        QTest::newRow("separators, left") << true << int(Qt::AlignLeft) << "1.234,50";
        QTest::newRow("separators, centre") << true << int(Qt::AlignHCenter) << "1.234,50";
        QTest::newRow("fixed") << false << int(Qt::AlignRight) << "1234,50";
    }

    void paintedWhileNotFocused()
    {
        QFETCH(bool, showSeparator);
        QFETCH(int, alignment);
        QFETCH(QString, painted);
        m_edit->setText(QStringLiteral("1234,5"));
        m_edit->setShowSeparator(showSeparator);
        m_edit->setAlignment(Qt::Alignment(alignment));

        // The painting carries the text, its drawing origin and the area it is drawn in, which the
        // pixel check below reuses.
        const TNumEdit::Painting p = m_edit->unfocusedPainting();
        QCOMPARE(p.text, painted);

        // The grabbed control shows exactly that text at that place.
        const QColor base = m_edit->palette().color(QPalette::Base);
        // The same text is drawn in the same font and colours on a plain Base background, with
        // origin plus ascent as the baseline, and the ink boxes are compared rather than every
        // pixel.
        QImage expected(m_edit->size(), QImage::Format_RGB32);
        expected.fill(base);
        {
            QPainter painter(&expected);
            painter.setFont(m_edit->font());
            painter.setPen(m_edit->palette().color(QPalette::Text));
            painter.drawText(p.origin + QPoint(0, m_edit->fontMetrics().ascent()), painted);
        }
        const QImage shown = m_edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect ink = inkBox(shown, p.area, base);
        // A non-empty ink box shows that something was drawn in the area at all.
        QVERIFY(!ink.isEmpty());
        QCOMPARE(ink, inkBox(expected, p.area, base));

        // Entered, the plain fixed text is edited.
        enter();
        // Entering switches to the fixed text for editing, 1234,50 without a group separator.
        QCOMPARE(m_edit->text(), QStringLiteral("1234,50"));
    }

    void textPosition_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("frame");
        QTest::addColumn<int>("margin");
        QTest::newRow("right, frame") << int(Qt::AlignRight) << true << 0;
        QTest::newRow("right, no frame, margin") << int(Qt::AlignRight) << false << 3;
        QTest::newRow("left, frame, margin") << int(Qt::AlignLeft) << true << 4;
        QTest::newRow("left, no frame") << int(Qt::AlignLeft) << false << 0;
        QTest::newRow("centre, frame") << int(Qt::AlignHCenter) << true << 0;
    }

    void textPosition()
    {
        QFETCH(int, alignment);
        QFETCH(bool, frame);
        QFETCH(int, margin);
        m_edit->setAlignment(Qt::Alignment(alignment));
        m_edit->setFrame(frame);
        m_edit->setTextMargins(margin, 0, 0, 0);
        m_edit->setValue(1234.5L);

        const TNumEdit::Painting p = m_edit->unfocusedPainting();
        // A frame adds one pixel. Left alignment puts x at margin plus frame, and right alignment
        // puts the right edge at area width minus (margin plus frame) minus 1. For example, with
        // no frame, margin 3, a 190-pixel area and a 50-pixel text, x is 136.
        const int offset = frame ? 1 : 0;
        const int width = m_edit->fontMetrics().horizontalAdvance(p.text);
        const int x = p.origin.x() - p.area.left();
        QCOMPARE(p.origin.y() - p.area.top(), offset);
        if (alignment == Qt::AlignLeft)
            QCOMPARE(x, margin + offset);
        else if (alignment == Qt::AlignRight)
            QCOMPARE(x + width, p.area.width() - (margin + offset) - 1);
        else
            QCOMPARE(x, (p.area.width() - width) / 2);
    }

    void centredTextWiderThanTheArea()
    {
        m_edit->setAlignment(Qt::AlignHCenter);
        m_edit->setValue(123456789012345.0L);
        const int width = m_edit->fontMetrics().horizontalAdvance(m_edit->unfocusedPainting().text);
        int narrow = 40;
        m_edit->setFixedWidth(narrow);
        // An odd excess is needed to test the halving, and widening by one pixel changes the
        // parity, which the QVERIFY below confirms.
        if ((width - m_edit->unfocusedPainting().area.width()) % 2 == 0)
            m_edit->setFixedWidth(++narrow);
        const TNumEdit::Painting p = m_edit->unfocusedPainting();
        const int excess = width - p.area.width();
        QVERIFY(excess > 0 && excess % 2 == 1);
        // With an excess of 7 pixels, the origin lies 3 pixels left of the area, because 7/2 is
        // cut toward zero.
        QCOMPARE(p.origin.x() - p.area.left(), -(excess / 2)); // halved toward zero
    }

    void alignmentChangeWhileFocusedSelects()
    {
        enter();
        m_edit->setCursorPosition(0);
        // setAlignment while focused selects the whole text, like setValue, and the Alignment
        // property reads back the new value.
        m_edit->setAlignment(Qt::AlignLeft);
        QCOMPARE(m_edit->selectedText(), m_edit->text());
        QCOMPARE(m_edit->property("Alignment").value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
                 Qt::AlignLeft);
    }
};

QTEST_MAIN(TstNumEdit)
#include "tst_numedit.moc"
