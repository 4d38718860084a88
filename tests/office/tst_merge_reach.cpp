// The template merge reaches every place of a template where a tag can sit, through a real
// LibreOffice. The templates are made here, through UNO, by an office of the test's own, which
// also reads the merged copies back.
#include "BuilderOffice.h"
#include "MergeFixture.h"
#include "OfficeTestSupport.h"

#include "office/LibreOffice.h"

#include <QDir>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QtTest>

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/XRedlinesSupplier.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapeGrouper.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XEndnotesSupplier.hpp>
#include <com/sun/star/text/XFootnotesSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextFrame.hpp>
#include <com/sun/star/text/XTextSection.hpp>
#include <com/sun/star/text/XTextSectionsSupplier.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XSearchDescriptor.hpp>
#include <com/sun/star/util/XSearchable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

using namespace com::sun::star;
using com::sun::star::uno::Any;
using com::sun::star::uno::Reference;
using com::sun::star::uno::Sequence;
using com::sun::star::uno::UNO_QUERY;
using com::sun::star::uno::UNO_QUERY_THROW;

namespace {

// Each place holds its own words around the tag, so a place's replacement shows in the text.
const QString Tag = QStringLiteral("<<NOME>>");
// Twelve places, and everyPlaceIsMerged gets one row for each format and place, so 3 × 12 = 36
// rows. The "between" and "after" paragraphs that buildTemplate also writes are not listed here,
// but their tags still count in each row's check that no tag is left.
const QStringList Places = {QStringLiteral("shape"),       QStringLiteral("group"),       QStringLiteral("recording"),
                            QStringLiteral("section"),     QStringLiteral("locked"),      QStringLiteral("header"),
                            QStringLiteral("header_left"), QStringLiteral("header_first"), QStringLiteral("footer"),
                            QStringLiteral("footnote"),    QStringLiteral("endnote"),     QStringLiteral("frame")};

// The brackets and "fim" close off each place's text, so a search can match one place and one
// value exactly. For example, placeText("shape", "Ana") gives "[shape Ana fim]", and a value
// cannot run into a neighbouring word.
QString placeText(const QString& place, const QString& value)
{
    return QStringLiteral("[%1 %2 fim]").arg(place, value);
}

// A template with the tag in every place.
void buildTemplate(BuilderOffice& office, const QString& path, const QString& filter)
{
    // The builder office makes every part of the template through UNO, in order: body, shapes,
    // paragraphs, page styles, notes, frame, sections. After that it turns recording on, stores
    // the file with the given filter and closes the document.
    Reference<text::XTextDocument> doc = office.newDocument();
    Reference<text::XText> body = doc->getText();
    Reference<lang::XMultiServiceFactory> factory(doc, UNO_QUERY_THROW);
    // setString replaces the whole body, so it has to come before anything else is inserted into
    // the body, or that content would be wiped.
    body->setString(ou(placeText(QStringLiteral("recording"), Tag)));

    addShape(doc, placeText(QStringLiteral("shape"), Tag));
    {
        // A group of two shapes, one with the tag and one without ("outra forma"). The tagged text
        // sits one level down, inside a group on the draw page.
        Reference<drawing::XShapes> group = office.newShapeCollection();
        group->add(addShape(doc, placeText(QStringLiteral("group"), Tag)));
        group->add(addShape(doc, QStringLiteral("outra forma")));
        Reference<drawing::XDrawPageSupplier> page(doc, UNO_QUERY_THROW);
        Reference<drawing::XShapeGrouper>(page->getDrawPage(), UNO_QUERY_THROW)->group(group);
    }
    // These paragraphs go in order at the body's end. The "section" and "locked" texts are later
    // given to addSection, whose sections the rows look up by this same text.
    for (const char* place : {"section", "between", "locked", "after"})
        addParagraph(body, placeText(QLatin1String(place), Tag));

    Reference<style::XStyleFamiliesSupplier> families(doc, UNO_QUERY_THROW);
    Reference<container::XNameAccess> pageStyles(families->getStyleFamilies()->getByName(rtl::OUString("PageStyles")),
                                                 UNO_QUERY_THROW);
    Reference<uno::XInterface> standard(pageStyles->getByName(rtl::OUString("Standard")), UNO_QUERY_THROW);
    // Header and footer go on, and the left and first pages stop sharing the header. That lets
    // HeaderText, HeaderTextLeft and HeaderTextFirst each hold a different place's text.
    setProp(standard, "HeaderIsOn", Any(true));
    setProp(standard, "FooterIsOn", Any(true));
    setProp(standard, "HeaderIsShared", Any(false));
    setProp(standard, "FirstIsShared", Any(false));
    Reference<text::XText>(prop(standard, "HeaderTextLeft"), UNO_QUERY_THROW)
        ->setString(ou(placeText(QStringLiteral("header_left"), Tag)));
    Reference<text::XText>(prop(standard, "HeaderTextFirst"), UNO_QUERY_THROW)
        ->setString(ou(placeText(QStringLiteral("header_first"), Tag)));
    Reference<text::XText>(prop(standard, "HeaderText"), UNO_QUERY_THROW)->setString(ou(placeText(QStringLiteral("header"), Tag)));
    Reference<text::XText>(prop(standard, "FooterText"), UNO_QUERY_THROW)->setString(ou(placeText(QStringLiteral("footer"), Tag)));

    // The footnote and the endnote are inserted at the body's end, just after this paragraph. Each
    // note's own text then gets the tag.
    addParagraph(body, QStringLiteral("Nota aqui"));
    Reference<text::XTextContent> note(factory->createInstance(rtl::OUString("com.sun.star.text.Footnote")), UNO_QUERY_THROW);
    body->insertTextContent(body->getEnd(), note, false);
    Reference<text::XText>(note, UNO_QUERY_THROW)->setString(ou(placeText(QStringLiteral("footnote"), Tag)));
    Reference<text::XTextContent> endnote(factory->createInstance(rtl::OUString("com.sun.star.text.Endnote")), UNO_QUERY_THROW);
    body->insertTextContent(body->getEnd(), endnote, false);
    Reference<text::XText>(endnote, UNO_QUERY_THROW)->setString(ou(placeText(QStringLiteral("endnote"), Tag)));

    Reference<text::XTextFrame> frame(factory->createInstance(rtl::OUString("com.sun.star.text.TextFrame")), UNO_QUERY_THROW);
    // awt::Size is in 1/100 mm, so the frame is 60 mm × 15 mm. The size is set before the frame is
    // inserted, and its text is set after.
    Reference<drawing::XShape>(frame, UNO_QUERY_THROW)->setSize(awt::Size(6000, 1500));
    body->insertTextContent(body->getEnd(), Reference<text::XTextContent>(frame.get()), false);
    frame->getText()->setString(ou(placeText(QStringLiteral("frame"), Tag)));
    // The second argument is the only difference between the two sections. The rows expect the
    // "locked" one to carry a password key, but only in .odt.
    addSection(doc, placeText(QStringLiteral("section"), Tag), false);
    addSection(doc, placeText(QStringLiteral("locked"), Tag), true);

    // An earlier tracked change, and recording left on.
    setProp(doc, "RecordChanges", Any(true));
    // With RecordChanges already on, this insertion becomes a tracked change. The "recording" row
    // then expects copies with recording on, at least one redline, and "Alterado antes." in their
    // text.
    body->insertString(body->getStart(), rtl::OUString("Alterado antes. "), false);

    // The local path becomes a file URL for storeToURL. The filter name picks the format (odt,
    // docx or doc).
    Reference<frame::XStorable>(doc, UNO_QUERY_THROW)
        ->storeToURL(ou(QUrl::fromLocalFile(path).toString()), props({{"FilterName", Any(ou(filter))}}));
    close(doc);
}

// Walks the shapes by index and appends texts to out in draw-page order. A nested group is walked
// recursively, so a grouped shape's text is reached at any depth. A shape that is neither a group
// nor has text is skipped.
void shapeTexts(const Reference<drawing::XShapes>& shapes, QStringList& out)
{
    for (sal_Int32 i = 0; i < shapes->getCount(); ++i) {
        Reference<uno::XInterface> shape(shapes->getByIndex(i), UNO_QUERY);
        if (Reference<drawing::XShapes> group(shape, UNO_QUERY); group.is())
            shapeTexts(group, out);
        else if (Reference<text::XText> text(shape, UNO_QUERY); text.is())
            out << qs(text->getString());
    }
}

// What a stored copy shows: its texts from every place, and its flags.
struct Copy {
    QString text;
    bool recording = false;
    int trackedChanges = 0;
    QMap<QString, bool> sectionProtected; // by the section's text
    QMap<QString, bool> sectionHasKey;
};

// Loads the file into the builder office and gathers text from the body, the draw page, the
// footnotes and endnotes, and every header and footer of every page style. Then it reads the
// recording flag, counts the redlines and reads each section's protection, and closes the
// document.
Copy readCopy(BuilderOffice& office, const QString& path)
{
    Reference<text::XTextDocument> doc = office.load(path);
    Copy copy;
    QStringList parts{qs(doc->getText()->getString())};
    shapeTexts(Reference<drawing::XShapes>(Reference<drawing::XDrawPageSupplier>(doc, UNO_QUERY_THROW)->getDrawPage(),
                                           UNO_QUERY_THROW),
               parts);
    // Footnotes and endnotes are walked in one loop. Each note is read through XText, which throws
    // if a note cannot give one.
    for (Reference<container::XIndexAccess> notes :
         {Reference<text::XFootnotesSupplier>(doc, UNO_QUERY_THROW)->getFootnotes(),
          Reference<text::XEndnotesSupplier>(doc, UNO_QUERY_THROW)->getEndnotes()}) {
        for (sal_Int32 i = 0; i < notes->getCount(); ++i)
            parts << qs(Reference<text::XText>(notes->getByIndex(i), UNO_QUERY_THROW)->getString());
    }
    Reference<container::XNameAccess> pageStyles(
        Reference<style::XStyleFamiliesSupplier>(doc, UNO_QUERY_THROW)->getStyleFamilies()->getByName(rtl::OUString("PageStyles")),
        UNO_QUERY_THROW);
    const Sequence<rtl::OUString> names = pageStyles->getElementNames();
    // A Reference compares by interface identity. A header shared between pages can answer under
    // HeaderText and HeaderTextLeft both, and it is kept only once, so the tag count is not
    // doubled.
    QList<Reference<text::XText>> headers; // a shared one answers under several names
    for (sal_Int32 i = 0; i < names.getLength(); ++i) {
        Reference<beans::XPropertySet> style(pageStyles->getByName(names[i]), UNO_QUERY_THROW);
        for (const char* name : {"HeaderText", "HeaderTextLeft", "HeaderTextFirst", "FooterText", "FooterTextLeft",
                                 "FooterTextFirst"}) {
            // A style lacking one of these properties is skipped, because getPropertyValue would
            // throw UnknownPropertyException for it.
            if (!style->getPropertySetInfo()->hasPropertyByName(rtl::OUString::createFromAscii(name)))
                continue;
            // UNO_QUERY rather than UNO_QUERY_THROW, so a header or footer that is switched off
            // gives a null reference, which is skipped.
            Reference<text::XText> text(style->getPropertyValue(rtl::OUString::createFromAscii(name)), UNO_QUERY);
            if (text.is() && !headers.contains(text)) {
                headers << text;
                parts << qs(text->getString());
            }
        }
    }
    // The parts are joined with newlines. No placeText value holds a newline, so a contains()
    // match can never span two parts.
    copy.text = parts.join(u'\n');
    // If the property cannot be extracted as a bool, >>= leaves recording at false.
    prop(doc, "RecordChanges") >>= copy.recording;
    Reference<container::XEnumeration> changes =
        Reference<document::XRedlinesSupplier>(doc, UNO_QUERY_THROW)->getRedlines()->createEnumeration();
    // The redlines are only counted: each nextElement result is thrown away.
    for (; changes->hasMoreElements(); changes->nextElement())
        ++copy.trackedChanges;
    Reference<container::XNameAccess> sections = Reference<text::XTextSectionsSupplier>(doc, UNO_QUERY_THROW)->getTextSections();
    const Sequence<rtl::OUString> sectionNames = sections->getElementNames();
    for (sal_Int32 i = 0; i < sectionNames.getLength(); ++i) {
        Reference<text::XTextSection> section(sections->getByName(sectionNames[i]), UNO_QUERY_THROW);
        // The key is the section's anchor text after the merge, so a merged section is found under
        // its new value.
        const QString text = qs(section->getAnchor()->getString());
        bool isProtected = false;
        prop(section, "IsProtected") >>= isProtected;
        Sequence<sal_Int8> key;
        // An empty key sequence means no password. The key's bytes are never looked at, only its
        // length.
        prop(section, "ProtectionKey") >>= key;
        copy.sectionProtected[text] = isProtected;
        copy.sectionHasKey[text] = key.getLength() > 0;
    }
    close(doc);
    return copy;
}

// model is the model id in the fixture, and its query and parameter take id model*10 (e.g. 400).
// extension also names the template file and the row.
struct Format {
    const char* extension;
    const char* filter;
    int model;
    bool sectionPasswords; // Word's formats keep a section's protection, not its password
};
// Only .odt is expected to keep the locked section's password, and with it the section's tag.
const Format Formats[] = {
    {"odt", "writer8", 40, true}, {"docx", "MS Word 2007 XML", 41, false}, {"doc", "MS Word 97", 42, false}};
// The model id used only by specialCharactersArriveUnchanged.
const int SpecialModel = 43;
const int PlainModel = 44, RicherModel = 45; // two templates under one file name

// Runs pdftotext with "-" so the text goes to standard output, then decodes it as UTF-8.
// waitForFinished uses its default timeout, and if the program cannot start, the result is an
// empty string.
QString pdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Drives the merge under test (m_fx) with its own LibreOffice. The templates are built and the
// stored copies read back by a second office, m_builder. initTestCase must run first: it builds
// the three format templates and registers their models.
class TstMergeReach : public QObject {
    Q_OBJECT
    std::unique_ptr<MergeFixture> m_fx;
    // Kept apart from the merge's office, so reading a copy back never touches the office being
    // tested.
    std::unique_ptr<BuilderOffice> m_builder;
    // The template and the run of each format, read on the first row that needs them.
    QMap<QString, Copy> m_templates;
    // Keyed by format extension. A format's entry is filled by the first everyPlaceIsMerged row
    // for that format, and the later rows depend on it.
    QMap<QString, QList<Copy>> m_copies;
    // Keyed like m_copies; the list holds the texts of every dialog the run showed.
    QMap<QString, QStringList> m_messages;

