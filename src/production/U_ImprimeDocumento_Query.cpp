/*
 * Builds at run time, for each query of a document model, a data set, a data source and, in mode
 * "R", a report pipeline. These are owned by the owner window and named by a prefix plus the
 * query's name, and later lookups find them by case-insensitive object name among its direct
 * children. CreateReportDataSource comes first; AssignParameterValues then fills the data sets'
 * parameters from the parameter controls, and each master data set refreshes its details on every
 * scroll. SubstituteParameterText and ParameterLookupParam feed the same controls into free SQL
 * text and lookups, and DestroyReportDataSource deletes the components again.
 */
#include "U_ImprimeDocumento_Query.h"

#include "ParameterRules.h"
#include "U_ImprimeDocumento_Query_sql.h"
#include "db/Rotinas.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/report/Pipeline.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/sql/ReadStatement.h"
#include "platform/sql/SharedConnection.h"
#include "platform/sql/SqlText.h"

#include <QLocale>
#include <QRegularExpression>

namespace Q = U_ImprimeDocumento_Query_sql;

namespace {

// Accepts an ASCII letter or underscore first, then letters, digits or underscores; empty fails.
// "_A1" passes, "1A" and "A-B" fail.
bool isValidIdent(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

// Optional sign, then digits with an optional dot and fraction, or a dot with digits: "12." and
// ".5" match, while ".", "1e5" and "1,5" do not.
bool isPlainNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    return number.match(text).hasMatch();
}

// Clears the control's value list by its ordem and adds its lines again; a null line goes in as an
// empty, non-null string.
void rewriteValueList(const ParameterControl& control)
{
    ClearValueList(control.ordem());
    for (const QString& line : control.lines())
        AddValueListItem(control.ordem(), line.isNull() ? QString::fromLatin1("") : line);
}

} // namespace

TQueryExecution::TQueryExecution(QObject* owner, ParameterControls* controls)
    : m_owner(owner), m_controls(controls)
{
}

// Unhooks the scroll callback of each master still alive, so a data set outliving this object
// never calls back into it.
TQueryExecution::~TQueryExecution()
{
    for (const QPointer<data::DataSet>& ds : m_masters) {
        if (ds)
            ds->afterScroll = nullptr;
    }
}

