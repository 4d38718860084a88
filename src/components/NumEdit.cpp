/*
 * A numeric line edit that keeps its text a plain number. Each typed or committed character goes
 * through keyPress, which filters it, handles the minus sign and the decimal separator, trims
 * extra decimals and inserts it. keepNumber then undoes any edit that breaks the format, runs past
 * the visible width or adds digits beyond MaxDigits. Values are formatted from a Decimal digit
 * string rounded half away from zero, with group separators only in the unfocused painting.
 * Entering the edit rewrites the text in fixed form and selects it; leaving checks digits and
 * range and emits exited only when both pass.
 */
#include "components/NumEdit.h"

#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <charconv>
#include <cmath>
#include <string>

namespace {

// Control characters that typedCharacters produces for Ctrl+C, Backspace, Ctrl+V and Ctrl+X;
// FilterKey accepts these along with digits, both separators and the minus sign.
constexpr QChar CtrlC(0x03);
constexpr QChar Backspace(0x08);
constexpr QChar CtrlV(0x16);
constexpr QChar CtrlX(0x18);
constexpr QChar Minus(u'-');

// Significant digits the number formats keep (the limit of an 80-bit float).
constexpr int Precision = 18;
// QLineEdit keeps this many pixels between its contents rectangle and the text on each side.
constexpr int LineEditHorizontalMargin = 2;

const QString TooManyDigits = QStringLiteral(
    "Número com dígitos demais: informe no máximo 15 dígitos significativos.");

QChar decimalSeparator()
{
    // Only the first character of the locale's decimal point is used, because every comparison
    // here works on single QChars.
    return QLocale().decimalPoint().at(0);
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Characters after the decimal separator.
int fractionDigits(const QString& text)
{
    const qsizetype separator = text.indexOf(decimalSeparator());
    // With a comma separator, "12,345" gives 6 - 2 - 1 = 3; a text with no separator gives 0.
    return separator < 0 ? 0 : int(text.size() - separator - 1);
}

// value = 0.digits × 10^point, digits without trailing zeros, rounded to Precision digits.
struct Decimal {
    bool negative = false;
    std::string digits;
    // For example, 123.4 has digits "1234" and point 3; zero has empty digits and point 0.
    int point = 0;
};

Decimal decimalOf(long double value)
{
    char buffer[64];
    // Scientific form with Precision - 1 fractional digits gives Precision significant digits, so
    // 123.4 becomes "1.23400000000000000e+02".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, Precision - 1);
    const std::string text(buffer, result.ptr); // d.ddde±XX
    const size_t e = text.find('e');
    Decimal d;
    d.negative = std::signbit(value);
    // The lead digit is joined with the digits after the dot at index 1, giving
    // "123400000000000000" for the example; if there is no dot, only the lead digit is kept.
    d.digits = text.substr(0, 1) + (e > 2 ? text.substr(2, e - 2) : std::string());
    // The exponent plus one puts the point after that many digits: e+02 gives point 3, so 0.1234 ×
    // 10^3 = 123.4.
    d.point = std::stoi(text.substr(e + 1)) + 1;
    // Trailing zeros are dropped. A zero value ends with empty digits, and its point is reset to
    // 0.
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.point = 0;
    return d;
}

// Rounds half away from zero to `decimals` places of the decimal digits.
void roundTo(Decimal& d, int decimals)
{
    // keep is the number of digits left of the cut. Digits "1235" with point 2 (12.35) and 1
    // decimal give keep 3; the '5' rounds up to "124", which is 12.4.
    const int keep = d.point + decimals;
    // A negative keep means the value is below half of the last place, as 0.004 with 1 decimal
    // (point -2, keep -1), so it becomes zero.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    if (keep >= int(d.digits.size()))
        return;
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (!up)
        return;
    int i = keep - 1;
    // The carry runs through nines. For 9.99 with 1 decimal, "99" becomes "00", then "100" with
    // point 2, which is 10.0.
    while (i >= 0 && d.digits[i] == '9')
        d.digits[i--] = '0';
    if (i >= 0) {
        ++d.digits[i];
    } else {
        d.digits.insert(0, "1");
        ++d.point;
    }
}

QString scientificText(const Decimal& d)
{
    // Reached only when point > Precision, so digits is never empty; 1e20 gives "1E20".
    QString text = d.negative ? QStringLiteral("-") : QString();
    text += QChar(d.digits[0]);
    if (d.digits.size() > 1)
        text += decimalSeparator() + QString::fromLatin1(d.digits.substr(1));
    return text + QStringLiteral("E") + QString::number(d.point - 1);
}

QString formatted(long double value, int decimals, bool groups)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    Decimal d = decimalOf(value);
    // Values with more integer digits than Precision change to E notation instead of fixed text.
    if (d.point > Precision)
        return scientificText(d);
    roundTo(d, decimals);

    // digitAt gives '0' outside the kept digits, which pads both the integer places and the
    // trailing decimals.
    auto digitAt = [&d](int index) {
        return index >= 0 && index < int(d.digits.size()) ? QChar(d.digits[index]) : QChar(u'0');
    };
    QString integer;
    // When point <= 0 the loop adds nothing, and the integer part becomes "0".
    for (int i = 0; i < d.point; ++i)
        integer += digitAt(i);
    if (integer.isEmpty())
        integer = QStringLiteral("0");
    if (groups) {
        const QString separator = QLocale().groupSeparator();
        // Separators are inserted from the right every three digits: "1234567" becomes "1234.567",
        // then "1.234.567" when the group separator is a dot.
        for (int at = integer.size() - 3; at > 0; at -= 3)
            integer.insert(at, separator);
    }

    // A negative value that rounds to no digits shows no minus sign: -0.004 with 2 decimals gives
    // "0,00".
    QString text = d.negative && !d.digits.empty() ? QStringLiteral("-") : QString();
    text += integer;
    if (decimals > 0) {
        text += decimalSeparator();
        for (int i = 0; i < decimals; ++i)
            text += digitAt(d.point + i);
    }
    return text;
}

// The character a key press types, as the platform's edit would receive it: control
// characters for Backspace, Enter, Esc and Ctrl+letter; none for keys that only move or delete.
QString typedCharacters(const QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
    case Qt::Key_Backspace:
        // Ctrl+Backspace gives DEL and Ctrl+Enter a line feed; like Enter and Esc themselves,
        // these fail FilterKey and are refused with a beep.
        return QString(QChar(ctrl ? 0x7F : 0x08));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QString(QChar(ctrl ? 0x0A : 0x0D));
    case Qt::Key_Escape:
        return QString(QChar(0x1B));
    default:
        break;
    }
    if (ctrl && !alt) {
        if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
            return QString(QChar(event->key() - Qt::Key_A + 1));
        return {};
    }
    QString typed;
    // Keys whose text is empty or not printable, such as arrows or Delete, type nothing and are
    // left to QLineEdit.
    for (QChar c : event->text())
        if (c.isPrint())
            typed += c;
    return typed;
}

} // namespace

