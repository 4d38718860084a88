#pragma once

#include "office/Automation.h"
#include "office/OpenOffice.h"
#include "office/TemplateDetails.h"
#include "office/Word.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class TCF_Print_Form7;
class TQueryExecution;

namespace data {
class DataSet;
struct Field;
} // namespace data

// One merged copy: every tag of the row replaced by its value (values holding their own tag, and
// every other character, go in unchanged), in the text and in fields, hidden sections and link
// addresses, bookmarks kept over the values, with change recording, section visibility and
// protection put back as the template had them. Answers the tags of the row the copy still
// holds, and where.
// OfficeHungError passes through; a leftover check that fails finds nothing.
QList<office::OOTagPlace> MergeCopy(office::OODocument& document, const QStringList& tags, const QStringList& values);

// Where a copy's time went, in nanoseconds (the office benchmark reads it).
struct MergeCopyTimes {
    qint64 begin = 0;   // beginMerge
    qint64 replace = 0; // the replacements
    qint64 end = 0;     // endMerge
    qint64 check = 0;   // the leftover check
};
// MergeCopy, adding its phases' times to times.
QList<office::OOTagPlace> MergeCopy(office::OODocument& document, const QStringList& tags, const QStringList& values,
                                    MergeCopyTimes& times);

// "<<COLUMN>>" for a column name.
QString MergeTag(const QString& column);

// The detail queries of a model under one master query, read for the master's current row,
// and what the template does with them: detail rows written into the copy and totals.
class MergeDetails {
public:
    // Reads which of the model's queries are details of masterName (and details of those).
    MergeDetails(TQueryExecution& queries, double modelId, const QString& masterName);
    ~MergeDetails();
    bool hasDetailQueries() const { return !m_children.empty(); }
    // The names of the detail queries.
    QStringList queryNames() const;
    // What the template (as OpenDocument text) uses; raises OfficeError when it is not one.
    void readTemplate(const QByteArray& odtBytes);
    // The template has rows or blocks that repeat: each copy is expanded from it.
    std::shared_ptr<const office::DetailTemplate> repeatingTemplate() const
    {
        return m_repeats ? m_template : nullptr;
    }
    // The totals' tags the template holds, "<<SOMA(QUERY.COLUMN)>>" and "<<CONTA(QUERY)>>".
    const QStringList& totalTags() const { return m_totalTags; }
    // The detail queries and their masters (empty for the master query's own details).
    std::vector<std::pair<QString, QString>> queryMasters() const;

    struct Current {
        std::vector<office::DetailRows> rows;
        std::map<QString, QString> totals; // every total of the master's details, by tag
    };
    // The values of totalTags() among totals.
    QStringList totalValues(const std::map<QString, QString>& totals) const;
    // The detail rows under the master's current row, each detail run again for it.
    Current read();

private:
    office::DetailRows readQuery(const QString& name, std::map<QString, QString>* totals);

    TQueryExecution& m_queries;
    QString m_master;
    std::vector<std::pair<QString, QString>> m_children; // (master, detail) in the model's order
    std::shared_ptr<office::DetailTemplate> m_template;
    bool m_repeats = false;
    QStringList m_totalTags;
};

// A copy expanded with its detail rows: written to path, with the markers and values MergeCopy
// takes after the row's tags.
office::ExpandedTemplate WriteExpandedCopy(const office::DetailTemplate& detailTemplate,
                                           const std::vector<office::DetailRows>& rows, const QStringList& values,
                                           const QString& path);

// The template merge of the production window: the model's template is written to the
// temporary folder and one copy per master row is opened in the word processor with every tag
// "<<COLUMN>>" replaced by the row's value, then shown (preview) or printed. The window's two
// buttons B_Visualiza and B_Imprime are the senders; the suite state lives here until
// CloseOfficeObjects. OpenOffice is kept running between runs: a run forgets the documents of
// the one before (closing those it loaded hidden) and uses the same office while it answers.
class TDocumentMerge {
public:
    // window: the production window (buttons, print dialog, parent of the messages);
    // queries: its run-time query objects; modelRow: the data set holding the model's row
    // (ppCds_Reports), read for MODELO and NOME_ARQUIVO.
    TDocumentMerge(TCF_Print_Form7* window, TQueryExecution& queries, data::DataSet* modelRow,
                   office::AutomationRegistry& registry = office::registry());
    ~TDocumentMerge();

    TDocumentMerge(const TDocumentMerge&) = delete;
    TDocumentMerge& operator=(const TDocumentMerge&) = delete;

    void PreviewDocument(QObject* sender, double modelId);
    void PrintDocument(QObject* sender, double modelId);
    // False when the run stopped on a failure it has shown.
    bool ProduceWordDocument(QObject* sender, double modelId);
    bool ProduceOpenOfficeDocument(QObject* sender, double modelId);
    void MergeTemplate(const QString& templatePath, const QString& officeKind, QObject* sender, double modelId);
    void OpenWordCopy(const QString& templatePath, int index);
    void OpenOpenOfficeCopy(const QString& templatePath, int index, QObject* sender);
    void PrintWordDocuments(QObject* sender, double modelId);
    void PrintOpenOfficeDocuments(QObject* sender, double modelId);
    // "Print to file" in the print dialog: each merged copy as PDF, all in one file in copy
    // order, or one file per copy when the name holds "{n}" (the copy's number).
    void ExportOpenOfficeDocuments(const QString& target);
    void ExportWordDocuments(const QString& target);
    // Active jobs in the queue of the printer chosen in the print dialog.
    int PendingPrintJobs() const;

