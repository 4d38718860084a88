#pragma once

#include "Automation.h"

#include <QStringList>

#include <memory>

namespace office {

// The calls the program makes on OpenOffice, by the names of its API.

class OOReplaceDescriptor {
public:
    virtual ~OOReplaceDescriptor() = default;
    virtual void setSearchWords(bool on) = 0;
    virtual void setSearchCaseSensitive(bool on) = 0;
    virtual void setSearchRegularExpression(bool on) = 0;
    virtual void setSearchString(const QString& text) = 0;
    virtual void setReplaceString(const QString& text) = 0;
};

class OOTextViewCursor;

// The text a cursor moves in.
class OOText {
public:
    virtual ~OOText() = default;
    // absorb false: the text goes in at the start of the cursor's range, which is kept and moves
    // on with the text after it (a cursor without a selection ends after the new text).
    virtual void insertString(OOTextViewCursor& at, const QString& text, bool absorb) = 0;
    // A table of those rows (each a row's cell texts, all as long as the first) goes in at the
    // start of the cursor's range, as its own paragraph; the cursor stays where it was.
    virtual void insertTable(OOTextViewCursor& at, const QList<QStringList>& rows) = 0;
};

// The visible cursor of a document's view (the caret, and the selection it spans).
class OOTextViewCursor {
public:
    virtual ~OOTextViewCursor() = default;
    virtual std::shared_ptr<OOText> getText() = 0;
    // The text the cursor spans.
    virtual QString getString() = 0;
    // expand: the move extends the selection.
    virtual void gotoStart(bool expand) = 0;
    virtual void gotoEnd(bool expand) = 0;
    virtual bool goRight(int count, bool expand) = 0;
};

class OOController {
public:
    virtual ~OOController() = default;
    virtual std::shared_ptr<OOTextViewCursor> getViewCursor() = 0;
};

// A tag found in a document and where it sits, as the user names the place ("forma de desenho",
// "seção protegida", "cabeçalho ou rodapé", ...).
struct OOTagPlace {
    QString tag;
    QString place;
    bool operator==(const OOTagPlace&) const = default;
};

class OODocument : public AutomationObject {
public:
    virtual std::shared_ptr<OOReplaceDescriptor> createReplaceDescriptor() = 0;
    // Replaces every occurrence; answers their number.
    virtual int replaceAll(OOReplaceDescriptor& descriptor) = 0;
    // Readies the document for replacing: change recording off, hidden sections and paragraphs
    // shown, protected sections open, except those protected with a password, whose names are
    // answered (they stay as they are). endMerge puts recording, visibility and protection back
    // as they were.
    virtual QStringList beginMerge() = 0;
    virtual void endMerge() = 0;
    // replaceAll where replaceAll does not reach: the text of drawing shapes (grouped ones too)
    // and the headers and footers of pages not shown; each occurrence once, the rest of the text
    // unchanged. Answers the number replaced.
    virtual int replaceInShapesAndHeaders(OOReplaceDescriptor& descriptor) = 0;
    // Replaces the tags (any case) where the search does not reach: user fields' values, the
    // attributes of conditional and hidden text, hidden paragraphs' conditions and placeholders
    // (the field then shows its new value), the conditions of sections, and link addresses
    // (values percent-encoded). A tag a bookmark starts, ends or sits in is set aside for
    // restoreBookmarks, so that replaceAll does not shrink or drop the bookmark. Each value goes
    // in as it is. Answers the number of texts changed; a template without such fields, links or
    // bookmarks costs no call.
    virtual int replaceOutsideText(const QStringList& tags, const QStringList& values) = 0;
    // Puts the values of the tags set aside in, and their bookmarks back with their names over
    // them: a bookmark that covered any part of a tag covers its whole value, a mark at a tag's
    // edge stays at the value's edge, a collapsed one inside a tag goes before the value.
    // Cross-references to them are updated.
    virtual void restoreBookmarks() = 0;
    // Which of the tags (any case) the document still holds, and where (hidden sections,
    // fields' attributes and link addresses included).
    virtual QList<OOTagPlace> findTags(const QStringList& tags) = 0;
    // Every Basic and dialog library of the document is removed and its events are bound to
    // nothing: a copy stored afterwards carries no macros.
    virtual void removeMacros() = 0;
    // The controller of the document's view.
    virtual std::shared_ptr<OOController> getCurrentController() = 0;
    // Writes a copy; the document keeps its location.
    virtual void storeToURL(const QString& url, const PropertyValues& arguments) = 0;
    // Writes the document, which now belongs to that location and counts as unmodified.
    virtual void storeAsURL(const QString& url, const PropertyValues& arguments) = 0;
    // setPrinter({Name}): output goes to that printer.
    virtual void setPrinter(const PropertyValues& printer) = 0;
    virtual PropertyValues getPrinter() = 0;
    virtual void print(const PropertyValues& options) = 0;
    // The title its window shows in place of the file name.
    virtual void setTitle(const QString& title) = 0;
    // The document and its window close.
    virtual void dispose() = 0;
    // The document as it is now is kept: restore() brings it back to that, so that one loaded
    // template serves copy after copy. restore() answers false when the document did not come
    // back as kept; it is then closed and loaded again.
    virtual void keep() = 0;
    virtual bool restore() = 0;
};

class OODesktop : public AutomationObject {
public:
    // A new document object for each call, also for a URL already open.
    virtual std::shared_ptr<OODocument> loadComponentFromURL(const QString& url, const QString& targetFrame,
                                                             int searchFlags, const PropertyValues& arguments) = 0;
};

class OOServiceManager : public AutomationObject {
public:
    // "com.sun.star.frame.Desktop" gives the OODesktop.
    virtual std::shared_ptr<AutomationObject> createInstance(const QString& serviceName) = 0;
    // "com.sun.star.beans.PropertyValue" gives an empty record.
    virtual PropertyValue Bridge_GetStruct(const QString& typeName) = 0;
};

// getCurrentController().getViewCursor(), then insertString on the cursor's text with the
// cursor, the text and false: the text goes in at the visible cursor (before its selection,
// which is kept) and the cursor ends after it.
void insertAtViewCursor(OODocument& document, const QString& text);

// getCurrentController().getViewCursor(), then insertTable on the cursor's text.
void insertTableAtViewCursor(OODocument& document, const QList<QStringList>& rows);

// The writer filter that stores a file in the format its name's extension says: OpenDocument
// text for ".odt", Word 2007-365 for ".docx", Word 97 for ".doc" and any other name.
QString writerFilterFor(const QString& fileName);

// The file's URL: "file://" and the path with its separators as slashes, percent-encoded.
QString fileUrl(const QString& path);

// A template (from the database) loaded hidden, its macros never run.
std::shared_ptr<OODocument> loadHidden(OODesktop& desktop, const QString& url);

inline const QString DesktopServiceName = QStringLiteral("com.sun.star.frame.Desktop");
inline const QString PropertyValueTypeName = QStringLiteral("com.sun.star.beans.PropertyValue");

} // namespace office