TNumEdit::TNumEdit(QWidget* parent)
    : QLineEdit(parent)
{
    QLineEdit::setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAcceptDrops(false);
    setText(fixedText(0, m_decimals));
}

void TNumEdit::setAlignment(Qt::Alignment alignment)
{
    // Only left, right (trailing counts as right) or centre is kept, and the text is always
    // centred vertically; an unchanged alignment returns without reselecting or repainting.
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (alignment & (Qt::AlignRight | Qt::AlignTrailing))
        horizontal = Qt::AlignRight;
    else if (alignment & Qt::AlignHCenter)
        horizontal = Qt::AlignHCenter;
    const Qt::Alignment next = horizontal | Qt::AlignVCenter;
    if (next == QLineEdit::alignment())
        return;
    QLineEdit::setAlignment(next);
    if (hasFocus())
        selectAll();
    update();
}

void TNumEdit::setDecimals(int decimals)
{
    // setValue reformats the current value, so the text takes the new number of decimals and is
    // rounded when that number shrinks.
    m_decimals = qBound(0, decimals, 255);
    setValue(value());
}

void TNumEdit::setShowSeparator(bool show)
{
    if (show == m_showSeparator)
        return;
    m_showSeparator = show;
    update();
}

long double TNumEdit::value() const
{
    if (!objectName().isEmpty() && text() == objectName())
        return 0;
    return TextToValue(text());
}

