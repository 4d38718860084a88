// Template copies to files through headless LibreOffice offices, several side by side.
#include "TemplateBatch.h"

#include "U_ImprimeDocumento_Merge.h"
#include "platform/Watchdog.h"
#include "platform/files/OutputFile.h"
#include "platform/files/PdfJoin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <cstdio>

#include <signal.h>

namespace {

// One office of the run and its desktop; worked by one thread only.
struct Office {
    office::AutomationRegistry registry;
    std::shared_ptr<office::LibreOfficeServiceManager> manager;
    std::shared_ptr<office::OODesktop> desktop;
    // The template loaded once and brought back after each copy; none until a copy loads it.
    std::shared_ptr<office::OODocument> loaded;
    bool dead = false; // stopped answering after its last copy was written
};

// An office and its desktop; waited for, or started in the background (the first call into it
// waits for it).
std::unique_ptr<Office> startOffice(const office::LibreOfficeOptions& options, bool wait = true)
{
    auto o = std::make_unique<Office>();
    office::registerLibreOffice(o->registry, options);
    o->manager = std::dynamic_pointer_cast<office::LibreOfficeServiceManager>(
        o->registry.CreateOleObject(office::OpenOfficeClassName));
    if (!o->manager)
        throw office::OfficeError(QStringLiteral("com.sun.star.ServiceManager não é o LibreOffice."));
    o->desktop = std::dynamic_pointer_cast<office::OODesktop>(o->manager->createInstance(office::DesktopServiceName));
    if (!o->desktop)
        throw office::OfficeError(QStringLiteral("com.sun.star.frame.Desktop não foi criado."));
    if (wait)
        o->manager->start(false);
    else
        o->manager->startInBackground(false);
    return o;
}

// A copy the office has written under a temporary name, to be put in place.
struct Written {
    QString temporary;
    QString path;
    QString part; // a copy of it for the combined PDF
};

// What became of one copy.
struct Outcome {
    bool done = false;  // finished, well or not
    bool ok = false;
    bool fault = false; // ended by the run's fault, said once for all
    QString error;
    QList<office::OOTagPlace> leftovers;
};

// Tries of the first copy to open a template no copy has opened yet, before the template is
// taken for broken.
constexpr int FirstLoadAttempts = 4;

// A fault of the whole run: the run stops and says it once.
struct RunFault {
    QString message;
};

// The template did not load: hung (the office is ended) or refused.
struct LoadFailure {
    QString message;
    bool hung = false;
};

// A failed write into folder: a fault of the run when the folder takes no more files now (full
// disk, no permission), else the copy's own failure.
[[noreturn]] void writeFailed(const QString& path, qint64 probeBytes)
{
    const int error = files::folderWriteError(QFileInfo(path).absolutePath(), probeBytes);
    if (error != 0)
        throw RunFault{files::writeFailureMessage(path, error)};
    throw office::OfficeError(
        QStringLiteral("Não foi possível gravar o arquivo %1: o LibreOffice não concluiu a gravação.").arg(path));
}

// Stores the document under a temporary name in workFolder (beside path when empty) and answers
// that name. The office does not sync the file: placeWritten does, off the office's path.
QString writeTemporary(office::OODocument& document, const QString& path, const QString& filter, qint64 probeBytes,
                       const QString& workFolder = QString())
{
    const QString temporary = files::partialNameFor(
        workFolder.isEmpty() ? path : QDir(workFolder).filePath(QFileInfo(path).fileName()));
    try {
        // No preview picture: drawing one costs more than the rest of an OpenDocument store.
        document.storeToURL(office::fileUrl(temporary), {{QStringLiteral("FilterName"), filter},
                                                         {QStringLiteral("Overwrite"), true},
                                                         {QStringLiteral("NoThumbnail"), true},
                                                         {QStringLiteral("NoFileSync"), true}});
    } catch (const office::OfficeHungError&) {
        QFile::remove(temporary);
        throw;
    } catch (const office::OfficeError&) {
        QFile::remove(temporary);
        writeFailed(path, probeBytes);
    }
    if (QFileInfo(temporary).size() <= 0) {
        QFile::remove(temporary);
        writeFailed(path, probeBytes);
    }
    return temporary;
}

// Moves a written temporary file to path, synced first when it is to last; answers the name it
// took (another when path was taken meanwhile and replace is off). A failure is the run's.
QString placeWritten(const QString& temporary, const QString& path, bool replace, bool sync)
{
    if (sync) {
        if (const int error = files::syncFileData(temporary)) {
            QFile::remove(temporary);
            throw RunFault{files::writeFailureMessage(path, error)};
        }
    }
    try {
        return files::moveIntoPlace(temporary, path, replace);
    } catch (const files::WriteError& e) {
        QFile::remove(temporary);
        throw RunFault{QString::fromUtf8(e.what())};
    }
}

// Why a folder cannot take the run's files; empty when it can (a file is created and removed).
QString unwritable(const QString& dir)
{
    const QFileInfo info(dir);
    if (!info.exists())
        return QStringLiteral("Não é possível gravar na pasta %1: ela não existe. Crie a pasta ou escolha outra.").arg(dir);
    if (!info.isDir())
        return QStringLiteral("Não é possível gravar na pasta %1: o nome é de um arquivo. Escolha uma pasta.").arg(dir);
    QFile probe(QDir(dir).filePath(QStringLiteral(".zekta-%1.part").arg(QUuid::createUuid().toString(QUuid::Id128))));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("Não é possível gravar na pasta %1. Escolha uma pasta onde você possa gravar.").arg(dir);
    probe.close();
    probe.remove();
    return QString();
}

QString filterFor(const QString& format)
{
    if (format == u"pdf")
        return QStringLiteral("writer_pdf_Export");
    return office::writerFilterFor(QStringLiteral("copia.") + format);
}

} // namespace

