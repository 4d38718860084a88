#pragma once

#include "ParameterControls.h"
#include "ParameterLookup.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace data {
class DataSet;
class DataSource;
} // namespace data

namespace report {
class Pipeline;
}

// The run-time query objects of one production run: for each production query NOME of a model,
// the data set "RBspd_" + NOME, the data source "RBds_" + NOME and, for a report model, the
// pipeline "RBpp_" + NOME. They are children of the owner (the production window) and found by
// name without regard to case. Parameter values come from the owner's parameter controls.
class TQueryExecution {
public:
    TQueryExecution(QObject* owner, ParameterControls* controls);
    ~TQueryExecution();

    TQueryExecution(const TQueryExecution&) = delete;
    TQueryExecution& operator=(const TQueryExecution&) = delete;

    QObject* owner() const { return m_owner; }

    // Builds the model's run-time objects; mode "R" adds the pipelines.
    void CreateReportDataSource(const QString& mode, double modelId);
    // Closes the model's data sets, loads their slots from the controls, rewrites the value lists.
    void AssignParameterValues(const QString& mode, double modelId);
    // After-scroll handler of master data sets: re-runs their details.
    void MasterDataSetAfterScroll(data::DataSet& dataSet);
    // Removes the model's run-time objects from the owner and frees them.
    void DestroyReportDataSource(double modelId);
    // Parameter event of the lookups of single-value parameters.
    void ParameterLookupParam(ParameterLookup& lookup);

    // True when the upper-cased SQL contains ":" followed by the upper-cased name.
    static bool SqlUsesParameter(const QString& sql, const QString& name);
    // The lookup SQL of a value-list parameter with the controls' values pasted in; also
    // rewrites the value lists.
    QString SubstituteParameterText(const QString& sql);
    // The lookup SQL of the value-list parameter of that name in the model whose code is typed
    // (0 when the code is not a number); empty when there is none.
    QString ValueListLookupSql(const QString& parameterName, const QString& modelCode);

    // The owner's child of that name, compared without regard to case; nullptr when missing.
    QObject* findComponent(const QString& name) const;
    data::DataSet* findDataSet(const QString& queryName) const;
    data::DataSource* findDataSource(const QString& queryName) const;
    report::Pipeline* findPipeline(const QString& queryName) const;

private:
    ParameterControl* findControl(const QString& name) const;
    void RewriteValueLists();
    void requireFreeName(const QString& name) const;
    // Raises the refusal of a query of the model that is not a read.
    [[noreturn]] void refuseStatement(double modelId, const QString& queryName);

    QPointer<QObject> m_owner;
    ParameterControls* m_controls;
    QList<QPointer<data::DataSet>> m_masters; // data sets whose after-scroll handler is ours
};

// Prefixes of the run-time object names.
inline const QString DataSetPrefix = QStringLiteral("RBspd_");
inline const QString DataSourcePrefix = QStringLiteral("RBds_");
inline const QString PipelinePrefix = QStringLiteral("RBpp_");
