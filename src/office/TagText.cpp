/*
 * Finds and replaces <<NAME>> tags in plain texts and in link addresses. Both kinds go through
 * substitute and found, which differ only in the pattern they get: tagPattern for written
 * brackets, addressTagPattern for written or percent-encoded ones. tagIndex compares the whole
 * bracketed tag without regard to case, so the entries of the caller's tags list carry their
 * brackets. A match whose name is not in that list stays in the text. replaceTagsInAddress chooses
 * the encoding of each value by where its match starts.
 */
#include "TagText.h"

#include <QRegularExpression>
#include <QUrl>

namespace office {

namespace {

const QRegularExpression& tagPattern()
{
    // No "<", ">" or line break may sit between the brackets, so in "<<a<<b>>" only "<<b>>"
    // matches, and a tag never spans lines.
    static const QRegularExpression pattern(QStringLiteral("<<([^<>\\r\\n]+)>>"));
    return pattern;
}

// Written or percent-encoded brackets; what is between them has no "%" (column names do not).
const QRegularExpression& addressTagPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(?:<<|%3C%3C)([^<>%\\r\\n]+)(?:>>|%3E%3E)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The place in tags of the tag named name; -1 for none.
qsizetype tagIndex(const QString& name, const QStringList& tags)
{
    // Rebuilds the bracketed form to match the list entries: the name "Nome" becomes "<<Nome>>",
    // which equals "<<NOME>>".
    const QString tag = QStringLiteral("<<") + name + QStringLiteral(">>");
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (tags[i].compare(tag, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

template <typename Value>
QString substitute(const QString& text, const QRegularExpression& pattern, const QStringList& tags, Value value)
{
    QString out;
    qsizetype from = 0;
    // Copies the text between known tags, then a value for each one. An unknown match leaves from
    // where it was, so it is copied with the next stretch. Values are never scanned again because
    // the matches come from the original text.
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype i = tagIndex(m.captured(1), tags);
        if (i < 0)
            continue;
        out += QStringView(text).mid(from, m.capturedStart() - from);
        // value gets the tag's index in tags and the match start; replaceTagsInAddress uses the
        // start to tell path from query.
        out += value(i, m.capturedStart());
        from = m.capturedEnd();
    }
    // from is still 0 only when no tag was replaced, because every replacement moves it past a
    // match end that is above 0. The text then comes back unchanged.
    if (from == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

QStringList found(const QString& text, const QRegularExpression& pattern, const QStringList& tags)
{
    QStringList out;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const qsizetype i = tagIndex(it.next().captured(1), tags);
        // Each known tag is listed once, in order of first occurrence, and spelled as in tags
        // rather than as in the text.
        if (i >= 0 && !out.contains(tags[i]))
            out << tags[i];
    }
    return out;
}

} // namespace

bool holdsTag(const QString& text)
{
    // The plain substring test spares the regular expression for most texts.
    return text.contains(u"<<") && tagPattern().match(text).hasMatch();
}

QString replaceTags(const QString& text, const QStringList& tags, const QStringList& values)
{
    // values.value(i) gives an empty string when values is shorter than tags.
    return substitute(text, tagPattern(), tags, [&](qsizetype i, qsizetype) { return values.value(i); });
}

QStringList tagsIn(const QString& text, const QStringList& tags)
{
    return found(text, tagPattern(), tags);
}

QList<std::pair<qsizetype, qsizetype>> tagSpans(const QString& text)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    for (auto it = tagPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Every match is listed, whether or not any value answers it.
        spans.append({m.capturedStart(), m.capturedEnd()});
    }
    return spans;
}

bool addressHoldsTag(const QString& address)
{
    return addressTagPattern().match(address).hasMatch();
}

QString replaceTagsInAddress(const QString& address, const QStringList& tags, const QStringList& values)
{
    const qsizetype fragment = address.indexOf(u'#');
    qsizetype query = address.indexOf(u'?');
    // A "?" after the "#" belongs to the fragment, so there is no query then: in "a#b?c" the
    // fragment is at 1, the "?" at 3, and query becomes -1.
    if (fragment >= 0 && query > fragment)
        query = -1;
    return substitute(address, addressTagPattern(), tags, [&](qsizetype i, qsizetype at) {
        // In "x/<<A>>?q=<<B>>" the first tag starts before the "?" and counts as path; the second
        // does not.
        const bool inPath = (query < 0 || at < query) && (fragment < 0 || at < fragment);
        // A path segment keeps its sub-delimiters, ":" and "@"; a parameter's value loses those
        // that separate parameters.
        const QByteArray keep = inPath ? QByteArrayLiteral("!$&'()*+,;=:@") : QByteArrayLiteral("!$'()*,:@/?");
        // Parameter values keep neither "&", "=", "+" nor ";", and path values keep neither "/"
        // nor "?", so a value cannot split its parameter or segment.
        return QString::fromLatin1(QUrl::toPercentEncoding(values.value(i), keep));
    });
}

QStringList tagsInAddress(const QString& address, const QStringList& tags)
{
    return found(address, addressTagPattern(), tags);
}

} // namespace office
