/*
 * Finds the <<NAME>> tags of an OpenDocument text template and compares them with the columns of
 * the model's queries. listTemplateTags takes content.xml and styles.xml out of the zip package
 * with readPart and streams each through scanPart. scanPart keeps a stack of Scope values, one per
 * open element, so each tag gets the place of its innermost enclosing element. Paragraph text is
 * gathered whole before the search, while field attributes, section conditions and link addresses
 * are searched at once. checkTemplate sorts the tags into unknown, locked and outside findings and
 * gathers unused columns, and TemplateCheck::lines words them for the user.
 */
#include "TemplateCheck.h"

#include "LibreOffice.h"
#include "OpenOffice.h"
#include "TemplateDetails.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include "ZipPackage.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace office {

namespace {

const QString TextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString TableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString DrawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString StyleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString OfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString SvgNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QString LoextNs = QStringLiteral("urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0");

// A part of the package larger than this is not read.
constexpr zip_uint64_t MaxPartBytes = 512ull * 1024 * 1024;

const QString NotOpenDocument = QStringLiteral("O arquivo não é um documento OpenDocument.");

// The part of the package; empty with found false when it is not there.
QByteArray readPart(zip_t* zip, const char* name, bool& found)
{
    // found is cleared first, because the caller reuses one variable for each part and reads it
    // after every call.
    found = false;
    zip_stat_t st;
    zip_stat_init(&st);
    // zip_stat fails when the package has no entry of that name; that is no error here, and the
    // caller decides.
    if (zip_stat(zip, name, 0, &st) != 0)
        return {};
    // A size that is unknown or above MaxPartBytes is refused before a buffer of that size is
    // allocated.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > MaxPartBytes)
        throw OfficeError(NotOpenDocument);
    zip_file_t* file = zip_fopen(zip, name, 0);
    if (!file)
        throw OfficeError(NotOpenDocument);
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    // Anything other than exactly the declared size counts as a damaged package.
    if (read < 0 || zip_uint64_t(read) != st.size)
        throw OfficeError(NotOpenDocument);
    found = true;
    return bytes;
}

// What an element inherits from its parent. place is the location shown to the user, and
// protectedSection and locked come from a protected section. skip drops text that does not count,
// and paragraph marks an element that owns an entry in scanPart's paragraphs.
struct Scope {
    QString place;
    bool locked = false;
    bool protectedSection = false;
    bool skip = false;
    bool paragraph = false;
};

bool isShape(const QString& local)
{
    // Local names in the drawing namespace whose text counts as a shape's; text-box is handled
    // apart, as a frame.
    static const QStringList shapes = {
        QStringLiteral("rect"),         QStringLiteral("line"),       QStringLiteral("polyline"),
        QStringLiteral("polygon"),      QStringLiteral("regular-polygon"), QStringLiteral("path"),
        QStringLiteral("circle"),       QStringLiteral("ellipse"),    QStringLiteral("g"),
        QStringLiteral("measure"),      QStringLiteral("caption"),    QStringLiteral("connector"),
        QStringLiteral("custom-shape"), QStringLiteral("control")};
    return shapes.contains(local);
}

const QString XlinkNs = QStringLiteral("http://www.w3.org/1999/xlink");

// The attributes of a field's element that hold what the merge replaces, "prefix:name".
QStringList fieldAttributes(const QString& element)
{
    // Only these four field elements carry tags in attributes. Any other name gives an empty list,
    // which scanPart tests to pass over the field branch.
    if (element == u"user-field-decl")
        return {QStringLiteral("office:string-value")};
    if (element == u"conditional-text")
        return {QStringLiteral("text:condition"), QStringLiteral("text:string-value-if-true"),
                QStringLiteral("text:string-value-if-false")};
    if (element == u"hidden-text")
        return {QStringLiteral("text:condition"), QStringLiteral("text:string-value")};
    if (element == u"hidden-paragraph")
        return {QStringLiteral("text:condition")};
    return {};
}

void addTags(const QString& text, const Scope& scope, QList<TemplateTag>& tags)
{
    // This pattern allows tabs and line breaks between the brackets, which paragraph text may hold
    // from text:tab and text:line-break.
    static const QRegularExpression tag(QStringLiteral("<<([^<>]+)>>"));
    // A protected section overrides the place, so a tag in a table inside one is reported as in a
    // protected section.
    const QString where = scope.protectedSection ? place::ProtectedSection : scope.place;
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const TemplateTag found{it.next().captured(1), where, scope.locked};
        // TemplateTag compares name, place and lock, so one name is listed once for each place and
        // lock state it occurs in.
        if (!tags.contains(found))
            tags.append(found);
    }
}