    QString DetectOfficeSuite() const;
    void StartWord();
    // The office of the last run when it still answers, else a fresh one (able to show windows
    // where there is a display; a print loads its copies hidden). sender: the run's button.
    void StartOpenOffice(QObject* sender = nullptr);
    // Starts OpenOffice in the background, ahead of the first run; nothing is said when it fails
    // (the run says it).
    void WarmUpOffice();
    // The run's documents leave the program: those it loaded hidden (a print's) are closed, the
    // shown ones stay open for the user. The office keeps running.
    void ReleaseDocuments();
    // Closes every document of the program and ends the office (and Word).
    void CloseOfficeObjects();
    // True while the copies of the last preview are the program's (a print's are closed at its end).
    bool HasShownCopies() const;
    // The shown copies are left to the user: the program forgets them unclosed, and their office
    // (or Word) runs on until the program ends.
    void LeaveShownCopies();

    // The template file of the model row: TempFolder + the file name of NOME_ARQUIVO without
    // any folder part. The file is written with files::writePrivateFile, never through a link.
    QString TemplatePath() const;
    // A shown copy's window title: "<model> - cópia <number> (<KEY COLUMN> <value>)", the
    // model's description or else the template's name.
    QString CopyTitle(int number, const QString& keyName, const QString& keyValue) const;

    // After a run: empty when every tag of the master queries was replaced in every copy; else
    // "Processo Concluído!" and, for each tag and place, how many copies still hold it.
    QString LeftoverMessage() const;

    // A tag's text for a column value: empty for null; dates dd/MM/yyyy (with HH:mm:ss when the
    // time is not midnight); numbers with a decimal comma, up to 15 significant digits, no
    // thousands separator; text as it is.
    static QString TagValue(const data::Field& field, const QVariant& value);

    // Where templates are written, ending in "/": the user's private folder under the temporary
    // folder (files::privateTempFolder) unless set; a folder set here must be private too.
    QString TempFolder;
    static QString DefaultTempFolder();
    // The print-queue wait: polled every PrintPollMs; after PrintWaitLimitMs for one document
    // the remaining documents are sent without waiting.
    int PrintPollMs = 500;
    int PrintWaitLimitMs = 120000;
    // Active jobs of a queue (the spooler by default).
    std::function<int(const QString& queue)> printQueueJobs;
    // A print merges its copies one at a time into the template loaded once; false loads the
    // template again for every copy (what the benchmark compares with).
    bool KeepTemplate = true;

    // Office automation state.
    std::shared_ptr<office::WordApplication> WordApp;
    std::shared_ptr<office::WordDocuments> WordDocuments;
    std::optional<std::vector<std::shared_ptr<office::WordDocument>>> WordDocs;
    std::shared_ptr<office::OOServiceManager> ServiceManager;
    std::shared_ptr<office::OODesktop> Desktop;
    std::optional<std::vector<std::shared_ptr<office::OODocument>>> OODocs;

    // "Processo Concluído!" and the leftover lines for (tag, place) -> copies; empty for none.
    static QString LeftoverText(const std::map<std::pair<QString, QString>, int>& leftovers);

private:
    // Word ends without saving; its objects are dropped.
    void QuitWord();
    QString WriteTemplateFile() const;
    // "Processo Concluído!", or the leftover tags as a warning.
    void ShowDone() const;
    // The copies (1-based numbers) a print or an export could not make, what became of the
    // rest, and the leftover tags; never "Processo Concluído!".
    void ShowFailures(const QList<int>& failed, int count, const QString& outcome) const;
    // Writes copies through store(i, path) as PDF to the print dialog's file name; the
    // copies that failed are reported.
    void ExportCopies(const QString& target, int count, const std::function<void(int, const QString&)>& store);
    void ReplaceWordTag(office::WordDocument& document, const QString& tag, const QString& value);
    // A print's copy i as a document for use: its own loaded copy, or the template loaded once
    // with the copy's values merged in now and brought back afterwards (loaded again when it
    // does not come back whole).
    void UseOpenOfficeCopy(int index, const std::function<void(office::OODocument&)>& use);
    // The template of a print, loaded hidden with its macros off.
    std::shared_ptr<office::OODocument> LoadHidden(const QString& path);
    // Closes the template a print kept loaded.
    void DropKeptTemplate();
    // Waits for the queue to empty after document number of count was sent; false when the
    // user cancelled. A wait that times out switches the waits of the run off.
    bool WaitForPrintQueue(int number, int count, bool& waiting);

    QPointer<TCF_Print_Form7> m_window;
    bool m_cancelled = false; // the user stopped the last merge with "Cancelar"
    bool m_hiddenDocs = false; // OODocs were loaded hidden
    // A print's copies of the template itself wait here, merged one at a time when printed:
    // their OODocs entries stay empty and m_kept holds the template, loaded once.
    struct DeferredCopy {
        QStringList tags, values;
    };
    std::vector<std::optional<DeferredCopy>> m_deferred; // by copy
    std::shared_ptr<office::OODocument> m_kept;
    QString m_keptPath;
    bool m_keepable = true; // the template came back whole after each copy so far
    std::map<std::pair<QString, QString>, int> m_leftovers; // (tag, place) -> copies of the run
    TQueryExecution& m_queries;
    QPointer<data::DataSet> m_modelRow;
    office::AutomationRegistry& m_registry;
};
