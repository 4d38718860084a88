#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

namespace data {

class DataSet;

// Links a data set to controls and to detail data sets. With autoEdit, a control that changes
// a value puts the data set into edit state first.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);

    void setDataSet(DataSet* dataSet);
    DataSet* dataSet() const { return m_dataSet; }

    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on) { m_autoEdit = on; }

    // Puts a browsing data set into edit state, unless autoEdit is off.
    void edit();

    // What a control calls when the user changes a field.
    void setFieldValue(const QString& field, const QVariant& value);

signals:
    void dataChanged();  // rows, state or the current row changed
    void stateChanged();
    void updateRecord(); // the data set is about to post: write pending typing

private:
    QPointer<DataSet> m_dataSet;
    bool m_autoEdit = true;
    QList<QMetaObject::Connection> m_links;
};

} // namespace data
