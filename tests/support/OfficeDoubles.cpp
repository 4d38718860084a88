/*
 * Fakes two office automation interfaces over plain-text files, so tests can drive them without a
 * running office. A document is the UTF-8 text of its file, loaded into a shared OfficeLog::Doc.
 * Every wrapper for that document (WordDoc, OODoc, Controller, ViewCursor, Text) points at the
 * same Doc, so each sees the edits the others make. The roots come from makeWordDouble and
 * makeOpenOfficeDouble. Both open paths (WordDocs::Open, OODesk::loadComponentFromURL) go through
 * openDoc, which counts opens, can be told to fail and appends the Doc to log.docs. Most calls
 * append a readable line to log.calls for tests to compare, and the OfficeLog counters and flags
 * inject creation, open, printer, store and restore failures.
 */
#include "OfficeDoubles.h"

#include <optional>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>

#include <algorithm>

using namespace office;

namespace {

// Reads the whole file as UTF-8. A file that cannot be opened surfaces as an OfficeError, the same
// error type the doubles raise for office failures.
QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw OfficeError(QStringLiteral("não foi possível abrir %1").arg(path));
    return QString::fromUtf8(f.readAll());
}

// Truncate, so that a shorter text leaves no tail of the old content behind.
void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw OfficeError(QStringLiteral("não foi possível gravar %1").arg(path));
    f.write(text.toUtf8());
}

// A one-page PDF holding the text.
void writePdf(const QString& path, const QString& text)
{
    // The temporary QFile opens the path only to turn an unwritable path into an OfficeError; it
    // closes again at the end of the statement, before QPdfWriter opens the file.
    if (!QFile(path).open(QIODevice::WriteOnly))
        throw OfficeError(QStringLiteral("não foi possível gravar %1").arg(path));
    QPdfWriter writer(path);
    QPainter painter(&writer);
    // The text is drawn word-wrapped into the writer's page rectangle and no new page is ever
    // started. The painter is declared after the writer, so it is destroyed first and its end()
    // finishes the file.
    painter.drawText(QRectF(0, 0, writer.width(), writer.height()), Qt::TextWordWrap, text);
}

void checkCreate(OfficeLog& log)
{
    // A value of -1 disables the check. With 2, creations with created 0 and 1 succeed and the
    // third throws. A failed creation does not raise created, so every later creation fails too.
    if (log.failCreateAfter >= 0 && log.created >= log.failCreateAfter)
        throw OfficeError(QStringLiteral("falha ao criar"));
    ++log.created;
}

std::shared_ptr<OfficeLog::Doc> openDoc(OfficeLog& log, const QString& path)
{
    // The post-increment compares the old count and raises opens even when this open fails. With
    // failOpenAt 1, the first open passes and the second throws; opens is then 2, so no later open
    // matches. hung picks the error type, so tests can tell a frozen office from a plain failure.
    if (log.failOpenAt == log.opens++) {
        if (log.hung)
            throw office::OfficeHungError(QStringLiteral("o escritório parou de responder"));
        throw OfficeError(QStringLiteral("falha ao abrir"));
    }
    auto doc = std::make_shared<OfficeLog::Doc>();
    doc->path = path;
    // readText may still throw here, after opens was raised; the Doc is then not added to docs.
    doc->text = readText(path);
    // docs keeps every Doc alive in opening order. OODesk numbers a document by its index here,
    // and WordApp::Quit marks every entry closed.
    log.docs << doc;
    return doc;
}

