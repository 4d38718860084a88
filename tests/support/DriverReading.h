#pragma once

// Readings of SQL texts for the tests of the SQL text helpers. Header-only: the fuzz target
// uses them too.

#include "platform/sql/SqlText.h"

#include <QString>
#include <QStringList>

// How Qt's SQL layer reads a text given to QSqlQuery::prepare (QSqlResult, Qt 6): ":name" holders
// and "?" markers, outside the only quotes it knows ('...', "...", `...`, and [...] where the
// driver is not PostgreSQL's, "]]" staying inside).
struct DriverReading {
    QStringList names; // ":name" holders
    int markers = 0;   // "?" markers
};

inline DriverReading driverReading(const QString& text, bool postgres)
{
    const auto nameChar = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    };
    DriverReading r;
    QChar closing;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!closing.isNull()) {
            if (c == closing) {
                if (closing == u']' && i + 1 < n && text[i + 1] == u']')
                    ++i;
                else
                    closing = QChar();
            }
            continue;
        }
        if (c == u'?') {
            ++r.markers;
        } else if (c == u':' && (i == 0 || text[i - 1] != u':') && i + 1 < n && nameChar(text[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && nameChar(text[j]))
                ++j;
            r.names << text.mid(i + 1, j - i - 1);
            i = j - 1;
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            closing = c;
        } else if (c == u'[' && !postgres) {
            closing = u']';
        }
    }
    return r;
}

// What a span means to the server: the value of a literal or identifier (escapes other than of
// quotes and backslashes kept as written), the text of code; a comment means nothing.
inline QString spanMeaning(const QString& text, const sql::TextSpan& s)
{
    const QString body = text.mid(s.bodyBegin, s.bodyLength);
    QString v;
    const bool closed = s.bodyBegin + s.bodyLength + s.closing.size() == s.begin + s.length;
    if (!closed && (s.kind == sql::SpanKind::DollarLiteral || s.kind == sql::SpanKind::QuoteLiteral))
        return QStringLiteral("unterminated literal"); // refused by the server, whatever it holds
    switch (s.kind) {
    case sql::SpanKind::Code:
        return QStringLiteral("code ") + body;
    case sql::SpanKind::Literal:
        return QStringLiteral("literal ") + QString(body).replace(QLatin1String("''"), QLatin1String("'"));
    case sql::SpanKind::EscapeLiteral:
        for (qsizetype i = 0; i < body.size(); ++i) {
            const QChar next = i + 1 < body.size() ? body[i + 1] : QChar();
            if (body[i] == u'\\' && !next.isNull()) {
                v += next == u'\'' || next == u'\\' ? QString(next) : body.mid(i, 2);
                ++i;
            } else if (body[i] == u'\'' && next == u'\'') {
                v += u'\'';
                ++i;
            } else {
                v += body[i];
            }
        }
        return QStringLiteral("literal ") + v;
    case sql::SpanKind::DollarLiteral:
    case sql::SpanKind::QuoteLiteral:
        return QStringLiteral("literal ") + body;
    case sql::SpanKind::Identifier:
        return QStringLiteral("identifier ") + QString(body).replace(QLatin1String("\"\""), QLatin1String("\""));
    case sql::SpanKind::BacktickIdentifier:
        return QStringLiteral("identifier ") + QString(body).replace(QLatin1String("``"), QLatin1String("`"));
    case sql::SpanKind::BracketIdentifier:
        return QStringLiteral("identifier ") + body;
    case sql::SpanKind::LineComment:
    case sql::SpanKind::BlockComment:
        break;
    }
    return QStringLiteral("comment");
}

// The meaning of a whole text, span by span; white space in code is left out, as the driver
// text may set a rewritten literal apart from its neighbours, and so is the prefix of an E'...'
// or q'...' literal, which belongs to the literal.
inline QStringList textMeaning(const QString& text, sql::Dialect dialect)
{
    QStringList m;
    for (const sql::TextSpan& s : sql::textSpans(text, dialect)) {
        if ((s.kind == sql::SpanKind::EscapeLiteral || s.kind == sql::SpanKind::QuoteLiteral) && !m.isEmpty()
            && m.back().startsWith(QLatin1String("code "))) {
            m.back().chop(1);
            if (m.back() == QLatin1String("code "))
                m.removeLast();
        }
        QString item = spanMeaning(text, s);
        if (s.kind == sql::SpanKind::Code) {
            item.remove(0, 5);
            item.remove(u' ');
            item.remove(u'\n');
            item.remove(u'\t');
            item.remove(u'\r');
            if (item.isEmpty())
                continue;
            item.prepend(QLatin1String("code "));
        }
        m << item;
    }
    return m;
}

// The "?" markers in the code of a text, as our reader finds them.
inline int codeMarkers(const QString& text, sql::Dialect dialect)
{
    int n = 0;
    for (const sql::TextSpan& s : sql::textSpans(text, dialect)) {
        if (s.kind == sql::SpanKind::Code)
            n += int(QStringView(text).mid(s.begin, s.length).count(u'?'));
    }
    return n;
}

// True when the code of a text holds a character Qt takes for a quote, or (off PostgreSQL) a "]"
// that Qt would read as doubling the one of a [...] before it: a text no server runs.
inline bool codeHoldsDriverQuote(const QString& text, sql::Dialect dialect)
{
    for (const sql::TextSpan& s : sql::textSpans(text, dialect)) {
        if (s.kind != sql::SpanKind::Code)
            continue;
        for (const QChar c : QStringView(text).mid(s.begin, s.length)) {
            if (c == u'\'' || c == u'"' || c == u'`'
                || ((c == u'[' || c == u']') && dialect != sql::Dialect::Postgres))
                return true;
        }
    }
    return false;
}

// The positional text is the text with each token replaced by "?", perhaps set apart by a space.
inline bool unchangedOutsideTokens(const QString& text, const QList<sql::ParamToken>& tokens, const QString& positional)
{
    qsizetype from = 0;
    qsizetype at = 0;
    for (const sql::ParamToken& t : tokens) {
        const QStringView before = QStringView(text).mid(from, t.begin - from);
        if (QStringView(positional).mid(at, before.size()) != before)
            return false;
        at += before.size();
        if (positional.mid(at, 1) == u" ")
            ++at;
        if (positional.mid(at, 1) != u"?")
            return false;
        ++at;
        from = t.begin + t.length;
        if (positional.mid(at, 1) == u" " && text.mid(from, 1) != u" ")
            ++at;
    }
    return QStringView(positional).mid(at) == QStringView(text).mid(from);
}
