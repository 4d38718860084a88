/*
 * Expands the repeating table rows and detail blocks of an OpenDocument text template, and reports
 * how its detail tags are placed. DetailTemplate unpacks every entry with readEntries and parses
 * content.xml into a Node tree that writes back element by element. expand copies that tree and
 * lets Expansion copy each repeating row or block once per detail row, replacing the bound column
 * tags, then packs content.xml back among the untouched entries. detailTags walks a copy of the
 * same tree with Reading. parseDetailTag is the grammar of detail tag names that both walks and
 * the template check share.
 */
#include "TemplateDetails.h"

#include "platform/files/PrivateFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "ZipPackage.h"

#include <zip.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace office {

namespace {

const QString NotOpenDocument = QStringLiteral("O arquivo não é um documento OpenDocument.");
const QString OdtMime = QStringLiteral("application/vnd.oasis.opendocument.text");

// Larger parts are not read (as the template check does).
constexpr zip_uint64_t MaxPartBytes = 512ull * 1024 * 1024;

using Entries = std::vector<std::pair<QString, QByteArray>>;

// Every entry of a zip package, in order.
Entries readEntries(const QByteArray& bytes)
{
    const ZipHandle zip = openZipBuffer(bytes);
    if (!zip)
        throw OfficeError(NotOpenDocument);
    Entries entries;
    zip_uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Sizes and names must be known. Each entry is capped like readPart, and the running total
        // at MaxUnpackedTemplateBytes, so a package is refused before data past either limit is
        // read.
        if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
            || !(st.valid & ZIP_STAT_NAME) || st.size > MaxPartBytes)
            throw OfficeError(NotOpenDocument);
        total += st.size;
        if (total > zip_uint64_t(MaxUnpackedTemplateBytes))
            throw OfficeError(NotOpenDocument);
        // The buffer is sized from the declared size, and the read must fill it exactly.
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t* file = zip_fopen_index(zip.get(), zip_uint64_t(i), 0);
        if (!file)
            throw OfficeError(NotOpenDocument);
        // An empty entry is opened but not read.
        const zip_int64_t read = st.size ? zip_fread(file, data.data(), st.size) : 0;
        zip_fclose(file);
        if (read < 0 || zip_uint64_t(read) != st.size)
            throw OfficeError(NotOpenDocument);
        // Names are taken as UTF-8; writeEntries writes them back with the UTF-8 flag.
        entries.emplace_back(QString::fromUtf8(st.name), std::move(data));
    }
    return entries;
}

// A package of those entries, each stored as it is (the office reads stored entries alike).
QByteArray writeEntries(const Entries& entries)
{
    const QString failed = QStringLiteral("Não foi possível montar a cópia do modelo.");
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory buffer source receives the new archive.
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out) {
        zip_error_fini(&error);
        throw OfficeError(failed);
    }
    // The extra reference keeps out alive after zip_close releases the archive's own reference.
    // Release drops it on every way out of the function.
    zip_source_keep(out);
    zip_t* zip = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    struct Release {
        zip_source_t* source;
        ~Release() { zip_source_free(source); }
    } release{out};
    if (!zip)
        throw OfficeError(failed);
    for (const auto& [name, data] : entries) {
        // freep 0: the data of entries is referenced, not copied, and is read when zip_close
        // writes the archive.
        zip_source_t* s = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = s ? zip_file_add(zip, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source not yet added still belongs to this code and is freed here; once added, the
            // archive owns it.
            if (s)
                zip_source_free(s);
            zip_discard(zip);
            throw OfficeError(failed);
        }
        // Every entry is stored uncompressed, in the order of entries, so an entry that came
        // first, like mimetype, stays first.
        if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0) {
            zip_discard(zip);
            throw OfficeError(failed);
        }
    }
    // A failed zip_close leaves the archive open, so it is discarded.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw OfficeError(failed);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // After closing, out holds the finished archive; it is opened again to read it back in one
    // piece.
    if (zip_source_stat(out, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(out) != 0)
        throw OfficeError(failed);
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(out, bytes.data(), st.size);
    zip_source_close(out);
    if (read < 0 || zip_uint64_t(read) != st.size)
        throw OfficeError(failed);
    return bytes;
}

