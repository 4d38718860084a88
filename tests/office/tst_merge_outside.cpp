// The merge reaches what the search of the office does not: fields' values and attributes,
// hidden sections and paragraphs, link addresses; and it keeps bookmarks over the values. The
// templates are made here by an office of the test's own, in the three formats, merged through
// the program's LibreOffice and read back from the stored files by the test's office.
#include "BuilderOffice.h"
#include "OfficeTestSupport.h"

#include "office/LibreOffice.h"
#include "office/TemplateCheck.h"
#include "production/TemplateBatch.h"
#include "production/U_ImprimeDocumento_Merge.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/XBookmarksSupplier.hpp>
#include <com/sun/star/text/XDependentTextField.hpp>
#include <com/sun/star/text/XParagraphCursor.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextField.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/text/XTextRangeCompare.hpp>
#include <com/sun/star/text/XTextSection.hpp>
#include <com/sun/star/text/XTextSectionsSupplier.hpp>
#include <com/sun/star/util/XPropertyReplace.hpp>
#include <com/sun/star/util/XRefreshable.hpp>
#include <com/sun/star/util/XSearchDescriptor.hpp>
#include <com/sun/star/util/XSearchable.hpp>

using namespace com::sun::star;
using com::sun::star::uno::Any;
using com::sun::star::uno::Reference;
using com::sun::star::uno::Sequence;
using com::sun::star::uno::UNO_QUERY;
using com::sun::star::uno::UNO_QUERY_THROW;

