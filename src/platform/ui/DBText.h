#pragma once

#include <QLabel>
#include <QPointer>

namespace data {
class DataSource;
}

namespace ui {

// A read-only label showing a field of its data source's current row. It follows the row, the
// data set's state and that field; text set by other code stays until one of those changes.
class DBText : public QLabel {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr);

    void setDataSource(data::DataSource* source);
    void setDataField(const QString& field);
    const QString& dataField() const { return m_field; }

private:
    void refresh();

    QPointer<data::DataSource> m_source;
    QList<QMetaObject::Connection> m_links;
    QString m_field;
};

} // namespace ui
