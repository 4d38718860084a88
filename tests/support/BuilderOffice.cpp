/*
 * Starts a private office process with its own temporary profile and a unique pipe name, connects
 * to it over a UNO bridge, and offers helpers that create, load, fill, search and store Writer
 * documents through that connection. start must return true before newDocument, load or
 * newShapeCollection are called, because they use m_desktop and m_context, which only a successful
 * start sets. The free helpers convert strings between Qt and UNO, build property sequences and
 * read or set properties by name. Each UNO_QUERY_THROW cast raises when the object lacks the
 * interface, so a failed step surfaces as an exception.
 */
#include "BuilderOffice.h"

#include "office/LibreOffice.h"

#include <QThread>
#include <QUrl>
#include <QUuid>

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/text/TextContentAnchorType.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XSearchDescriptor.hpp>
#include <com/sun/star/util/XSearchable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

using namespace com::sun::star;
using com::sun::star::uno::Any;
using com::sun::star::uno::Reference;
using com::sun::star::uno::Sequence;
using com::sun::star::uno::UNO_QUERY_THROW;

// Reinterprets the QString's UTF-16 units as sal_Unicode, with the length taken from size(), so
// embedded null characters are kept.
rtl::OUString ou(const QString& s)
{
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), sal_Int32(s.size()));
}

// Inverse of ou, with the length given explicitly from the OUString.
QString qs(const rtl::OUString& s)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(s.getStr()), s.getLength());
}

// Fills the sequence in list order; the names go through createFromAscii, so they must be ASCII.
// For example, props({{"Hidden", Any(true)}}) gives one entry named "Hidden".
Sequence<beans::PropertyValue> props(std::initializer_list<std::pair<const char*, Any>> list)
{
    Sequence<beans::PropertyValue> seq(sal_Int32(list.size()));
    beans::PropertyValue* p = seq.getArray();
    for (const auto& [name, value] : list) {
        p->Name = rtl::OUString::createFromAscii(name);
        p->Value = value;
        ++p;
    }
    return seq;
}

// Raises when the object has no XPropertySet; an unknown name raises from getPropertyValue.
Any prop(const Reference<uno::XInterface>& object, const char* name)
{
    Reference<beans::XPropertySet> set(object, UNO_QUERY_THROW);
    return set->getPropertyValue(rtl::OUString::createFromAscii(name));
}

void setProp(const Reference<uno::XInterface>& object, const char* name, const Any& value)
{
    Reference<beans::XPropertySet> set(object, UNO_QUERY_THROW);
    set->setPropertyValue(rtl::OUString::createFromAscii(name), value);
}

// Terminate is wrapped in a try because the office may already be gone, and an exception must not
// escape a destructor. The process then gets 10000 ms to exit before it is killed.
BuilderOffice::~BuilderOffice()
{
    try {
        if (m_desktop.is())
            m_desktop->terminate();
    } catch (const uno::Exception&) {
    }
    m_desktop.clear();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
}

// The UUID makes the pipe name unique, so test programs running at once do not reach each other's
// office.
bool BuilderOffice::start()
{
    const QString program = office::LibreOfficeOptions().programDir;
    const QString pipe = QStringLiteral("reach_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program + QStringLiteral("/soffice"),
                    office::libreOfficeArguments({}, false, QUrl::fromLocalFile(m_profile.filePath(QStringLiteral("p"))).toString(),
                                                 pipe));
    // Points the local UNO runtime at the same installation's fundamentalrc before the default
    // context is bootstrapped from it.
    rtl::Bootstrap::set(rtl::OUString("URE_BOOTSTRAP"),
                        ou(QStringLiteral("vnd.sun.star.pathname:") + program + QStringLiteral("/fundamentalrc")));
    Reference<uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext();
    Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
    // The office opens its pipe some time after the process starts, so NoConnectException is
    // retried: 1200 attempts with 50 ms pauses give roughly 60 s. Any other exception propagates.
    // After the last attempt start returns false and leaves the process to the destructor.
    for (int attempt = 0; attempt < 1200; ++attempt) {
        try {
            m_context.set(resolver->resolve(ou(QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe))),
                          UNO_QUERY_THROW);
            m_desktop = frame::Desktop::create(m_context);
            return true;
        } catch (const connection::NoConnectException&) {
            QThread::msleep(50);
        }
    }
    return false;
}

