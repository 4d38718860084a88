/*
 * Keeps a name-to-factory registry of automation objects, seeded once with the LibreOffice
 * classes, and uses it to tell which office suite can be created. Creating through the registry
 * throws OfficeError for an unknown name or for a factory that yields null, so callers probe with
 * try/catch, as DetectOfficeSuite does. The remaining helpers act on a loaded Writer document.
 * Text and tables go in at the visible cursor, files load hidden, and a save filter is picked from
 * the file suffix.
 */
#include "Automation.h"

#include "LibreOffice.h"
#include "Word.h"

#include <QFileInfo>
#include <QUrl>

namespace office {

void AutomationRegistry::registerClass(const QString& name, AutomationFactory factory)
{
    // Assignment replaces any factory already under that name, so the last registration wins.
    m_classes[name] = std::move(factory);
}

void AutomationRegistry::unregisterClass(const QString& name)
{
    // Erasing a name that is not registered does nothing.
    m_classes.erase(name);
}

bool AutomationRegistry::isRegistered(const QString& name) const
{
    return m_classes.count(name) > 0;
}

std::shared_ptr<AutomationObject> AutomationRegistry::CreateOleObject(const QString& name) const
{
    const auto it = m_classes.find(name);
    if (it == m_classes.end())
        throw OfficeError(QStringLiteral("Classe não registrada: %1").arg(name));
    // The factory runs on every call. A null result becomes the same kind of error as an unknown
    // name.
    std::shared_ptr<AutomationObject> object = it->second();
    if (!object)
        throw OfficeError(QStringLiteral("Não foi possível criar o objeto %1").arg(name));
    return object;
}

AutomationRegistry& registry()
{
    // A function-local static set up by a lambda, so the LibreOffice classes are registered
    // exactly once, on the first call, before any caller reads the registry.
    static AutomationRegistry instance = [] {
        AutomationRegistry r;
        registerLibreOffice(r);
        return r;
    }();
    return instance;
}

QString DetectOfficeSuite(const AutomationRegistry& registry)
{
    try {
        // Word is tried first. A probe object that is a WordApplication is closed with Quit(false)
        // once created.
        std::shared_ptr<AutomationObject> word = registry.CreateOleObject(WordClassName);
        if (auto app = std::dynamic_pointer_cast<WordApplication>(word))
            app->Quit(false);
        // Reached whether or not the cast succeeds, because creation alone decides.
        return QStringLiteral("WORD");
    } catch (const std::exception&) {
    }
    try {
        // The created object is discarded; only whether creation throws matters.
        registry.CreateOleObject(OpenOfficeClassName);
        return QStringLiteral("OPENOFFICE");
    } catch (const std::exception&) {
    }
    // Reached when both creations threw.
    return QStringLiteral("NENHUM");
}

namespace {

// The visible cursor of the document's view and the text it moves in.
std::pair<std::shared_ptr<OOTextViewCursor>, std::shared_ptr<OOText>> viewCursorText(OODocument& document)
{
    // Each missing link (window, cursor, text) throws with its own message instead of returning
    // null.
    const std::shared_ptr<OOController> controller = document.getCurrentController();
    if (!controller)
        throw OfficeError(QStringLiteral("getCurrentController: o documento não tem janela"));
    const std::shared_ptr<OOTextViewCursor> cursor = controller->getViewCursor();
    if (!cursor)
        throw OfficeError(QStringLiteral("getViewCursor: o documento não tem cursor"));
    const std::shared_ptr<OOText> body = cursor->getText();
    if (!body)
        throw OfficeError(QStringLiteral("Text: o cursor não está num texto"));
    return {cursor, body};
}

} // namespace

void insertAtViewCursor(OODocument& document, const QString& text)
{
    const auto [cursor, body] = viewCursorText(document);
    body->insertString(*cursor, text, false);
}

void insertTableAtViewCursor(OODocument& document, const QList<QStringList>& rows)
{
    const auto [cursor, body] = viewCursorText(document);
    body->insertTable(*cursor, rows);
}

QString writerFilterFor(const QString& fileName)
{
    // Takes the suffix after the last dot, lowercased, so "Report.DOCX" gives "docx". Any other
    // suffix, or none, falls back to the Word 97 filter.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"odt")
        return QStringLiteral("writer8");
    if (suffix == u"docx")
        return QStringLiteral("MS Word 2007 XML");
    return QStringLiteral("MS Word 97");
}

QString fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

std::shared_ptr<OODocument> loadHidden(OODesktop& desktop, const QString& url)
{
    // "_blank" asks for a new frame. short(0) gives MacroExecutionMode a 16-bit integer value
    // rather than an int.
    return desktop.loadComponentFromURL(url, QStringLiteral("_blank"), 0,
                                        {{QStringLiteral("Hidden"), true}, {QStringLiteral("MacroExecutionMode"), short(0)}});
}

} // namespace office