// Document of the first double: find-and-replace edits the shared text, while SaveAs,
// ExportAsFixedFormat and Close(true) write it to files.
class WordDoc final : public WordDocument {
public:
    WordDoc(std::shared_ptr<OfficeLog> log, std::shared_ptr<OfficeLog::Doc> doc) : m_log(log), m_doc(doc) {}
    void SaveAs(const QString& fileName) override
    {
        // After writing, the document belongs to the new file, so a later Close(true) writes there
        // and not to the original.
        m_log->calls << QStringLiteral("SaveAs ") + fileName;
        writeText(fileName, m_doc->text);
        m_doc->path = fileName;
    }
    bool ContentFindExecute(const QString& findText, const QString& replaceWith) override
    {
        m_log->calls << QStringLiteral("Execute ") + findText;
        // Only the first case-insensitive match from the start is replaced per call, so callers
        // loop until false. For text "<<x>> <<X>>" and find "<<x>>", the first call replaces
        // position 0; the next call replaces the second tag.
        const qsizetype at = m_doc->text.indexOf(findText, 0, Qt::CaseInsensitive);
        if (at < 0)
            return false;
        m_doc->text.replace(at, findText.size(), replaceWith);
        // Stops a caller that loops forever, for instance when replaceWith contains findText and
        // so matches again each time: once the log passes 100000 lines, a successful replacement
        // throws instead of returning true.
        if (m_log->calls.size() > 100000)
            throw OfficeError(QStringLiteral("Execute sem fim"));
        return true;
    }
    void ExportAsFixedFormat(const QString& outputFileName) override
    {
        m_log->calls << QStringLiteral("ExportAsFixedFormat ") + outputFileName;
        writePdf(outputFileName, m_doc->text);
    }
    void PrintOut(bool background, int copies) override
    {
        // Printing is only logged; it writes no file and does not touch log.printed.
        m_log->calls << QStringLiteral("PrintOut %1 %2 %3").arg(background).arg(copies).arg(m_doc->path);
    }
    void Close(bool saveChanges) override
    {
        m_log->calls << QStringLiteral("Close %1").arg(saveChanges);
        // Close(true) writes to the document's current path: the opened file, unless SaveAs moved
        // the document.
        if (saveChanges)
            writeText(m_doc->path, m_doc->text);
        // The Doc is only flagged closed and stays in docs, so tests can still inspect its text
        // and path.
        m_doc->open = false;
    }

private:
    std::shared_ptr<OfficeLog> m_log;
    std::shared_ptr<OfficeLog::Doc> m_doc;
};

class WordDocs final : public WordDocuments {
public:
    explicit WordDocs(std::shared_ptr<OfficeLog> log) : m_log(log) {}
    std::shared_ptr<WordDocument> Open(const QString& fileName) override
    {
        m_log->calls << QStringLiteral("Open ") + fileName;
        // openDoc may throw, on an injected failure or an unreadable file, after the "Open" line
        // was already logged. Opening the same file twice gives two independent Docs.
        return std::make_shared<WordDoc>(m_log, openDoc(*m_log, fileName));
    }

private:
    std::shared_ptr<OfficeLog> m_log;
};

class WordApp final : public WordApplication {
public:
    explicit WordApp(std::shared_ptr<OfficeLog> log) : m_log(log) {}
    void setVisible(bool visible) override
    {
        m_log->calls << QStringLiteral("Visible %1").arg(visible);
        m_visible = visible;
    }
    bool Visible() const override { return m_visible; }
    std::shared_ptr<WordDocuments> Documents() override
    {
        m_log->calls << QStringLiteral("Documents");
        // Each call returns a new collection object; they all share the log.
        return std::make_shared<WordDocs>(m_log);
    }
    void SelectionTypeText(const QString& text) override { m_log->calls << QStringLiteral("TypeText ") + text; }
    void setActivePrinter(const QString& deviceName) override
    {
        m_log->calls << QStringLiteral("ActivePrinter ") + deviceName;
    }
    void Quit(bool saveChanges) override
    {
        m_log->calls << QStringLiteral("Quit %1").arg(saveChanges);
        // Marks every Doc in log.docs closed, whichever double opened it, since the log may be
        // shared. Nothing is written, whatever saveChanges says.
        for (const auto& d : m_log->docs)
            d->open = false;
    }

private:
    std::shared_ptr<OfficeLog> m_log;
    // Starts true; only setVisible changes it.
    bool m_visible = true;
};

// Holds the settings that OODoc::replaceAll reads back through dynamic_cast. Every switch starts
// true until the caller sets it.
class Descriptor final : public OOReplaceDescriptor {
public:
    void setSearchWords(bool on) override { words = on; }
    void setSearchCaseSensitive(bool on) override { caseSensitive = on; }
    void setSearchRegularExpression(bool on) override { regex = on; }
    void setSearchString(const QString& text) override { search = text; }
    void setReplaceString(const QString& text) override { replace = text; }
    bool words = true, caseSensitive = true, regex = true;
    QString search, replace;
};