Reference<text::XTextDocument> BuilderOffice::newDocument()
{
    // Opens a blank hidden Writer document in a new frame.
    return Reference<text::XTextDocument>(m_desktop->loadComponentFromURL(rtl::OUString("private:factory/swriter"),
                                                                          rtl::OUString("_blank"), 0,
                                                                          props({{"Hidden", Any(true)}})),
                                          UNO_QUERY_THROW);
}

Reference<text::XTextDocument> BuilderOffice::load(const QString& path)
{
    // The path is turned into a file URL first; loading a file that is not a text document makes
    // the cast raise.
    return Reference<text::XTextDocument>(m_desktop->loadComponentFromURL(ou(QUrl::fromLocalFile(path).toString()),
                                                                          rtl::OUString("_blank"), 0,
                                                                          props({{"Hidden", Any(true)}})),
                                          UNO_QUERY_THROW);
}

Reference<drawing::XShapes> BuilderOffice::newShapeCollection()
{
    return Reference<drawing::XShapes>(m_context->getServiceManager()->createInstanceWithContext(
                                           rtl::OUString("com.sun.star.drawing.ShapeCollection"), m_context),
                                       UNO_QUERY_THROW);
}

// Passing true to close hands ownership over to the document.
void close(const Reference<text::XTextDocument>& doc)
{
    Reference<util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
}

Reference<text::XTextRange> findText(const Reference<text::XTextDocument>& doc, const QString& text)
{
    Reference<util::XSearchable> searchable(doc, UNO_QUERY_THROW);
    Reference<util::XSearchDescriptor> search = searchable->createSearchDescriptor();
    search->setSearchString(ou(text));
    // findFirst returns an empty reference when nothing matches, and the throwing cast turns that
    // into an exception.
    return Reference<text::XTextRange>(searchable->findFirst(search), UNO_QUERY_THROW);
}

void addParagraph(const Reference<text::XText>& body, const QString& text)
{
    // The break comes first, so the text starts its own paragraph after the current last one. On a
    // fresh document, the first paragraph stays empty.
    body->insertControlCharacter(body->getEnd(), text::ControlCharacter::PARAGRAPH_BREAK, false);
    body->insertString(body->getEnd(), ou(text), false);
}

void storeAs(const Reference<text::XTextDocument>& doc, const QString& path, const QString& filter)
{
    Reference<frame::XStorable>(doc, UNO_QUERY_THROW)
        ->storeToURL(ou(QUrl::fromLocalFile(path).toString()), props({{"FilterName", Any(ou(filter))}}));
}

Reference<drawing::XShape> addShape(const Reference<text::XTextDocument>& doc, const QString& text)
{
    Reference<lang::XMultiServiceFactory> factory(doc, UNO_QUERY_THROW);
    Reference<drawing::XShape> shape(factory->createInstance(rtl::OUString("com.sun.star.drawing.RectangleShape")),
                                     UNO_QUERY_THROW);
    // Drawing sizes are in 1/100 mm, so this is 60 × 15 mm. The anchor type is set before
    // insertion, so the shape is inserted already anchored at a paragraph.
    shape->setSize(awt::Size(6000, 1500));
    setProp(shape, "AnchorType", Any(text::TextContentAnchorType_AT_PARAGRAPH));
    Reference<text::XText> body = doc->getText();
    body->insertTextContent(body->getEnd(), Reference<text::XTextContent>(shape, UNO_QUERY_THROW), false);
    // The text is set only after the shape has been inserted into the document.
    Reference<text::XText>(shape, UNO_QUERY_THROW)->setString(ou(text));
    return shape;
}

void addSection(const Reference<text::XTextDocument>& doc, const QString& text, bool key)
{
    const Reference<text::XTextRange> range = findText(doc, text);
    Reference<lang::XMultiServiceFactory> factory(doc, UNO_QUERY_THROW);
    Reference<text::XTextContent> section(factory->createInstance(rtl::OUString("com.sun.star.text.TextSection")),
                                          UNO_QUERY_THROW);
    // With absorb set to true, the section takes in the found range instead of being placed beside
    // it. So the section covers the first match of text.
    doc->getText()->insertTextContent(range, section, true);
    if (key) {
        const sal_Int8 bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        setProp(section, "ProtectionKey", Any(Sequence<sal_Int8>(bytes, 20)));
    }
    // Protection is switched on after the optional key has been set.
    setProp(section, "IsProtected", Any(true));
}