struct TemplateBatch::Impl {
    TemplateBatchOptions options;

    // The run's shared state.
    std::mutex mutex;
    std::condition_variable changed;
    int next = 0;               // the next copy not handed out yet
    std::deque<int> returned;   // copies handed back by a worker whose office could not start
    int finished = 0;           // copies done, well or not
    int workersLeft = 0;
    int restarts = 0;
    int loads = 0;
    QString startError;         // why the last office could not start
    QString fault;              // what stopped the run for all copies
    bool loaded = false;        // the template opened once: a later failure to open is the copy's
    std::atomic_bool keepable{true}; // the template comes back whole after a copy
    qint64 largest = 0;         // bytes of the largest file written
    std::vector<Outcome> outcomes;

    // Bytes a folder must take for the next copy.
    qint64 probeBytes()
    {
        std::lock_guard lock(mutex);
        return std::max<qint64>(1024 * 1024, 2 * largest);
    }

    void setFault(const QString& message)
    {
        std::lock_guard lock(mutex);
        if (fault.isEmpty())
            fault = message;
    }

    // The next copy to produce; nullopt when none is left or the run stops.
    std::optional<int> take(int total, const std::atomic_bool& stop)
    {
        std::lock_guard lock(mutex);
        if (stop || !fault.isEmpty())
            return std::nullopt;
        if (!returned.empty()) {
            const int i = returned.front();
            returned.pop_front();
            return i;
        }
        if (next >= total)
            return std::nullopt;
        return next++;
    }

    // True while copies are left for some office to take.
    bool copiesLeft(int total)
    {
        std::lock_guard lock(mutex);
        return next < total || !returned.empty();
    }

    void finish(int index, Outcome outcome)
    {
        {
            std::lock_guard lock(mutex);
            outcome.done = true;
            outcomes[size_t(index)] = std::move(outcome);
            ++finished;
        }
        changed.notify_all();
    }

