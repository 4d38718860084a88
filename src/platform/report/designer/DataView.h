#pragma once

#include "DesignDocument.h"

#include <QTreeWidget>

namespace report {
class Report;
}

namespace report::designer {

// The report's visible pipelines, each with the fields of its data set; a field is dragged from
// here onto a band. A pipeline whose fields cannot be read shows the reason instead.
class DataView : public QTreeWidget {
    Q_OBJECT
public:
    explicit DataView(QWidget* parent = nullptr);

    // Reads the pipelines of the report (opening a data set whose columns are not known yet)
    // and returns them for the document's data view.
    QList<DataViewPipeline> load(Report* report);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
};

} // namespace report::designer
