#pragma once

#include "OpenOffice.h"
#include "TemplateCheck.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace office {

// Detail rows in a template. "<<QUERY.COLUMN>>" is a column of a detail query; a table row that
// holds tags of one detail query repeats once per detail row, and so do the paragraphs between
// "<<#QUERY>>" and "<</QUERY>>" (each alone in its paragraph). "<<SOMA(QUERY.COLUMN)>>" and
// "<<CONTA(QUERY)>>" are the sum and the count of a detail query's rows. Names compare without
// regard to case.

// What a tag's name (without the brackets) says about detail queries.
struct DetailTagName {
    enum Kind { None, Column, BlockStart, BlockEnd, Sum, Count };
    Kind kind = None;
    QString query, column;
};
DetailTagName parseDetailTag(const QString& name);

// "<<SOMA(QUERY.COLUMN)>>" and "<<CONTA(QUERY)>>", upper-cased.
QString sumTag(const QString& query, const QString& column);
QString countTag(const QString& query);

struct DetailRows;

// One row of a detail query: its values as the merge writes them (in the order of the query's
// columns) and the rows of its own detail queries under it.
struct DetailRow {
    QStringList values;
    std::vector<DetailRows> details;
};

// A detail query's rows under the current row of its master.
struct DetailRows {
    QString query;       // its NOME
    QStringList columns; // its columns' names
    std::vector<DetailRow> rows;
};

// A detail tag of a template and whether it sits where it repeats.
struct DetailTagUse {
    QString tag;         // what is between the brackets, as written
    DetailTagName name;
    bool repeated = false; // in a table row or a block of its query (or of a query under it)
    bool operator==(const DetailTagUse& o) const { return tag == o.tag && repeated == o.repeated; }
};

// A copy's package with its detail rows written in.
struct ExpandedTemplate {
    QByteArray odt;
    // Values that hold something written as a tag (or characters a document's text cannot hold
    // as they are) stand in the package as these markers; the merge replaces them after every
    // other tag, so that what they hold is never searched again.
    QStringList markers, values;
};

// An OpenDocument text template, unpacked and read once, expanded for each copy.
class DetailTemplate {
public:
    // Raises OfficeError when the bytes are not an OpenDocument package.
    explicit DetailTemplate(const QByteArray& odtBytes);
    ~DetailTemplate();
    DetailTemplate(const DetailTemplate&) = delete;
    DetailTemplate& operator=(const DetailTemplate&) = delete;

    // The detail tags of the document's text, in document order. queryMasters: for each detail
    // query (upper-cased NOME), its master's NOME (empty for the master query's own details);
    // it tells which rows repeat for a query under another.
    QList<DetailTagUse> detailTags(const std::vector<std::pair<QString, QString>>& queryMasters = {}) const;

    // The package with each repeated row and block written once per detail row (none: the row
    // or block is removed, markers too), detail tags replaced by their row's values. avoid: text
    // the markers must not occur in (the master's values).
    ExpandedTemplate expand(const std::vector<DetailRows>& details, const QString& avoid) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// False when a template file (any format) cannot hold a tag of those queries: none of their
// names occurs in its bytes (in a zip package, in its unpacked parts), as 8-bit text or UTF-16.
bool mayHoldDetailTags(const QByteArray& bytes, const QStringList& queries);

// Whether the bytes are an OpenDocument text package (its "mimetype" entry says so).
bool isOpenDocumentText(const QByteArray& bytes);

// The document at path stored as OpenDocument text through desktop: loaded hidden with macros
// off, written to a private temporary file, closed. Raises OfficeError.
QByteArray storeAsOpenDocument(OODesktop& desktop, const QString& path);

} // namespace office