    // One copy in the office: load the template hidden, merge, store to its file(s), close.
    // What the office left to put in place goes into written.
    // `more`: another copy may follow on this office (the template is kept for it).
    QList<office::OOTagPlace> produce(Office& office, const TemplateCopy& copy, const QString& part,
                                      const QString& templateUrl, const QString& filter, bool more,
                                      Written& written)
    {
        std::shared_ptr<office::OODocument> document;
        // A template with detail rows: the copy's own package, written beside the template.
        QStringList tags = options.tags, values = copy.values;
        QString url = templateUrl;
        struct Remove {
            QString path;
            ~Remove()
            {
                if (!path.isEmpty())
                    QFile::remove(path);
            }
        } expandedFile;
        if (options.detailTemplate) {
            expandedFile.path = options.templatePath + QStringLiteral("-%1.odt").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
            try {
                const office::ExpandedTemplate expanded =
                    WriteExpandedCopy(*options.detailTemplate, copy.details, copy.values, expandedFile.path);
                tags << expanded.markers;
                values << expanded.values;
            } catch (const office::OfficeError& e) {
                throw LoadFailure{e.message()};
            } catch (const std::runtime_error&) {
                writeFailed(expandedFile.path, probeBytes());
            }
            url = office::fileUrl(expandedFile.path);
        }
        document = std::exchange(office.loaded, nullptr);
        const bool fresh = !document;
        try {
            if (fresh)
                document = office::loadHidden(*office.desktop, url);
        } catch (const office::OfficeHungError&) {
            throw LoadFailure{QStringLiteral("o LibreOffice não terminou de abrir o modelo \"%1\" em %2 s e foi "
                                             "encerrado")
                                  .arg(options.modelName)
                                  .arg(options.documentTimeoutMs / 1000),
                              true};
        } catch (const office::OfficeError&) {
            throw LoadFailure{
                QStringLiteral("o LibreOffice não abriu o modelo \"%1\": o arquivo está danificado ou não é um "
                               "documento de texto")
                    .arg(options.modelName)};
        }
        {
            std::lock_guard lock(mutex);
            loaded = true;
            loads += fresh ? 1 : 0;
        }
        QList<office::OOTagPlace> leftovers;
        bool kept = false;
        try {
            // A template without detail rows is the same for every copy: it is kept and brought
            // back after the copy is stored, not loaded again.
            if (!options.detailTemplate && options.keepTemplate && keepable && more) {
                document->keep();
                kept = true;
            }
            leftovers = MergeCopy(*document, tags, values);
            document->removeMacros();
            const qint64 probe = probeBytes();
            if (!copy.outputPath.isEmpty()) {
                written = {writeTemporary(*document, copy.outputPath, filter, probe, options.workFolder),
                           copy.outputPath, part};
            } else if (!part.isEmpty()) {
                // A part lives until the join: not synced.
                const QString temporary = writeTemporary(*document, part, filter, probe);
                placeWritten(temporary, part, true, false);
                std::lock_guard lock(mutex);
                largest = std::max(largest, QFileInfo(part).size());
            }
        } catch (...) {
            try {
                document->dispose();
            } catch (const office::OfficeError&) {
            }
            throw;
        }
        // The copy is written: an office that dies on bringing the template back or closing it
        // is replaced for the next one.
        try {
            if (kept) {
                if (document->restore()) {
                    office.loaded = std::move(document);
                    return leftovers;
                }
                keepable = false;
            }
        } catch (const office::OfficeHungError&) {
            office.dead = true;
            return leftovers;
        } catch (const office::OfficeError&) {
        }
        try {
            document->dispose();
        } catch (const office::OfficeHungError&) {
            office.dead = true;
        } catch (const office::OfficeError&) {
        }
        return leftovers;
    }

    // Puts a written copy in place, synced, and finishes it; a failure is the run's.
    void place(int index, Outcome outcome, const Written& written)
    {
        try {
            const QString name = placeWritten(written.temporary, written.path, options.overwrite, true);
            if (!written.part.isEmpty() && !QFile::copy(name, written.part))
                writeFailed(written.part, probeBytes());
            std::lock_guard lock(mutex);
            largest = std::max(largest, QFileInfo(name).size());
        } catch (const RunFault& f) {
            setFault(f.message);
            outcome.ok = false;
            outcome.fault = true;
        } catch (const std::exception& e) {
            outcome.ok = false;
            outcome.error = QString::fromLocal8Bit(e.what());
        }
        finish(index, std::move(outcome));
    }