    MergeFixture& fx() { return *m_fx; }
    TDocumentMerge& merge() { return *m_fx->merge; }

    // A preview of the model; its copies stored and read back, the messages kept. The office
    // is ended afterwards unless kept for the next run.
    QList<Copy> run(int model, const QString& name, QStringList* messages, bool keepOffice = false)
    {
        // Clearing the shown dialogs first means texts() returns only this run's messages.
        fx().dialogs.shown.clear();
        fx().readModel(model);
        merge().PreviewDocument(fx().window->B_Visualiza, model);
        *messages = fx().dialogs.texts();
        QList<Copy> copies;
        // With no documents, the list comes back empty before CloseOfficeObjects, so the office is
        // left as it is.
        if (!merge().OODocs)
            return copies;
        int n = 0;
        for (const auto& doc : *merge().OODocs) {
            // One file per copy, numbered from 0, e.g. "odt_0.odt" and "odt_1.odt". Every copy is
            // stored as .odt whatever the template's format was.
            const QString path = fx().temp.filePath(QStringLiteral("%1_%2.odt").arg(name).arg(n++));
            doc->storeToURL(QUrl::fromLocalFile(path).toString(), {{QStringLiteral("FilterName"), QStringLiteral("writer8")}});
            copies << readCopy(*m_builder, path);
        }
        // Keeping the office lets the next run reuse the same process, which
        // anotherTemplateUnderTheSameNameIsMergedWhole checks.
        if (!keepOffice)
            merge().CloseOfficeObjects();
        return copies;
    }

