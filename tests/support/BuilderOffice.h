#pragma once

// An office of the test's own, reached over UNO without the program's bridge: it builds the
// templates a test merges and reads the merged copies back from their files.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <initializer_list>
#include <utility>

rtl::OUString ou(const QString& s);
QString qs(const rtl::OUString& s);

com::sun::star::uno::Sequence<com::sun::star::beans::PropertyValue>
props(std::initializer_list<std::pair<const char*, com::sun::star::uno::Any>> list);
com::sun::star::uno::Any prop(const com::sun::star::uno::Reference<com::sun::star::uno::XInterface>& object,
                              const char* name);
void setProp(const com::sun::star::uno::Reference<com::sun::star::uno::XInterface>& object, const char* name,
             const com::sun::star::uno::Any& value);

class BuilderOffice {
public:
    ~BuilderOffice();
    bool start();
    com::sun::star::uno::Reference<com::sun::star::text::XTextDocument> newDocument();
    com::sun::star::uno::Reference<com::sun::star::text::XTextDocument> load(const QString& path);
    com::sun::star::uno::Reference<com::sun::star::drawing::XShapes> newShapeCollection();

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> m_context;
    com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2> m_desktop;
};

void close(const com::sun::star::uno::Reference<com::sun::star::text::XTextDocument>& doc);
// The first occurrence of text in the document (as its search finds it); raises when none.
com::sun::star::uno::Reference<com::sun::star::text::XTextRange>
findText(const com::sun::star::uno::Reference<com::sun::star::text::XTextDocument>& doc, const QString& text);
// A paragraph of that text at the end of body.
void addParagraph(const com::sun::star::uno::Reference<com::sun::star::text::XText>& body, const QString& text);
// A rectangle holding text, anchored at the end of the body.
com::sun::star::uno::Reference<com::sun::star::drawing::XShape>
addShape(const com::sun::star::uno::Reference<com::sun::star::text::XTextDocument>& doc, const QString& text);
// A protected section around the first paragraph that holds text; with a password when key.
void addSection(const com::sun::star::uno::Reference<com::sun::star::text::XTextDocument>& doc, const QString& text,
                bool key);
// Stores the document under path with the office's filter.
void storeAs(const com::sun::star::uno::Reference<com::sun::star::text::XTextDocument>& doc, const QString& path,
             const QString& filter);