namespace {

const QString LinkAddress = QStringLiteral("https://exemplo.com.br/ficha/<<NOME>>?nome=<<NOME>>&uf=<<UF>>#<<UF>>");

Reference<text::XTextContent> create(const Reference<text::XTextDocument>& doc, const char* service)
{
    return Reference<text::XTextContent>(
        Reference<lang::XMultiServiceFactory>(doc, UNO_QUERY_THROW)->createInstance(rtl::OUString::createFromAscii(service)),
        UNO_QUERY_THROW);
}

void addField(const Reference<text::XTextDocument>& doc, const Reference<text::XTextContent>& field)
{
    const Reference<text::XText> body = doc->getText();
    body->insertTextContent(body->getEnd(), field, false);
}

// A bookmark over length characters from offset into the first occurrence of text; collapsed
// when length is 0.
void addBookmark(const Reference<text::XTextDocument>& doc, const QString& text, const QString& name, int offset, int length)
{
    const Reference<text::XTextRange> at = findText(doc, text);
    // The cursor starts collapsed at the start of the found text, in the same text object, so the
    // bookmark lands in whatever text holds the match; offsets and lengths are cut to sal_Int16.
    const Reference<text::XTextCursor> cursor = at->getText()->createTextCursorByRange(at->getStart());
    cursor->goRight(sal_Int16(offset), false);
    cursor->goRight(sal_Int16(length), true);
    const Reference<text::XTextContent> mark = create(doc, "com.sun.star.text.Bookmark");
    Reference<container::XNamed>(mark, UNO_QUERY_THROW)->setName(ou(name));
    // Absorb only when something is selected; a length of 0 gives a collapsed mark at the offset.
    // For "<<CIDADE>>" with offset 3 and length 4 the mark covers "IDAD", inside the tag.
    at->getText()->insertTextContent(Reference<text::XTextRange>(cursor.get()), mark, length > 0);
}

// The template: each thing the search misses in a paragraph of its own.
void buildTemplate(BuilderOffice& office, const QString& base)
{
    Reference<text::XTextDocument> doc = office.newDocument();
    const Reference<text::XText> body = doc->getText();
    body->setString(rtl::OUString("campo: "));
    // The master is made and filled before the field that shows it is attached and inserted.
    const Reference<beans::XPropertySet> master(
        Reference<lang::XMultiServiceFactory>(doc, UNO_QUERY_THROW)->createInstance(rtl::OUString("com.sun.star.text.fieldmaster.User")),
        UNO_QUERY_THROW);
    // readCopy finds this master as "com.sun.star.text.fieldmaster.User.Cliente", so the two names
    // must stay alike.
    master->setPropertyValue(rtl::OUString("Name"), Any(rtl::OUString("Cliente")));
    // The tag sits in the master's Content, not in body text; the test expects the master to read
    // the row's name after a merge, except for doc files.
    master->setPropertyValue(rtl::OUString("Content"), Any(rtl::OUString("<<NOME>>")));
    const Reference<text::XTextContent> user = create(doc, "com.sun.star.text.textfield.User");
    Reference<text::XDependentTextField>(user, UNO_QUERY_THROW)->attachTextFieldMaster(master);
    addField(doc, user);

    addParagraph(body, QStringLiteral("condicional: "));
    const Reference<text::XTextContent> conditional = create(doc, "com.sun.star.text.textfield.ConditionalText");
    // The condition compares the merged state as a string: for the SP row it reads "SP"=="SP" and
    // the test expects the true content, for RJ the false one.
    setProp(conditional, "Condition", Any(rtl::OUString("\"<<UF>>\"==\"SP\"")));
    setProp(conditional, "TrueContent", Any(rtl::OUString("sim <<NOME>>")));
    setProp(conditional, "FalseContent", Any(rtl::OUString("nao <<NOME>>")));
    addField(doc, conditional);

    addParagraph(body, QStringLiteral("oculto: "));
    const Reference<text::XTextContent> hidden = create(doc, "com.sun.star.text.textfield.HiddenText");
    // Neither row's state is XX, so the test expects this field's content shown as "oculto: texto"
    // and the name.
    setProp(hidden, "Condition", Any(rtl::OUString("\"<<UF>>\"==\"XX\"")));
    setProp(hidden, "Content", Any(rtl::OUString("texto <<NOME>>")));
    addField(doc, hidden);

    // The tag sits in the paragraph's own text; the hidden-paragraph field added after it decides
    // whether that paragraph is hidden.
    addParagraph(body, QStringLiteral("parágrafo oculto <<BAIRRO>> fim"));
    const Reference<text::XTextContent> hiddenParagraph = create(doc, "com.sun.star.text.textfield.HiddenParagraph");
    // True for both rows, so the test expects IsHidden set, while the paragraph's merged text
    // still appears in the document's string.
    setProp(hiddenParagraph, "Condition", Any(rtl::OUString("\"<<UF>>\"!=\"XX\"")));
    addField(doc, hiddenParagraph);

    // This paragraph is wrapped in a hidden section further down, once all text is in place.
    addParagraph(body, QStringLiteral("seção oculta <<NOME>> fim"));
    // The bookmarks below sit here: over a whole tag, collapsed before a tag, inside a tag, and
    // over a tag whose value holds a tag again.
    addParagraph(body, QStringLiteral("valor <<VALOR>> e <<NOME>> fim; parcial <<CIDADE>>; obs <<OBS>>."));
    // The cross-reference is inserted at the end of this text only after the bookmark it names
    // exists.
    addParagraph(body, QStringLiteral("ref: "));
    addParagraph(body, QStringLiteral("link: "));
    body->insertString(body->getEnd(), rtl::OUString("ficha <<NOME>>"), false);
    {
        // A collapsed cursor at the body's end, just after "ficha <<NOME>>".
        const Reference<text::XTextCursor> link = body->createTextCursorByRange(body->getEnd());
        // "ficha " is 6 characters and "<<NOME>>" is 8, so going 14 to the left selects exactly
        // the link's text.
        link->goLeft(14, true);
        // The address holds tags in its path, query and fragment, besides the tag in the link's
        // shown text.
        setProp(link, "HyperLinkURL", Any(ou(LinkAddress)));
    }
    addParagraph(body, QStringLiteral("fim do modelo"));

    // "<<VALOR>>" has 9 characters, so "Exato" covers the whole tag and the test expects it to
    // cover "1.234,56" afterwards.
    addBookmark(doc, QStringLiteral("<<VALOR>>"), QStringLiteral("Exato"), 0, 9);
    // Searching with " fim;" picks the name in the value paragraph and not the earlier one in the
    // section's text; the collapsed mark must stay just before the merged name.
    addBookmark(doc, QStringLiteral("<<NOME>> fim;"), QStringLiteral("Antes"), 0, 0);
    // A mark over part of a tag: the test expects it to cover the whole city after the merge.
    addBookmark(doc, QStringLiteral("<<CIDADE>>"), QStringLiteral("Parcial"), 3, 4);
    // "<<OBS>>" is 7 characters; its value "ver <<OBS>>" holds the same tag, which must come
    // through unmerged.
    addBookmark(doc, QStringLiteral("<<OBS>>"), QStringLiteral("Obs"), 0, 7);
    {
        const Reference<text::XTextRange> at = findText(doc, QStringLiteral("ref: "));
        const Reference<text::XTextContent> reference = create(doc, "com.sun.star.text.textfield.GetReference");
        setProp(reference, "SourceName", Any(rtl::OUString("Exato")));
        // With source 2 the field follows a bookmark by name, here "Exato".
        setProp(reference, "ReferenceFieldSource", Any(sal_Int16(2))); // bookmark
        setProp(reference, "ReferenceFieldPart", Any(sal_Int16(2)));   // its text
        // Not absorbing, so "ref: " stays and the field follows it; the test expects it to show
        // the bookmark's merged text.
        body->insertTextContent(at->getEnd(), reference, false);
    }
    {
        const Reference<text::XTextRange> at = findText(doc, QStringLiteral("seção oculta <<NOME>> fim"));
        const Reference<text::XTextContent> section = create(doc, "com.sun.star.text.TextSection");
        // Absorbing makes the section enclose the found paragraph text instead of being inserted
        // beside it.
        body->insertTextContent(at, section, true);
        // Hidden only after insertion; the test expects it still hidden, with the merged name, in
        // odt copies.
        setProp(section, "IsVisible", Any(false));
    }
    // Fields are refreshed so their stored results, such as the cross-reference's text, match the
    // bookmarks and masters set above.
    Reference<util::XRefreshable>(Reference<text::XTextFieldsSupplier>(doc, UNO_QUERY_THROW)->getTextFields(), UNO_QUERY_THROW)
        ->refresh();
    // One document is stored in all three formats under one base name; the tests pick a file by
    // its extension.
    storeAs(doc, base + QStringLiteral(".odt"), QStringLiteral("writer8"));
    storeAs(doc, base + QStringLiteral(".docx"), QStringLiteral("MS Word 2007 XML"));
    storeAs(doc, base + QStringLiteral(".doc"), QStringLiteral("MS Word 97"));
    close(doc);
}

// A template whose tags sit only in text: the body, headers and footers, an open and a locked
// protected section, with change recording on over an earlier tracked change; and with shape, a
// drawing shape.
void buildTextTemplate(BuilderOffice& office, const QString& base, bool shape)
{
    Reference<text::XTextDocument> doc = office.newDocument();
    const Reference<text::XText> body = doc->getText();
    // Replaces the new document's text, making this the first paragraph.
    body->setString(ou(QStringLiteral("Prezado(a) <<NOME>>, de <<CIDADE>>/<<UF>>.")));
    addParagraph(body, QStringLiteral("valor <<VALOR>>; obs <<OBS>>; bairro <<BAIRRO>>."));
    addParagraph(body, QStringLiteral("seção <<NOME>> fim"));
    addParagraph(body, QStringLiteral("trancada <<NOME>> fim"));
    addParagraph(body, QStringLiteral("fim do modelo"));
    // The shape is the only difference between the "texto" and "forma" templates.
    if (shape)
        addShape(doc, QStringLiteral("forma <<NOME>> <<UF>>"));
    // The page style family is reached through the style families so the header and footer can be
    // turned on.
    const Reference<container::XNameAccess> pageStyles(
        Reference<style::XStyleFamiliesSupplier>(doc, UNO_QUERY_THROW)->getStyleFamilies()->getByName(rtl::OUString("PageStyles")),
        UNO_QUERY_THROW);
    const Reference<uno::XInterface> standard(pageStyles->getByName(rtl::OUString("Standard")), UNO_QUERY_THROW);
    // Header and footer are switched on first, so HeaderText and FooterText give text objects to
    // fill.
    setProp(standard, "HeaderIsOn", Any(true));
    setProp(standard, "FooterIsOn", Any(true));
    Reference<text::XText>(prop(standard, "HeaderText"), UNO_QUERY_THROW)->setString(ou(QStringLiteral("cabeçalho <<NOME>>")));
    Reference<text::XText>(prop(standard, "FooterText"), UNO_QUERY_THROW)->setString(ou(QStringLiteral("rodapé <<CIDADE>>")));
    // The first section is left open and the second locked, as the flag passed says; both hold a
    // name tag.
    addSection(doc, QStringLiteral("seção <<NOME>> fim"), false);
    addSection(doc, QStringLiteral("trancada <<NOME>> fim"), true);
    // Recording must be on before the insertion below, so that it is kept as a tracked change
    // already present in the template.
    setProp(doc, "RecordChanges", Any(true));
    // Inserted at the start, this text comes before the greeting and is the one tracked change.
    body->insertString(body->getStart(), rtl::OUString("Alterado antes. "), false);
    storeAs(doc, base + QStringLiteral(".odt"), QStringLiteral("writer8"));
    storeAs(doc, base + QStringLiteral(".docx"), QStringLiteral("MS Word 2007 XML"));
    storeAs(doc, base + QStringLiteral(".doc"), QStringLiteral("MS Word 97"));
    close(doc);
}

// A stored part as two stores of one document give it alike: tracked changes are named after
// where the office holds them, and a document stored before also writes the built-in page styles
// no page uses (empty master pages and their layouts).
QString comparable(QString xml)
{
    // Tracked change ids such as "ct123" and "ct7" both become "ct", so copies stored from
    // separate loads compare alike.
    xml.replace(QRegularExpression(QStringLiteral("\"ct\\d+\"")), QStringLiteral("\"ct\""));
    // Self-closing master pages are the empty built-in ones; their removal leaves only master
    // pages with content.
    xml.remove(QRegularExpression(QStringLiteral("<style:master-page [^>]*/>")));
    QSet<QString> used;
    // Page layouts still named by a remaining master page are kept; the rest are taken out below.
    for (const QRegularExpressionMatch& m :
         QRegularExpression(QStringLiteral("<style:master-page [^>]*style:page-layout-name=\"([^\"]+)\"")).globalMatch(xml))
        used << m.captured(1);
    // Lazy, so a match ends at the first closing tag after the name; static, so the pattern is
    // built once.
    static const QRegularExpression layout(QStringLiteral("<style:page-layout style:name=\"([^\"]+)\".*?</style:page-layout>"));
    for (qsizetype at = 0;;) {
        const QRegularExpressionMatch m = layout.match(xml, at);
        if (!m.hasMatch())
            break;
        // A used layout is skipped by moving past it; a removed one restarts the search at the
        // same place, since the text after it has shifted there.
        if (used.contains(m.captured(1))) {
            at = m.capturedEnd();
        } else {
            xml.remove(m.capturedStart(), m.capturedLength());
            at = m.capturedStart();
        }
    }
    return xml;
}

// A linked range's shown text and its address as the office reports it.
struct Link {
    QString text;
    QString address;
};

// What a stored copy holds, as the test's office reads it.
struct Copy {
    QString text;                          // fields as shown
    QString userField;                     // the value of "Cliente"; empty without one
    QMap<QString, QStringList> attributes; // by kind of field: its string attributes
    bool hiddenParagraph = false;          // a hidden-paragraph field hides its paragraph
    QMap<QString, bool> sectionShown;      // by the section's text
    QMap<QString, QString> bookmarks;      // by name: the text covered
    QString afterAntes;                    // the paragraph's text after "Antes"
    // True when the "Antes" bookmark's start and end compare equal.
    bool antesCollapsed = false;
    // One entry per range the search finds carrying a link address.
    QList<Link> links;
};

// Loads the stored copy in the test's office, reads everything the tests compare into plain Qt
// values, then closes it.
Copy readCopy(BuilderOffice& office, const QString& path)
{
    Reference<text::XTextDocument> doc = office.load(path);
    Copy copy;
    copy.text = qs(doc->getText()->getString());
    const Reference<text::XTextFieldsSupplier> fields(doc, UNO_QUERY_THROW);
    const Reference<container::XNameAccess> masters = fields->getTextFieldMasters();
    // Master names are the master service name followed by the master's own name.
    const rtl::OUString user("com.sun.star.text.fieldmaster.User.Cliente");
    // Without the master, userField stays empty.
    if (masters->hasByName(user)) {
        rtl::OUString content;
        prop(Reference<uno::XInterface>(masters->getByName(user), UNO_QUERY), "Content") >>= content;
        copy.userField = qs(content);
    }
    const Reference<container::XEnumeration> all = fields->getTextFields()->createEnumeration();
    while (all->hasMoreElements()) {
        const Reference<uno::XInterface> field(all->nextElement(), UNO_QUERY_THROW);
        const Reference<lang::XServiceInfo> info(field, UNO_QUERY_THROW);
        // When one kind has several fields, the last one enumerated fills that kind's entry.
        for (const char* kind : {"ConditionalText", "HiddenText", "HiddenParagraph"}) {
            if (!info->supportsService(rtl::OUString("com.sun.star.text.textfield.") + rtl::OUString::createFromAscii(kind)))
                continue;
            QStringList values;
            // Only the properties the field has are kept, in this fixed order; for ConditionalText
            // the test expects Condition, TrueContent and FalseContent.
            for (const char* name : {"Condition", "TrueContent", "FalseContent", "Content"}) {
                const Reference<beans::XPropertySet> set(field, UNO_QUERY_THROW);
                if (set->getPropertySetInfo()->hasPropertyByName(rtl::OUString::createFromAscii(name))) {
                    rtl::OUString value;
                    set->getPropertyValue(rtl::OUString::createFromAscii(name)) >>= value;
                    // Each kept value reads as "name=value", for example
                    // "Condition=\"SP\"==\"SP\"".
                    values << QStringLiteral("%1=%2").arg(QLatin1String(name), qs(value));
                }
            }
            copy.attributes[QLatin1String(kind)] = values;
            if (QLatin1String(kind) == QLatin1String("HiddenParagraph"))
                prop(field, "IsHidden") >>= copy.hiddenParagraph;
        }
    }
    const Reference<container::XNameAccess> sections = Reference<text::XTextSectionsSupplier>(doc, UNO_QUERY_THROW)->getTextSections();
    for (const rtl::OUString& name : sections->getElementNames()) {
        const Reference<text::XTextSection> section(sections->getByName(name), UNO_QUERY_THROW);
        // A section whose IsVisible does not extract as a bool counts as shown.
        bool shown = true;
        prop(section, "IsVisible") >>= shown;
        // Keyed by the section's text, so two sections with the same text keep only the later one.
        copy.sectionShown[qs(section->getAnchor()->getString())] = shown;
    }
    const Reference<container::XNameAccess> bookmarks = Reference<text::XBookmarksSupplier>(doc, UNO_QUERY_THROW)->getBookmarks();
    for (const rtl::OUString& name : bookmarks->getElementNames()) {
        const Reference<text::XTextRange> anchor = Reference<text::XTextContent>(bookmarks->getByName(name), UNO_QUERY_THROW)->getAnchor();
        // A collapsed bookmark maps to an empty string.
        copy.bookmarks[qs(name)] = qs(anchor->getString());
        if (qs(name) == u"Antes") {
            const Reference<text::XTextCursor> cursor = anchor->getText()->createTextCursorByRange(anchor->getStart());
            // From the mark's start to its paragraph's end, so afterAntes is the text that follows
            // the mark.
            Reference<text::XParagraphCursor>(cursor, UNO_QUERY_THROW)->gotoEndOfParagraph(true);
            copy.afterAntes = qs(cursor->getString());
            // Equal starts of the mark's own start and end mean nothing lies between them.
            copy.antesCollapsed = Reference<text::XTextRangeCompare>(anchor->getText(), UNO_QUERY_THROW)
                                      ->compareRegionStarts(anchor->getStart(), anchor->getEnd()) == 0;
        }
    }
    const Reference<util::XSearchable> searchable(doc, UNO_QUERY_THROW);
    const Reference<util::XSearchDescriptor> search = searchable->createSearchDescriptor();
    beans::PropertyValue linked;
    linked.Name = rtl::OUString("HyperLinkURL");
    // With value search off, only the attribute's presence counts, so this empty address finds
    // every linked range.
    linked.Value <<= rtl::OUString();
    Reference<util::XPropertyReplace>(search, UNO_QUERY_THROW)->setSearchAttributes(Sequence<beans::PropertyValue>(&linked, 1));
    Reference<util::XPropertyReplace>(search, UNO_QUERY_THROW)->setValueSearch(false);
    const Reference<container::XIndexAccess> links = searchable->findAll(search);
    // A null result counts as no links.
    for (sal_Int32 i = 0; links.is() && i < links->getCount(); ++i) {
        const Reference<text::XTextRange> link(links->getByIndex(i), UNO_QUERY_THROW);
        rtl::OUString address;
        prop(link, "HyperLinkURL") >>= address;
        copy.links << Link{qs(link->getString()), qs(address)};
    }
    // The copy holds only Qt strings, so the document can be closed before returning.
    close(doc);
    return copy;
}

// The addresses of the links of an OpenDocument file, as written in it.
QStringList writtenAddresses(const QString& path)
{
    QStringList addresses;
    QXmlStreamReader xml(zipEntry(path, QStringLiteral("content.xml")));
    while (!xml.atEnd()) {
        // name() is the local name, so an "a" element in any namespace counts; its xlink href is
        // taken as written.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"a")
            addresses << xml.attributes().value(QStringLiteral("http://www.w3.org/1999/xlink"), QStringLiteral("href")).toString();
    }
    return addresses;
}

// Two addresses mean the same when they encode to the same bytes (an office may show "é" or a
// space where the file has their percent-encoding).
bool sameAddress(const QString& a, const QString& b)
{
    // The first address is read tolerantly, so an office's raw "é" or space becomes
    // percent-encoding, and the second strictly; callers pass the office's address first and the
    // expected one second.
    return QUrl(a, QUrl::TolerantMode).toEncoded() == QUrl(b, QUrl::StrictMode).toEncoded();
}

// pathValue and queryValue are the name as the test expects it encoded in the address's path and
// in its query.
struct Row {
    QString nome, uf, cidade, pathValue, queryValue;
};
// The SP and RJ rows send the conditional field down its true and false branches; the names hold
// characters that addresses must encode, with "/" encoded in the path but not the query, and "&"
// the other way round.
const Row Rows[] = {
    {QStringLiteral("José & Filhos/Ltda"), QStringLiteral("SP"), QStringLiteral("São Paulo"),
     QStringLiteral("Jos%C3%A9%20&%20Filhos%2FLtda"), QStringLiteral("Jos%C3%A9%20%26%20Filhos/Ltda")},
    {QStringLiteral("Ana?#1"), QStringLiteral("RJ"), QStringLiteral("Niterói"), QStringLiteral("Ana%3F%231"),
     QStringLiteral("Ana?%231")},
};
// The order must match valuesOf, since each tag is paired with the value at its index.
const QStringList Tags = {QStringLiteral("<<NOME>>"),   QStringLiteral("<<UF>>"),  QStringLiteral("<<CIDADE>>"),
                          QStringLiteral("<<BAIRRO>>"), QStringLiteral("<<VALOR>>"), QStringLiteral("<<OBS>>")};

QStringList valuesOf(const Row& row)
{
    // District, amount and note are the same for every row; the note's value holds the note's own
    // tag, which must survive the merge as text.
    return {row.nome, row.uf, row.cidade, QStringLiteral("Centro"), QStringLiteral("1.234,56"), QStringLiteral("ver <<OBS>>")};
}

} // namespace

