#include "U_ImprimeDocumento_Merge.h"

#include "U_ImprimeDocumento_Merge_sql.h"
#include "U_ImprimeDocumento_Query.h"
#include "framework/C_Print_Form7.h"
#include "office/LibreOffice.h"
#include "office/PrintQueue.h"
#include "platform/dataset/DataSet.h"
#include "platform/files/OutputFile.h"
#include "platform/files/PdfJoin.h"
#include "platform/files/PrivateFiles.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <cmath>


namespace {

// Holds an office whose copies were left to the user, until the program ends.
class LeftOffice final : public QObject {
public:
    // The parent is the application object, so Qt deletes this holder with it, and the held
    // references are dropped only then.
    explicit LeftOffice(std::vector<std::shared_ptr<void>> objects)
        : QObject(QCoreApplication::instance()), m_objects(std::move(objects))
    {
    }

private:
    // Type-erased shared pointers let objects of different office types sit in one list; each
    // still runs its own deleter when released.
    std::vector<std::shared_ptr<void>> m_objects;
};

// Messages for the user, shown through the ui helpers below; this one follows DetectOfficeSuite
// returning "NENHUM".
const QString NoSuiteMessage = QStringLiteral("Não existe nenhum Software necessário para visualizar o documento!\r"
                                              "Verifique a instalação do Microsoft Office ou OpenOffice");
const QString WordModelMessage = QStringLiteral("Não foi possível acessar o modelo do Microsoft Word.\r\n"
                                                "Verifique se existe layout do modelo cadastrado ou se o mesmo não está sendo visualizado!");
const QString OpenOfficeModelMessage = QStringLiteral("Não foi possível acessar o modelo do OpenOffice.\r\n"
                                                      "Verifique se existe layout do modelo cadastrado ou se o mesmo não está sendo visualizado!");
const QString WordStartMessage = QStringLiteral("Não foi possível iniciar o Microsoft Word.\r\n"
                                                "Verifique se este software está instalado!");
const QString OpenOfficeStartMessage = QStringLiteral("Não foi possível iniciar o OpenOffice.\r\n"
                                                      "Verifique se este software está instalado!");
const QString DoneMessage = QStringLiteral("Processo Concluído!");
// Shown wherever an OfficeHungError is caught, after the office objects have been dropped so that
// the next run starts a new session.
const QString DeadOfficeMessage = QStringLiteral("O LibreOffice parou de responder e foi encerrado.\r\n"
                                                 "Repita a operação: o programa abre o LibreOffice de novo. "
                                                 "Se o problema continuar, avise o suporte.");

// Up to 15 significant digits, trailing zeros dropped, decimal comma.
QString decimalText(double d)
{
    // Infinity and NaN have no digit count for log10 to give, so they are printed as
    // QString::number gives them.
    if (!std::isfinite(d))
        return QString::number(d);
    // Digits before the point, e.g. 1234.5: log10 ≈ 3.09, floor 3, plus 1 = 4, so 11 decimals;
    // 0.00123 gives floor(-2.91) + 1 = -2, so 17 decimals.
    const int intDigits = d == 0 ? 1 : int(std::floor(std::log10(std::fabs(d)))) + 1;
    // Clamped so that large numbers get no negative count: 1e20 has 21 integer digits, 15 - 21 =
    // -6, hence 0 decimals.
    const int decimals = std::clamp(15 - intDigits, 0, 30);
    // Fixed notation, e.g. 1234.5 with 11 decimals gives "1234.50000000000".
    QString s = QString::number(d, 'f', decimals);
    // Zeros are chopped only after a decimal point, so an integer text such as "100" keeps its
    // zeros.
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    // A tiny negative value rounds to "-0.000…", which the chopping leaves as "-0"; it is printed
    // as plain zero.
    if (s == u"-0")
        s = QStringLiteral("0");
    // The Brazilian decimal comma: "1234.5" becomes "1234,5".
    return s.replace(u'.', u',');
}

QString dateTimeText(const QDateTime& dt)
{
    // A value at exactly midnight prints as a date alone, so a real time of 00:00:00 is not shown.
    return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd/MM/yyyy"))
                                    : dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// A text that occurs in neither string (private-use characters around a number).
QString markerOutside(const QString& a, const QString& b)
{
    // n grows until a marker is found in neither string; both are finite, so the loop ends. If a
    // value holds the marker for 0, the one for 1 is tried next.
    for (int n = 0;; ++n) {
        const QString m = QChar(0xE000) + QString::number(n) + QChar(0xE001);
        if (!a.contains(m) && !b.contains(m))
            return m;
    }
}

} // namespace

// Column "nome" gives "<<NOME>>". Both replacement paths search case-insensitively, so a template
// may write the tag in any case.
QString MergeTag(const QString& column)
{
    return QStringLiteral("<<") + column.toUpper() + QStringLiteral(">>");
}

MergeDetails::MergeDetails(TQueryExecution& queries, double modelId, const QString& masterName)
    : m_queries(queries), m_master(masterName)
{
    // One row per detail query of the model, naming the query (NOME) and its master query
    // (NOME_MASTER).
    sql::Query details(DBXConnection(), U_ImprimeDocumento_Merge_sql::DetailQueries);
    details.bind(QStringLiteral("1"), modelId);
    details.exec();
    std::vector<std::pair<QString, QString>> all;
    while (details.next())
        all.emplace_back(details.value(QStringLiteral("NOME_MASTER")).toString(), details.value(QStringLiteral("NOME")).toString());
    // Those under this master, at any depth.
    QStringList reached{masterName};
    // Passes repeat until one adds nothing. The reached list admits each detail once, so a cycle
    // among the pairs still ends. With pairs (B,C),(A,B) and master A, the first pass adds B and
    // the second adds C. m_children keeps discovery order, so a master comes before its details.
    for (bool more = true; more;) {
        more = false;
        for (const auto& [master, detail] : all) {
            if (reached.contains(master, Qt::CaseInsensitive) && !reached.contains(detail, Qt::CaseInsensitive)) {
                m_children.emplace_back(master, detail);
                reached << detail;
                more = true;
            }
        }
    }
}

MergeDetails::~MergeDetails() = default;

// The detail query names under this master, in discovery order, nested ones included.
QStringList MergeDetails::queryNames() const
{
    QStringList names;
    for (const auto& [master, detail] : m_children)
        names << detail;
    return names;
}

// Each detail paired with its master; a direct detail of this master query gets an empty master.
std::vector<std::pair<QString, QString>> MergeDetails::queryMasters() const
{
    std::vector<std::pair<QString, QString>> out;
    for (const auto& [master, detail] : m_children)
        out.emplace_back(detail, master.compare(m_master, Qt::CaseInsensitive) == 0 ? QString() : master);
    return out;
}

// Parses the template and resets the flags from any earlier template.
void MergeDetails::readTemplate(const QByteArray& odtBytes)
{
    m_template = std::make_shared<office::DetailTemplate>(odtBytes);
    m_repeats = false;
    m_totalTags.clear();
    // Totals are read only for direct details, because read() passes a totals map only to those;
    // tags of nested queries get no total.
    QStringList direct;
    for (const auto& [master, detail] : m_children) {
        if (master.compare(m_master, Qt::CaseInsensitive) == 0)
            direct << detail;
    }
    // One repeated use at any depth marks the template as repeating.
    for (const office::DetailTagUse& use : m_template->detailTags(queryMasters())) {
        if (use.repeated)
            m_repeats = true;
        if (!direct.contains(use.name.query, Qt::CaseInsensitive))
            continue;
        QString tag;
        if (use.name.kind == office::DetailTagName::Sum)
            tag = office::sumTag(use.name.query, use.name.column);
        else if (use.name.kind == office::DetailTagName::Count)
            tag = office::countTag(use.name.query);
        // Duplicates are dropped, and first-seen order is kept: totalValues returns values in this
        // same order.
        if (!tag.isEmpty() && !m_totalTags.contains(tag))
            m_totalTags << tag;
    }
}

// Recursive: for each row it reads the row's own detail queries. A query with no dataset gives
// empty rows and no totals, so its total tags are replaced by empty text.
office::DetailRows MergeDetails::readQuery(const QString& name, std::map<QString, QString>* totals)
{
    office::DetailRows rows{name, {}, {}};
    data::DataSet* ds = m_queries.findDataSet(name);
    if (!ds)
        return rows;
    // Run again for the master's current row.
    ds->close();
    // Reopening runs the query again with its master's current row.
    ds->open();
    const QList<data::Field> fields = ds->fields();
    for (const data::Field& f : fields)
        rows.columns << f.name;
    QStringList children;
    for (const auto& [master, detail] : m_children) {
        if (master.compare(name, Qt::CaseInsensitive) == 0)
            children << detail;
    }
    // Separate sums per column, so integer columns are added exactly as 64-bit numbers and not
    // through double. Null values add nothing to either.
    std::vector<double> sums(size_t(fields.size()), 0.0);
    std::vector<qlonglong> integerSums(size_t(fields.size()), 0);
    for (ds->first(); !ds->eof(); ds->next()) {
        office::DetailRow row;
        for (int f = 0; f < fields.size(); ++f) {
            const QVariant v = ds->value(f);
            row.values << TDocumentMerge::TagValue(fields[f], v);
            if (!v.isNull()) {
                sums[size_t(f)] += v.toDouble();
                integerSums[size_t(f)] += v.toLongLong();
            }
        }
        for (const QString& child : children)
            row.details.push_back(readQuery(child, nullptr));
        rows.rows.push_back(std::move(row));
    }
    // Count of rows, e.g. 3 rows give "3"; sums are kept only for Integer and Float columns,
    // formatted like their values.
    if (totals) {
        (*totals)[office::countTag(name)] = QString::number(rows.rows.size());
        for (int f = 0; f < fields.size(); ++f) {
            const data::FieldType type = fields[f].type;
            if (type == data::FieldType::Integer)
                (*totals)[office::sumTag(name, fields[f].name)] = TDocumentMerge::TagValue(fields[f], integerSums[size_t(f)]);
            else if (type == data::FieldType::Float)
                (*totals)[office::sumTag(name, fields[f].name)] = TDocumentMerge::TagValue(fields[f], sums[size_t(f)]);
        }
    }
    return rows;
}

// One DetailRows entry per direct detail of this master. All their totals go into one map, reread
// for the master's current row on each call.
MergeDetails::Current MergeDetails::read()
{
    Current current;
    for (const auto& [master, detail] : m_children) {
        if (master.compare(m_master, Qt::CaseInsensitive) == 0)
            current.rows.push_back(readQuery(detail, &current.totals));
    }
    return current;
}

// Values line up with m_totalTags; a tag missing from the map gets empty text.
QStringList MergeDetails::totalValues(const std::map<QString, QString>& totals) const
{
    QStringList values;
    for (const QString& tag : m_totalTags) {
        const auto it = totals.find(tag);
        values << (it == totals.end() ? QString() : it->second);
    }
    return values;
}

// Writes the expanded template to its own file. The returned markers and values are appended by
// the caller to the copy's tags and values.
office::ExpandedTemplate WriteExpandedCopy(const office::DetailTemplate& detailTemplate,
                                           const std::vector<office::DetailRows>& rows, const QStringList& values,
                                           const QString& path)
{
    office::ExpandedTemplate expanded = detailTemplate.expand(rows, values.join(QChar(0)));
    files::writePrivateFile(path, expanded.odt);
    return expanded;
}

// Same merge for callers that do not want the timings.
QList<office::OOTagPlace> MergeCopy(office::OODocument& doc, const QStringList& tags, const QStringList& values)
{
    MergeCopyTimes times;
    return MergeCopy(doc, tags, values, times);
}

QList<office::OOTagPlace> MergeCopy(office::OODocument& doc, const QStringList& tags, const QStringList& values,
                                    MergeCopyTimes& times)
{
    // The times are added to the existing counters and not overwritten, so one MergeCopyTimes can
    // total many copies.
    QElapsedTimer clock;
    clock.start();
    doc.beginMerge();
    times.begin += clock.nsecsElapsed();
    clock.restart();
    // Literal, case-insensitive search that does not require whole words, so "<<nome>>" in the
    // template matches "<<NOME>>".
    std::shared_ptr<office::OOReplaceDescriptor> descriptor = doc.createReplaceDescriptor();
    descriptor->setSearchWords(false);
    descriptor->setSearchCaseSensitive(false);
    descriptor->setSearchRegularExpression(false);
    auto replace = [&](const QString& from, const QString& to) {
        descriptor->setSearchString(from);
        descriptor->setReplaceString(to);
        doc.replaceAll(*descriptor);
        doc.replaceInShapesAndHeaders(*descriptor);
    };
    // Places outside the body text get every tag at once, before the per-tag replacements below.
    doc.replaceOutsideText(tags, values);
    // Precondition: tags and values have the same length and order, as MergeTemplate and
    // UseOpenOfficeCopy build them.
    for (qsizetype f = 0; f < tags.size(); ++f) {
        // The second pass meets what the first put in a shown header: a value holding its own
        // tag goes through a marker that occurs in neither.
        if (values[f].contains(tags[f], Qt::CaseInsensitive)) {
            const QString marker = markerOutside(values[f], tags[f]);
            replace(tags[f], marker);
            replace(marker, values[f]);
        } else {
            replace(tags[f], values[f]);
        }
    }
    // Runs after every replacement, before the merge is closed.
    doc.restoreBookmarks();
    times.replace += clock.nsecsElapsed();
    clock.restart();
    doc.endMerge();
    times.end += clock.nsecsElapsed();
    clock.restart();
    // A tag that a value of the row holds is no sign of a missed place; markers of detail values
    // are no tags.
    const QString joined = values.join(QChar(0));
    QStringList unsure = tags;
    // A tag found in some value is dropped because finding it later could be the value itself.
    // Markers from expanded details are dropped because they do not start with "<<".
    unsure.removeIf([&](const QString& tag) {
        return joined.contains(tag, Qt::CaseInsensitive) || !tag.startsWith(QStringLiteral("<<"));
    });
    if (unsure.isEmpty())
        return {};
    // OfficeHungError passes up so that callers can close the office. Any other office error only
    // skips the check, and the copy adds nothing to the leftovers.
    try {
        QList<office::OOTagPlace> found = doc.findTags(unsure);
        times.check += clock.nsecsElapsed();
        return found;
    } catch (const office::OfficeHungError&) {
        throw;
    } catch (const office::OfficeError&) {
        return {}; // the copy is merged; only the check could not be made
    }
}

// The user's private folder under the temporary folder; empty when none can be made (writing a
// template then reports why).
QString TDocumentMerge::DefaultTempFolder()
{
    try {
        return files::privateTempFolder();
    } catch (const std::exception&) {
        return QString();
    }
}

// printQueueJobs starts as office::ActivePrintJobs and may be replaced; PendingPrintJobs tolerates
// it being empty. The queries and registry are held by reference and must outlive this object.
TDocumentMerge::TDocumentMerge(TCF_Print_Form7* window, TQueryExecution& queries, data::DataSet* modelRow,
                               office::AutomationRegistry& registry)
    : TempFolder(DefaultTempFolder()), printQueueJobs(office::ActivePrintJobs), m_window(window),
      m_queries(queries), m_modelRow(modelRow), m_registry(registry)
{
}

// Quits Word and disposes every OpenOffice copy, unless LeaveShownCopies already handed them off
// and cleared the pointers.
TDocumentMerge::~TDocumentMerge()
{
    CloseOfficeObjects();
}

// Null or invalid values give empty text, so their tags disappear. The field type decides the
// format first; only Unknown fields fall back to the QVariant's own type. Blobs are read as UTF-8
// text.
QString TDocumentMerge::TagValue(const data::Field& field, const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    switch (field.type) {
    case data::FieldType::String:
        return value.toString();
    case data::FieldType::Integer:
        return QString::number(value.toLongLong());
    case data::FieldType::Float:
        return decimalText(value.toDouble());
    case data::FieldType::DateTime:
        return dateTimeText(value.toDateTime());
    case data::FieldType::Blob:
        return QString::fromUtf8(value.toByteArray());
    case data::FieldType::Unknown:
        break;
    }
    // Doubles still get the decimal comma and date values the date format; anything else uses
    // QVariant's own text.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return decimalText(value.toDouble());
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return dateTimeText(value.toDateTime());
    default:
        return value.toString();
    }
}