// An XML part as a tree that writes back as it was read.
struct Node {
    // Reader tokens of other kinds, the XML declaration among them, are not kept.
    enum Kind : char { Element, Text, Comment, Instruction };
    Kind kind = Element;
    QString name; // element: qualified name; instruction: target
    QString text; // text, comment, instruction data
    QXmlStreamAttributes attributes;
    std::vector<Node> children;
};

Node parseXml(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    // Without namespace processing, names stay as written with their prefixes and xmlns
    // declarations pass as plain attributes. The writer therefore repeats the same prefixes, and
    // the matching below relies on prefixed names such as "text:p".
    reader.setNamespaceProcessing(false);
    Node root;
    // open is the chain from root to the current element. Adding a child grows only the innermost
    // node's vector, whose earlier children are closed already, so the pointers in open stay
    // valid.
    std::vector<Node*> open{&root};
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            Node n;
            n.name = reader.qualifiedName().toString();
            n.attributes = reader.attributes();
            // root is an element of its own whose children are the document's top-level nodes.
            open.back()->children.push_back(std::move(n));
            open.push_back(&open.back()->children.back());
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters: {
            Node n;
            n.kind = Node::Text;
            // Whitespace and CDATA both arrive as Characters and are written back as escaped text.
            n.text = reader.text().toString();
            open.back()->children.push_back(std::move(n));
            break;
        }
        case QXmlStreamReader::Comment: {
            Node n;
            n.kind = Node::Comment;
            n.text = reader.text().toString();
            open.back()->children.push_back(std::move(n));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            Node n;
            n.kind = Node::Instruction;
            n.name = reader.processingInstructionTarget().toString();
            n.text = reader.processingInstructionData().toString();
            open.back()->children.push_back(std::move(n));
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError())
        throw OfficeError(NotOpenDocument + u' ' + reader.errorString());
    return root;
}

void writeNode(QXmlStreamWriter& writer, const Node& node)
{
    switch (node.kind) {
    case Node::Text:
        writer.writeCharacters(node.text);
        return;
    case Node::Comment:
        writer.writeComment(node.text);
        return;
    case Node::Instruction:
        writer.writeProcessingInstruction(node.name, node.text);
        return;
    case Node::Element:
        break;
    }
    writer.writeStartElement(node.name);
    for (const QXmlStreamAttribute& a : node.attributes)
        writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
    for (const Node& child : node.children)
        writeNode(writer, child);
    writer.writeEndElement();
}

QByteArray writeXml(const Node& root)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    // No indentation is added, since added whitespace would become text inside paragraphs.
    writer.setAutoFormatting(false);
    writer.writeStartDocument();
    for (const Node& child : root.children)
        writeNode(writer, child);
    writer.writeEndDocument();
    if (writer.hasError())
        throw OfficeError(QStringLiteral("Não foi possível montar a cópia do modelo."));
    return out;
}

bool isParagraph(const Node& n)
{
    return n.kind == Node::Element && (n.name == u"text:p" || n.name == u"text:h");
}

const QRegularExpression& tagPattern()
{
    // No brackets or line breaks inside a tag, so an element that collectText turns into "\n" also
    // ends any tag.
    static const QRegularExpression pattern(QStringLiteral("<<([^<>\\r\\n]+)>>"));
    return pattern;
}

// A paragraph's text, its own (not that of paragraphs inside it), with where each text node
// starts. Spaces, tabs and breaks written as elements, and what is not text, part tags.
struct ParagraphText {
    QString joined;
    // Each text node, with the offset in joined where its text starts; replaceBound maps a match
    // back onto nodes through these.
    std::vector<std::pair<Node*, qsizetype>> pieces;
};

void collectText(Node& element, ParagraphText& out)
{
    for (Node& child : element.children) {
        if (child.kind == Node::Text) {
            out.pieces.emplace_back(&child, out.joined.size());
            out.joined += child.text;
        } else if (child.kind == Node::Element) {
            // Nested paragraphs, spacing elements, notes, comments and frames add "\n" and are not
            // entered, so their text is not the paragraph's.
            if (isParagraph(child) || child.name == u"text:s" || child.name == u"text:tab"
                || child.name == u"text:line-break" || child.name == u"text:note" || child.name == u"office:annotation"
                || child.name == u"draw:frame") {
                out.joined += u'\n';
                continue;
            }
            // Spans and other elements are entered, so a tag whose letters are split over
            // differently formatted spans joins up.
            collectText(child, out);
        }
    }
}

ParagraphText paragraphText(Node& paragraph)
{
    ParagraphText t;
    collectText(paragraph, t);
    return t;
}