    QString templateFault(const QString& why) const
    {
        QString text = why;
        text[0] = text[0].toUpper();
        return text + QStringLiteral(". Nenhuma cópia foi produzida com ele: abra o modelo na janela de modelos, "
                                     "grave-o de novo como documento de texto (.odt ou .docx) e repita.");
    }

    // One thread's work: its own office, copies taken in order until none is left.
    void work(const std::vector<TemplateCopy>& copies, const std::atomic_bool& stop, const QString& partsDir,
              std::unique_ptr<Office> ahead)
    {
        const QString templateUrl = office::fileUrl(options.templatePath);
        const QString filter = filterFor(options.format);
        platform::Watchdog watchdog;
        std::unique_ptr<Office> office;
        bool started = false;
        const int total = int(copies.size());
        // Written copies are synced and put in place on a thread of their own, while the office
        // goes on with the next copy.
        std::mutex placing;
        std::condition_variable placeable;
        std::deque<std::tuple<int, Outcome, Written>> toPlace;
        bool noMore = false;
        std::thread placer([&] {
            std::unique_lock lock(placing);
            for (;;) {
                placeable.wait(lock, [&] { return noMore || !toPlace.empty(); });
                if (toPlace.empty())
                    return;
                auto [index, outcome, written] = std::move(toPlace.front());
                toPlace.pop_front();
                lock.unlock();
                place(index, std::move(outcome), written);
                lock.lock();
            }
        });
        while (auto index = take(total, stop)) {
            const int i = *index;
            const QString part = partsDir.isEmpty() ? QString() : QStringLiteral("%1/%2.pdf").arg(partsDir).arg(i, 8, 10, QLatin1Char('0'));
            Outcome outcome;
            Written written;
            bool handedBack = false;
            int attempts = options.attemptsPerDocument;
            for (int attempt = 1;; ++attempt) {
                if (!office) {
                    // An office that does not start is tried again; when none starts, this
                    // worker stops and the copy goes back to the others.
                    for (int tries = 0; !office && tries < options.attemptsPerDocument; ++tries) {
                        try {
                            if (ahead) {
                                // Waits for it; one that did not start is ended here.
                                std::unique_ptr<Office> early = std::move(ahead);
                                early->manager->start(false);
                                office = std::move(early);
                            } else {
                                office = startOffice(options.office);
                            }
                        } catch (const office::OfficeError& e) {
                            std::lock_guard lock(mutex);
                            startError = e.message();
                        }
                    }
                    if (!office) {
                        std::lock_guard lock(mutex);
                        returned.push_front(i);
                        handedBack = true;
                        break;
                    }
                    if (started) {
                        std::lock_guard lock(mutex);
                        ++restarts;
                    }
                    started = true;
                }
                try {
                    // The time limit is the document's, over all its calls: past it the office
                    // is ended, which ends the call that waits on it.
                    const qint64 pid = office->manager->processId();
                    platform::WatchdogScope limit(watchdog, pid > 0 ? options.documentTimeoutMs : 0,
                                                  [pid] { ::kill(-pid_t(pid), SIGKILL); });
                    if (options.onCopyTaken)
                        options.onCopyTaken(i, pid);
                    written = {};
                    outcome.leftovers =
                        produce(*office, copies[size_t(i)], part, templateUrl, filter, copiesLeft(total), written);
                    outcome.ok = true;
                    if (office->dead)
                        office.reset();
                    break;
                } catch (const RunFault& f) {
                    setFault(f.message);
                    outcome.fault = true;
                    break;
                } catch (const LoadFailure& f) {
                    if (f.hung)
                        office.reset();
                    bool first = false;
                    {
                        std::lock_guard lock(mutex);
                        first = !loaded;
                    }
                    // No copy opened the template yet: the template is at fault, not the copy,
                    // once it hung, or when it is still refused after a few tries (an office
                    // sometimes answers a load with nothing, and the same load works next).
                    if (first && !f.hung)
                        attempts = std::max(attempts, FirstLoadAttempts);
                    if (first && (f.hung || attempt >= attempts)) {
                        setFault(templateFault(f.message));
                        outcome.fault = true;
                        break;
                    }
                    outcome.error = f.message;
                } catch (const office::OfficeHungError& e) {
                    // Dead or hung: dropped (it is already ended); a fresh one redoes the copy.
                    office.reset();
                    outcome.error = e.message();
                } catch (const std::exception& e) {
                    outcome.error = QString::fromLocal8Bit(e.what());
                }
                if (attempt >= attempts)
                    break;
            }
            if (handedBack)
                break;
            if (outcome.ok && !written.temporary.isEmpty()) {
                {
                    std::lock_guard lock(placing);
                    toPlace.emplace_back(i, std::move(outcome), std::move(written));
                }
                placeable.notify_one();
            } else {
                finish(i, std::move(outcome));
            }
        }
        {
            std::lock_guard lock(placing);
            noMore = true;
        }
        placeable.notify_one();
        placer.join();
        office.reset();
        {
            std::lock_guard lock(mutex);
            --workersLeft;
        }
        changed.notify_all();
    }
};

