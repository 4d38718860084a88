#pragma once

#include "platform/dataset/DataSet.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace report {

// A report's data pipeline: the named road from a data source to the report's bands.
// The report finds a pipeline by its user name.
class Pipeline : public QObject {
    Q_OBJECT
public:
    explicit Pipeline(QObject* parent = nullptr);

    const QString& userName() const { return m_userName; }
    void setUserName(const QString& name) { m_userName = name; }

    // Offered to the report's layout and designer.
    bool visible() const { return m_visible; }
    void setVisible(bool on) { m_visible = on; }

    data::DataSource* dataSource() const { return m_dataSource; }
    void setDataSource(data::DataSource* source) { m_dataSource = source; }

    // The report opens the data source's data set itself when it starts walking the pipeline.
    bool openDataSource() const { return m_openDataSource; }
    void setOpenDataSource(bool on) { m_openDataSource = on; }

private:
    QString m_userName;
    bool m_visible = true;
    bool m_openDataSource = true;
    QPointer<data::DataSource> m_dataSource;
};

} // namespace report
