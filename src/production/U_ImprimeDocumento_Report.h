#pragma once

#include "U_ImprimeDocumento_Query.h"
#include "platform/report/Report.h"

#include <QPointer>

#include <functional>

class QWidget;

namespace data {
class DataSet;
class DataSource;
}

// The report output of the production window: a report object per run, its layout read from the
// model row through the pipeline "_Reports", sent to the preview window or to the printer.
class TReportOutput {
public:
    // window: owner of the report and of the run-time objects; modelRow: the data set holding the
    // model's row (ppCds_Reports).
    TReportOutput(QWidget* window, TQueryExecution& queries, data::DataSet* modelRow);
    ~TReportOutput();

    report::Report* report() const { return m_report; }
    report::Pipeline* pp_Reports() const { return m_ppReports; }

    void NewReport();
    void PreviewReport(double modelId);
    void PrintReport(double modelId);
    // Generates the report and writes it to path as the kind the suffix names (one of
    // report::exportFormats()); no window is shown.
    void ExportReport(double modelId, const QString& path, const QString& suffix);

    // Shows a generated report; by default the preview window, modally. Tests replace it.
    std::function<void(report::Report&)> showPreview;

private:
    void prepare(double modelId);

    QPointer<QWidget> m_window;
    TQueryExecution& m_queries;
    data::DataSource* m_modelSource;
    report::Pipeline* m_ppReports;
    QPointer<report::Report> m_report;
};