// The view cursor spans [anchor, caret] of the document's text.
class ViewCursor final : public OOTextViewCursor {
public:
    // The cursor's position lives in the shared Doc, not in this object. Every ViewCursor of a
    // document therefore moves the same anchor and caret, and Text sees that movement.
    ViewCursor(std::shared_ptr<OfficeLog> log, std::shared_ptr<OfficeLog::Doc> doc) : m_log(log), m_doc(doc) {}
    std::shared_ptr<OOText> getText() override;
    // The selected text; empty when anchor and caret coincide.
    QString getString() override { return m_doc->text.mid(begin(), end() - begin()); }
    void gotoStart(bool expand) override { move(0, expand); }
    void gotoEnd(bool expand) override { move(m_doc->text.size(), expand); }
    bool goRight(int count, bool expand) override
    {
        // Example: with the caret at 8 in a 10-character text, goRight(3, …) moves to 10 and
        // returns false. The caret stops at the end instead of passing it.
        const qsizetype to = m_doc->caret + count;
        move(std::min(to, m_doc->text.size()), expand);
        return to <= m_doc->text.size();
    }
    // begin and end put the two ends in order, because the caret can lie before the anchor.
    qsizetype begin() const { return std::min(m_doc->anchor, m_doc->caret); }
    qsizetype end() const { return std::max(m_doc->anchor, m_doc->caret); }
    std::shared_ptr<OfficeLog::Doc> doc() const { return m_doc; }

private:
    void move(qsizetype to, bool expand)
    {
        // expand false collapses the range to the new caret, while expand true keeps the anchor.
        // So gotoStart(false) followed by gotoEnd(true) selects the whole text.
        m_doc->caret = to;
        if (!expand)
            m_doc->anchor = to;
    }
    std::shared_ptr<OfficeLog> m_log;
    std::shared_ptr<OfficeLog::Doc> m_doc;
};

class Text final : public OOText {
public:
    Text(std::shared_ptr<OfficeLog> log, std::shared_ptr<OfficeLog::Doc> doc) : m_log(log), m_doc(doc) {}
    void insertString(OOTextViewCursor& at, const QString& text, bool absorb) override
    {
        m_log->calls << QStringLiteral("insertString %1 %2").arg(text).arg(absorb);
        // Only this file's ViewCursor is accepted; a reference dynamic_cast throws std::bad_cast
        // for any other type.
        auto& cursor = dynamic_cast<ViewCursor&>(at);
        // The call is logged before this check, so a rejected insertion still shows in calls.
        if (!m_doc->open || cursor.doc() != m_doc)
            throw OfficeError(QStringLiteral("o documento foi fechado"));
        // As the office does: at the start of the range, which moves on with the text after it.
        const qsizetype at0 = cursor.begin();
        // absorb replaces the selection: the range is removed and collapsed to its start before
        // the new text goes in.
        if (absorb) {
            m_doc->text.remove(at0, cursor.end() - at0);
            m_doc->anchor = m_doc->caret = at0;
        }
        m_doc->text.insert(at0, text);
        // Both ends shift by the inserted length. Example: for text "ab" with the range [1,2),
        // inserting "XY" without absorb gives "aXYb" and the range [3,4), which still covers "b".
        m_doc->anchor += text.size();
        m_doc->caret += text.size();
    }
    // The table as text, a row per line and its cells between "|", before the cursor's range.
    void insertTable(OOTextViewCursor& at, const QList<QStringList>& rows) override
    {
        // Example: rows {{"a","b"},{"c"}} insert "|a|b|\n|c|\n", and the log line joins the rows
        // with spaces. An empty row list inserts a lone newline.
        QStringList lines;
        for (const QStringList& row : rows)
            lines << u'|' + row.join(u'|') + u'|';
        m_log->calls << QStringLiteral("insertTable ") + lines.join(u' ');
        auto& cursor = dynamic_cast<ViewCursor&>(at);
        if (!m_doc->open || cursor.doc() != m_doc)
            throw OfficeError(QStringLiteral("o documento foi fechado"));
        const QString inserted = lines.join(u'\n') + u'\n';
        m_doc->text.insert(cursor.begin(), inserted);
        m_doc->anchor += inserted.size();
        m_doc->caret += inserted.size();
    }

private:
    std::shared_ptr<OfficeLog> m_log;
    std::shared_ptr<OfficeLog::Doc> m_doc;
};

// Each call makes a new Text over the same Doc; Text keeps no state of its own.
std::shared_ptr<OOText> ViewCursor::getText()
{
    return std::make_shared<Text>(m_log, m_doc);
}

