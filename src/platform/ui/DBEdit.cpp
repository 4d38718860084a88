/*
 * A line edit bound through a FieldLink to a field of a data source's current row. DataChange
 * pulls the value to show, a user's edit marks the link as typed, and UpdateRecord writes the text
 * back when the data source asks for it or when the focus leaves. Because the edit reports its own
 * exit, the shared filter only marks the exit, and focusOutEvent runs DoExit, which writes the
 * field before OnExit runs.
 */
#include "DBEdit.h"

#include "ControlEvents.h"
#include "Dialogs.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace ui {

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent)
{
    setProperty(ControlEvents::ReportsExitProperty, true);
    ControlEvents::of(this);
    // textEdited comes only from user edits, never from setText, so loading a value does not mark
    // the text as typed.
    connect(this, &QLineEdit::textEdited, this, [this] { m_data.typed(); });
}

void DBEdit::setDataSource(data::DataSource* source)
{
    // The old source's connections are dropped first so that a previous source cannot update this
    // edit any more.
    disconnect(m_link);
    disconnect(m_updateLink);
    m_data.source = source;
    if (source) {
        m_link = connect(source, &data::DataSource::dataChanged, this, &DBEdit::DataChange);
        m_updateLink = connect(source, &data::DataSource::updateRecord, this, &DBEdit::UpdateRecord);
    }
    m_data.forget();
    DataChange();
}

void DBEdit::setDataField(const QString& field)
{
    m_data.field = field;
    m_data.forget();
    DataChange();
}

void DBEdit::DataChange()
{
    // Text the user is typing stays until the field itself or the row changes.
    const std::optional<QVariant> value = m_data.next();
    if (!value)
        return;
    const QString shown = data::displayText(*value);
    if (shown != text()) { // the same text keeps its selection
        m_data.loading = true;
        setText(shown);
        m_data.loading = false;
    }
}

bool DBEdit::canEdit()
{
    data::DataSet* ds = m_data.dataSet();
    if (!ds)
        return false;
    // Whether edit state was reached is read back from the data set afterwards instead of being
    // taken from edit().
    m_data.source->edit();
    return ds->editing();
}

void DBEdit::KeyPress(QChar& key)
{
    // 8 is Backspace, 0x16 is Ctrl+V and 0x18 is Ctrl+X; when the data set cannot edit, "a"
    // becomes null and is dropped, otherwise with upper case on it becomes "A".
    const ushort c = key.unicode();
    // Backspace, paste, cut and every printable character change the text.
    if ((c == 8 || c == 0x16 || c == 0x18 || c >= 32) && !canEdit())
        key = QChar();
    else if (m_upperCase && key.isLower())
        key = key.toUpper();
}

void DBEdit::UpdateRecord()
{
    // The whole text is upper-cased, which also covers pasted text; empty text is written as a
    // null value.
    const QString typed = m_upperCase ? text().toUpper() : text();
    if (m_data.write(typed.isEmpty() ? QVariant() : QVariant(typed)))
        DataChange();
}

void DBEdit::DoExit()
{
    try {
        UpdateRecord();
    } catch (...) {
        // On a refused value OnExit is skipped, and the error goes on to focusOutEvent, which
        // shows it.
        selectAll();
        setFocus();
        throw;
    }
    ControlEvents::of(this).fireExit();
}

void DBEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Keys without exactly one character of text, such as arrows, reach QLineEdit unchanged.
    if (text.size() == 1) {
        const QChar typed = text[0];
        QChar key = typed;
        KeyPress(key);
        if (key.isNull()) {
            event->accept();
            return;
        }
        if (key != typed) {
            // A changed character is passed on as a copy of the event that keeps its key code,
            // modifiers and auto-repeat.
            QKeyEvent changed(event->type(), event->key(), event->modifiers(), QString(key),
                              event->isAutoRepeat(), event->count());
            QLineEdit::keyPressEvent(&changed);
            event->setAccepted(changed.isAccepted());
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent* event)
{
    // The event filter has already seen this focus-out before the handler runs, so exitPending()
    // is current here.
    QLineEdit::focusOutEvent(event);
    if (!ControlEvents::of(this).exitPending())
        return;
    try {
        DoExit();
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        // The error is shown here because nothing can be thrown out of a Qt event handler.
        showException(window(), QString::fromUtf8(e.what()));
    }
}

} // namespace ui