// The test's own office builds the templates and reads stored copies back; the registry, manager
// and desktop drive the program's office, which does the merging.
class TstMergeOutside : public QObject {
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<BuilderOffice> m_builder;
    office::AutomationRegistry m_registry;
    std::shared_ptr<office::OODesktop> m_desktop;
    std::shared_ptr<office::OOServiceManager> m_manager;

    // The templates' path without extension; buildTemplate adds one per format.
    QString base() const { return m_temp.filePath(QStringLiteral("modelo")); }

    // Each call loads into a new frame; hidden loads stand for a print, loads with a window for a
    // preview.
    std::shared_ptr<office::OODocument> open(const QString& path, bool hidden = true)
    {
        return m_desktop->loadComponentFromURL(QUrl::fromLocalFile(path).toString(), QStringLiteral("_blank"), 0,
                                               {{QStringLiteral("Hidden"), hidden}});
    }

private Q_SLOTS:
    // Templates are built before the program's office is registered; a UNO exception while
    // building fails the test with its message.
    void initTestCase()
    {
        QVERIFY(office::libreOfficeInstalled());
        m_builder = std::make_unique<BuilderOffice>();
        QVERIFY(m_builder->start());
        try {
            buildTemplate(*m_builder, base());
            buildTextTemplate(*m_builder, m_temp.filePath(QStringLiteral("texto")), false);
            buildTextTemplate(*m_builder, m_temp.filePath(QStringLiteral("forma")), true);
        } catch (const uno::Exception& e) {
            QFAIL(qPrintable(qs(e.Message)));
        }
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true;
        office::registerLibreOffice(m_registry, options);
        // The cast gives null when the registry returns some other object type.
        m_manager = std::dynamic_pointer_cast<office::OOServiceManager>(m_registry.CreateOleObject(office::OpenOfficeClassName));
        m_desktop = std::dynamic_pointer_cast<office::OODesktop>(m_manager->createInstance(office::DesktopServiceName));
        QVERIFY(m_desktop);
    }