QString TDocumentMerge::DetectOfficeSuite() const
{
    return office::DetectOfficeSuite(m_registry);
}

// The early clear keeps a stale leftover report from showing; MergeTemplate clears it again for
// the run itself.
void TDocumentMerge::PreviewDocument(QObject* sender, double modelId)
{
    m_leftovers.clear(); // a run that fails early reports nothing of the one before
    const QString kind = DetectOfficeSuite();
    // Any suite name other than "NENHUM" or "WORD" takes the OpenOffice path.
    if (kind == u"NENHUM") {
        ui::showError(m_window, NoSuiteMessage);
        return;
    }
    // A run that stopped on a failure has said so: it is not reported as done.
    const bool ran = kind == u"WORD" ? ProduceWordDocument(sender, modelId) : ProduceOpenOfficeDocument(sender, modelId);
    if (ran)
        ShowDone();
}

// Unlike a preview, nothing is left open for the user: Word is quit after printing, while
// OpenOffice only drops its documents and keeps the session for the next run.
void TDocumentMerge::PrintDocument(QObject* sender, double modelId)
{
    m_leftovers.clear(); // a run that fails early reports nothing of the one before
    const QString kind = DetectOfficeSuite();
    if (kind == u"NENHUM") {
        ui::showError(m_window, NoSuiteMessage);
        return;
    }
    if (kind == u"WORD")
        PrintWordDocuments(sender, modelId);
    else
        PrintOpenOfficeDocuments(sender, modelId);
    if (kind == u"WORD")
        CloseOfficeObjects();
    else
        ReleaseDocuments();
}