class Controller final : public OOController {
public:
    Controller(std::shared_ptr<OfficeLog> log, std::shared_ptr<OfficeLog::Doc> doc) : m_log(log), m_doc(doc) {}
    // A cursor is only reached through OODoc::getCurrentController, which refuses closed
    // documents. Text repeats that check on every insertion.
    std::shared_ptr<OOTextViewCursor> getViewCursor() override
    {
        m_log->calls << QStringLiteral("getViewCursor");
        return std::make_shared<ViewCursor>(m_log, m_doc);
    }

private:
    std::shared_ptr<OfficeLog> m_log;
    std::shared_ptr<OfficeLog::Doc> m_doc;
};

// Document of the second double. m_number is its index in log.docs; it tags the lines logged by
// removeMacros, print, dispose, keep and restore, so tests can tell documents apart.
class OODoc final : public OODocument {
public:
    OODoc(std::shared_ptr<OfficeLog> log, std::shared_ptr<OfficeLog::Doc> doc, int number)
        : m_log(log), m_doc(doc), m_number(number)
    {
    }
    std::shared_ptr<OOReplaceDescriptor> createReplaceDescriptor() override
    {
        m_log->calls << QStringLiteral("createReplaceDescriptor");
        return std::make_shared<Descriptor>();
    }
    int replaceAll(OOReplaceDescriptor& descriptor) override
    {
        auto& d = dynamic_cast<Descriptor&>(descriptor);
        m_log->calls << QStringLiteral("replaceAll %1 words=%2 case=%3 regex=%4")
                            .arg(d.search).arg(d.words).arg(d.caseSensitive).arg(d.regex);
        // An empty search would match again at the same position each time and never advance; it
        // replaces nothing and returns 0.
        if (d.search.isEmpty())
            return 0;
        const Qt::CaseSensitivity cs = d.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        QString out;
        int n = 0;
        qsizetype from = 0;
        // Builds the result in out instead of editing in place, so inserted text is never searched
        // again and locked() sees the original offsets. Example: text "a [[a]] a", search "a",
        // replace "b". The matches are at 0, 4 and 8; the one at 4 lies inside the brackets and is
        // copied unchanged. The result is "b [[a]] b" and n is 2.
        for (qsizetype at; (at = m_doc->text.indexOf(d.search, from, cs)) >= 0; from = at + d.search.size()) {
            out += m_doc->text.mid(from, at - from);
            if (locked(at)) {
                out += m_doc->text.mid(at, d.search.size());
                continue;
            }
            out += d.replace;
            ++n;
        }
        // Appends the tail after the last match. With no match, from stays 0 and the text comes
        // out unchanged.
        m_doc->text = out + m_doc->text.mid(from);
        return n;
    }
    QStringList beginMerge() override
    {
        m_log->calls << QStringLiteral("beginMerge");
        QStringList names;
        // Counts "[[" openings, not closed pairs: "x [[a]] y [[b" yields two numbered names. Only
        // the count matters; the names do not depend on the section content.
        for (qsizetype at = m_doc->text.indexOf(u"[["); at >= 0; at = m_doc->text.indexOf(u"[[", at + 2))
            names << QStringLiteral("Seção%1").arg(names.size() + 1);
        return names;
    }
    void endMerge() override { m_log->calls << QStringLiteral("endMerge"); }
    // The double's documents have no shapes, headers or text outside the body. These calls
    // therefore report no replacements, and bookmarks have nothing to restore.
    int replaceInShapesAndHeaders(OOReplaceDescriptor&) override { return 0; }
    int replaceOutsideText(const QStringList&, const QStringList&) override { return 0; }
    void restoreBookmarks() override {}
    QList<OOTagPlace> findTags(const QStringList& tags) override
    {
        m_log->calls << QStringLiteral("findTags ") + tags.join(u' ');
        QList<OOTagPlace> found;
        for (const QString& tag : tags) {
            // Each occurrence of each tag is classified. A tag that occurs both inside and outside
            // a protected section yields two places. Repeats of the same tag and kind are merged,
            // and places keep the order in which they were first found.
            for (qsizetype at = m_doc->text.indexOf(tag, 0, Qt::CaseInsensitive); at >= 0;
                 at = m_doc->text.indexOf(tag, at + tag.size(), Qt::CaseInsensitive)) {
                const OOTagPlace p{tag, locked(at) ? QStringLiteral("seção protegida") : QStringLiteral("texto")};
                if (!found.contains(p))
                    found << p;
            }
        }
        return found;
    }
    std::shared_ptr<OOController> getCurrentController() override
    {
        m_log->calls << QStringLiteral("getCurrentController");
        // Refuses a closed document, so cursor work after dispose or Quit fails here.
        if (!m_doc->open)
            throw OfficeError(QStringLiteral("o documento foi fechado"));
        return std::make_shared<Controller>(m_log, m_doc);
    }
    void removeMacros() override { m_log->calls << QStringLiteral("removeMacros %1").arg(m_number); }
    void storeToURL(const QString& url, const PropertyValues& arguments) override { store("storeToURL", url, arguments); }
    void storeAsURL(const QString& url, const PropertyValues& arguments) override
    {
        store("storeAsURL", url, arguments);
        // The path changes only after store succeeded, since store throws first. storeToURL writes
        // a copy and keeps the old path.
        m_doc->path = QUrl(url).toLocalFile();
    }
    void setPrinter(const PropertyValues& printer) override
    {
        // printerCalls counts every setPrinter call, the failing one included, so failPrintAt 0
        // fails only the first call. A failed call leaves m_printer as it was.
        if (m_log->failPrintAt == m_log->printerCalls++) {
            if (m_log->hung)
                throw office::OfficeHungError(QStringLiteral("o escritório parou de responder"));
            throw OfficeError(QStringLiteral("falha na impressora"));
        }
        for (const PropertyValue& p : printer)
            m_log->calls << QStringLiteral("setPrinter %1=%2").arg(p.Name, p.Value.toString());
        // getPrinter returns what the last successful setPrinter gave; it starts empty.
        m_printer = printer;
    }
    PropertyValues getPrinter() override { return m_printer; }
    void print(const PropertyValues& options) override
    {
        QStringList o;
        for (const PropertyValue& p : options)
            o << QStringLiteral("%1=%2").arg(p.Name, p.Value.toString());
        m_log->calls << QStringLiteral("print %1 %2").arg(m_number).arg(o.join(u' '));
        // One entry per print call, holding the text at that moment; the options are only logged.
        m_log->printed << m_doc->text;
    }
    void setTitle(const QString& title) override
    {
        m_log->calls << QStringLiteral("setTitle %1").arg(title);
        m_doc->title = title;
    }
    void dispose() override
    {
        m_log->calls << QStringLiteral("dispose %1").arg(m_number);
        // After this, getCurrentController, Text insertions and stores on the document all fail.
        m_doc->open = false;
    }
    void keep() override
    {
        m_log->calls << QStringLiteral("keep %1").arg(m_number);
        // A second keep overwrites the earlier snapshot.
        m_kept = m_doc->text;
    }
    bool restore() override
    {
        m_log->calls << QStringLiteral("restore %1").arg(m_number);
        // Without a snapshot, or with restoreFails set, nothing changes and false is returned. A
        // restore that fails this way keeps the snapshot for a later try.
        if (!m_kept || m_log->restoreFails)
            return false;
        // std::exchange empties m_kept, so a second restore without a new keep returns false.
        m_doc->text = *std::exchange(m_kept, std::nullopt);
        return true;
    }

private:
    std::optional<QString> m_kept;
    // Inside "[[" ... "]]".
    bool locked(qsizetype at) const
    {
        // lastIndexOf from at also finds a "[[" that begins at at itself, so such a match counts
        // as inside. A "[[" that is never closed locks everything after it.
        const qsizetype open = m_doc->text.lastIndexOf(u"[[", at);
        return open >= 0 && m_doc->text.lastIndexOf(u"]]", at) < open;
    }