void TNumEdit::setValue(long double value)
{
    setText(fixedText(value, m_decimals));
    if (hasFocus())
        selectAll();
    update();
}

bool TNumEdit::CheckRange()
{
    // Both limits at zero mean there is no range to check.
    if (m_minValue == 0 && m_maxValue == 0)
        return true;
    const long double v = value();
    if (m_minValue <= v && v <= m_maxValue)
        return true;
    // Either way the text is selected and focus is taken back, and the false result stops
    // focusOutEvent from completing the exit.
    if (OnOutOfRange)
        OnOutOfRange(*this);
    else
        beep();
    selectAll();
    setFocus();
    return false;
}

long double TNumEdit::TextToValue(const QString& text)
{
    const QChar separator = decimalSeparator();
    // The number is rebuilt from ASCII digits and the first separator only, after a leading "0",
    // so "-1.234,5" with a comma separator gives "01234.5" and is then negated; all other
    // characters are skipped.
    std::string number = "0";
    bool hasSeparator = false;
    bool integerDigit = false; // a digit other than 0 before the separator
    for (QChar c : text) {
        if (isAsciiDigit(c)) {
            number += char(c.unicode());
            integerDigit = integerDigit || (!hasSeparator && c != u'0');
        } else if (c == separator && !hasSeparator) {
            number += '.';
            hasSeparator = true;
        }
    }
    long double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // Out of range covers both overflow and underflow; integerDigit tells them apart, giving
    // infinity for a large integer part and 0 for a tiny fraction.
    if (result.ec == std::errc::result_out_of_range)
        value = integerDigit ? HUGE_VALL : 0.0L;
    // The sign comes only from a leading minus; a text with no digits stays 0.
    if (number != "0" && text.startsWith(Minus))
        value = -value;
    return value;
}

int TNumEdit::significantDigits(const QString& text)
{
    const QChar separator = decimalSeparator();
    std::string digits;
    // fraction is the number of digits before the separator, so trailing zeros after it can be
    // dropped without touching zeros in the integer part.
    qsizetype fraction = -1;
    for (QChar c : text) {
        if (isAsciiDigit(c))
            digits += char(c.unicode());
        else if (c == separator && fraction < 0)
            fraction = qsizetype(digits.size());
    }
    if (fraction >= 0) {
        while (qsizetype(digits.size()) > fraction && digits.back() == '0')
            digits.pop_back();
    }
    const size_t first = digits.find_first_not_of('0');
    // Leading zeros do not count: "0,0120" gives digits "00120", trimmed to "0012", with the first
    // non-zero at index 2, so 2 significant digits.
    return first == std::string::npos ? 0 : int(digits.size() - first);
}

bool TNumEdit::isWellFormed(const QString& text)
{
    const QChar separator = decimalSeparator();
    bool hasSeparator = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Digits, a minus only at index 0 and at most one separator are accepted; an empty text
        // and a lone minus also pass.
        if (isAsciiDigit(c) || (c == Minus && i == 0))
            continue;
        if (c != separator || hasSeparator)
            return false;
        hasSeparator = true;
    }
    return true;
}

QString TNumEdit::fixedText(long double value, int decimals)
{
    return formatted(value, decimals, false);
}

QString TNumEdit::numberText(long double value, int decimals)
{
    return formatted(value, decimals, true);
}