// Without an owner nothing is found; otherwise the first direct child whose name matches ignoring
// case wins.
QObject* TQueryExecution::findComponent(const QString& name) const
{
    if (!m_owner)
        return nullptr;
    for (QObject* child : m_owner->children()) {
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

// Null when no component has the prefixed name or it is of another type.
data::DataSet* TQueryExecution::findDataSet(const QString& queryName) const
{
    return qobject_cast<data::DataSet*>(findComponent(DataSetPrefix + queryName));
}

data::DataSource* TQueryExecution::findDataSource(const QString& queryName) const
{
    return qobject_cast<data::DataSource*>(findComponent(DataSourcePrefix + queryName));
}

report::Pipeline* TQueryExecution::findPipeline(const QString& queryName) const
{
    return qobject_cast<report::Pipeline*>(findComponent(PipelinePrefix + queryName));
}

// The first control whose name matches ignoring case, or null.
ParameterControl* TQueryExecution::findControl(const QString& name) const
{
    for (ParameterControl* c : m_controls->controls()) {
        if (c->name().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

// Throws sql::Error when there is no owner, the name is no identifier, or a component already has
// it.
void TQueryExecution::requireFreeName(const QString& name) const
{
    if (!m_owner)
        throw sql::Error(QStringLiteral("Não há janela para os componentes da impressão."));
    if (!isValidIdent(name))
        throw sql::Error(QStringLiteral("\"%1\" não é um nome de componente válido.").arg(name));
    if (findComponent(name))
        throw sql::Error(QStringLiteral("Já existe um componente com o nome %1.").arg(name));
}

// Always throws. The model's description only improves the message: a failing lookup is swallowed,
// and an empty description falls back to the id without decimals (12.0 gives "12").
void TQueryExecution::refuseStatement(double modelId, const QString& queryName)
{
    QString model;
    try {
        sql::Query q(DBXConnection(), Q::ModelDescription);
        q.bind(QStringLiteral("1"), modelId);
        q.exec();
        if (q.next())
            model = q.value(0).toString().trimmed();
    } catch (const sql::Error&) {
    }
    if (model.isEmpty())
        model = QString::number(modelId, 'f', 0);
    throw sql::Error(sql::notReadStatementMessage(QStringLiteral("O comando da consulta \"%1\" do modelo \"%2\"").arg(queryName, model)));
}

// A row whose command is not a read statement, or whose names are taken, throws before any of its
// components exist. Components made for earlier rows stay.
void TQueryExecution::CreateReportDataSource(const QString& mode, double modelId)
{
    sql::Query queries(DBXConnection(), Q::CreateReportDataSource);
    queries.bind(QStringLiteral("1"), modelId);
    queries.exec();
    while (queries.next()) {
        const QString nome = queries.value(QStringLiteral("NOME")).toString();
        const QString master = queries.value(QStringLiteral("NOME_MASTER")).toString();
        const QString command = queries.value(QStringLiteral("COMANDO_SQL")).toString();
        if (!sql::isReadStatement(command))
            refuseStatement(modelId, nome);

        requireFreeName(DataSetPrefix + nome);
        requireFreeName(DataSourcePrefix + nome);
        if (mode == u"R")
            requireFreeName(PipelinePrefix + nome);

        auto* ds = new data::DataSet(m_owner);
        ds->setObjectName(DataSetPrefix + nome);
        ds->setConnection(&DBXConnection());
        ds->setCommandText(command);
        // A detail is bound to its master's data source by name, which is found only when the
        // master's row came earlier.
        if (!master.isEmpty()) {
            ds->setMasterSource(findDataSource(master));
        } else {
            // Masters get the scroll hook and are recorded so the destructor can remove it.
            ds->afterScroll = [this](data::DataSet& d) { MasterDataSetAfterScroll(d); };
            m_masters << ds;
        }

        // The model's parameter rows are read again for each data set; a row naming no parameter
        // of this data set is skipped.
        sql::Query params(DBXConnection(), Q::CreateReportDataSourceParametros);
        params.bind(QStringLiteral("1"), modelId);
        params.exec();
        while (params.next()) {
            try {
                const QString name = params.value(QStringLiteral("NOME")).toString();
                data::Param* slot = nullptr;
                for (data::Param& p : ds->params()) {
                    if (p.name().toUpper() == name.toUpper()) {
                        slot = &p;
                        break;
                    }
                }
                if (!slot)
                    continue;
                // Any other type text leaves the parameter Unknown.
                const QString tipo = params.value(QStringLiteral("TIPO")).toString();
                if (tipo == u"Caracter")
                    slot->setDataType(data::FieldType::String);
                else if (tipo == u"Numérico")
                    slot->setDataType(data::FieldType::Float);
                else if (tipo == u"Data")
                    slot->setDataType(data::FieldType::DateTime);
                else
                    slot->setDataType(data::FieldType::Unknown);
                // Only non-internal parameters (PARAMETRO_INTERNO null or 0) take the default, as
                // a string; a null default clears the value.
                const QVariant interno = params.value(QStringLiteral("PARAMETRO_INTERNO"));
                if (interno.isNull() || interno.toInt() == 0) {
                    const QVariant def = params.value(QStringLiteral("VALOR_DEFAULT"));
                    slot->setValue(def.isNull() ? QVariant() : QVariant(def.toString()));
                }
            } catch (const std::exception&) {
                // An error on one parameter row leaves that row out.
            }
        }

        auto* source = new data::DataSource(m_owner);
        source->setObjectName(DataSourcePrefix + nome);
        source->setDataSet(ds);

        if (mode == u"R") {
            auto* pipeline = new report::Pipeline(m_owner);
            pipeline->setObjectName(PipelinePrefix + nome);
            pipeline->setUserName(nome);
            pipeline->setVisible(true);
            pipeline->setOpenDataSource(true);
            pipeline->setDataSource(source);
        }
    }
}

// A missing data set throws. Each data set is closed before its parameters change, and a parameter
// with no control of its name keeps its value.
void TQueryExecution::AssignParameterValues(const QString& /*mode*/, double modelId)
{
    sql::Query queries(DBXConnection(), Q::AssignParameterValues);
    queries.bind(QStringLiteral("1"), modelId);
    queries.exec();
    while (queries.next()) {
        const QString nome = queries.value(QStringLiteral("NOME")).toString();
        data::DataSet* ds = findDataSet(nome);
        if (!ds)
            throw sql::Error(QStringLiteral("Componente %1 não encontrado.").arg(DataSetPrefix + nome));
        ds->close();
        for (data::Param& p : ds->params()) {
            const ParameterControl* control = findControl(p.name());
            if (!control)
                continue;
            double number = 0;
            // First match wins: a date control on a DateTime parameter, then parsable numeric
            // text, then value-list lines joined by CRLF (lines "A", "B" give "A\r\nB"), else the
            // raw text.
            if (p.dataType() == data::FieldType::DateTime && control->kind() == ParameterControlKind::Date)
                p.setAsDateTime(control->date().startOfDay());
            else if (control->numeric() && !control->text().trimmed().isEmpty()
                     && ParameterNumber(control->text(), &number))
                p.setAsFloat(number);
            else if (control->kind() == ParameterControlKind::ValueList)
                p.setAsString(control->lines().join(QStringLiteral("\r\n")));
            else
                p.setAsString(control->text());
        }
    }
    // Every value-list control is written back into its value list afterwards.
    RewriteValueLists();
}

// The master's query name is its object name without the data set prefix; the detail names are all
// read before any detail runs.
void TQueryExecution::MasterDataSetAfterScroll(data::DataSet& dataSet)
{
    sql::Query details(DBXConnection(), Q::MasterDataSetAfterScroll);
    details.bind(QStringLiteral("NOME"), dataSet.objectName().mid(DataSetPrefix.size()));
    details.exec();
    QStringList names;
    while (details.next())
        names << details.value(QStringLiteral("NOME")).toString();
    // Each detail is opened if inactive, then refreshed; one that throws is skipped and the rest
    // still run.
    for (const QString& name : names) {
        try {
            if (data::DataSet* detail = findDataSet(name)) {
                if (!detail->active())
                    detail->open();
                detail->refresh();
            }
        } catch (const std::exception&) {
            // A detail that fails to run is left as it is.
        }
    }
}

void TQueryExecution::DestroyReportDataSource(double modelId)
{
    sql::Query queries(DBXConnection(), Q::DestroyReportDataSource);
    queries.bind(QStringLiteral("1"), modelId);
    queries.exec();
    while (queries.next()) {
        const QString nome = queries.value(QStringLiteral("NOME")).toString();
        // Deleting a component that is not found deletes a null pointer, which does nothing.
        for (const QString& prefix : {DataSetPrefix, DataSourcePrefix, PipelinePrefix})
            delete findComponent(prefix + nome);
    }
}

// Every value-list control is rewritten whatever the lookup; Edit and Date controls fill only the
// lookup parameters of their name, and only when the SQL uses them.
void TQueryExecution::ParameterLookupParam(ParameterLookup& lookup)
{
    const QString sql = lookup.sqlText();
    for (const ParameterControl* control : m_controls->controls()) {
        const ParameterControlKind kind = control->kind();
        if (kind == ParameterControlKind::ValueList) {
            rewriteValueList(*control);
            continue;
        }
        if ((kind != ParameterControlKind::Edit && kind != ParameterControlKind::Date)
            || !SqlUsesParameter(sql, control->name()))
            continue;
        for (data::Param& p : lookup.params()) {
            if (p.name().toUpper() != control->name().toUpper())
                continue;
            if (kind == ParameterControlKind::Edit)
                p.setAsString(control->text());
            else
                p.setAsDateTime(control->date().startOfDay());
        }
    }
}

// A case-insensitive substring test, so the name CODE is also found in ":CODE2".
bool TQueryExecution::SqlUsesParameter(const QString& sql, const QString& name)
{
    return sql.toUpper().contains(u':' + name.toUpper());
}

QString TQueryExecution::SubstituteParameterText(const QString& sql)
{
    // Each ":NAME" token (whole name, exact case) takes the value of the first control of that
    // name, in one pass over the text: a value written in is never searched again.
    const auto valueOf = [this](const QString& name) -> std::optional<sql::TextValue> {
        for (const ParameterControl* control : m_controls->controls()) {
            if (control->name() != name)
                continue;
            switch (control->kind()) {
            case ParameterControlKind::Edit: {
                double number = 0;
                // Numeric text that parses is written as a number with 17 significant digits.
                if (control->numeric() && !control->text().trimmed().isEmpty()
                    && ParameterNumber(control->text(), &number))
                    return sql::TextValue{sql::TextValue::Number, QString::number(number, 'g', 17)};
                // Other text goes in as a number when it has plain number form ("007" stays
                // "007"), else as a string.
                return sql::TextValue{isPlainNumber(control->text()) ? sql::TextValue::Number : sql::TextValue::String,
                                      control->text()};
            }
            case ParameterControlKind::ValueList:
                // Only the first line is used; an empty list gives an empty string.
                return sql::TextValue{sql::TextValue::String, control->lines().value(0)};
            case ParameterControlKind::Date:
                // The locale's short date with quotes doubled, read back by TO_DATE as DD/MM/YYYY.
                return sql::TextValue{sql::TextValue::Expression,
                                      QStringLiteral("TO_DATE('")
                                          + QLocale().toString(control->date(), QLocale::ShortFormat)
                                                .replace(u'\'', QLatin1String("''"))
                                          + QStringLiteral("','DD/MM/YYYY')")};
            // Breaking the switch resumes the loop, so a later control of the same name can still
            // answer.
            case ParameterControlKind::Other:
                break;
            }
        }
        return std::nullopt;
    };
    const QString text = sql::writeValues(sql, DBXConnection().dialect(), valueOf, true);
    RewriteValueLists();
    return text;
}

QString TQueryExecution::ValueListLookupSql(const QString& parameterName, const QString& modelCode)
{
    // A model code that is not an integer is bound as 0. When no row comes back the answer is an
    // empty string.
    bool ok = false;
    const int code = modelCode.toInt(&ok);
    sql::Query q(DBXConnection(), Q::ValueListLookupSql);
    q.bind(QStringLiteral("NOME"), parameterName);
    q.bind(QStringLiteral("ID_MODELO_DOCUMENTO"), ok ? code : 0);
    q.exec();
    return q.next() ? q.value(QStringLiteral("COMANDO_SQL")).toString() : QString();
}

// Called after parameter work so that each value-list control shows its current lines.
void TQueryExecution::RewriteValueLists()
{
    for (const ParameterControl* control : m_controls->controls()) {
        if (control->kind() == ParameterControlKind::ValueList)
            rewriteValueList(*control);
    }
}