// Throws when the model row is not open or has no row. A name refused by templateFileName is
// rethrown as sql::Error with the same text.
QString TDocumentMerge::TemplatePath() const
{
    if (!m_modelRow || !m_modelRow->active() || m_modelRow->isEmpty())
        throw sql::Error(QStringLiteral("O modelo não foi lido."));
    // A stored name keeps only its file name: nothing lands outside the temporary folder.
    QString name;
    try {
        name = files::templateFileName(m_modelRow->value(QStringLiteral("NOME_ARQUIVO")).toString());
    } catch (const std::runtime_error& e) {
        throw sql::Error(QString::fromUtf8(e.what()));
    }
    // With no TempFolder the private folder is asked for again, which may throw.
    return (TempFolder.isEmpty() ? files::privateTempFolder() : TempFolder) + name;
}

// The template is the model row's MODELO bytes; a model without them stops here before anything is
// merged.
QString TDocumentMerge::WriteTemplateFile() const
{
    const QString path = TemplatePath();
    const QByteArray bytes = m_modelRow->value(QStringLiteral("MODELO")).toByteArray();
    if (bytes.isEmpty())
        throw sql::Error(QStringLiteral("O modelo não tem layout."));
    files::writePrivateFile(path, bytes);
    return path;
}

// Order matters: the data source "D" is dropped and rebuilt and its parameters assigned before
// MergeTemplate opens the master queries. StartWord reports its own failure and leaves WordApp
// empty, so this returns false without a second message.
bool TDocumentMerge::ProduceWordDocument(QObject* sender, double modelId)
{
    try {
        StartWord();
        if (!WordApp)
            return false;
        m_queries.DestroyReportDataSource(modelId);
        m_queries.CreateReportDataSource(QStringLiteral("D"), modelId);
        m_queries.AssignParameterValues(QStringLiteral("D"), modelId);
        const QString path = WriteTemplateFile();
        MergeTemplate(path, QStringLiteral("WORD"), sender, modelId);
        // Shown only for a preview; a print keeps Word hidden.
        WordApp->setVisible(m_window && sender == m_window->B_Visualiza);
        return true;
    } catch (const std::exception&) {
        ui::showWarning(m_window, WordModelMessage);
        return false;
    }
}