// The tag names of the element's own paragraphs (not those of tables inside it), in order.
void ownTagNames(Node& element, QStringList& names, bool top = true)
{
    // Tables below the top are not entered, so a row does not take the tags of a table inside one
    // of its cells. The top element is scanned even when it is a table.
    if (!top && element.kind == Node::Element && element.name == u"table:table")
        return;
    if (isParagraph(element)) {
        const ParagraphText t = paragraphText(element);
        for (auto it = tagPattern().globalMatch(t.joined); it.hasNext();)
            names << it.next().captured(1);
    }
    for (Node& child : element.children) {
        if (child.kind == Node::Element)
            ownTagNames(child, names, false);
    }
}

// The query a block marker paragraph opens (start) or closes; empty when it is none.
QString blockMarker(Node& paragraph, bool start)
{
    // The trimmed paragraph must be one tag and nothing else: " <<#ITENS>> " opens ITENS, while
    // "Itens: <<#ITENS>>" is no marker.
    const QString text = paragraphText(paragraph).joined.trimmed();
    const auto m = tagPattern().match(text);
    if (!m.hasMatch() || m.capturedStart() != 0 || m.capturedLength() != text.size())
        return QString();
    const DetailTagName name = parseDetailTag(m.captured(1));
    // The kind must agree with start; a closing marker asked for as an opening one gives an empty
    // query.
    return name.kind == (start ? DetailTagName::BlockStart : DetailTagName::BlockEnd) ? name.query : QString();
}

// Where the block that the paragraph at k opens ends among the siblings; 0 when it does not.
size_t blockEnd(std::vector<Node>& siblings, size_t k, const QString& query)
{
    // The first matching closing marker among later siblings ends the block, so blocks of one
    // query do not nest at one level. A real end is at least k + 1, never 0.
    for (size_t m = k + 1; m < siblings.size(); ++m) {
        if (isParagraph(siblings[m]) && blockMarker(siblings[m], false).compare(query, Qt::CaseInsensitive) == 0)
            return m;
    }
    return 0;
}

const DetailRows* findRows(const std::vector<DetailRows>* list, const QString& query)
{
    // A null list, which a scope offering no details gives, finds nothing.
    if (!list)
        return nullptr;
    for (const DetailRows& d : *list) {
        if (d.query.compare(query, Qt::CaseInsensitive) == 0)
            return &d;
    }
    return nullptr;
}

// The detail query whose rows a table row repeats for: the first of its own tags' queries that
// the scope offers.
template <typename Offers>
QString repeatedQuery(Node& row, Offers offers)
{
    // Only column tags decide: a row with <<ITENS.NOME>> and <<SOMA(ITENS.PRECO)>> repeats for
    // ITENS when ITENS is offered.
    QStringList names;
    ownTagNames(row, names);
    for (const QString& n : names) {
        const DetailTagName name = parseDetailTag(n);
        if (name.kind == DetailTagName::Column && offers(name.query))
            return name.query;
    }
    return QString();
}

// Whether a value can go into the text as it is. Leading, trailing or doubled spaces, control
// characters, private-use code units (which markers start with), surrogates, U+FFFE, U+FFFF and
// tag brackets all send the value through a marker instead.
bool plainValue(const QString& value)
{
    if (value.startsWith(u' ') || value.endsWith(u' ') || value.contains(QStringLiteral("  ")))
        return false;
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF) || c.isSurrogate()
            || c.unicode() >= 0xFFFE)
            return false;
    }
    return !value.contains(QStringLiteral("<<")) && !value.contains(QStringLiteral(">>"));
}

struct Bound {
    // A detail row whose values answer the column tags of query. columns and values point into the
    // DetailRows given to expand and live through the whole walk.
    QString query;
    const QStringList* columns;
    const QStringList* values;
};

struct Expansion {
    QString markerStem;
    ExpandedTemplate* out;

    // The text that stands for the value in the package.
    QString written(const QString& value)
    {
        if (plainValue(value))
            return value;
        // A value that is not plain becomes a numbered marker. The first with stem U+E000 is
        // U+E000, "0", U+E001, and the value is kept at the same index of out->values. The closing
        // U+E001 keeps marker 1 from being the start of marker 10.
        const QString marker = markerStem + QString::number(out->markers.size()) + QChar(0xE001);
        out->markers << marker;
        out->values << value;
        return marker;
    }