    // A template with the tag in the body and, when asked, in a drawing shape and a left-page
    // header, added as a model whose one row holds value.
    void addTemplate(int model, const QString& fileName, bool richer, const QString& value)
    {
        // The file is named by model, e.g. "fonte_44.odt". The model is then stored under the
        // fileName it is given.
        const QString path = fx().temp.filePath(QStringLiteral("fonte_%1.odt").arg(model));
        makeTemplate(path, richer);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        fx().addModel(model, fileName, file.readAll());
        // value goes into the SQL literal untouched, so it must not hold a single quote. The query
        // returns one row, so the run makes one copy.
        fx().addQuery(model * 10, model, QStringLiteral("VALOR"),
                      QStringLiteral("SELECT '%1' NOME FROM ZEKTA.CLIENTE C WHERE C.ID_CLIENTE = 1").arg(value));
    }

    // That template, stored as .odt at path.
    void makeTemplate(const QString& path, bool richer)
    {
        // The body holds only the "body" place. With richer set, a tagged shape and a tagged
        // left-page header are added; the right-page header stays empty.
        Reference<text::XTextDocument> doc = m_builder->newDocument();
        doc->getText()->setString(ou(placeText(QStringLiteral("body"), Tag)));
        if (richer) {
            addShape(doc, placeText(QStringLiteral("shape"), Tag));
            Reference<container::XNameAccess> pageStyles(
                Reference<style::XStyleFamiliesSupplier>(doc, UNO_QUERY_THROW)->getStyleFamilies()->getByName(rtl::OUString("PageStyles")),
                UNO_QUERY_THROW);
            Reference<uno::XInterface> standard(pageStyles->getByName(rtl::OUString("Standard")), UNO_QUERY_THROW);
            setProp(standard, "HeaderIsOn", Any(true));
            setProp(standard, "HeaderIsShared", Any(false));
            Reference<text::XText>(prop(standard, "HeaderTextLeft"), UNO_QUERY_THROW)
                ->setString(ou(placeText(QStringLiteral("header_left"), Tag)));
        }
        Reference<frame::XStorable>(doc, UNO_QUERY_THROW)
            ->storeToURL(ou(QUrl::fromLocalFile(path).toString()), props({{"FilterName", Any(rtl::OUString("writer8"))}}));
        close(doc);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Stops here if no LibreOffice is installed, since every test needs a real office.
        QVERIFY(office::libreOfficeInstalled());
        m_builder = std::make_unique<BuilderOffice>();
        QVERIFY(m_builder->start());
        m_fx = std::make_unique<MergeFixture>();
        office::LibreOfficeOptions options;
        options.alwaysHeadless = true;
        // alwaysHeadless keeps the merge's office without windows even for a preview.
        office::registerLibreOffice(fx().registry, options);
        // Sets the "ULTIMO" control to 2, the same value that each model's "ULTIMO" parameter
        // takes below.
        fx().controls.edit(QStringLiteral("ULTIMO"), QStringLiteral("2"), 1);
        for (const Format& f : Formats) {
            // All three files share the base name "modelo_fonte". everyPlaceIsMerged and
            // leftoverTagsAreFoundWithTheirPlace read them again under that name.
            const QString path = fx().temp.filePath(QStringLiteral("modelo_fonte.") + QLatin1String(f.extension));
            try {
                buildTemplate(*m_builder, path, QLatin1String(f.filter));
            } catch (const uno::Exception& e) {
                // A failing QFAIL here fails initTestCase, and then QtTest runs none of the test
                // functions.
                QFAIL(qPrintable(qs(e.Message)));
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            fx().addModel(f.model, QStringLiteral("modelo.") + QLatin1String(f.extension), file.readAll());
            // The rows expect OrdersSql to give two rows, one copy each, with their names in
            // OrderRows[0] and OrderRows[1].
            fx().addQuery(f.model * 10, f.model, QStringLiteral("PEDIDO"), OrdersSql);
            fx().addParam(f.model * 10, f.model, QStringLiteral("ULTIMO"), QStringLiteral("Numérico"), QStringLiteral("2"), 1);
        }
    }

    void cleanupTestCase()
    {
        // The fixture, with the merge and its office, goes before the builder office. After both,
        // no office process of this test may remain.
        m_fx.reset();
        m_builder.reset();
        QVERIFY(officeProcessesOfThisTest().isEmpty());
    }

    void everyPlaceIsMerged_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("place");
        for (const Format& f : Formats) {
            for (const QString& place : Places)
                QTest::addRow("%s %s", f.extension, qPrintable(place)) << QString::fromLatin1(f.extension) << place;
        }
    }