// The tags of one XML part; base: the place of its top-level text (empty: not counted).
void scanPart(const QByteArray& xml, const QString& base, QList<TemplateTag>& tags)
{
    QXmlStreamReader reader(xml);
    // The bottom scope carries base. With the empty base of styles.xml, paragraphs outside headers
    // and footers have no place, and their tags are dropped when the paragraph ends.
    QList<Scope> scopes{{base}};
    // One buffer per open paragraph, so a paragraph inside another (in a note or a frame) collects
    // its own text apart.
    QList<QString> paragraphs;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // A child starts from its parent's scope; paragraph is reset because only text:p and
            // text:h own a buffer.
            Scope scope = scopes.last();
            scope.paragraph = false;
            const QStringView ns = reader.namespaceUri();
            const QString local = reader.name().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            // Header and footer elements in either the style or the loext namespace set the place
            // for everything inside them.
            if (ns == StyleNs || ns == LoextNs) {
                if (local == u"header" || local == u"header-left" || local == u"header-first")
                    scope.place = place::Header;
                else if (local == u"footer" || local == u"footer-left" || local == u"footer-first")
                    scope.place = place::Footer;
            } else if (ns == TableNs && local == u"table") {
                scope.place = place::Table;
            } else if (ns == DrawNs) {
                if (local == u"text-box")
                    scope.place = place::Frame;
                else if (isShape(local))
                    scope.place = place::Shape;
            } else if (ns == SvgNs && (local == u"title" || local == u"desc")) {
                // Shape titles and descriptions, like comments, are not text of the page: skip
                // keeps their characters out of every buffer.
                scope.skip = true;
            } else if (ns == OfficeNs && local == u"annotation") {
                scope.skip = true;
            } else if (ns == TextNs) {
                if (local == u"note") {
                    // Any note class other than "endnote" counts as a footnote.
                    scope.place = attributes.value(TextNs, QStringLiteral("note-class")) == u"endnote" ? place::Endnote
                                                                                                     : place::Footnote;
                } else if (local == u"note-citation" || local == u"tracked-changes") {
                    // The note's citation mark and the record of tracked changes are skipped.
                    scope.skip = true;
                } else if (local == u"section") {
                    const QStringView display = attributes.value(TextNs, QStringLiteral("display"));
                    // Hidden and conditionally shown sections take the hidden-section place, and
                    // their condition attribute is searched as well.
                    if (display == u"none" || display == u"condition") {
                        scope.place = place::HiddenSection;
                        addTags(attributes.value(TextNs, QStringLiteral("condition")).toString(), scope, tags);
                    }
                    // A protected section with a protection-key is password protected: its tags
                    // are marked locked, besides being placed in a protected section.
                    if (attributes.value(TextNs, QStringLiteral("protected")) == u"true") {
                        scope.protectedSection = true;
                        if (!attributes.value(TextNs, QStringLiteral("protection-key")).isEmpty())
                            scope.locked = true;
                    }
                } else if (const QStringList names = fieldAttributes(local); !names.isEmpty()) {
                    // The values and conditions of fields, outside the text shown.
                    Scope field;
                    // field is a fresh Scope, so these tags are neither locked nor placed in a
                    // protected section, even when the field sits inside one.
                    field.place = place::Field;
                    for (const QString& name : names)
                        addTags(attributes.value(name.startsWith(u"office:") ? OfficeNs : TextNs, name.mid(name.indexOf(u':') + 1))
                                    .toString(),
                                field, tags);
                } else if (local == u"a") {
                    Scope link;
                    link.place = place::LinkAddress;
                    // The address is decoded first, so "%3C%3CNOME%3E%3E" is found as <<NOME>>.
                    addTags(QUrl::fromPercentEncoding(attributes.value(XlinkNs, QStringLiteral("href")).toUtf8()), link, tags);
                }
                // text:p and text:h open a buffer even inside skipped content. Their scope
                // inherits skip, so their text is never added and no tags are taken from it.
                if (local == u"p" || local == u"h") {
                    scope.paragraph = true;
                    paragraphs.append(QString());
                } else if (!scope.skip && !paragraphs.isEmpty()) {
                    if (local == u"s") {
                        bool ok = false;
                        // text:s with c="3" adds three spaces; a missing, unreadable or
                        // non-positive count adds one.
                        const int count = attributes.value(TextNs, QStringLiteral("c")).toInt(&ok);
                        paragraphs.last() += QString(ok && count > 0 ? count : 1, u' ');
                    } else if (local == u"tab") {
                        paragraphs.last() += u'\t';
                    } else if (local == u"line-break") {
                        paragraphs.last() += u'\n';
                    }
                }
            }
            // Every start element pushes a scope, whatever its namespace, so each end element pops
            // its own.
            scopes.append(scope);
            break;
        }
        case QXmlStreamReader::EndElement: {
            const Scope scope = scopes.takeLast();
            // A paragraph is searched only when it closes, once all its text, spans included, has
            // arrived.
            if (scope.paragraph) {
                const QString text = paragraphs.takeLast();
                // An empty place happens only with the empty base of styles.xml, outside headers
                // and footers; those paragraphs are not counted.
                if (!scope.skip && !scope.place.isEmpty())
                    addTags(text, scope, tags);
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // Characters go to the innermost open paragraph; text outside any paragraph is
            // dropped.
            if (!scopes.last().skip && !paragraphs.isEmpty())
                paragraphs.last() += reader.text();
            break;
        default:
            break;
        }
    }
    // A malformed part raises, with the reader's message appended.
    if (reader.hasError())
        throw OfficeError(NotOpenDocument + u' ' + reader.errorString());
}

} // namespace