// Same steps as the Word path. A hung office is closed entirely, so that the next StartOpenOffice
// starts a new one rather than reuse it.
bool TDocumentMerge::ProduceOpenOfficeDocument(QObject* sender, double modelId)
{
    try {
        StartOpenOffice(sender);
        if (!ServiceManager || !Desktop)
            return false;
        m_queries.DestroyReportDataSource(modelId);
        m_queries.CreateReportDataSource(QStringLiteral("D"), modelId);
        m_queries.AssignParameterValues(QStringLiteral("D"), modelId);
        const QString path = QDir::fromNativeSeparators(WriteTemplateFile());
        MergeTemplate(path, QStringLiteral("OPENOFFICE"), sender, modelId);
        return true;
    } catch (const office::OfficeHungError&) {
        CloseOfficeObjects();
        ui::showWarning(m_window, DeadOfficeMessage);
    } catch (const std::exception&) {
        ui::showWarning(m_window, OpenOfficeModelMessage);
    }
    return false;
}

// Resets each run's state: cancel flag, leftovers, deferred copies and the kept template, which is
// dropped and will be reloaded from templatePath.
void TDocumentMerge::MergeTemplate(const QString& templatePath, const QString& officeKind, QObject* sender,
                                   double modelId)
{
    const bool word = officeKind == u"WORD";
    m_cancelled = false;
    m_leftovers.clear();
    m_deferred.clear();
    DropKeptTemplate();
    m_keepable = true;
    m_keptPath = templatePath;
    // A print's copies of the template itself are merged as they are printed, into the template
    // loaded once; a preview opens each copy for the user.
    const bool deferring = !word && m_window && sender == m_window->B_Imprime;
    if (deferring)
        m_hiddenDocs = true;
    // Master queries of the model, in the order the query returns them.
    sql::Query masters(DBXConnection(), U_ImprimeDocumento_Merge_sql::MergeTemplate);
    masters.bind(QStringLiteral("1"), modelId);
    masters.exec();
    QStringList names;
    while (masters.next())
        names << masters.value(QStringLiteral("NOME")).toString();

    // No master query: one copy, the template opened as it is, with no tag replaced.
    if (names.isEmpty()) {
        if (word) {
            WordDocs.emplace(1);
            OpenWordCopy(templatePath, 0);
        } else {
            OODocs.emplace(1);
            OpenOpenOfficeCopy(templatePath, 0, sender);
        }
        return;
    }

    // Copies of every master query are numbered on in one document array.
    if (word)
        WordDocs.emplace();
    else
        OODocs.emplace();
    // The total is only the progress maximum; a master with no dataset is skipped here and below.
    int total = 0;
    for (const QString& name : names) {
        if (data::DataSet* ds = m_queries.findDataSet(name)) {
            if (!ds->active())
                ds->open();
            total += ds->recordCount();
        }
    }
    const std::unique_ptr<ui::Progress> progress = ui::dialogs().progress(
        m_window, ui::NoticeCaption, QStringLiteral("Gerando os documentos no editor de textos..."), total);
    // i runs on across masters: masters with 3 and 2 rows give copies 0–2 and then 3–4, and the
    // array grows to 3 and then to 5.
    int i = 0;
    for (const QString& name : names) {
        data::DataSet* ds = m_queries.findDataSet(name);
        if (!ds)
            continue;
        if (!ds->active())
            ds->open();
        if (word)
            WordDocs->resize(size_t(i + ds->recordCount()));
        else
            OODocs->resize(size_t(i + ds->recordCount()));
        const QList<data::Field> fields = ds->fields();
        // Detail rows and totals, when the model has detail queries and the template uses them.
        std::unique_ptr<MergeDetails> details;
        // The details are dropped when the template has neither repeating sections nor total tags,
        // so its copies take the plain route and can be deferred. A template that is not
        // OpenDocument text is converted through the office before it is read.
        if (!word) {
            details = std::make_unique<MergeDetails>(m_queries, modelId, name);
            const QByteArray bytes = m_modelRow->value(QStringLiteral("MODELO")).toByteArray();
            if (details->hasDetailQueries() && office::mayHoldDetailTags(bytes, details->queryNames())) {
                details->readTemplate(office::isOpenDocumentText(bytes) ? bytes
                                                                        : office::storeAsOpenDocument(*Desktop, templatePath));
            }
            if (!details->repeatingTemplate() && details->totalTags().isEmpty())
                details.reset();
        }
        ds->first();
        while (!ds->eof()) {
            // Cancelled: the arrays are cut to the i copies already made. m_cancelled later stops
            // printing or export of them.
            if (!progress->step(i)) {
                // Cancelled: the copies merged so far are the run's documents.
                m_cancelled = true;
                if (word) {
                    WordDocs->resize(size_t(i));
                } else {
                    OODocs->resize(size_t(i));
                    m_deferred.resize(std::min(m_deferred.size(), size_t(i)));
                }
                return;
            }
            // Each Word copy is opened and then gets every field's tag replaced.
            if (word) {
                OpenWordCopy(templatePath, i);
                office::WordDocument& doc = *(*WordDocs)[size_t(i)];
                for (int f = 0; f < fields.size(); ++f) {
                    const QString tag = MergeTag(fields[f].name);
                    ReplaceWordTag(doc, tag, TagValue(fields[f], ds->value(f)));
                }
            } else {
                QStringList tags, values;
                for (int f = 0; f < fields.size(); ++f) {
                    tags << MergeTag(fields[f].name);
                    values << TagValue(fields[f], ds->value(f));
                }
                QString copyPath = templatePath;
                if (details) {
                    const MergeDetails::Current current = details->read();
                    // A repeating template gives each copy its own file next to the template:
                    // "modelo.odt" with i = 0 becomes "modelo-copia-1.odt".
                    if (const auto repeating = details->repeatingTemplate()) {
                        // Each copy its own file, its rows written in.
                        const QFileInfo info(templatePath);
                        copyPath = info.path() + u'/' + info.completeBaseName()
                            + QStringLiteral("-copia-%1.odt").arg(i + 1);
                        const office::ExpandedTemplate expanded = WriteExpandedCopy(*repeating, current.rows, values, copyPath);
                        tags << details->totalTags() << expanded.markers;
                        values << details->totalValues(current.totals) << expanded.values;
                    } else {
                        tags << details->totalTags();
                        values << details->totalValues(current.totals);
                    }
                }
                // Only copies of the template itself are deferred. Expanded copies are opened
                // below, hidden because the sender is the print button; a deferred copy leaves its
                // OODocs entry empty, and UseOpenOfficeCopy finds it in m_deferred.
                if (deferring && copyPath == templatePath) {
                    // Loaded here, so that a template the office cannot open stops the run
                    // before the print dialog.
                    if (!m_kept)
                        m_kept = LoadHidden(templatePath);
                    m_deferred.resize(size_t(i + 1));
                    m_deferred[size_t(i)] = DeferredCopy{tags, values};
                    ++i;
                    ds->next();
                    continue;
                }
                // A title is set only on shown copies with at least one field. Places where a tag
                // remains are counted per (tag, place).
                OpenOpenOfficeCopy(copyPath, i, sender);
                if (!m_hiddenDocs && !fields.isEmpty())
                    (*OODocs)[size_t(i)]->setTitle(CopyTitle(i + 1, fields[0].name, TagValue(fields[0], ds->value(0))));
                for (const office::OOTagPlace& p : MergeCopy(*(*OODocs)[size_t(i)], tags, values))
                    ++m_leftovers[{p.tag, p.place}];
            }
            ++i;
            ds->next();
        }
    }
}