TNumEdit::Painting TNumEdit::unfocusedPainting() const
{
    Painting painting;
    painting.text = m_showSeparator ? numberText(value(), m_decimals) : fixedText(value(), m_decimals);

    // The contents rectangle inside the frame stands for the client area.
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    painting.area = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);

    // The placement follows the platform edit: one pixel of border when framed, plus the left text
    // margin. With right alignment, a 100-pixel area, 40-pixel text and a margin of 1 give x = 100
    // - 40 - 1 - 1 = 58.
    const int border = hasFrame() ? 1 : 0;
    const int leftMargin = textMargins().left() + border;
    const int topMargin = border;
    const int width = fontMetrics().horizontalAdvance(painting.text);
    const int areaRight = painting.area.width(); // in client coordinates, exclusive
    int x = leftMargin;
    if (alignment() & Qt::AlignRight)
        x = areaRight - width - leftMargin - 1;
    else if (alignment() & Qt::AlignHCenter)
        x = (0 + areaRight - width) / 2;
    // x is measured from the area's left edge, so the area's top-left corner is added.
    painting.origin = painting.area.topLeft() + QPoint(x, topMargin);
    return painting;
}

void TNumEdit::beep()
{
    QApplication::beep();
}

void TNumEdit::keyPressEvent(QKeyEvent* event)
{
    // A read-only edit types nothing, so every key goes to QLineEdit.
    const QString typed = isReadOnly() ? QString() : typedCharacters(event);
    if (typed.isEmpty()) {
        // Keys that only move or delete are the edit's own; a deletion may still join digits
        // (the decimal separator removed).
        const QString before = text();
        const int cursor = cursorPosition();
        const int start = selStart();
        const int length = selectionLength();
        QLineEdit::keyPressEvent(event);
        // keepNumber undoes a deletion that breaks the number, such as a Delete that removes the
        // separator and joins too many digits.
        if (text() != before)
            keepNumber(before, cursor, start, length);
        return;
    }
    for (QChar key : typed)
        keyPress(key);
    // Enter and Esc are refused here but still reach the window (default and cancel buttons).
    const bool windowKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Escape;
    event->setAccepted(!windowKey);
}

void TNumEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (isReadOnly() || event->commitString().isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The committed text is typed key by key; the rest of the event goes to the edit.
    const QString committed = event->commitString();
    // This event keeps the preedit text and attributes but has no commit string, so QLineEdit
    // shows the composition and the committed text is inserted only once, through keyPress.
    QInputMethodEvent rest(event->preeditString(), event->attributes());
    QLineEdit::inputMethodEvent(&rest);
    for (QChar key : committed)
        keyPress(key);
    event->accept();
}

void TNumEdit::focusInEvent(QFocusEvent* event)
{
    // A popup closing, or the window coming back to the front, is not an entry.
    const bool entry = event->reason() != Qt::PopupFocusReason
        && !(event->reason() == Qt::ActiveWindowFocusReason && m_entered);
    // m_entered stays set until a real exit, so a window reactivation while the edit is entered
    // does not count as a new entry.
    if (entry) {
        m_entered = true;
        // A number the edit cannot hold exactly stays as written; the exit refuses it.
        if (significantDigits(text()) <= MaxDigits)
            setText(fixedText(value(), m_decimals));
    }
    QLineEdit::focusInEvent(event);
    if (entry) {
        selectAll();
        // A mouse entry is remembered so that the next left press keeps the whole text selected.
        m_clickEntered = event->reason() == Qt::MouseFocusReason;
    }
}

void TNumEdit::focusOutEvent(QFocusEvent* event)
{
    m_clickEntered = false;
    // A focus loss counts as an exit only when the edit was entered, and not for popups or window
    // switches.
    const bool exit = m_entered && event->reason() != Qt::PopupFocusReason
        && event->reason() != Qt::ActiveWindowFocusReason;
    if (exit && isVisible() && (!CheckDigits() || !CheckRange()))
        return; // the focus is back here and the exit handling does not run
    // m_entered is cleared only when the exit completes, so after a refused exit the edit is still
    // entered.
    if (exit)
        m_entered = false;
    QLineEdit::focusOutEvent(event);
    update();
    if (exit)
        emit exited();
}

