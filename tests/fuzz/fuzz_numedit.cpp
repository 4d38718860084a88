// The numeric edit: whatever keys arrive, its text stays a well-formed number with no more
// digits than it holds exactly, and leaving and entering it again never changes its value.
#include "components/NumEdit.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLocale>
#include <QVBoxLayout>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Answers every box at once and counts them.
class CountingDialogs : public ui::DialogService {
public:
    // Every message box is counted in shown and answered with its default button b. A box raised
    // while keys are replayed therefore returns at once instead of waiting for a click.
    int shown = 0;
    ui::Button message(QWidget*, const QString&, const QString&, ui::Icon, ui::Buttons, ui::Button b) override
    {
        ++shown;
        return b;
    }
    // An error box is only counted. The file and print methods below give back an empty name or
    // false, so nothing is opened, saved or printed.
    void error(QWidget*, const QString&) override { ++shown; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    bool print(QWidget*, QPrinter*) override { return false; }
};

// The fixture is built once and shared by every input. other is a second numeric edit whose only
// use is taking the focus away from edit in op 26.
struct Fixture {
    QWidget window;
    TNumEdit* edit;
    QWidget* other;
    CountingDialogs dialogs;

    Fixture()
    {
        auto* layout = new QVBoxLayout(&window);
        edit = new TNumEdit(&window);
        edit->setFixedWidth(4000);
        other = new TNumEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        // Installs the counting service, so any box the edit raises goes to CountingDialogs
        // instead of a real window.
        ui::setDialogs(&dialogs);
        window.show();
        // The window is made active and pending events are handled, so the later setFocus calls
        // move keyboard focus between the two edits.
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }
};

// Set in LLVMFuzzerInitialize. Each input resets the edit's state at its start instead of building
// a new fixture.
Fixture* fixture = nullptr;

// Sends the press and the release with sendEvent, so the edit has handled both before key returns.
void key(QWidget* w, int k, Qt::KeyboardModifiers mods = {}, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(w, &release);
}

// ZEKTA_FUZZ_TRACE=1 prints each step while an input is replayed.
const bool trace = qEnvironmentVariableIsSet("ZEKTA_FUZZ_TRACE");

// Aborting makes the fuzzer keep the current input as a crash.
void check(bool ok)
{
    if (!ok)
        abort();
}

// The static conversions on the raw text: a well-formed number the edit holds reads back the same.
void conversions(const QString& text, int decimals)
{
    const long double v = TNumEdit::TextToValue(text);
    // fraction counts the characters after the first comma. For example, "12,345" has its
    // separator at 2 and a size of 6, so fraction is 3. The round trip is only demanded of text
    // that is well-formed, within MaxDigits and with no more fraction digits than decimals.
    const qsizetype separator = text.indexOf(u',');
    const qsizetype fraction = separator < 0 ? 0 : text.size() - separator - 1;
    if (TNumEdit::isWellFormed(text) && TNumEdit::significantDigits(text) <= TNumEdit::MaxDigits
        && fraction <= decimals) {
        const QString fixed = TNumEdit::fixedText(v, decimals);
        check(TNumEdit::isWellFormed(fixed));
        check(TNumEdit::TextToValue(fixed) == v);
        check(TNumEdit::TextToValue(TNumEdit::numberText(v, decimals)) == v);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The offscreen platform needs no display. The Brazilian Portuguese locale makes the comma the
    // decimal separator, which matches the ',' searched for above and typed by op 10.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // The application is never deleted. It must exist before Fixture creates its widgets.
    new QApplication(*argc, *argv);
    fixture = new Fixture;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is required: it gives the decimals.
    if (size == 0)
        return 0;
    // data[0] % 4 gives 0 to 3 decimals. The remaining bytes are read twice: as text for the
    // static conversions, and below as a stream of operations.
    conversions(QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), data[0] % 4);

    TNumEdit* edit = fixture->edit;
    // Each input starts from the same state: an empty clipboard, limits and value of 0, decimals
    // from the first byte and the focus in the edit. A replayed input therefore does not depend on
    // the inputs run before it.
    QApplication::clipboard()->clear();
    edit->setMinValue(0);
    edit->setMaxValue(0);
    edit->setDecimals(data[0] % 4);
    edit->setValue(0);
    edit->setFocus(Qt::TabFocusReason);

    for (size_t i = 1; i < size; ++i) {
        const uint8_t op = data[i];
        // op % 32 picks the action, and op / 32 (0 to 7) is a parameter used by ops 25 and 27.
        switch (op % 32) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
            key(edit, Qt::Key_0 + op % 32, {}, QString(QChar(u'0' + op % 32)));
            break;
        case 10: key(edit, Qt::Key_Comma, {}, QStringLiteral(",")); break;
        case 11: key(edit, Qt::Key_Period, {}, QStringLiteral(".")); break;
        case 12: key(edit, Qt::Key_Minus, {}, QStringLiteral("-")); break;
        case 13: key(edit, Qt::Key_Backspace); break;
        case 14: key(edit, Qt::Key_Delete); break;
        case 15: key(edit, Qt::Key_Home); break;
        case 16: key(edit, Qt::Key_End); break;
        case 17: key(edit, Qt::Key_Left); break;
        case 18: key(edit, Qt::Key_Right); break;
        case 19: key(edit, Qt::Key_Left, Qt::ShiftModifier); break;
        case 20: key(edit, Qt::Key_Right, Qt::ShiftModifier); break;
        case 21: edit->selectAll(); break;
        case 22: key(edit, Qt::Key_C, Qt::ControlModifier); break;
        case 23: key(edit, Qt::Key_X, Qt::ControlModifier); break;
        case 24: key(edit, Qt::Key_V, Qt::ControlModifier); break;
        case 25: { // the next bytes, up to 24, become the clipboard
            // n is op / 32 * 8, capped by the bytes left. For example, op 57 gives 57 % 32 = 25
            // and 57 / 32 = 1, so 8 bytes. Those bytes are skipped by i += n and are never run as
            // operations. Latin-1 turns each byte into exactly one character.
            const size_t n = qMin<size_t>(op / 32 * 8, size - i - 1);
            QApplication::clipboard()->setText(
                QString::fromLatin1(reinterpret_cast<const char*>(data + i + 1), qsizetype(n)));
            i += n;
            break;
        }
        case 26: { // leave and come back: the value stays
            const long double before = edit->value();
            fixture->other->setFocus(Qt::TabFocusReason);
            edit->setFocus(Qt::TabFocusReason);
            check(edit->value() == before);
            break;
        }
        // For example, op 91 gives 91 % 32 = 27 and 91 / 32 % 4 = 2, so the edit switches to 2
        // decimals while holding its text.
        case 27: edit->setDecimals(op / 32 % 4); break;
        case 28: key(edit, Qt::Key_A, {}, QStringLiteral("a")); break;
        case 29: key(edit, Qt::Key_Space, {}, QStringLiteral(" ")); break;
        case 30: key(edit, Qt::Key_Return, {}, QStringLiteral("\r")); break;
        // Only 31 reaches here: Shift+Home selects from the cursor back to the start.
        default: key(edit, Qt::Key_Home, Qt::ShiftModifier); break;
        }
        if (trace)
            fprintf(stderr, "op %d: '%s' cursor %d selected '%s'\n", op % 32, qPrintable(edit->text()),
                    edit->cursorPosition(), qPrintable(edit->selectedText()));
        // Both rules are checked after every operation, so the input aborts at the first step that
        // breaks them.
        check(TNumEdit::isWellFormed(edit->text()));
        check(TNumEdit::significantDigits(edit->text()) <= TNumEdit::MaxDigits);
    }
    return 0;
}
