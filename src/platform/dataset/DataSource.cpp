/*
 * Forwards a data set's change signals through the source and applies autoEdit before a control
 * writes a field. setDataSet keeps its connections in m_links, so switching data sets drops every
 * old link before making new ones. A control then calls setFieldValue, which puts a browsing data
 * set into edit state first when autoEdit is on.
 */
#include "DataSource.h"

#include "DataSet.h"

namespace data {

DataSource::DataSource(QObject* parent) : QObject(parent) {}

void DataSource::setDataSet(DataSet* dataSet)
{
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_links << connect(dataSet, &DataSet::rowsChanged, this, &DataSource::dataChanged)
                << connect(dataSet, &DataSet::currentChanged, this, &DataSource::dataChanged)
                << connect(dataSet, &DataSet::fieldChanged, this, &DataSource::dataChanged)
                << connect(dataSet, &DataSet::stateChanged, this, &DataSource::stateChanged)
                << connect(dataSet, &DataSet::updateRecord, this, &DataSource::updateRecord);
    }
    // Emitted even when the new data set is null, so linked controls refresh to show nothing.
    emit dataChanged();
}

void DataSource::edit()
{
    if (m_dataSet && m_autoEdit && m_dataSet->state() == DataSet::State::Browse)
        m_dataSet->edit();
}

void DataSource::setFieldValue(const QString& field, const QVariant& value)
{
    if (!m_dataSet)
        return;
    if (m_autoEdit && m_dataSet->state() == DataSet::State::Browse)
        m_dataSet->edit();
    m_dataSet->setValue(field, value);
}

} // namespace data