    void replaceBound(Node& paragraph, const std::vector<Bound>& bound)
    {
        // Nothing is bound at the top level, so no column tag can be answered there.
        if (bound.empty())
            return;
        ParagraphText t = paragraphText(paragraph);
        // A paragraph without "<<" cannot hold a tag.
        if (!t.joined.contains(QStringLiteral("<<")))
            return;
        struct Hit {
            qsizetype start, end;
            QString value;
        };
        std::vector<Hit> hits;
        for (auto it = tagPattern().globalMatch(t.joined); it.hasNext();) {
            const auto m = it.next();
            const DetailTagName name = parseDetailTag(m.captured(1));
            // Only column tags are replaced; block markers, sums and counts stay in the text.
            if (name.kind != DetailTagName::Column)
                continue;
            // The first bound entry for the query answers the tag. When none of its columns
            // matches, the tag stays, because the outer loop ends anyway.
            for (const Bound& b : bound) {
                if (b.query.compare(name.query, Qt::CaseInsensitive) != 0)
                    continue;
                for (qsizetype c = 0; c < b.columns->size(); ++c) {
                    if ((*b.columns)[c].compare(name.column, Qt::CaseInsensitive) == 0) {
                        // A column past the row's values gives an empty value.
                        hits.push_back({m.capturedStart(), m.capturedEnd(), written(b.values->value(c))});
                        break;
                    }
                }
                break;
            }
        }
        // From the last back: the text before each hit stays where it was.
        for (auto h = hits.rbegin(); h != hits.rend(); ++h) {
            // i is the last piece starting at or before the hit, and j the last piece starting
            // before its end. With pieces "<<IT" at 0 and "ENS.NOME>> x" at 4, the hit
            // <<ITENS.NOME>> runs 0–14, so i = 0 and j = 1.
            size_t i = 0;
            while (i + 1 < t.pieces.size() && t.pieces[i + 1].second <= h->start)
                ++i;
            size_t j = i;
            while (j + 1 < t.pieces.size() && t.pieces[j + 1].second < h->end)
                ++j;
            Node& first = *t.pieces[i].first;
            const qsizetype firstAt = t.pieces[i].second;
            // Within one node, the value takes the tag's place.
            if (i == j) {
                first.text = first.text.left(h->start - firstAt) + h->value + first.text.mid(h->end - firstAt);
                continue;
            }
            Node& last = *t.pieces[j].first;
            // Across nodes, the first node receives the value and keeps its formatting, the last
            // keeps what follows the tag, and the nodes between are emptied. In the example, the
            // last keeps " x", from offset 14 − 4 = 10.
            last.text = last.text.mid(h->end - t.pieces[j].second);
            for (size_t k = i + 1; k < j; ++k)
                t.pieces[k].first->text.clear();
            first.text = first.text.left(h->start - firstAt) + h->value;
        }
    }

    void expandElement(Node& element, const std::vector<Bound>& bound, const std::vector<DetailRows>* offered)
    {
        // A paragraph has its bound tags replaced, then every element has its children expanded,
        // which is where rows and blocks repeat.
        if (isParagraph(element))
            replaceBound(element, bound);
        expandChildren(element, bound, offered);
    }

    void bindCopy(Node& copy, const std::vector<Bound>& bound, const DetailRows& rows, const DetailRow& row)
    {
        // The copy adds this row to the bound scopes, and the row's own details become what rows
        // and blocks inside it may repeat for.
        std::vector<Bound> inner = bound;
        inner.push_back({rows.query, &rows.columns, &row.values});
        expandElement(copy, inner, &row.details);
    }

