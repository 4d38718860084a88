/*
 * A date box on a line edit: the input mask and the key filter let only digits in, date and
 * setDate convert through Format, and the focus and release handlers select the whole text on
 * entry.
 */
#include "DateEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace ui {

DateEdit::DateEdit(QWidget* parent) : QLineEdit(parent)
{
    // Each 9 needs a digit and blanks show as '_', so hasAcceptableInput, and with it date, stays
    // empty until all eight digits are in.
    setInputMask(QStringLiteral("99/99/9999;_"));
    setFrame(true);
}

DateEdit::DateEdit(const QDate& date, QWidget* parent) : DateEdit(parent)
{
    setDate(date);
}

QDate DateEdit::date() const
{
    if (!hasAcceptableInput())
        return {};
    return QDate::fromString(text(), QLatin1String(Format));
}

void DateEdit::setDate(const QDate& date)
{
    setText(date.isValid() ? date.toString(QLatin1String(Format)) : QString());
}

bool DateEdit::isBlank() const
{
    for (const QChar c : text()) {
        if (c.isDigit())
            return false;
    }
    return true;
}

void DateEdit::keyPressEvent(QKeyEvent* event)
{
    // Printable keys other than digits never reach the mask (a "/" would jump to a separator).
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Chords with Ctrl, Alt or Meta pass on, so shortcuts such as copy and paste still work.
    if (!command && !typed.isEmpty() && typed.at(0).isPrint() && !typed.at(0).isDigit()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DateEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (event->reason() == Qt::MouseFocusReason)
        m_selectOnRelease = true; // the press that gave the focus would undo a selection made now
    else if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        selectAll();
}

void DateEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (m_selectOnRelease && !hasSelectedText())
        selectAll();
    m_selectOnRelease = false;
}

} // namespace ui