namespace {

// The office options of a run.
office::LibreOfficeOptions runOffice(const TemplateBatchOptions& options)
{
    office::LibreOfficeOptions o = options.office;
    o.alwaysHeadless = true;
    o.callTimeoutMs = options.documentTimeoutMs;
    return o;
}

} // namespace

struct OfficeAhead::Impl {
    std::mutex mutex;
    std::unique_ptr<Office> office; // until a run takes it
};

OfficeAhead::OfficeAhead() : m_impl(std::make_unique<Impl>()) {}
OfficeAhead::~OfficeAhead() = default;

std::shared_ptr<OfficeAhead> OfficeAhead::start(const TemplateBatchOptions& options)
{
    try {
        std::unique_ptr<Office> office = startOffice(runOffice(options), false);
        std::shared_ptr<OfficeAhead> ahead(new OfficeAhead);
        ahead->m_impl->office = std::move(office);
        return ahead;
    } catch (const office::OfficeError&) {
        return nullptr;
    }
}

TemplateBatch::TemplateBatch(TemplateBatchOptions options) : m_impl(std::make_unique<Impl>())
{
    m_impl->options = std::move(options);
    m_impl->options.office = runOffice(m_impl->options);
    m_impl->options.jobs = std::max(1, m_impl->options.jobs);
    m_impl->options.attemptsPerDocument = std::max(1, m_impl->options.attemptsPerDocument);
    m_impl->options.pdfJoinGroup = std::max(2, m_impl->options.pdfJoinGroup);
}

// The offices are ended by the threads that started them, before run() returns.
TemplateBatch::~TemplateBatch() = default;