void TNumEdit::mousePressEvent(QMouseEvent* event)
{
    // Only the first left press after a mouse entry selects again; the base press would otherwise
    // move the cursor and drop the selection.
    const bool selectAfter = m_clickEntered && event->button() == Qt::LeftButton;
    m_clickEntered = false;
    QLineEdit::mousePressEvent(event);
    if (selectAfter)
        selectAll();
}

void TNumEdit::paintEvent(QPaintEvent* event)
{
    // While focused the standard edit paints the editable text; without focus the formatted value
    // is drawn over the panel.
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);

    const Painting painting = unfocusedPainting();
    // The area is filled with the base brush and clipped, so the formatted text never draws over
    // the frame.
    painter.fillRect(painting.area, palette().brush(QPalette::Base));
    painter.setClipRect(painting.area);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    // drawText places text on its baseline, so the ascent is added to the top of the origin.
    painter.drawText(painting.origin + QPoint(0, fontMetrics().ascent()), painting.text);
}

void TNumEdit::keyPress(QChar key)
{
    // Any step may clear PendingKey to swallow the key, and later steps run only while it is still
    // set, so the order filter, sign, separator, decimals, insert matters.
    PendingKey = key;
    FilterKey();
    // ToggleSign swallows the minus, except when the whole text is selected; then the minus is
    // typed and replaces the text.
    if (PendingKey == Minus)
        ToggleSign();
    if (!PendingKey.isNull() && PendingKey == decimalSeparator())
        DecimalKey();
    if (!PendingKey.isNull())
        LimitDecimals();
    if (!PendingKey.isNull())
        typePendingKey();
}

void TNumEdit::FilterKey()
{
    const QChar key = PendingKey;
    const QChar separator = decimalSeparator();
    // Both ',' and '.' become the locale separator, while the known check still looks at the
    // original key.
    if (key == u',' || key == u'.')
        PendingKey = separator;
    const bool known = key == CtrlC || key == Backspace || key == CtrlV || key == CtrlX
        || key == u',' || key == Minus || key == u'.' || isAsciiDigit(key);
    // Nothing may be typed in front of the minus sign (a lone one too).
    const bool inFrontOfMinus = text().startsWith(Minus) && selStart() == 0 && selectionLength() == 0
        && key != Minus;
    // With zero decimals the separator is refused.
    const bool separatorWithoutDecimals = PendingKey == separator && m_decimals == 0;
    if (!known || inFrontOfMinus || separatorWithoutDecimals) {
        beep();
        PendingKey = QChar();
    }
}

void TNumEdit::ToggleSign()
{
    if (wholeTextSelected())
        return; // the minus sign replaces the text
    const int position = selStart();
    const QString before = text();
    const long double v = value();
    QString after = before;
    // Only a non-zero value changes sign. The cursor moves by the change in length so it stays by
    // the same digit: cursor 2 in "12" becomes 3 in "-12".
    if (v > 0)
        after.prepend(Minus);
    else if (v < 0)
        after.remove(0, 1);
    if (after != before)
        setText(after);
    setCursorPosition(qMax(0, position + int(after.size() - before.size())));
    PendingKey = QChar();
}

void TNumEdit::DecimalKey()
{
    // With the whole text selected, the separator is typed normally and replaces the text.
    if (wholeTextSelected())
        return;
    const QString t = text();
    const int separator = t.indexOf(decimalSeparator());
    // The separator is never doubled: the cursor moves just past the existing one and the key is
    // swallowed, so in "12,5" the cursor goes to 3.
    if (separator >= 0) {
        setCursorPosition(separator + 1);
        PendingKey = QChar();
        return;
    }
    const int position = selStart();
    // Digits right of the cursor beyond m_decimals are cut so they fit as decimals: "12345" with
    // the cursor at 1 and 2 decimals becomes "123", then "1,23" once the separator is inserted.
    if (t.size() - position > m_decimals) {
        setText(t.left(position + m_decimals));
        setCursorPosition(position);
    }
}

