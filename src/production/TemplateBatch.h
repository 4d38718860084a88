#pragma once

// src/production/TemplateBatch.h  (contract shared by the batch command and its engine)

#include "office/LibreOffice.h"
#include "office/TemplateDetails.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// One copy of the template to produce: the values of the row's tags (in the order of
// TemplateBatchOptions::tags) and the file it goes to.
struct TemplateCopy {
    QStringList values;
    QString outputPath; // final name; empty when only part of a combined PDF
    // The detail rows written into the copy when TemplateBatchOptions::detailTemplate is set.
    std::vector<office::DetailRows> details = {};
};

class OfficeAhead;

struct TemplateBatchOptions {
    QString templatePath;   // the model's template, already written to a private file
    QString modelName;      // how messages name the model
    QStringList tags;       // "<<COLUMN>>" of the master query's columns (MergeTag), then totals
    // A template whose rows or blocks repeat: each copy is expanded from it with its details
    // (null: every copy is the template itself).
    std::shared_ptr<const office::DetailTemplate> detailTemplate;
    QString format;         // "odt", "docx", "doc" or "pdf"
    QString combinedPath;   // format "pdf" only: one PDF of all copies in order, at this name
    bool overwrite = false; // a copy's name already taken is replaced; otherwise the copy gets the
                            // next free "name (2).ext"
    // Where the office writes each copy before it is moved to its name: a folder on the same file
    // system as the names, so that what an office killed while writing leaves (its lock and
    // temporary files) stays there. Empty: beside the name.
    QString workFolder;
    int jobs = 1;           // offices side by side (each its own process, profile and pipe)
    int documentTimeoutMs = 60000; // past it the office counts as hung: it is ended, restarted,
                                   // and only that document is redone
    int attemptsPerDocument = 2;   // a document that fails that many times counts as failed
    // Each office loads the template once and brings it back after every copy (false: loaded
    // for every copy; a template with detail rows always is).
    bool keepTemplate = true;
    office::LibreOfficeOptions office; // alwaysHeadless is forced on
    int pdfJoinGroup = 100; // combined PDF: parts joined at a time (groups, then the groups), so that
                            // the files the join holds open do not grow with the copies
    // Called on a worker's thread when its office takes a copy (from 0), with the office's process
    // id, before the copy is loaded (tests end or stop the office holding a copy there).
    std::function<void(int copy, qint64 officePid)> onCopyTaken;
    // An office started while the run was got ready: the first worker of the first run given it
    // works it instead of starting one.
    std::shared_ptr<OfficeAhead> ahead;
};

struct TemplateBatchResult {
    int produced = 0;      // copies written under their final name (or into the combined PDF)
    int total = 0;
    bool stopped = false;  // the stop flag ended the run early
    // A run that could not start (a folder that takes no files, two copies of one file name, no
    // office that starts) has one line saying why instead, and so have copies left over when
    // every office failed to start.
    QStringList failures;  // one line per failed copy: "cópia N: why" (user's language)
    // A fault of the whole run, said once, that stopped it: a folder that takes no more files (a
    // full disk, no permission) or a template the office cannot open. Copies it kept from being
    // made are not in failures.
    QString fault;
    std::map<std::pair<QString, QString>, int> leftovers; // (tag, place) -> copies, as the window
    int restarts = 0;      // offices restarted after dying or hanging
    int loads = 0;         // times an office loaded the template
};

// Produces the copies to files through headless LibreOffice offices, `jobs` of them side by
// side. Every file appears under its final name only when complete (written beside it under a
// temporary name, then renamed); a stopped or failed run leaves no partial file. A write that
// fails for the folder (full disk, no permission) or a template that does not open in the first
// copies ends the run with its fault; a copy that fails for its own data is counted alone. The stop flag is
// read between documents (a SIGINT handler may set it). progress(done, total) is called from
// the calling thread after each finished copy.
class TemplateBatch {
public:
    explicit TemplateBatch(TemplateBatchOptions options);
    ~TemplateBatch(); // ends every office it started
    TemplateBatchResult run(const std::vector<TemplateCopy>& copies, const std::atomic_bool& stop,
                            const std::function<void(int done, int total)>& progress = {});

    TemplateBatch(const TemplateBatch&) = delete;
    TemplateBatch& operator=(const TemplateBatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A headless office launched ahead of a run, so that its start overlaps what the caller still
// does before the run (the login, the rows). Dropped unused, it is ended.
class OfficeAhead {
public:
    // Launches it with the office options a run of `options` has; null when it cannot be
    // launched (the run then starts its own and says why it could not).
    static std::shared_ptr<OfficeAhead> start(const TemplateBatchOptions& options);
    ~OfficeAhead();

    OfficeAhead(const OfficeAhead&) = delete;
    OfficeAhead& operator=(const OfficeAhead&) = delete;

private:
    OfficeAhead();
    friend class TemplateBatch;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