TemplateBatchResult TemplateBatch::run(const std::vector<TemplateCopy>& copies, const std::atomic_bool& stop,
                                       const std::function<void(int done, int total)>& progress)
{
    Impl& d = *m_impl;
    const TemplateBatchOptions& o = d.options;
    TemplateBatchResult result;
    result.total = int(copies.size());
    const bool combine = o.format == u"pdf" && !o.combinedPath.isEmpty();

    // Every folder the run writes to takes files, and no two copies share a name, or nothing starts.
    {
        std::set<QString> folders;
        std::set<QString> names;
        for (const TemplateCopy& copy : copies) {
            if (copy.outputPath.isEmpty())
                continue;
            const QFileInfo info(copy.outputPath);
            if (!names.insert(QDir::cleanPath(info.absoluteFilePath())).second) {
                result.failures << QStringLiteral("Duas cópias seriam gravadas no mesmo arquivo %1. "
                                                  "Dê a cada cópia um nome de arquivo próprio.")
                                       .arg(copy.outputPath);
                return result;
            }
            folders.insert(info.absolutePath());
        }
        if (combine)
            folders.insert(QFileInfo(o.combinedPath).absolutePath());
        for (const QString& folder : folders) {
            const QString why = unwritable(folder);
            if (!why.isEmpty()) {
                result.failures << why;
                return result;
            }
        }
    }

    // The parts of a combined PDF wait in a private folder until they are joined.
    std::optional<QTemporaryDir> parts;
    if (combine) {
        parts.emplace(QDir::tempPath() + QStringLiteral("/zekta-parts-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
        if (!parts->isValid()) {
            result.failures << QStringLiteral("Não foi possível criar a pasta temporária para o PDF único.");
            return result;
        }
    }

    {
        std::lock_guard lock(d.mutex);
        d.next = 0;
        d.returned.clear();
        d.finished = 0;
        d.restarts = 0;
        d.loads = 0;
        d.keepable = true;
        d.startError.clear();
        d.fault.clear();
        d.loaded = false;
        d.largest = 0;
        d.outcomes.assign(copies.size(), Outcome());
        d.workersLeft = std::min(o.jobs, std::max(1, result.total));
    }

    const QString partsDir = parts ? parts->path() : QString();
    std::vector<std::unique_ptr<QThread>> threads;
    const int workers = d.workersLeft;
    std::vector<std::unique_ptr<Office>> ahead(static_cast<size_t>(workers));
    if (o.ahead) {
        std::lock_guard lock(o.ahead->m_impl->mutex);
        ahead[0] = std::move(o.ahead->m_impl->office);
    }
    for (int w = 0; w < workers; ++w)
        threads.emplace_back(QThread::create([&, w] { d.work(copies, stop, partsDir, std::move(ahead[size_t(w)])); }));
    if (ahead[0])
        ahead[0]->manager->moveToThread(threads[0].get());
    for (auto& thread : threads)
        thread->start();

    // Progress from this thread, once per finished copy.
    {
        std::unique_lock lock(d.mutex);
        int reported = 0;
        for (;;) {
            d.changed.wait(lock, [&] { return d.workersLeft == 0 || d.finished != reported; });
            const int finished = d.finished;
            if (finished == reported && d.workersLeft == 0)
                break;
            lock.unlock();
            while (reported < finished) {
                ++reported;
                if (progress)
                    progress(reported, result.total);
            }
            lock.lock();
        }
    }
    for (auto& t : threads)
        t->wait();
    threads.clear();

    result.restarts = d.restarts;
    result.loads = d.loads;
    int notStarted = 0;
    for (int i = 0; i < result.total; ++i) {
        const Outcome& outcome = d.outcomes[size_t(i)];
        if (!outcome.done) {
            ++notStarted;
            continue;
        }
        if (outcome.fault)
            continue;
        if (!outcome.ok) {
            result.failures << QStringLiteral("cópia %1: %2").arg(i + 1).arg(outcome.error);
            continue;
        }
        for (const office::OOTagPlace& p : outcome.leftovers)
            ++result.leftovers[{p.tag, p.place}];
        if (!copies[size_t(i)].outputPath.isEmpty() || !combine)
            ++result.produced;
    }
    result.stopped = stop && d.finished < result.total;
    result.fault = d.fault;
    // Copies no office was left to produce: one line for all of them.
    if (notStarted > 0 && !result.stopped && result.fault.isEmpty())
        result.failures << QStringLiteral("%1 de %2 cópias não foram produzidas: %3")
                               .arg(notStarted)
                               .arg(result.total)
                               .arg(d.startError.isEmpty() ? QStringLiteral("o LibreOffice não iniciou.") : d.startError);

    // One PDF of every copy in order, only when every copy is there.
    if (combine) {
        bool whole = !result.stopped && result.fault.isEmpty() && int(d.finished) == result.total;
        for (const Outcome& outcome : d.outcomes)
            whole = whole && outcome.ok;
        if (whole) {
            QStringList inputs;
            for (int i = 0; i < result.total; ++i)
                inputs << QStringLiteral("%1/%2.pdf").arg(partsDir).arg(i, 8, 10, QLatin1Char('0'));
            try {
                files::joinPdfFilesInGroups(inputs, o.combinedPath, partsDir, o.pdfJoinGroup, true);
                for (const TemplateCopy& copy : copies) {
                    if (copy.outputPath.isEmpty())
                        ++result.produced;
                }
            } catch (const std::exception& e) {
                result.fault = QString::fromUtf8(e.what());
            }
        }
    }
    d.outcomes.clear();
    d.outcomes.shrink_to_fit();
    return result;
}
