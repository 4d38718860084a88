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
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!m_loading)
            m_modified = true;
    });
}

void DBEdit::setDataSource(data::DataSource* source)
{
    disconnect(m_link);
    disconnect(m_updateLink);
    m_source = source;
    if (source) {
        m_link = connect(source, &data::DataSource::dataChanged, this, &DBEdit::DataChange);
        m_updateLink = connect(source, &data::DataSource::updateRecord, this, &DBEdit::UpdateRecord);
    }
    m_modified = false;
    DataChange();
}

void DBEdit::setDataField(const QString& field)
{
    m_field = field;
    m_modified = false;
    DataChange();
}

void DBEdit::DataChange()
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    const bool bound = ds && ds->active() && ds->fieldIndex(m_field) >= 0;
    const QVariant value = bound ? ds->value(m_field) : QVariant();
    const int row = bound ? ds->recNo() : -1;
    // Text the user is typing stays until the field itself or the row changes.
    if (m_modified && row == m_shownRow && value == m_shown)
        return;
    const QString shown = data::displayText(value);
    if (shown != text()) { // the same text keeps its selection
        m_loading = true;
        setText(shown);
        m_loading = false;
    }
    m_shown = value;
    m_shownRow = row;
    m_modified = false;
}

bool DBEdit::canEdit()
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->fieldIndex(m_field) < 0)
        return false;
    m_source->edit();
    return ds->state() == data::DataSet::State::Edit || ds->state() == data::DataSet::State::Insert;
}

void DBEdit::KeyPress(QChar& key)
{
    const ushort c = key.unicode();
    // Backspace, paste, cut and every printable character change the text.
    if ((c == 8 || c == 0x16 || c == 0x18 || c >= 32) && !canEdit())
        key = QChar();
    else if (m_upperCase && key.isLower())
        key = key.toUpper();
}

void DBEdit::UpdateRecord()
{
    if (!m_modified)
        return;
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->fieldIndex(m_field) < 0)
        return;
    const QString typed = m_upperCase ? text().toUpper() : text();
    m_source->setFieldValue(m_field, typed.isEmpty() ? QVariant() : QVariant(typed));
    m_modified = false;
    DataChange();
}

void DBEdit::DoExit()
{
    try {
        UpdateRecord();
    } catch (...) {
        selectAll();
        setFocus();
        throw;
    }
    ControlEvents::of(this).fireExit();
}

void DBEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    if (text.size() == 1) {
        const QChar typed = text[0];
        QChar key = typed;
        KeyPress(key);
        if (key.isNull()) {
            event->accept();
            return;
        }
        if (key != typed) {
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
    QLineEdit::focusOutEvent(event);
    if (!ControlEvents::of(this).exitPending())
        return;
    try {
        DoExit();
    } catch (const data::AbortError&) {
    } catch (const std::exception& e) {
        showException(window(), QString::fromUtf8(e.what()));
    }
}

} // namespace ui