    void expandChildren(Node& parent, const std::vector<Bound>& bound, const std::vector<DetailRows>* offered)
    {
        std::vector<Node>& kids = parent.children;
        if (kids.empty())
            return;
        const auto offers = [&](const QString& q) { return findRows(offered, q) != nullptr; };
        // Children are moved into result, repeated ones as several copies, and result then
        // replaces the old list.
        std::vector<Node> result;
        result.reserve(kids.size());
        for (size_t k = 0; k < kids.size(); ++k) {
            Node& child = kids[k];
            if (child.kind != Node::Element) {
                result.push_back(std::move(child));
                continue;
            }
            if (child.name == u"table:table-row") {
                const QString q = repeatedQuery(child, offers);
                if (!q.isEmpty()) {
                    // repeatedQuery returns a query only when offers found its rows, so the lookup
                    // gives a row list.
                    const DetailRows& rows = *findRows(offered, q);
                    // A detail without rows removes the row from the copy.
                    for (const DetailRow& row : rows.rows) {
                        Node copy = child;
                        bindCopy(copy, bound, rows, row);
                        result.push_back(std::move(copy));
                    }
                    continue;
                }
            } else if (isParagraph(child)) {
                const QString q = blockMarker(child, true);
                if (!q.isEmpty() && offers(q)) {
                    // An opening marker without its closing one stays as an ordinary paragraph.
                    if (const size_t end = blockEnd(kids, k, q)) {
                        const DetailRows& rows = *findRows(offered, q);
                        for (const DetailRow& row : rows.rows) {
                            // The paragraphs between the markers are copied once per row, while
                            // the markers themselves are dropped: 2 rows and 3 paragraphs between
                            // give 6 paragraphs.
                            for (size_t b = k + 1; b < end; ++b) {
                                Node copy = kids[b];
                                bindCopy(copy, bound, rows, row);
                                result.push_back(std::move(copy));
                            }
                        }
                        // Moving to end also passes over the closing marker.
                        k = end;
                        continue;
                    }
                }
            }
            expandElement(child, bound, offered);
            result.push_back(std::move(child));
        }
        kids = std::move(result);
    }
};

// The office:body of content.xml.
Node* findBody(Node& root)
{
    // office:body is looked for among the children of each top-level element.
    for (Node& top : root.children) {
        if (top.kind != Node::Element)
            continue;
        for (Node& child : top.children) {
            if (child.kind == Node::Element && child.name == u"office:body")
                return &child;
        }
    }
    return nullptr;
}

// The queries (upper-cased) whose rows a scope offers, for the template's own reading.
struct Reading {
    // Pairs of a query and its master. Empty means the model's structure is unknown, and every
    // query is offered.
    const std::vector<std::pair<QString, QString>>& masters;
    QList<DetailTagUse> uses;

    bool offered(const QString& query, const QStringList& bound) const
    {
        if (masters.empty())
            return true;
        // The innermost bound query is the parent. At the top it is empty, which matches queries
        // whose master is empty.
        const QString parent = bound.isEmpty() ? QString() : bound.last();
        return std::any_of(masters.begin(), masters.end(), [&](const auto& m) {
            return m.first.compare(query, Qt::CaseInsensitive) == 0 && m.second.compare(parent, Qt::CaseInsensitive) == 0;
        });
    }

    void readElement(Node& element, const QStringList& bound)
    {
        if (isParagraph(element)) {
            const ParagraphText t = paragraphText(element);
            for (auto it = tagPattern().globalMatch(t.joined); it.hasNext();) {
                const QString n = it.next().captured(1);
                DetailTagUse use{n, parseDetailTag(n), false};
                if (use.name.kind == DetailTagName::None)
                    continue;
                // Only column tags whose query is bound here count as repeated; sums, counts and
                // markers met as text report false.
                use.repeated = use.name.kind == DetailTagName::Column
                    && bound.contains(use.name.query, Qt::CaseInsensitive);
                uses << use;
            }
        }
        readChildren(element, bound);
    }

    void readChildren(Node& parent, const QStringList& bound)
    {
        std::vector<Node>& kids = parent.children;
        // A query already bound is not offered again, so a block inside a block of the same query
        // is read as plain text.
        const auto offers = [&](const QString& q) { return !bound.contains(q, Qt::CaseInsensitive) && offered(q, bound); };
        for (size_t k = 0; k < kids.size(); ++k) {
            Node& child = kids[k];
            if (child.kind != Node::Element)
                continue;
            if (child.name == u"table:table-row") {
                const QString q = repeatedQuery(child, offers);
                if (!q.isEmpty()) {
                    // Bound names are upper-cased; every lookup ignores case anyway.
                    readElement(child, bound + QStringList{q.toUpper()});
                    continue;
                }
            } else if (isParagraph(child)) {
                const QString q = blockMarker(child, true);
                if (!q.isEmpty() && offers(q)) {
                    if (const size_t end = blockEnd(kids, k, q)) {
                        const QStringList inner = bound + QStringList{q.toUpper()};
                        // The markers of a matched block are reported as repeated, before and
                        // after the block's contents.
                        uses << DetailTagUse{QStringLiteral("#") + q, parseDetailTag(QStringLiteral("#") + q), true};
                        for (size_t b = k + 1; b < end; ++b)
                            readElement(kids[b], inner);
                        uses << DetailTagUse{QStringLiteral("/") + q, parseDetailTag(QStringLiteral("/") + q), true};
                        k = end;
                        continue;
                    }
                }
            }
            readElement(child, bound);
        }
    }
};

} // namespace

