/*
 * Runs one model's report. The constructor puts a data source and the pipeline "_Reports" over the
 * model-row data set. Each run deletes the previous report and builds a new one whose template is
 * read through that pipeline. prepare removes and rebuilds the query objects, loads the layout and
 * then assigns the parameters, before output goes to the preview, the printer or a file.
 */
#include "U_ImprimeDocumento_Report.h"

#include "framework/U_Preview7.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/report/Pipeline.h"
#include "platform/report/Report.h"

#include <QWidget>

TReportOutput::TReportOutput(QWidget* window, TQueryExecution& queries, data::DataSet* modelRow)
    : m_window(window), m_queries(queries)
{
    m_modelSource = new data::DataSource(window);
    m_modelSource->setObjectName(QStringLiteral("ppDs_Reports"));
    m_modelSource->setDataSet(modelRow);
    m_ppReports = new report::Pipeline(window);
    m_ppReports->setObjectName(QStringLiteral("pp_Reports"));
    m_ppReports->setUserName(QStringLiteral("_Reports"));
    m_ppReports->setOpenDataSource(false);
    m_ppReports->setDataSource(m_modelSource);
    showPreview = [this](report::Report& r) {
        TCF_Preview7 preview(m_window);
        preview.Execute(&r);
    };
}

TReportOutput::~TReportOutput()
{
    delete m_report;
}

void TReportOutput::NewReport()
{
    // m_report is a QPointer: if the window has already destroyed the old report, it reads as null
    // and the delete does nothing.
    delete m_report;
    m_report = new report::Report(m_window);
    m_report->setObjectName(QStringLiteral("ppReport"));
    m_report->allowPrintToArchive = true;
    m_report->allowPrintToFile = true;
    m_report->newLayout();
    report::Report::Template& t = m_report->reportTemplate();
    t.nameField = QStringLiteral("DESCRICAO");
    t.templateField = QStringLiteral("MODELO");
    t.storage = m_ppReports;
    t.textFormat = true;
    m_report->cachePages = true;
    m_report->passes = 1;
}

void TReportOutput::prepare(double modelId)
{
    // Removing the model's run-time objects first means a repeated run starts without the objects
    // of the previous one.
    m_queries.DestroyReportDataSource(modelId);
    NewReport();
    m_queries.CreateReportDataSource(QStringLiteral("R"), modelId);
    m_report->setPipelineOwner(m_queries.owner());
    // modelRow must already sit on the model's row. Its DESCRICAO, also the template's nameField,
    // picks the layout to load.
    m_report->reportTemplate().layoutName = m_modelSource->dataSet()->value(QStringLiteral("DESCRICAO")).toString();
    m_report->loadFromDatabase();
    // This comes last because the data sets it fills exist only after CreateReportDataSource.
    m_queries.AssignParameterValues(QStringLiteral("R"), modelId);
}

void TReportOutput::PreviewReport(double modelId)
{
    prepare(modelId);
    m_report->deviceType = QStringLiteral("Screen");
    m_report->generate();
    showPreview(*m_report);
}

void TReportOutput::PrintReport(double modelId)
{
    prepare(modelId);
    m_report->deviceType = QStringLiteral("Printer");
    m_report->generate();
    m_report->printWithDialog(m_window);
}

void TReportOutput::ExportReport(double modelId, const QString& path, const QString& suffix)
{
    prepare(modelId);
    // An export generates for the printer device too, then writes the pages to the file instead of
    // printing them.
    m_report->deviceType = QStringLiteral("Printer");
    m_report->generate();
    m_report->exportTo(path, suffix);
}