// Model description, else the template's base name; copy 2 keyed by column codigo = 15 gives
// "<model> - cópia 2 (CODIGO 15)".
QString TDocumentMerge::CopyTitle(int number, const QString& keyName, const QString& keyValue) const
{
    QString model = m_modelRow ? m_modelRow->value(QStringLiteral("DESCRICAO")).toString() : QString();
    if (model.isEmpty())
        model = QFileInfo(TemplatePath()).completeBaseName();
    return QStringLiteral("%1 - cópia %2 (%3 %4)").arg(model).arg(number).arg(keyName.toUpper(), keyValue);
}

QString TDocumentMerge::LeftoverMessage() const
{
    return LeftoverText(m_leftovers);
}

// An empty map gives empty text, and ShowDone then shows the plain done message. Otherwise there
// is one line per (tag, place), in the map's order: the plural form fills %1 with the count first,
// and the singular form has only %2 and %3 for the tag and place.
QString TDocumentMerge::LeftoverText(const std::map<std::pair<QString, QString>, int>& leftovers)
{
    if (leftovers.empty())
        return QString();
    QStringList lines{DoneMessage};
    for (const auto& [where, copies] : leftovers) {
        lines << (copies == 1 ? QStringLiteral("1 cópia ainda contém %2 (%3)")
                              : QStringLiteral("%1 cópias ainda contêm %2 (%3)").arg(copies))
                     .arg(where.first, where.second);
    }
    lines << QStringLiteral("Confira essas cópias antes de usá-las e corrija o modelo: essas marcas não foram "
                            "substituídas pelos valores.");
    return lines.join(QStringLiteral("\r\n"));
}

void TDocumentMerge::ShowDone() const
{
    const QString leftovers = LeftoverMessage();
    if (leftovers.isEmpty())
        ui::showNotice(m_window, DoneMessage);
    else
        ui::showWarning(m_window, leftovers);
}

// Word's search starts over after each replacement, so a value holding its own tag would be
// found again: such a tag goes through a marker that occurs in neither.
void TDocumentMerge::ReplaceWordTag(office::WordDocument& document, const QString& tag, const QString& value)
{
    // The replacement call is repeated while it reports a find.
    if (!value.contains(tag, Qt::CaseInsensitive)) {
        while (document.ContentFindExecute(tag, value)) {
        }
        return;
    }
    // A value holding its own tag is first replaced by the marker everywhere and then the marker
    // by the value, so the second loop cannot find the tag again.
    const QString marker = markerOutside(value, tag);
    while (document.ContentFindExecute(tag, marker)) {
    }
    while (document.ContentFindExecute(marker, value)) {
    }
}

// Before copy index is opened, the previous copy is saved as the template path plus its index and
// ".doc", e.g. copy 1 as "<template>1.doc"; a failed save is ignored.
void TDocumentMerge::OpenWordCopy(const QString& templatePath, int index)
{
    if (!WordDocs || !WordDocuments)
        throw office::OfficeError(QStringLiteral("O Microsoft Word não foi iniciado."));
    if (index > 0) {
        try {
            WordDocs->at(size_t(index - 1))->SaveAs(templatePath + QString::number(index - 1) + QStringLiteral(".doc"));
        } catch (const std::exception&) {
        }
    }
    // at() throws when the index is beyond the array that MergeTemplate sized.
    WordDocs->at(size_t(index)) = WordDocuments->Open(templatePath);
}

void TDocumentMerge::OpenOpenOfficeCopy(const QString& templatePath, int index, QObject* sender)
{
    if (!OODocs || !Desktop)
        throw office::OfficeError(QStringLiteral("O OpenOffice não foi iniciado."));
    // Set on each copy from the sender, so a print opens hidden copies and a preview opens them in
    // windows.
    m_hiddenDocs = m_window && sender == m_window->B_Imprime;
    if (m_hiddenDocs) {
        OODocs->at(size_t(index)) = LoadHidden(templatePath);
        return;
    }
    // Templates come from the database: their macros never run here.
    OODocs->at(size_t(index)) = Desktop->loadComponentFromURL(
        office::fileUrl(templatePath), QStringLiteral("_blank"), 0, {{QStringLiteral("MacroExecutionMode"), short(0)}});
}