DetailTagName parseDetailTag(const QString& name)
{
    // An identifier starts with a letter or "_", and may go on with letters, digits, "_", "$" and
    // "#".
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*$"));
    const auto isName = [](const QString& s) { return identifier.match(s).hasMatch(); };
    DetailTagName d;
    // "#NAME" opens a block and "/NAME" closes one; anything else after the sign gives None.
    if (name.startsWith(u'#') || name.startsWith(u'/')) {
        if (isName(name.mid(1))) {
            d.kind = name.startsWith(u'#') ? DetailTagName::BlockStart : DetailTagName::BlockEnd;
            d.query = name.mid(1);
        }
        return d;
    }
    const auto inside = [&](const QString& function) -> QString {
        // The text between "FUNCTION(" and a final ")", with the function in any case:
        // "soma(Itens.Preco)" gives "Itens.Preco". The size test requires at least one character
        // inside, so "SOMA()" gives empty.
        if (name.size() > function.size() + 2 && name.startsWith(function + u'(', Qt::CaseInsensitive) && name.endsWith(u')'))
            return name.mid(function.size() + 1, name.size() - function.size() - 2);
        return QString();
    };
    if (const QString sum = inside(QStringLiteral("SOMA")); !sum.isEmpty()) {
        const qsizetype dot = sum.indexOf(u'.');
        if (dot > 0 && isName(sum.left(dot)) && isName(sum.mid(dot + 1))) {
            d.kind = DetailTagName::Sum;
            d.query = sum.left(dot);
            d.column = sum.mid(dot + 1);
        }
        // A SOMA(...) or CONTA(...) that does not parse gives None and is never read as a column.
        return d;
    }
    if (const QString count = inside(QStringLiteral("CONTA")); !count.isEmpty()) {
        if (isName(count)) {
            d.kind = DetailTagName::Count;
            d.query = count;
        }
        return d;
    }
    const qsizetype dot = name.indexOf(u'.');
    // The first dot splits, so "A.B.C" is None: "B.C" is no identifier.
    if (dot > 0 && isName(name.left(dot)) && isName(name.mid(dot + 1))) {
        d.kind = DetailTagName::Column;
        d.query = name.left(dot);
        d.column = name.mid(dot + 1);
    }
    return d;
}

QString sumTag(const QString& query, const QString& column)
{
    return QStringLiteral("<<SOMA(%1.%2)>>").arg(query.toUpper(), column.toUpper());
}

QString countTag(const QString& query)
{
    return QStringLiteral("<<CONTA(%1)>>").arg(query.toUpper());
}

struct DetailTemplate::Impl {
    // contentIndex places content.xml among entries; content is its parsed tree, copied for each
    // expansion.
    Entries entries;
    size_t contentIndex = 0;
    Node content;
};

DetailTemplate::DetailTemplate(const QByteArray& odtBytes) : m_impl(std::make_unique<Impl>())
{
    m_impl->entries = readEntries(odtBytes);
    bool found = false;
    // When several entries carry the name, the last one is kept.
    for (size_t i = 0; i < m_impl->entries.size(); ++i) {
        if (m_impl->entries[i].first == u"content.xml") {
            m_impl->contentIndex = i;
            found = true;
        }
    }
    if (!found)
        throw OfficeError(NotOpenDocument);
    m_impl->content = parseXml(m_impl->entries[m_impl->contentIndex].second);
    // The content is never changed after this check, so findBody finds a body in every later copy.
    if (!findBody(m_impl->content))
        throw OfficeError(NotOpenDocument);
}

DetailTemplate::~DetailTemplate() = default;

QList<DetailTagUse> DetailTemplate::detailTags(const std::vector<std::pair<QString, QString>>& queryMasters) const
{
    // The walk takes non-const nodes, so it runs on a copy of the body inside this const method.
    Node body = *findBody(m_impl->content);
    Reading reading{queryMasters, {}};
    reading.readChildren(body, {});
    return reading.uses;
}