    void store(const char* call, const QString& url, const PropertyValues& arguments)
    {
        QStringList a;
        for (const PropertyValue& p : arguments)
            a << QStringLiteral("%1=%2").arg(p.Name, p.Value.toString());
        m_log->calls << QStringLiteral("%1 %2 %3").arg(QLatin1String(call), url, a.join(u' '));
        // Only storeToURL calls raise storeCalls, failing ones included, and only they can hit
        // failStoreAt. storeAsURL fails only through failStore or a closed document.
        const bool failing = QLatin1String(call) == "storeToURL" && m_log->failStoreAt == m_log->storeCalls++;
        // The call was logged before any check, so failed stores still appear in calls.
        if (m_log->failStore || !m_doc->open || failing)
            throw OfficeError(QStringLiteral("falha ao gravar"));
        // A writer_pdf_Export filter writes a PDF. Any other filter, a text filter included,
        // writes the plain text.
        const bool pdf = std::any_of(arguments.begin(), arguments.end(), [](const PropertyValue& p) {
            return p.Name == u"FilterName" && p.Value.toString() == u"writer_pdf_Export";
        });
        if (pdf)
            writePdf(QUrl(url).toLocalFile(), m_doc->text);
        else
            writeText(QUrl(url).toLocalFile(), m_doc->text);
    }