std::shared_ptr<office::OODocument> TDocumentMerge::LoadHidden(const QString& path)
{
    if (!Desktop)
        throw office::OfficeError(QStringLiteral("O OpenOffice não foi iniciado."));
    return office::loadHidden(*Desktop, office::fileUrl(path));
}

// The pointer is cleared before dispose, so m_kept is empty even when dispose throws; such errors
// are ignored.
void TDocumentMerge::DropKeptTemplate()
{
    if (const std::shared_ptr<office::OODocument> kept = std::exchange(m_kept, nullptr)) {
        try {
            kept->dispose();
        } catch (const std::exception&) {
        }
    }
}

// A copy that was not deferred is used as opened. A deferred one is merged into the kept template,
// which is loaded again from m_keptPath if it was dropped, and then used. keep() is called only
// when more deferred copies follow, keeping is still allowed and KeepTemplate is set; the last
// copy is therefore used without keep and the template is dropped after it.
void TDocumentMerge::UseOpenOfficeCopy(int index, const std::function<void(office::OODocument&)>& use)
{
    if (size_t(index) >= m_deferred.size() || !m_deferred[size_t(index)]) {
        use(*OODocs->at(size_t(index)));
        return;
    }
    const DeferredCopy& copy = *m_deferred[size_t(index)];
    if (!m_kept)
        m_kept = LoadHidden(m_keptPath);
    const bool more = std::any_of(m_deferred.begin() + index + 1, m_deferred.end(),
                                  [](const std::optional<DeferredCopy>& c) { return c.has_value(); });
    bool kept = false;
    // The template back for the next copy, also after a copy that failed; closed when it does not
    // come back whole (or was not kept).
    const auto bringBack = [&] {
        bool back = false;
        try {
            back = kept && m_kept->restore();
        } catch (const office::OfficeHungError&) {
            throw;
        } catch (const office::OfficeError&) {
        }
        if (!back) {
            // A kept template that failed to come back stops keeping for the rest of the run, so
            // later copies reload the template each time. When the template was not kept, the
            // permission is left as it was.
            m_keepable = m_keepable && !kept;
            DropKeptTemplate();
        }
    };
    try {
        if (more && m_keepable && KeepTemplate) {
            m_kept->keep();
            kept = true;
        }
        for (const office::OOTagPlace& p : MergeCopy(*m_kept, copy.tags, copy.values))
            ++m_leftovers[{p.tag, p.place}];
        use(*m_kept);
    } catch (const office::OfficeHungError&) {
        throw;
    } catch (...) {
        bringBack();
        throw;
    }
    bringBack();
}

// Polls PendingPrintJobs every PrintPollMs until it reaches zero or PrintWaitLimitMs passes. A
// timeout clears waiting, so later copies are not waited for; a cancel returns false and the
// caller stops printing.
bool TDocumentMerge::WaitForPrintQueue(int number, int count, bool& waiting)
{
    if (!waiting)
        return true;
    const ui::WaitResult r = ui::dialogs().wait(
        m_window, QStringLiteral("Impressão"),
        QStringLiteral("Aguardando a fila de impressão (documento %1 de %2)...").arg(number).arg(count), PrintPollMs,
        PrintWaitLimitMs, [this] { return PendingPrintJobs() < 1; });
    if (r == ui::WaitResult::TimedOut)
        waiting = false;
    return r != ui::WaitResult::Cancelled;
}

// Produced with the print button as sender, so Word stays hidden. A cancelled merge or a refused
// print dialog prints nothing.
void TDocumentMerge::PrintWordDocuments(QObject* /*sender*/, double modelId)
{
    // A run that stopped on a failure has said so: nothing of it is printed.
    if (!ProduceWordDocument(m_window ? m_window->B_Imprime : nullptr, modelId))
        return;
    try {
        if (!WordDocs || m_cancelled || !m_window || !m_window->PrintDialog1())
            return;
        const QPrinter& printer = m_window->PrintDialog1Printer;
        // An output file in the print dialog means export to PDF instead of printing.
        if (!printer.outputFileName().isEmpty()) {
            ExportWordDocuments(printer.outputFileName());
            return;
        }
        WordApp->setActivePrinter(printer.printerName());
        const int copies = printer.copyCount();
        bool waiting = true;
        const int count = int(WordDocs->size());
        QList<int> failed;
        // Each copy is printed, waited for and then closed; a copy that fails to print is noted by
        // its 1-based number and skipped.
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<office::WordDocument>& doc = (*WordDocs)[size_t(i)];
            try {
                doc->PrintOut(true, copies);
            } catch (const std::exception&) {
                failed << i + 1;
                continue;
            }
            // On a cancelled wait the remaining copies stay open until PrintDocument quits Word.
            if (!WaitForPrintQueue(i + 1, count, waiting))
                return;
            try {
                doc->Close(true);
            } catch (const std::exception&) {
            }
            doc.reset();
        }
        if (!failed.isEmpty())
            ShowFailures(failed, count, QStringLiteral("Verifique a impressora e imprima de novo essas cópias."));
        else
            ui::showNotice(m_window, DoneMessage);
    } catch (const std::exception&) {
    }
}

void TDocumentMerge::ExportWordDocuments(const QString& target)
{
    // Each Word copy is stored as fixed format at the path ExportCopies gives it.
    ExportCopies(target, int(WordDocs->size()), [this](int i, const QString& path) {
        (*WordDocs)[size_t(i)]->ExportAsFixedFormat(path);
    });
}