ExpandedTemplate DetailTemplate::expand(const std::vector<DetailRows>& details, const QString& avoid) const
{
    ExpandedTemplate result;
    // Markers start with a text that occurs in no value (mostly the first private-use character).
    QString stem = QString(QChar(0xE000));
    const auto occurs = [&](const QString& s) {
        if (avoid.contains(s))
            return true;
        // in searches the values of every row and, recursively, of its nested details.
        std::function<bool(const std::vector<DetailRows>&)> in = [&](const std::vector<DetailRows>& list) {
            for (const DetailRows& d : list) {
                for (const DetailRow& r : d.rows) {
                    for (const QString& v : r.values) {
                        if (v.contains(s))
                            return true;
                    }
                    if (in(r.details))
                        return true;
                }
            }
            return false;
        };
        return in(details);
    };
    // Tries U+E000, then U+E000 "x0.", U+E000 "x1." and so on, until neither avoid nor any value
    // holds the stem.
    for (int n = 0; occurs(stem); ++n)
        stem = QChar(0xE000) + QStringLiteral("x%1.").arg(n);
    Node content = m_impl->content;
    Expansion expansion{stem, &result};
    // The top level is offered the rows of details, with nothing bound yet.
    expansion.expandChildren(*findBody(content), {}, &details);
    Entries entries = m_impl->entries;
    // Only content.xml is rewritten; the other entries go back as they were read.
    entries[m_impl->contentIndex].second = writeXml(content);
    result.odt = writeEntries(entries);
    return result;
}

bool mayHoldDetailTags(const QByteArray& bytes, const QStringList& queries)
{
    QList<QByteArray> parts;
    // A zip package is searched entry by entry in unpacked form; any other file is searched as it
    // is.
    if (bytes.startsWith(QByteArrayLiteral("PK\x03\x04"))) {
        try {
            for (auto& [name, data] : readEntries(bytes))
                parts << std::move(data);
        } catch (const OfficeError&) {
            return true; // the office judges a package that cannot be read here
        }
    } else {
        parts << bytes;
    }
    for (const QString& query : queries) {
        // Each query is looked for upper-cased, as UTF-8 bytes and with a zero after each byte, in
        // each part upper-cased. The first occurrence gives true, so false means no query name
        // occurs in any part.
        const QByteArray narrow = query.toUpper().toUtf8();
        QByteArray wide;
        for (const char c : narrow)
            wide.append(c).append('\0');
        for (const QByteArray& part : parts) {
            const QByteArray upper = part.toUpper();
            if (upper.contains(narrow) || upper.contains(wide))
                return true;
        }
    }
    return false;
}

bool isOpenDocumentText(const QByteArray& bytes)
{
    // The package's first entry, stored: "mimetype" and its text right after the local header.
    return bytes.startsWith(QByteArrayLiteral("PK\x03\x04")) && bytes.mid(30, 8) == "mimetype"
        && bytes.mid(38, OdtMime.size()) == OdtMime.toLatin1();
}

QByteArray storeAsOpenDocument(OODesktop& desktop, const QString& path)
{
    const std::shared_ptr<OODocument> document = loadHidden(desktop, fileUrl(path));
    // A null document means the office did not load the file.
    if (!document)
        throw OfficeError(QStringLiteral("O editor de texto não abriu %1.").arg(path));
    QString target;
    try {
        // A unique file name in the private temporary folder; a failure there becomes an
        // OfficeError.
        target = files::privateTempFolder() + QStringLiteral("modelo-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".odt");
    } catch (const std::runtime_error& e) {
        throw OfficeError(QString::fromUtf8(e.what()));
    }
    // Declared once target is set, so on every way out, the return of the bytes included, the
    // document is disposed and the file removed after the bytes have been read.
    struct Cleanup {
        const std::shared_ptr<OODocument>& document;
        const QString& target;
        ~Cleanup()
        {
            // Errors from dispose are swallowed, since an exception leaving a destructor ends the
            // program.
            try {
                document->dispose();
            } catch (const std::exception&) {
            }
            QFile::remove(target);
        }
    } cleanup{document, target};
    // writer8 stores OpenDocument text; no thumbnail is written into the package.
    document->storeToURL(fileUrl(target), {{QStringLiteral("FilterName"), QStringLiteral("writer8")},
                                           {QStringLiteral("NoThumbnail"), true}});
    try {
        return files::readWholeFile(target);
    } catch (const std::runtime_error& e) {
        throw OfficeError(QString::fromUtf8(e.what()));
    }
}

} // namespace office
