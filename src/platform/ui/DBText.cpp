/*
 * A label that rebuilds its text from the data set each time the current row, the rows, the state
 * or its own field changes, and is blank while nothing is bound.
 */
#include "DBText.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"

namespace ui {

DBText::DBText(QWidget* parent) : QLabel(parent) {}

void DBText::setDataSource(data::DataSource* source)
{
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_source = source;
    if (data::DataSet* ds = source ? source->dataSet() : nullptr) {
        m_links << connect(ds, &data::DataSet::currentChanged, this, &DBText::refresh)
                << connect(ds, &data::DataSet::rowsChanged, this, &DBText::refresh)
                << connect(ds, &data::DataSet::stateChanged, this, &DBText::refresh)
                << connect(ds, &data::DataSet::fieldChanged, this, [this, ds](int field) {
                       // The field's index is looked up when the signal arrives, so a later
                       // setDataField is followed without reconnecting.
                       if (field == ds->fieldIndex(m_field))
                           refresh();
                   });
    }
    refresh();
}

void DBText::setDataField(const QString& field)
{
    m_field = field;
    refresh();
}

void DBText::refresh()
{
    data::DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    // The text is empty when the data set is inactive or the field is empty or unknown.
    const bool bound = ds && ds->active() && !m_field.isEmpty() && ds->fieldIndex(m_field) >= 0;
    setText(bound ? data::displayText(ds->value(m_field)) : QString());
}

} // namespace ui