    // Desktop and manager go first, then the building office; afterwards no office process of this
    // test may remain running.
    void cleanupTestCase()
    {
        m_desktop.reset();
        m_manager.reset();
        m_builder.reset();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    void everythingIsMerged_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("hidden");
        // Each format runs hidden and with a window, making six rows.
        for (const bool hidden : {true, false}) {
            const char* how = hidden ? "hidden" : "with a window";
            QTest::addRow("odt %s", how) << QStringLiteral("odt") << QStringLiteral("writer8") << hidden;
            QTest::addRow("docx %s", how) << QStringLiteral("docx") << QStringLiteral("MS Word 2007 XML") << hidden;
            QTest::addRow("doc %s", how) << QStringLiteral("doc") << QStringLiteral("MS Word 97") << hidden;
        }
    }

    // Two copies of the template, loaded hidden as a print does or with a window as a preview
    // does (the second with what the first taught the office): every tag is replaced where the
    // format keeps it, and nothing is left.
    void everythingIsMerged()
    {
        QFETCH(QString, format);
        QFETCH(QString, filter);
        QFETCH(bool, hidden);
        const bool odt = format == u"odt";
        // Both rows are merged one after the other in the same office, each from a fresh load of
        // the template.
        for (int i = 0; i < 2; ++i) {
            const Row& row = Rows[i];
            const QString stored = m_temp.filePath(QStringLiteral("copia_%1.%2").arg(i).arg(format));
            {
                auto doc = open(base() + u'.' + format, hidden);
                // MergeCopy returns the tag places it left; the test expects it to leave none.
                QCOMPARE(MergeCopy(*doc, Tags, valuesOf(row)), QList<office::OOTagPlace>{});
                doc->storeToURL(QUrl::fromLocalFile(stored).toString(), {{QStringLiteral("FilterName"), filter}});
                // Disposed before the test's office loads the stored file.
                doc->dispose();
            }
            const Copy copy = readCopy(*m_builder, stored);
            const QString text = copy.text;
            // No tag is left but the one a value holds.
            QVERIFY2(text.count(QStringLiteral("<<")) == 1, qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("obs ver <<OBS>>.")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("campo: ") + row.nome), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("parágrafo oculto Centro fim")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("seção oculta ") + row.nome + QStringLiteral(" fim")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("valor 1.234,56 e ") + row.nome + QStringLiteral(" fim; parcial ") + row.cidade),
                     qPrintable(text));
            // The cross-reference shows the bookmark's new text as stored.
            QVERIFY2(text.contains(QStringLiteral("ref: 1.234,56")), qPrintable(text));