QString templatePackageProblem(const QByteArray& bytes)
{
    // Only data starting with the zip local header signature is checked; anything else is left to
    // the office, with an empty answer.
    if (!bytes.startsWith(QByteArrayLiteral("PK\x03\x04")))
        return QString();
    const QString damaged = QStringLiteral("o arquivo está danificado: o pacote do documento não pode ser lido");
    // ZIP_CHECKCONS makes opening fail on an inconsistent archive, which is then reported as
    // damaged.
    const ZipHandle zip = openZipBuffer(bytes, ZIP_RDONLY | ZIP_CHECKCONS);
    if (!zip)
        return damaged;
    // Adds the declared unpacked sizes of the entries without reading any of them. With a limit of
    // 256 MB, entries of 200 MB and 100 MB fail at the second.
    zip_uint64_t unpacked = 0;
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return damaged;
        unpacked += st.size;
        // The message gives the limit in whole megabytes: 256 * 1024 * 1024 / (1024 * 1024) = 256.
        if (unpacked > zip_uint64_t(MaxUnpackedTemplateBytes))
            return QStringLiteral("o arquivo se expande para mais de %1 MB ao ser aberto")
                .arg(MaxUnpackedTemplateBytes / (1024 * 1024));
    }
    return QString();
}

QList<TemplateTag> listTemplateTags(const QByteArray& odtBytes)
{
    const ZipHandle zip = openZipBuffer(odtBytes);
    if (!zip)
        throw OfficeError(NotOpenDocument);
    bool found = false;
    // content.xml must be present, while styles.xml may be missing.
    const QByteArray content = readPart(zip.get(), "content.xml", found);
    if (!found)
        throw OfficeError(NotOpenDocument);
    const QByteArray styles = readPart(zip.get(), "styles.xml", found);
    QList<TemplateTag> tags;
    // Content comes first, so body tags come before header and footer tags in the list.
    scanPart(content, place::Body, tags);
    // Page styles hold the headers and footers; nothing else there is text of the pages.
    if (found)
        scanPart(styles, QString(), tags);
    return tags;
}

QByteArray toOpenDocument(const AutomationRegistry& registry, const QString& path)
{
    // The session is held until storeAsOpenDocument has returned the stored bytes.
    const OpenOfficeSession session = startOpenOffice(registry, false);
    return storeAsOpenDocument(*session.desktop, path);
}