    // Two copies of a template with the tag everywhere: each place holds the copy's value, except
    // the section locked with a password, which is left as it was and reported.
    void everyPlaceIsMerged()
    {
        QFETCH(QString, format);
        QFETCH(QString, place);
        // Every row's format comes from Formats, so a match is always found.
        const Format& f = *std::find_if(std::begin(Formats), std::end(Formats),
                                        [&](const Format& x) { return format == QLatin1String(x.extension); });
        // The template is read and the merge run only once per format, on its first row. run is
        // called without keepOffice, so that office is closed again after each format.
        if (!m_copies.contains(format)) {
            m_templates[format] = readCopy(*m_builder, fx().temp.filePath(QStringLiteral("modelo_fonte.") + format));
            m_copies[format] = run(f.model, format, &m_messages[format]);
        }
        const Copy& model = m_templates[format];
        // Checks the template itself first, read back through the builder office, so a place that
        // the format lost on saving fails here and not as a merge failure.
        QVERIFY2(model.text.contains(placeText(place, Tag)), qPrintable(model.text));
        // Only .odt keeps a password, so in .docx and .doc the "locked" section is expected to be
        // merged like any other place.
        const bool locked = place == u"locked" && f.sectionPasswords;
        if (place == u"locked")
            QCOMPARE(model.sectionHasKey.value(placeText(place, Tag)), f.sectionPasswords);
        const QList<Copy>& copies = m_copies[format];
        QCOMPARE(copies.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const Copy& copy = copies[i];
            // Copies come in query-row order. For example, copy 1 of the "footer" row must hold
            // "[footer <name of OrderRows[1]> fim]".
            const QString expected = placeText(place, locked ? Tag : OrderRows[i].nome);
            QVERIFY2(copy.text.contains(expected), qPrintable(copy.text));
            // No tag is left elsewhere, nor kept as a tracked deletion.
            QCOMPARE(copy.text.count(Tag, Qt::CaseInsensitive), f.sectionPasswords ? 1 : 0);
            if (place == u"recording") {
                QVERIFY(model.recording);
                QVERIFY(copy.recording);
                QVERIFY(copy.trackedChanges > 0);
                QVERIFY(copy.text.contains(QStringLiteral("Alterado antes.")));
            }
            if (place == u"section" || place == u"locked") {
                // Both sections must still be protected in every copy; a section missing under its
                // expected text reads as false. The message lists the section texts actually
                // found.
                QVERIFY2(copy.sectionProtected.value(expected), qPrintable(QStringList(copy.sectionProtected.keys()).join(u'|')));
                QCOMPARE(copy.sectionHasKey.value(expected), locked);
            }
        }
        // Only a section locked with a password keeps its tag, and the run says so.
        if (f.sectionPasswords) {
            // One message only. It begins with the completion line, then says how many copies
            // still hold the tag and where, with CRLF between lines.
            QCOMPARE(m_messages[format].size(), 1);
            QVERIFY2(m_messages[format][0].startsWith(
                         QStringLiteral("Processo Concluído!\r\n2 cópias ainda contêm <<NOME>> (seção protegida)\r\n")),
                     qPrintable(m_messages[format][0]));
        } else {
            QCOMPARE(m_messages[format], QStringList{QStringLiteral("Processo Concluído!")});
        }
    }