            // Bookmarks keep their names and cover the values.
            QCOMPARE(copy.bookmarks.value(QStringLiteral("Exato")), QStringLiteral("1.234,56"));
            // The partial mark now covers the whole merged city, not just part of it.
            QCOMPARE(copy.bookmarks.value(QStringLiteral("Parcial")), row.cidade);
            QCOMPARE(copy.bookmarks.value(QStringLiteral("Obs")), QStringLiteral("ver <<OBS>>"));
            QVERIFY(copy.bookmarks.contains(QStringLiteral("Antes")));
            QVERIFY(copy.antesCollapsed);
            // The collapsed mark stays just before the merged name.
            QVERIFY2(copy.afterAntes.startsWith(row.nome + QStringLiteral(" fim;")), qPrintable(copy.afterAntes));

            // The link shows the value and points at it, encoded for its part of the address.
            QCOMPARE(copy.links.size(), 1);
            // The link's shown text holds the merged name, and its address is compared in encoded
            // form.
            QCOMPARE(copy.links[0].text, QStringLiteral("ficha ") + row.nome);
            const QString address = QStringLiteral("https://exemplo.com.br/ficha/%1?nome=%2&uf=%3#%3")
                                        .arg(row.pathValue, row.queryValue, row.uf);
            QVERIFY2(sameAddress(copy.links[0].address, address), qPrintable(copy.links[0].address + u' ' + address));

