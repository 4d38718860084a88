/*
 * Remembers the value and row last shown, so that next withholds a refresh over typing and write
 * posts only typed text.
 */
#include "FieldLink.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"

namespace ui {

data::DataSet* FieldLink::dataSet() const
{
    data::DataSet* ds = source ? source->dataSet() : nullptr;
    return ds && ds->active() && ds->fieldIndex(field) >= 0 ? ds : nullptr;
}

std::optional<QVariant> FieldLink::next()
{
    data::DataSet* ds = dataSet();
    const QVariant value = ds ? ds->value(field) : QVariant();
    const int row = ds ? ds->recNo() : -1;
    // Example: typed text on row 3 survives a refresh while row and value stay; a move to row 4
    // replaces it.
    if (m_modified && row == m_shownRow && value == m_shown)
        return std::nullopt;
    m_shown = value;
    m_shownRow = row;
    m_modified = false;
    return value;
}

bool FieldLink::write(const QVariant& value)
{
    if (!m_modified || !dataSet())
        return false;
    source->setFieldValue(field, value);
    m_modified = false;
    return true;
}

} // namespace ui