    std::shared_ptr<OfficeLog> m_log;
    std::shared_ptr<OfficeLog::Doc> m_doc;
    int m_number;
    PropertyValues m_printer;
};

class OODesk final : public OODesktop {
public:
    explicit OODesk(std::shared_ptr<OfficeLog> log) : m_log(log) {}
    std::shared_ptr<OODocument> loadComponentFromURL(const QString& url, const QString& targetFrame, int searchFlags,
                                                     const PropertyValues& arguments) override
    {
        QStringList a;
        for (const PropertyValue& p : arguments)
            a << QStringLiteral("%1=%2").arg(p.Name, p.Value.toString());
        m_log->calls << QStringLiteral("load %1 %2 %3 %4").arg(url, targetFrame).arg(searchFlags).arg(a.join(u' '));
        const QUrl u(url);
        // Only file URLs can be loaded. Others fail before openDoc, so they do not count as opens.
        if (!u.isLocalFile())
            throw OfficeError(QStringLiteral("URL inválida"));
        auto doc = openDoc(*m_log, u.toLocalFile());
        for (const PropertyValue& p : arguments) {
            // Hidden and MacroExecutionMode are kept on the Doc for tests to check; nothing else
            // in the double reads them.
            if (p.Name == u"Hidden")
                doc->hidden = p.Value.toBool();
            if (p.Name == u"MacroExecutionMode")
                doc->macroMode = p.Value;
        }
        // The new Doc is last in docs, so its number is its index there, counting documents opened
        // through either double. The first load gets 0.
        return std::make_shared<OODoc>(m_log, doc, int(m_log->docs.size()) - 1);
    }

private:
    std::shared_ptr<OfficeLog> m_log;
};

class OOManager final : public OOServiceManager {
public:
    explicit OOManager(std::shared_ptr<OfficeLog> log) : m_log(log) {}
    std::shared_ptr<AutomationObject> createInstance(const QString& serviceName) override
    {
        m_log->calls << QStringLiteral("createInstance ") + serviceName;
        // Only the desktop service exists; any other name throws after it was logged.
        if (serviceName != DesktopServiceName)
            throw OfficeError(QStringLiteral("serviço desconhecido"));
        return std::make_shared<OODesk>(m_log);
    }
    PropertyValue Bridge_GetStruct(const QString& typeName) override
    {
        if (typeName != PropertyValueTypeName)
            throw OfficeError(QStringLiteral("tipo desconhecido"));
        // The one known struct type yields a default PropertyValue for the caller to fill; any
        // other type name throws.
        return {};
    }

private:
    std::shared_ptr<OfficeLog> m_log;
};

} // namespace

std::shared_ptr<WordApplication> makeWordDouble(std::shared_ptr<OfficeLog> log)
{
    // A creation failure throws before anything is logged, so calls shows only successful
    // creations.
    checkCreate(*log);
    log->calls << QStringLiteral("create Word.Application");
    return std::make_shared<WordApp>(log);
}

std::shared_ptr<OOServiceManager> makeOpenOfficeDouble(std::shared_ptr<OfficeLog> log)
{
    checkCreate(*log);
    log->calls << QStringLiteral("create com.sun.star.ServiceManager");
    return std::make_shared<OOManager>(log);
}

void registerWordDouble(AutomationRegistry& registry, std::shared_ptr<OfficeLog> log)
{
    // The factory captures its own copy of the shared_ptr, so every object created through the
    // registry logs to this same log.
    registry.registerClass(WordClassName, [log] { return makeWordDouble(log); });
}

void registerOpenOfficeDouble(AutomationRegistry& registry, std::shared_ptr<OfficeLog> log)
{
    registry.registerClass(OpenOfficeClassName, [log] { return makeOpenOfficeDouble(log); });
}