    // "Print to file": the copies as PDF through the office's export, in one file in copy order
    // or one file each.
    void printToFileExportsTheCopiesAsPdf()
    {
        // Formats[0] is .odt, so the locked section leaves its tag in both copies and the message
        // reports it.
        const Format& f = Formats[0];
        QDir out(fx().temp.filePath(QStringLiteral("pdf")));
        QVERIFY(out.mkpath(QStringLiteral(".")));
        auto printTo = [&](const QString& name) {
            fx().dialogs.shown.clear();
            const QString target = out.filePath(name);
            // The callback stands in for the print dialog: it sends the output to target and
            // accepts. It is cleared after each print so no later test prints into this folder.
            fx().dialogs.onPrint = [target](QPrinter* p) {
                p->setOutputFileName(target);
                return true;
            };
            fx().readModel(f.model);
            merge().PrintDocument(fx().window->B_Imprime, f.model);
            fx().dialogs.onPrint = {};
            return fx().dialogs.texts();
        };
        const QStringList leftover = {QStringLiteral("2 cópias ainda contêm <<NOME>> (seção protegida)")};
        // A name with "{n}" gives one file per copy, numbered from 1, as the file list below
        // shows. A plain name gives one file holding all copies.
        for (const QString& name : {QStringLiteral("todas.pdf"), QStringLiteral("copia-{n}.pdf")}) {
            const QStringList says = printTo(name);
            QCOMPARE(says.size(), 1);
            QVERIFY2(says[0].startsWith(QStringLiteral("Processo Concluído!\r\n") + leftover[0]), qPrintable(says[0]));
        }
        // Exactly three files: the two per-copy files and the combined one, in name order.
        QCOMPARE(out.entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("copia-1.pdf"), QStringLiteral("copia-2.pdf"), QStringLiteral("todas.pdf")}));
        const QString first = pdfText(out.filePath(QStringLiteral("copia-1.pdf")));
        const QString second = pdfText(out.filePath(QStringLiteral("copia-2.pdf")));
        QVERIFY2(first.contains(OrderRows[0].nome) && !first.contains(OrderRows[1].nome), qPrintable(first));
        QVERIFY2(second.contains(OrderRows[1].nome) && !second.contains(OrderRows[0].nome), qPrintable(second));
        // The combined file's text equals copy 1's text followed by copy 2's, which proves the
        // copies are in order and none is missing.
        QCOMPARE(pdfText(out.filePath(QStringLiteral("todas.pdf"))), first + second);
    }

    // The check names the place of each tag still there, in the user's words.
    void leftoverTagsAreFoundWithTheirPlace()
    {
        // Opens the untouched .odt template through the merge's own office objects, hidden.
        auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(
            fx().registry.CreateOleObject(office::OpenOfficeClassName));
        auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
        auto doc = desktop->loadComponentFromURL(QUrl::fromLocalFile(fx().temp.filePath(QStringLiteral("modelo_fonte.odt"))).toString(),
                                                 QStringLiteral("_blank"), 0, {{QStringLiteral("Hidden"), true}});
        // beginMerge must give back one entry, and endMerge is called before the search.
        QCOMPARE(doc->beginMerge().size(), 1);
        doc->endMerge();
        // The tag is asked for in lower case, and "<<CIDADE>>" is in no place. Each found entry
        // carries the spelling that was asked for, so the search ignores case.
        QList<office::OOTagPlace> found = doc->findTags({QStringLiteral("<<nome>>"), QStringLiteral("<<CIDADE>>")});
        doc->dispose();
        QStringList places;
        for (const office::OOTagPlace& p : found) {
            QCOMPARE(p.tag, QStringLiteral("<<nome>>"));
            places << p.place;
        }
        // Sorting makes the order of findTags irrelevant. There is one entry for each kind of
        // place and not for each tag: the body holds several tags, yet "texto" appears once.
        places.sort();
        QCOMPARE(places, (QStringList{QStringLiteral("cabeçalho"), QStringLiteral("forma de desenho"),
                                      QStringLiteral("nota de fim"), QStringLiteral("nota de rodapé"),
                                      QStringLiteral("quadro"), QStringLiteral("rodapé"),
                                      QStringLiteral("seção protegida"), QStringLiteral("texto")}));
    }

    // The office kept from the run before meets another template under the same file name: the
    // places only the second one has are merged too.
    void anotherTemplateUnderTheSameNameIsMergedWhole()
    {
        // Two models stored under the same name "mesmo.odt". The second adds a shape and a
        // left-page header that the first lacks.
        addTemplate(PlainModel, QStringLiteral("mesmo.odt"), false, QStringLiteral("Primeiro"));
        addTemplate(RicherModel, QStringLiteral("mesmo.odt"), true, QStringLiteral("Segundo"));
        QStringList messages;
        const QList<Copy> first = run(PlainModel, QStringLiteral("mesmo_1"), &messages, true);
        QCOMPARE(messages, QStringList{QStringLiteral("Processo Concluído!")});
        QCOMPARE(first.size(), 1);
        QVERIFY2(first[0].text.contains(placeText(QStringLiteral("body"), QStringLiteral("Primeiro"))), qPrintable(first[0].text));
        auto* manager = dynamic_cast<office::LibreOfficeServiceManager*>(merge().ServiceManager.get());
        QVERIFY(manager);
        // The process of the kept office is recorded, so the second run can be shown to use that
        // same process.
        const qint64 office = manager->processId();

        const QList<Copy> second = run(RicherModel, QStringLiteral("mesmo_2"), &messages, true);
        manager = dynamic_cast<office::LibreOfficeServiceManager*>(merge().ServiceManager.get());
        // The second run must reuse the first run's process. Only then is the office closed.
        QVERIFY(manager && manager->processId() == office);
        merge().CloseOfficeObjects();
        QCOMPARE(messages, QStringList{QStringLiteral("Processo Concluído!")});
        QCOMPARE(second.size(), 1);
        for (const QString& place : {QStringLiteral("body"), QStringLiteral("shape"), QStringLiteral("header_left")})
            QVERIFY2(second[0].text.contains(placeText(place, QStringLiteral("Segundo"))), qPrintable(second[0].text));
        // No tag is left anywhere, so the shape and the header of the second template were merged
        // even though the first had neither.
        QVERIFY(!second[0].text.contains(Tag));
    }

    // Copies of one template, loaded hidden as a print does or with a window as a preview does:
    // each copy is merged in every place, the later ones with what the first taught the office.
    void everyCopyOfOneTemplateIsMergedWhole_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("hidden") << true;
        QTest::newRow("with a window") << false;
    }

    // Loads the same richer template three times through one desktop of the merge's office. It
    // merges each copy with its own value, stores it as .odt and reads it back through the builder
    // office.
    void everyCopyOfOneTemplateIsMergedWhole()
    {
        QFETCH(bool, hidden);
        const QString path = fx().temp.filePath(QStringLiteral("copias.odt"));
        makeTemplate(path, true);
        auto manager = std::dynamic_pointer_cast<office::OOServiceManager>(
            fx().registry.CreateOleObject(office::OpenOfficeClassName));
        auto desktop = std::dynamic_pointer_cast<office::OODesktop>(manager->createInstance(office::DesktopServiceName));
        const QStringList values{QStringLiteral("Um"), QStringLiteral("Dois"), QStringLiteral("Três")};
        for (int i = 0; i < values.size(); ++i) {
            auto doc = desktop->loadComponentFromURL(QUrl::fromLocalFile(path).toString(), QStringLiteral("_blank"), 0,
                                                     {{QStringLiteral("Hidden"), hidden}});
            // An empty list of places means MergeCopy left no tag anywhere in this copy.
            QCOMPARE(MergeCopy(*doc, {Tag}, {values[i]}), QList<office::OOTagPlace>{});
            const QString stored = fx().temp.filePath(QStringLiteral("copia_%1.odt").arg(i));
            doc->storeToURL(QUrl::fromLocalFile(stored).toString(), {{QStringLiteral("FilterName"), QStringLiteral("writer8")}});
            doc->dispose();
            const QString text = readCopy(*m_builder, stored).text;
            for (const QString& place : {QStringLiteral("body"), QStringLiteral("shape"), QStringLiteral("header_left")})
                QVERIFY2(text.contains(placeText(place, values[i])), qPrintable(text));
        }
    }

    // Quotes, &, %, $1, \1, <tag>, the tag itself, emoji and accents arrive as they are, once.
    void specialCharactersArriveUnchanged()
    {
        // The value holds the tag itself and regex-like "$1" and "\1", so a replacement that
        // rescanned its output or expanded back-references would change it.
        const QString value = QStringLiteral("\"aspas\" 'simples' & 50% $1 \\1 <NOME> <<NOME>> \U0001F600 ação");
        // Built like makeTemplate's richer one, but the right-page header is tagged too, which
        // gives four tagged places.
        const QString path = fx().temp.filePath(QStringLiteral("especial_fonte.odt"));
        {
            Reference<text::XTextDocument> doc = m_builder->newDocument();
            doc->getText()->setString(ou(placeText(QStringLiteral("body"), Tag)));
            addShape(doc, placeText(QStringLiteral("shape"), Tag));
            Reference<style::XStyleFamiliesSupplier> families(doc, UNO_QUERY_THROW);
            Reference<container::XNameAccess> pageStyles(
                families->getStyleFamilies()->getByName(rtl::OUString("PageStyles")), UNO_QUERY_THROW);
            Reference<uno::XInterface> standard(pageStyles->getByName(rtl::OUString("Standard")), UNO_QUERY_THROW);
            setProp(standard, "HeaderIsOn", Any(true));
            setProp(standard, "HeaderIsShared", Any(false));
            Reference<text::XText>(prop(standard, "HeaderText"), UNO_QUERY_THROW)
                ->setString(ou(placeText(QStringLiteral("header"), Tag)));
            Reference<text::XText>(prop(standard, "HeaderTextLeft"), UNO_QUERY_THROW)
                ->setString(ou(placeText(QStringLiteral("header_left"), Tag)));
            Reference<frame::XStorable>(doc, UNO_QUERY_THROW)
                ->storeToURL(ou(QUrl::fromLocalFile(path).toString()), props({{"FilterName", Any(rtl::OUString("writer8"))}}));
            close(doc);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        fx().addModel(SpecialModel, QStringLiteral("especial.odt"), file.readAll());
        QString sqlValue = value;
        // Single quotes are doubled so that the value survives as one SQL string literal; for
        // example, 'simples' becomes ''simples''.
        sqlValue.replace(u'\'', QStringLiteral("''"));
        fx().addQuery(SpecialModel * 10, SpecialModel, QStringLiteral("ESPECIAL"),
                      QStringLiteral("SELECT '%1' NOME FROM ZEKTA.CLIENTE C WHERE C.ID_CLIENTE = 1").arg(sqlValue));

        QStringList messages;
        const QList<Copy> copies = run(SpecialModel, QStringLiteral("especial"), &messages);
        QCOMPARE(messages, QStringList{QStringLiteral("Processo Concluído!")});
        QCOMPARE(copies.size(), 1);
        const QString text = copies[0].text;
        // Each of the four places must hold the exact value once.
        QCOMPARE(text.count(placeText(QStringLiteral("body"), value)), 1);
        QCOMPARE(text.count(placeText(QStringLiteral("shape"), value)), 1);
        QCOMPARE(text.count(placeText(QStringLiteral("header"), value)), 1);
        QCOMPARE(text.count(placeText(QStringLiteral("header_left"), value)), 1);
        // Four: the value holds "<<NOME>>" once and sits in four places, so no template tag is
        // left and the inserted tag was not merged again. "<NOME>" does not match.
        QCOMPARE(text.count(Tag), 4);
    }
};

// The moc file included below is needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstMergeReach)
#include "tst_merge_reach.moc"