QStringList TemplateCheck::lines() const
{
    QStringList lines;
    for (const TemplateTag& tag : unknownTags)
        lines << QStringLiteral("<<%1>> (%2) não corresponde a nenhuma coluna das consultas do modelo: ela ficará em "
                                "todas as cópias.")
                     .arg(tag.name, tag.place);
    for (const TemplateTag& tag : outsideTags)
        lines << QStringLiteral("<<%1>> (%2) está fora de uma linha de tabela ou bloco de %3: ponha a marcação numa "
                                "linha de tabela que se repete para cada linha de %3, ou entre <<#%3>> e <</%3>>.")
                     .arg(tag.name, tag.place, tag.name.section(u'.', 0, 0).toUpper());
    for (const TemplateTag& tag : lockedTags)
        lines << QStringLiteral("<<%1>> (%2) está numa seção protegida por senha, que a mesclagem não altera: tire a "
                                "senha da seção para que ela seja substituída.")
                     .arg(tag.name, tag.place);
    for (const QString& column : unusedColumns)
        lines << QStringLiteral("A coluna <<%1>> das consultas do modelo não é usada no documento.").arg(column);
    return lines;
}

TemplateCheck checkTemplate(const QList<TemplateTag>& tags, const QStringList& columns,
                            const QList<DetailQueryColumns>& details, const QStringList& repeated)
{
    // Without detail queries, the plain check is the whole answer.
    if (details.isEmpty())
        return checkTemplate(tags, columns);
    QList<TemplateTag> plain;
    TemplateCheck detailCheck;
    // The detail query of that name, compared without regard to case; nullptr when the model has
    // none.
    const auto detail = [&](const QString& query) -> const DetailQueryColumns* {
        for (const DetailQueryColumns& d : details) {
            if (d.query.compare(query, Qt::CaseInsensitive) == 0)
                return &d;
        }
        return nullptr;
    };
    for (const TemplateTag& tag : tags) {
        const DetailTagName name = parseDetailTag(tag.name);
        // Tags that are no detail tags go to the plain check against the master columns.
        if (name.kind == DetailTagName::None) {
            plain << tag;
            continue;
        }
        const DetailQueryColumns* d = detail(name.query);
        // direct: a detail whose master is empty, which sits right under the master query. Sums
        // and counts are known only for such details, while block markers need only the query to
        // exist.
        const bool direct = d && d->master.isEmpty();
        const bool hasColumn = d && d->columns.contains(name.column, Qt::CaseInsensitive);
        bool known = false;
        switch (name.kind) {
        case DetailTagName::Column:
            known = hasColumn;
            break;
        case DetailTagName::BlockStart:
        case DetailTagName::BlockEnd:
            known = d != nullptr;
            break;
        case DetailTagName::Sum:
            known = direct && hasColumn;
            break;
        case DetailTagName::Count:
            known = direct;
            break;
        case DetailTagName::None:
            break;
        }
        // Each tag is filed once, with unknown before locked before outside. repeated holds names
        // as written and is searched with case, so the spelling must match exactly.
        if (!known)
            detailCheck.unknownTags << tag;
        else if (tag.locked)
            detailCheck.lockedTags << tag;
        else if (name.kind == DetailTagName::Column && !repeated.contains(tag.name))
            detailCheck.outsideTags << tag;
    }
    // The plain check never fills outsideTags, so that list is assigned, while the others append
    // after the plain findings.
    TemplateCheck check = checkTemplate(plain, columns);
    check.unknownTags << detailCheck.unknownTags;
    check.outsideTags = detailCheck.outsideTags;
    check.lockedTags << detailCheck.lockedTags;
    return check;
}

TemplateCheck checkTemplate(const QList<TemplateTag>& tags, const QStringList& columns)
{
    TemplateCheck check;
    auto answers = [](const QString& column, const QString& name) {
        return column.compare(name, Qt::CaseInsensitive) == 0;
    };
    for (const TemplateTag& tag : tags) {
        // With no columns, every tag counts as known, so only locked tags are reported.
        const bool known = columns.isEmpty()
            || std::any_of(columns.begin(), columns.end(), [&](const QString& c) { return answers(c, tag.name); });
        if (!known)
            check.unknownTags.append(tag);
        else if (tag.locked)
            check.lockedTags.append(tag);
    }
    for (const QString& column : columns) {
        // Compared against every tag given, without regard to case.
        const bool used = std::any_of(tags.begin(), tags.end(), [&](const TemplateTag& t) { return answers(column, t.name); });
        // listed keeps a column once even when columns repeats it in another case: unused "Nome"
        // and "NOME" give one entry.
        const bool listed = std::any_of(check.unusedColumns.begin(), check.unusedColumns.end(),
                                        [&](const QString& c) { return answers(c, column); });
        if (!used && !listed)
            check.unusedColumns.append(column);
    }
    return check;
}

} // namespace office
