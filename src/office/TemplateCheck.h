#pragma once

#include "Automation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace office {

// Where a tag sits in a document, as the user reads it.
namespace place {
inline const QString Body = QStringLiteral("corpo");
inline const QString Table = QStringLiteral("tabela");
inline const QString Header = QStringLiteral("cabeçalho");
inline const QString Footer = QStringLiteral("rodapé");
inline const QString Frame = QStringLiteral("quadro");
inline const QString Shape = QStringLiteral("forma de desenho");
inline const QString Footnote = QStringLiteral("nota de rodapé");
inline const QString Endnote = QStringLiteral("nota de fim");
inline const QString ProtectedSection = QStringLiteral("seção protegida");
inline const QString HiddenSection = QStringLiteral("seção oculta");
inline const QString Field = QStringLiteral("campo");
inline const QString LinkAddress = QStringLiteral("endereço de link");
} // namespace place

// One tag <<NAME>> of a template.
struct TemplateTag {
    // What is between the brackets, as written.
    QString name;
    // The innermost place that holds it; a section protected against changes wins over the others.
    QString place;
    // In a section protected with a password: the merge cannot change it.
    bool locked = false;

    bool operator==(const TemplateTag&) const = default;
};

// Every tag of an OpenDocument text file (its content and its page styles, where headers and
// footers live), in document order, each place once per tag. A paragraph's text is joined before
// the search, so a tag whose letters carry different formatting is still found. Text of deleted
// tracked changes and of comments does not count. Raises OfficeError when the bytes are not an
// OpenDocument file.
QList<TemplateTag> listTemplateTags(const QByteArray& odtBytes);

// Unpacked size past which a template package is refused: the office would spend minutes or
// all memory on it.
inline constexpr qint64 MaxUnpackedTemplateBytes = 256ll * 1024 * 1024;

// Why the office should not be given this template: a zip package (.odt, .docx) that cannot be
// read, or that unpacks to more than MaxUnpackedTemplateBytes; empty when it may. Other files
// (.doc, .rtf) are the office's to judge.
QString templatePackageProblem(const QByteArray& bytes);

// The template at path (.odt, .docx, .doc: whatever the office opens) stored as OpenDocument
// text by the office of the registry: loaded hidden with macros off, written to a private
// temporary file, closed. Raises OfficeError (or std::runtime_error for the temporary file).
QByteArray toOpenDocument(const AutomationRegistry& registry, const QString& path);

// A detail query of the model: its name, its master's (empty when that is a master query) and
// its columns.
struct DetailQueryColumns {
    QString query, master;
    QStringList columns;
};

// What a template's tags say against the columns of the model's master and detail queries.
struct TemplateCheck {
    // Tags no column answers to (compared without regard to case, as the merge does); detail
    // tags of a query that is no detail of the master, or of a column it does not return.
    QList<TemplateTag> unknownTags;
    // Detail tags outside any table row or block that repeats for their query.
    QList<TemplateTag> outsideTags;
    // Columns no tag uses.
    QStringList unusedColumns;
    // Tags the merge cannot reach.
    QList<TemplateTag> lockedTags;

    bool isEmpty() const
    {
        return unknownTags.isEmpty() && outsideTags.isEmpty() && unusedColumns.isEmpty() && lockedTags.isEmpty();
    }
    // One line for the user per finding: unknown tags, detail tags outside, unreachable tags,
    // unused columns.
    QStringList lines() const;
};

// Compares the tags with the columns. No columns (a model without master queries yet, or whose
// queries do not run): only the unreachable tags are findings.
TemplateCheck checkTemplate(const QList<TemplateTag>& tags, const QStringList& columns);
// The same with the model's detail queries; repeated: the detail tags (as written) that sit in a
// table row or block repeating for their query, every time they occur.
TemplateCheck checkTemplate(const QList<TemplateTag>& tags, const QStringList& columns,
                            const QList<DetailQueryColumns>& details, const QStringList& repeated);

} // namespace office