void TNumEdit::LimitDecimals()
{
    const QString t = text();
    const int separator = t.indexOf(decimalSeparator());
    if (separator < 0 || hasSelectedText())
        return;
    const int position = cursorPosition();
    // Acts only when the cursor is after the separator and the decimals are full; "1,25" with 2
    // decimals has 4 - 1 - 1 = 2, which is full.
    if (position < separator + 1 || t.size() - separator - 1 < m_decimals)
        return;
    // If the cursor is before the end, the last decimal is dropped so the insertion keeps the
    // count; at the end, any key except Backspace is refused with a beep.
    if (position < t.size()) {
        setText(t.chopped(1));
        setCursorPosition(position);
    } else if (PendingKey != Backspace) {
        beep();
        PendingKey = QChar();
    }
}

void TNumEdit::typePendingKey()
{
    const QString before = text();
    const int cursor = cursorPosition();
    const int start = selStart();
    const int length = selectionLength();

    if (PendingKey == Backspace)
        backspace();
    else if (PendingKey == CtrlC)
        copy();
    else if (PendingKey == CtrlX)
        cut();
    else if (PendingKey == CtrlV)
        paste();
    else
        insert(QString(PendingKey));
    // The saved text, cursor and selection let a refused edit be undone exactly as the user had
    // it.
    keepNumber(before, cursor, start, length);
}

void TNumEdit::keepNumber(const QString& before, int cursor, int start, int length)
{
    // The text stays a number with no more than the decimals (a paste may bring anything), holds
    // no more digits than a double keeps exactly and, as the edit does not scroll, does not run
    // past the visible width.
    const QString after = text();
    // Only a text that was well formed before is kept from breaking; extra decimals are allowed up
    // to the larger of m_decimals and what the text already had.
    const bool malformed = isWellFormed(before)
        && (!isWellFormed(after) || fractionDigits(after) > qMax(m_decimals, fractionDigits(before)));
    // Growth past the visible width is refused only when the text also became wider in pixels.
    const bool tooLong = after.size() > before.size() && !fitsWidth(after)
        && fontMetrics().horizontalAdvance(after) > fontMetrics().horizontalAdvance(before);
    // Too many digits is refused only when the count went up, so an edit that shortens an already
    // long number is still allowed.
    const bool tooManyDigits = !malformed && !tooLong && significantDigits(after) > MaxDigits
        && significantDigits(after) > significantDigits(before);
    if (!malformed && !tooLong && !tooManyDigits)
        return;
    setText(before);
    if (length == 0)
        setCursorPosition(cursor);
    else if (cursor == start)
        setSelection(start + length, -length);
    else
        setSelection(start, length);
    // Too many digits brings a warning message; the other refusals just beep.
    if (tooManyDigits)
        ui::showWarning(this, TooManyDigits);
    else
        beep();
}

bool TNumEdit::CheckDigits()
{
    if (significantDigits(text()) <= MaxDigits)
        return true;
    ui::showWarning(this, TooManyDigits);
    selectAll();
    setFocus();
    return false;
}

bool TNumEdit::fitsWidth(const QString& text) const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    const QMargins margins = textMargins();
    // For example, a 100-pixel contents rectangle with no text margins leaves 100 - 4 - 1 = 95
    // pixels.
    const int room = contents.width() - margins.left() - margins.right()
        - 2 * LineEditHorizontalMargin - 1; // 1 for the cursor
    return fontMetrics().horizontalAdvance(text) <= room;
}

int TNumEdit::selStart() const
{
    // Without a selection the cursor position counts as the start, so the key helpers treat both
    // cases the same way.
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

bool TNumEdit::wholeTextSelected() const
{
    // An empty text counts as wholly selected, since both lengths are 0.
    return selectionLength() == text().size();
}