void TDocumentMerge::PrintOpenOfficeDocuments(QObject* /*sender*/, double modelId)
{
    // Stops when production failed; that path has already shown its own message.
    if (!ProduceOpenOfficeDocument(m_window ? m_window->B_Imprime : nullptr, modelId))
        return;
    try {
        if (!OODocs || m_cancelled || !m_window || !m_window->PrintDialog1())
            return;
        const QPrinter& printer = m_window->PrintDialog1Printer;
        if (!printer.outputFileName().isEmpty()) {
            ExportOpenOfficeDocuments(printer.outputFileName());
            return;
        }
        // The print options are built as office property structs through the bridge; CopyCount is
        // at least 1, so a count of 0 prints once.
        office::PropertyValue name = ServiceManager->Bridge_GetStruct(office::PropertyValueTypeName);
        name.Name = QStringLiteral("Name");
        name.Value = printer.printerName();
        office::PropertyValue copies = ServiceManager->Bridge_GetStruct(office::PropertyValueTypeName);
        copies.Name = QStringLiteral("CopyCount");
        copies.Value = short(std::max(1, printer.copyCount()));
        // The job is in the queue when print returns, so the wait sees it.
        office::PropertyValue wait = ServiceManager->Bridge_GetStruct(office::PropertyValueTypeName);
        wait.Name = QStringLiteral("Wait");
        wait.Value = true;
        bool waiting = true;
        const int count = int(OODocs->size());
        QList<int> failed;
        for (int i = 0; i < count; ++i) {
            try {
                UseOpenOfficeCopy(i, [&](office::OODocument& doc) {
                    doc.setPrinter({name});
                    doc.print({copies, wait});
                });
            } catch (const office::OfficeHungError&) {
                CloseOfficeObjects();
                ui::showWarning(m_window, DeadOfficeMessage);
                return;
            } catch (const std::exception&) {
                failed << i + 1;
                continue;
            }
            if (!WaitForPrintQueue(i + 1, count, waiting))
                return;
        }
        if (!failed.isEmpty())
            ShowFailures(failed, count, QStringLiteral("Verifique a impressora e imprima de novo essas cópias."));
        else
            ShowDone();
    } catch (const std::exception&) {
    }
}

// Every copy, deferred or not, goes through UseOpenOfficeCopy, has its macros removed and is
// stored with the PDF export filter.
void TDocumentMerge::ExportOpenOfficeDocuments(const QString& target)
{
    office::PropertyValue filter = ServiceManager->Bridge_GetStruct(office::PropertyValueTypeName);
    filter.Name = QStringLiteral("FilterName");
    filter.Value = QStringLiteral("writer_pdf_Export");
    ExportCopies(target, int(OODocs->size()), [this, filter](int i, const QString& path) {
        UseOpenOfficeCopy(i, [&](office::OODocument& document) {
            document.removeMacros();
            document.storeToURL(office::fileUrl(path), {filter});
        });
    });
}

void TDocumentMerge::ExportCopies(const QString& target, int count,
                                  const std::function<void(int, const QString&)>& store)
{
    // No row, no copy: as on a printer, nothing is written.
    if (count == 0) {
        ShowDone();
        return;
    }
    const QString shown = QDir::toNativeSeparators(target);
    // A target holding "{n}" gives one file per copy: "doc-{n}.pdf" becomes "doc-1.pdf",
    // "doc-2.pdf" and so on. Otherwise the parts are written to a temporary folder, which
    // QTemporaryDir removes when it is destroyed.
    const bool perCopy = target.contains(QStringLiteral("{n}"));
    // Copies for one file are written in a private folder first and joined at the end.
    std::unique_ptr<QTemporaryDir> parts;
    if (!perCopy) {
        parts = std::make_unique<QTemporaryDir>((TempFolder.isEmpty() ? files::privateTempFolder() : TempFolder) +
                                                QStringLiteral("pdf-XXXXXX"));
        if (!parts->isValid()) {
            ui::showWarning(m_window, QStringLiteral("Não foi possível gravar o arquivo %1: a pasta temporária não "
                                                     "pôde ser criada. Verifique o espaço em disco e repita a impressão.")
                                          .arg(shown));
            return;
        }
    }
    QStringList written;
    QList<int> failed;
    for (int i = 0; i < count; ++i) {
        // The part names are zero-padded, e.g. copy 12 as "000012.pdf", so their names sort in
        // copy order.
        const QString path = perCopy ? QString(target).replace(QStringLiteral("{n}"), QString::number(i + 1))
                                     : parts->filePath(QStringLiteral("%1.pdf").arg(i + 1, 6, 10, QChar(u'0')));
        // A copy appears under its name only when complete.
        const QString partial = files::partialNameFor(path);
        try {
            store(i, partial);
            // A missing file also reads as size 0, so it counts as a failed copy.
            if (QFileInfo(partial).size() <= 0)
                throw std::runtime_error("empty");
            files::moveIntoPlace(partial, path, true);
            written << path;
        } catch (const office::OfficeHungError&) {
            QFile::remove(partial);
            CloseOfficeObjects();
            ui::showWarning(m_window, DeadOfficeMessage);
            return;
        } catch (const std::exception&) {
            QFile::remove(partial);
            // A folder that takes no more files (a full disk, no permission) ends the printing
            // with its cause, said once.
            const int error = files::folderWriteError(QFileInfo(partial).absolutePath(), 1024 * 1024);
            if (error != 0) {
                ui::showWarning(m_window, files::writeFailureMessage(perCopy ? path : target, error)
                                              + (perCopy ? QStringLiteral("\r\n%1 de %2 cópias foram gravadas.")
                                                               .arg(written.size())
                                                               .arg(count)
                                                         : QStringLiteral("\r\nNenhuma cópia foi gravada.")));
                return;
            }
            failed << i + 1;
        }
    }
    // Files are written per copy, so the ones already written stay even when others failed.
    if (perCopy) {
        if (!failed.isEmpty())
            ShowFailures(failed, count,
                         QStringLiteral("%1 Verifique se a pasta de %2 permite gravar e imprima de novo.")
                             .arg(written.isEmpty() ? QStringLiteral("Nenhuma cópia foi gravada.")
                                                    : QStringLiteral("As outras cópias foram gravadas."),
                                  shown));
        else
            ShowDone();
        return;
    }
    // A file missing some copies would pass for the whole run: none is written then.
    if (!failed.isEmpty()) {
        ShowFailures(failed, count,
                     QStringLiteral("O arquivo %1 não foi gravado. Verifique a pasta escolhida e imprima de novo.").arg(shown));
        return;
    }
    try {
        // The parts are joined in written order, the copy order, into the one target file.
        files::joinPdfFiles(written, target);
    } catch (const std::runtime_error& e) {
        ui::showWarning(m_window, QString::fromUtf8(e.what()) +
                                      QStringLiteral("\r\nVerifique a pasta escolhida e imprima de novo."));
        return;
    }
    ShowDone();
}