            // Doc files are not checked for the user field's value.
            if (format != u"doc")
                QCOMPARE(copy.userField, row.nome);
            // Field attributes, the hidden section and the written address are checked only in odt
            // copies.
            if (odt) {
                const bool sp = row.uf == u"SP";
                QVERIFY2(text.contains(QStringLiteral("condicional: ") + (sp ? QStringLiteral("sim ") : QStringLiteral("nao ")) + row.nome),
                         qPrintable(text));
                QVERIFY2(text.contains(QStringLiteral("oculto: texto ") + row.nome), qPrintable(text));
                QCOMPARE(copy.attributes.value(QStringLiteral("ConditionalText")),
                         (QStringList{QStringLiteral("Condition=\"%1\"==\"SP\"").arg(row.uf),
                                      QStringLiteral("TrueContent=sim ") + row.nome,
                                      QStringLiteral("FalseContent=nao ") + row.nome}));
                QCOMPARE(copy.attributes.value(QStringLiteral("HiddenText")),
                         (QStringList{QStringLiteral("Condition=\"%1\"==\"XX\"").arg(row.uf), QStringLiteral("Content=texto ") + row.nome}));
                QCOMPARE(copy.attributes.value(QStringLiteral("HiddenParagraph")),
                         QStringList{QStringLiteral("Condition=\"%1\"!=\"XX\"").arg(row.uf)});
                QVERIFY(copy.hiddenParagraph);
                // The section stays hidden; the file has the address as the copy's office held it.
                QCOMPARE(copy.sectionShown.value(QStringLiteral("seção oculta ") + row.nome + QStringLiteral(" fim"), true), false);
                // The address is also read straight from content.xml, so the file holds exactly
                // one link.
                const QStringList written = writtenAddresses(stored);
                QCOMPARE(written.size(), 1);
                QVERIFY2(sameAddress(written[0], address), qPrintable(written[0]));
            } else {
                // What the Word formats keep of conditional text is its result.
                QVERIFY2(text.contains(QRegularExpression(QStringLiteral("condicional: (sim|nao) ") + QRegularExpression::escape(row.nome))),
                         qPrintable(text));
            }
        }
    }

    // Each row gives a template name, its format, how many copies to make and whether keeping the
    // template should need a single load.
    void aKeptTemplateGivesTheCopiesOfFreshLoads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("loadedOnce");
        // Tags only in text: the template is loaded once. A drawing shape's text in an
        // OpenDocument file, fields, links and bookmarks the merge changes: the template is loaded
        // for every copy.
        QTest::newRow("text odt") << QStringLiteral("texto") << QStringLiteral("odt") << 200 << true;
        QTest::newRow("text docx") << QStringLiteral("texto") << QStringLiteral("docx") << 30 << true;
        QTest::newRow("text doc") << QStringLiteral("texto") << QStringLiteral("doc") << 30 << true;
        QTest::newRow("shape odt") << QStringLiteral("forma") << QStringLiteral("odt") << 10 << false;
        QTest::newRow("shape docx") << QStringLiteral("forma") << QStringLiteral("docx") << 10 << true;
        QTest::newRow("outside odt") << QStringLiteral("modelo") << QStringLiteral("odt") << 10 << false;
        QTest::newRow("outside docx") << QStringLiteral("modelo") << QStringLiteral("docx") << 10 << false;
    }

    // The batch loads the template once per office and brings it back after each copy: every
    // copy is exactly the one a load of the template for that copy alone gives, as stored.
    void aKeptTemplateGivesTheCopiesOfFreshLoads()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(int, copies);
        QFETCH(bool, loadedOnce);
        // The same values and relative output names feed both runs, so copy i of one run matches
        // copy i of the other.
        std::vector<TemplateCopy> rows;
        // QTemporaryDir fills in each "XXXXXX", giving two separate folders inside the test's temp
        // folder.
        QTemporaryDir fresh(m_temp.filePath(QStringLiteral("novo-XXXXXX"))), kept(m_temp.filePath(QStringLiteral("mantido-XXXXXX")));
        for (int i = 0; i < copies; ++i) {
            Row row = Rows[i % 2];
            // Numbering the name makes every copy differ, so a template not fully brought back
            // would show in a later copy.
            row.nome += QStringLiteral(" %1").arg(i + 1);
            rows.push_back({valuesOf(row), QStringLiteral("carta-%1.odt").arg(i + 1)});
        }
        // Output is always odt so the parts can be compared as XML; only keepTemplate differs
        // between the two runs.
        const auto run = [&](const QString& dir, bool keep) {
            TemplateBatchOptions o;
            o.templatePath = m_temp.filePath(name) + u'.' + format;
            o.tags = Tags;
            o.format = QStringLiteral("odt");
            o.keepTemplate = keep;
            // Each run gets its own copy of the rows, with output paths made absolute in its
            // folder.
            std::vector<TemplateCopy> into = rows;
            for (TemplateCopy& copy : into)
                copy.outputPath = QDir(dir).filePath(copy.outputPath);
            return TemplateBatch(o).run(into, std::atomic_bool(false));
        };
        const TemplateBatchResult loaded = run(fresh.path(), false);
        QCOMPARE(loaded.failures, QStringList());
        QCOMPARE(loaded.produced, copies);
        // Without keeping, the batch loads the template once per copy.
        QCOMPARE(loaded.loads, copies);
        const TemplateBatchResult once = run(kept.path(), true);
        QCOMPARE(once.failures, QStringList());
        QCOMPARE(once.produced, copies);
        // Keeping the template loads it once only where the row says so; otherwise it still loads
        // per copy.
        QCOMPARE(once.loads, loadedOnce ? 1 : copies);
        for (int i = 1; i <= copies; ++i) {
            const QString name = QStringLiteral("carta-%1.odt").arg(i);
            for (const QString& part : {QStringLiteral("content.xml"), QStringLiteral("styles.xml")}) {
                // Both parts are normalized the same way before comparison, so only real content
                // differences count.
                const auto read = [&](const QTemporaryDir& dir) {
                    return comparable(QString::fromUtf8(zipEntry(dir.filePath(name), part))).toUtf8();
                };
                const QByteArray a = read(fresh), b = read(kept);
                // An empty part means the copy was not produced, which would make equal results
                // meaningless.
                QVERIFY(!a.isEmpty());
                if (a != b) {
                    qsizetype at = 0;
                    // Finds the first differing byte; at 500 the message shows bytes 420 to 659 of
                    // each side.
                    while (at < a.size() && at < b.size() && a[at] == b[at])
                        ++at;
                    QFAIL(qPrintable(QStringLiteral("%1 %2 differs at %3:\n%4\n%5")
                                         .arg(name, part)
                                         .arg(at)
                                         .arg(QString::fromUtf8(a.mid(std::max<qsizetype>(0, at - 80), 240)),
                                              QString::fromUtf8(b.mid(std::max<qsizetype>(0, at - 80), 240)))));
                }
            }
        }
    }

    // Before merging, the check after a copy finds the tags everywhere the merge reaches, each
    // with its place (the cross-reference shows the bookmark's tag); and the template check lists
    // them too.
    void theChecksLookWhereTheMergeReaches()
    {
        // Loaded hidden, as the default of open.
        auto doc = open(base() + QStringLiteral(".odt"));
        // An empty result from beginMerge is expected; findTags then runs after a begin and end
        // pair, as after a copy.
        QVERIFY(doc->beginMerge().isEmpty());
        doc->endMerge();
        QList<office::OOTagPlace> found = doc->findTags({QStringLiteral("<<NOME>>"), QStringLiteral("<<UF>>"),
                                                         QStringLiteral("<<VALOR>>"), QStringLiteral("<<BAIRRO>>")});
        // Disposed first; the found places are kept as plain values.
        doc->dispose();
        QStringList places;
        for (const office::OOTagPlace& p : found)
            places << p.tag + u' ' + p.place;
        // Sorted, so the order in which the places are found does not matter.
        places.sort();
        // "<<VALOR>> campo" is the cross-reference showing its bookmark's tag; CIDADE and OBS are
        // not asked for, so they are absent.
        QCOMPARE(places, (QStringList{QStringLiteral("<<BAIRRO>> texto"), QStringLiteral("<<NOME>> campo"),
                                      QStringLiteral("<<NOME>> endereço de link"), QStringLiteral("<<NOME>> seção oculta"),
                                      QStringLiteral("<<NOME>> texto"), QStringLiteral("<<UF>> campo"),
                                      QStringLiteral("<<UF>> endereço de link"), QStringLiteral("<<VALOR>> campo"),
                                      QStringLiteral("<<VALOR>> texto")}));

        QFile file(base() + QStringLiteral(".odt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The template check reads the file's raw bytes, not a loaded document.
        const QList<office::TemplateTag> tags = office::listTemplateTags(file.readAll());
        // Only presence is checked; the template check may list further tags.
        for (const office::TemplateTag& expected :
             {office::TemplateTag{QStringLiteral("NOME"), office::place::Field},
              office::TemplateTag{QStringLiteral("UF"), office::place::Field},
              office::TemplateTag{QStringLiteral("NOME"), office::place::LinkAddress},
              office::TemplateTag{QStringLiteral("UF"), office::place::LinkAddress},
              office::TemplateTag{QStringLiteral("NOME"), office::place::HiddenSection},
              office::TemplateTag{QStringLiteral("BAIRRO"), office::place::Body}})
            QVERIFY2(tags.contains(expected), qPrintable(expected.name + u' ' + expected.place));
    }
};

QTEST_MAIN(TstMergeOutside)
#include "tst_merge_outside.moc"