// Failures 2 and 5 of 6 give "Não foi possível imprimir 2 de 6 cópias (cópias 2, 5).", then the
// outcome, then any leftover lines.
void TDocumentMerge::ShowFailures(const QList<int>& failed, int count, const QString& outcome) const
{
    QStringList numbers;
    for (int n : failed)
        numbers << QString::number(n);
    QStringList lines{failed.size() == 1
                          ? QStringLiteral("Não foi possível imprimir 1 de %1 cópias (cópia %2).").arg(count).arg(numbers.first())
                          : QStringLiteral("Não foi possível imprimir %1 de %2 cópias (cópias %3).")
                                .arg(failed.size())
                                .arg(count)
                                .arg(numbers.join(QStringLiteral(", ")))};
    lines << outcome;
    const QString leftovers = LeftoverMessage();
    if (!leftovers.isEmpty())
        lines << leftovers.section(QStringLiteral("\r\n"), 1); // without "Processo Concluído!"
    ui::showWarning(m_window, lines.join(QStringLiteral("\r\n")));
}

// No window, no job counter or a failing count all give 0, so a wait ends at once.
int TDocumentMerge::PendingPrintJobs() const
{
    try {
        return m_window && printQueueJobs ? printQueueJobs(m_window->PrintDialog1Printer.printerName()) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void TDocumentMerge::StartWord()
{
    // Closing every office object first means that Word never runs alongside an OpenOffice session
    // held by this object.
    CloseOfficeObjects();
    try {
        // The created object must be a WordApplication; anything else counts as a start failure.
        auto app = std::dynamic_pointer_cast<office::WordApplication>(m_registry.CreateOleObject(office::WordClassName));
        if (!app)
            throw office::OfficeError(QStringLiteral("Word.Application não é o Word."));
        app->setVisible(false);
        WordDocuments = app->Documents();
        WordApp = app;
    } catch (const std::exception&) {
        // On failure both pointers are empty, which ProduceWordDocument checks before going on.
        WordApp.reset();
        WordDocuments.reset();
        ui::showWarning(m_window, WordStartMessage);
    }
}

void TDocumentMerge::StartOpenOffice(QObject* /*sender*/)
{
    // The documents of the last run are released and Word is quit before the OpenOffice session is
    // checked.
    ReleaseDocuments();
    QuitWord();
    // The office of the last run, unless it ended or stopped answering meanwhile.
    if (ServiceManager && Desktop && office::officeAnswers(*ServiceManager))
        return;
    // Pointers left from a dead session are dropped before a new start, so a failed start leaves
    // both empty.
    Desktop.reset();
    ServiceManager.reset();
    try {
        office::OpenOfficeSession session = office::startOpenOffice(m_registry, true);
        ServiceManager = session.manager;
        Desktop = session.desktop;
    } catch (const office::OfficeHungError&) {
        // Started, but it did not answer: it was ended, and the next run starts a fresh one.
        ServiceManager.reset();
        Desktop.reset();
        ui::showWarning(m_window, DeadOfficeMessage);
    } catch (const std::exception&) {
        ServiceManager.reset();
        Desktop.reset();
        ui::showWarning(m_window, OpenOfficeStartMessage);
    }
}

// Runs only when no session is held and the suite is OpenOffice. Failures are silent; the next run
// starts the office itself and reports then.
void TDocumentMerge::WarmUpOffice()
{
    if (ServiceManager || DetectOfficeSuite() != u"OPENOFFICE")
        return;
    try {
        office::OpenOfficeSession session = office::startOpenOfficeInBackground(m_registry);
        ServiceManager = session.manager;
        Desktop = session.desktop;
    } catch (const std::exception&) {
        ServiceManager.reset();
        Desktop.reset();
    }
}

// Only hidden documents and the kept template are disposed. Documents shown to the user stay open
// in the office and only lose this object's references.
void TDocumentMerge::ReleaseDocuments()
{
    m_cancelled = false;
    if (m_hiddenDocs) {
        std::vector<std::shared_ptr<office::OODocument>> docs{std::exchange(m_kept, nullptr)};
        if (OODocs)
            docs.insert(docs.end(), OODocs->begin(), OODocs->end());
        for (const std::shared_ptr<office::OODocument>& doc : docs) {
            try {
                if (doc)
                    doc->dispose();
            } catch (const office::OfficeHungError&) {
                break; // the next run notices the office is gone
            } catch (const std::exception&) {
            }
        }
    }
    OODocs.reset();
    m_deferred.clear();
    m_hiddenDocs = false;
}

// Quits Word without passing on errors, and clears the pointers even when Quit failed.
void TDocumentMerge::QuitWord()
{
    if (WordApp) {
        try {
            WordApp->Quit(false);
        } catch (const std::exception&) {
        }
    }
    WordApp.reset();
    WordDocuments.reset();
    WordDocs.reset();
}

// OpenOffice copies count only when they were opened in view; Word copies count only while Word is
// still held.
bool TDocumentMerge::HasShownCopies() const
{
    const auto any = [](const auto& docs) {
        return docs && std::any_of(docs->begin(), docs->end(), [](const auto& d) { return d != nullptr; });
    };
    return (!m_hiddenDocs && any(OODocs)) || (WordApp && any(WordDocs));
}

// Hands every session object to a LeftOffice holder and clears the pointers, so that the
// destructor's CloseOfficeObjects neither quits nor disposes the copies the user is reading. With
// no application object, the references are released when this method returns.
void TDocumentMerge::LeaveShownCopies()
{
    if (!HasShownCopies())
        return;
    std::vector<std::shared_ptr<void>> objects{ServiceManager, Desktop, WordApp, WordDocuments};
    if (OODocs)
        objects.insert(objects.end(), OODocs->begin(), OODocs->end());
    if (WordDocs)
        objects.insert(objects.end(), WordDocs->begin(), WordDocs->end());
    if (QCoreApplication::instance())
        new LeftOffice(std::move(objects));
    OODocs.reset();
    WordDocs.reset();
    WordDocuments.reset();
    WordApp.reset();
    Desktop.reset();
    ServiceManager.reset();
    m_hiddenDocs = false;
}

// Unlike ReleaseDocuments, this disposes every OpenOffice copy, shown ones included, and the kept
// template, then drops the session and Word, so that the next run starts fresh.
void TDocumentMerge::CloseOfficeObjects()
{
    m_cancelled = false;
    QuitWord();
    if (OODocs) {
        for (std::shared_ptr<office::OODocument>& doc : *OODocs) {
            try {
                if (doc)
                    doc->dispose();
            } catch (const std::exception&) {
            }
            doc.reset();
        }
    }
    OODocs.reset();
    m_deferred.clear();
    DropKeptTemplate();
    Desktop.reset();
    ServiceManager.reset();
}
