#include "SqlText.h"

#include "Error.h"

namespace sql {

namespace {

// A character of a bind name; "$" goes on a name as it goes on an identifier.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// A character that may continue an unquoted identifier (PostgreSQL and Oracle allow "$" and "#").
bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

QChar at(const QString& text, qsizetype i)
{
    return i >= 0 && i < text.size() ? text[i] : QChar();
}

QChar closingOf(QChar open)
{
    switch (open.unicode()) {
    case u'[': return u']';
    case u'{': return u'}';
    case u'(': return u')';
    case u'<': return u'>';
    default: return open;
    }
}

// Oracle's q'x...x' quoting: q or nq right before the quote, not ending a longer name.
bool quotePrefixBefore(const QString& text, qsizetype quote)
{
    const QChar q = at(text, quote - 1);
    if (q != u'q' && q != u'Q')
        return false;
    // ":q" is a bind named q, followed by a plain literal.
    const QChar before = at(text, quote - 2);
    if (!isIdentChar(before))
        return before != u':';
    return (before == u'n' || before == u'N') && !isIdentChar(at(text, quote - 3)) && at(text, quote - 3) != u':';
}

// PostgreSQL's escape string: E or e right before the quote, not ending a longer name. An E that
// starts the code after a literal or comment (codeBegin) starts a new word.
bool escapePrefixBefore(const QString& text, qsizetype quote, qsizetype codeBegin)
{
    // ":E" is a bind named E, followed by a plain literal.
    const QChar e = at(text, quote - 1);
    if (e != u'e' && e != u'E')
        return false;
    return quote - 1 == codeBegin || (!isIdentChar(at(text, quote - 2)) && at(text, quote - 2) != u':');
}

// The "$tag$" that opens a dollar-quoted literal at i, or an empty text. A "$" that starts the
// code after a literal or comment (codeBegin) starts a new token.
QString dollarTagAt(const QString& text, qsizetype i, qsizetype codeBegin)
{
    if (at(text, i) != u'$' || (i != codeBegin && isIdentChar(at(text, i - 1))))
        return QString();
    qsizetype j = i + 1;
    if (at(text, j).isDigit())
        return QString(); // $1: a positional parameter
    while (j < text.size() && (text[j].isLetterOrNumber() || text[j] == u'_'))
        ++j;
    return at(text, j) == u'$' ? text.mid(i, j - i + 1) : QString();
}

// Where a quoted stretch opened at i (length of the opening) ends: just past its closing.
qsizetype quotedEnd(const QString& text, qsizetype bodyBegin, QChar quote, bool backslash, qsizetype* bodyEnd)
{
    const qsizetype n = text.size();
    qsizetype j = bodyBegin;
    while (j < n) {
        if (backslash && text[j] == u'\\') {
            j += 2;
            continue;
        }
        if (text[j] == quote) {
            if (at(text, j + 1) == quote) {
                j += 2;
                continue;
            }
            *bodyEnd = j;
            return j + 1;
        }
        ++j;
    }
    *bodyEnd = n;
    return n;
}

TextSpan spanAt(const QString& text, qsizetype i, Dialect dialect, qsizetype codeBegin)
{
    const qsizetype n = text.size();
    const QChar c = text[i];
    TextSpan s;
    s.begin = i;
    qsizetype bodyEnd = n;
    qsizetype end = n;
    auto finish = [&](SpanKind kind, qsizetype open, const QString& closing) {
        s.kind = kind;
        s.bodyBegin = qMin(i + open, n);
        s.bodyLength = qMax<qsizetype>(0, bodyEnd - s.bodyBegin);
        s.length = end - i;
        s.closing = closing;
        return s;
    };
    if (c == u'\'') {
        if (dialect == Dialect::Oracle && quotePrefixBefore(text, i) && i + 1 < n) {
            const QString closing = QString(closingOf(text[i + 1])) + u'\'';
            const qsizetype k = text.indexOf(closing, i + 2);
            bodyEnd = k < 0 ? n : k;
            end = k < 0 ? n : k + 2;
            return finish(SpanKind::QuoteLiteral, 2, closing);
        }
        const bool escape = dialect == Dialect::Postgres && escapePrefixBefore(text, i, codeBegin);
        end = quotedEnd(text, i + 1, u'\'', escape, &bodyEnd);
        return finish(escape ? SpanKind::EscapeLiteral : SpanKind::Literal, 1, QStringLiteral("'"));
    }
    if (c == u'"') {
        end = quotedEnd(text, i + 1, u'"', false, &bodyEnd);
        return finish(SpanKind::Identifier, 1, QStringLiteral("\""));
    }
    if (c == u'`' && dialect == Dialect::Sqlite) {
        end = quotedEnd(text, i + 1, u'`', false, &bodyEnd);
        return finish(SpanKind::BacktickIdentifier, 1, QStringLiteral("`"));
    }
    if (c == u'[' && dialect == Dialect::Sqlite) {
        const qsizetype k = text.indexOf(u']', i + 1);
        bodyEnd = k < 0 ? n : k;
        end = k < 0 ? n : k + 1;
        return finish(SpanKind::BracketIdentifier, 1, QStringLiteral("]"));
    }
    if (c == u'-' && at(text, i + 1) == u'-') {
        qsizetype k = i + 2;
        while (k < n && text[k] != u'\n' && !(dialect == Dialect::Postgres && text[k] == u'\r'))
            ++k;
        bodyEnd = k;
        end = k; // the line break is code again
        return finish(SpanKind::LineComment, 2, QStringLiteral("\n"));
    }
    if (c == u'/' && at(text, i + 1) == u'*') {
        qsizetype k = i + 2;
        int depth = 1;
        while (k < n) {
            if (text[k] == u'*' && at(text, k + 1) == u'/') {
                if (--depth == 0)
                    break;
                k += 2;
            } else if (dialect == Dialect::Postgres && text[k] == u'/' && at(text, k + 1) == u'*') {
                ++depth;
                k += 2;
            } else {
                ++k;
            }
        }
        bodyEnd = qMin(k, n);
        end = k < n ? k + 2 : n;
        return finish(SpanKind::BlockComment, 2, QStringLiteral("*/"));
    }
    if (c == u'$' && dialect == Dialect::Postgres) {
        const QString tag = dollarTagAt(text, i, codeBegin);
        if (!tag.isEmpty()) {
            const qsizetype k = text.indexOf(tag, i + tag.size());
            bodyEnd = k < 0 ? n : k;
            end = k < 0 ? n : k + tag.size();
            return finish(SpanKind::DollarLiteral, tag.size(), tag);
        }
    }
    s.length = 0; // code
    return s;
}

// The bind tokens of the code span [from, to).
void codeTokens(const QString& text, qsizetype from, qsizetype to, QList<ParamToken>& tokens)
{
    qsizetype i = from;
    while (i < to) {
        if (text[i] != u':') {
            ++i;
            continue;
        }
        if (i + 1 < to && (text[i + 1] == u':' || text[i + 1] == u'=')) {
            i += 2; // a cast or an assignment
            continue;
        }
        qsizetype j = i + 1;
        while (j < to && isNameChar(text[j]) && !(j == i + 1 && text[j] == u'$'))
            ++j;
        if (j > i + 1)
            tokens.append({text.mid(i + 1, j - i - 1), i, j - i});
        i = j;
    }
}

// ":NAME" tokens inside the body of a literal, identifier or comment.
QList<ParamToken> bodyTokens(const QString& body, bool backslash)
{
    QList<ParamToken> tokens;
    const qsizetype n = body.size();
    qsizetype i = 0;
    while (i < n) {
        if (backslash && body[i] == u'\\') {
            i += 2;
            continue;
        }
        if (body[i] != u':') {
            ++i;
            continue;
        }
        if (at(body, i + 1) == u':') {
            i += 2;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && isNameChar(body[j]) && !(j == i + 1 && body[j] == u'$'))
            ++j;
        if (j > i + 1)
            tokens.append({body.mid(i + 1, j - i - 1), i, j - i});
        i = j;
    }
    return tokens;
}

QString doubled(QString s, QChar quote)
{
    return s.replace(quote, QString(2, quote));
}

QString blanked(QString s, const QString& chars)
{
    for (QChar c : chars)
        s.replace(c, u' ');
    return s;
}

// The value's text written inside a span of that kind so that it cannot end it.
QString insideText(const QString& value, const TextSpan& span)
{
    switch (span.kind) {
    case SpanKind::Literal:
        return doubled(value, u'\'');
    case SpanKind::EscapeLiteral: {
        QString s = value;
        s.replace(u'\\', QLatin1String("\\\\"));
        return doubled(s, u'\'');
    }
    case SpanKind::DollarLiteral:
        return value; // checked against the closing tag once the body is whole
    case SpanKind::QuoteLiteral:
        return blanked(value, QStringLiteral("'") + span.closing.front());
    case SpanKind::Identifier:
        return doubled(value, u'"');
    case SpanKind::BracketIdentifier:
        return blanked(value, QStringLiteral("]"));
    case SpanKind::BacktickIdentifier:
        return doubled(value, u'`');
    case SpanKind::LineComment:
        return blanked(value, QStringLiteral("\r\n"));
    case SpanKind::BlockComment:
        return blanked(value, QStringLiteral("*/"));
    case SpanKind::Code:
        break;
    }
    return value;
}

// The value as code: a string as a literal the dialect reads back exactly.
QString codeText(const TextValue& v, Dialect dialect)
{
    if (v.kind != TextValue::String)
        return v.text;
    if (dialect == Dialect::Postgres && v.text.contains(u'\\')) {
        // An escape string reads the same whatever standard_conforming_strings says.
        QString s = v.text;
        s.replace(u'\\', QLatin1String("\\\\"));
        return QStringLiteral("E'") + doubled(s, u'\'') + u'\'';
    }
    return u'\'' + doubled(v.text, u'\'') + u'\'';
}

// True when writing b right after a would make one token of both, or a comment.
bool joins(QChar a, QChar b)
{
    if (a.isNull() || b.isNull())
        return false;
    if ((isIdentChar(a) || a == u'&') && (isIdentChar(b) || b == u'\'' || b == u'"' || b == u'.'))
        return true; // a name, a prefixed literal (E'', q'', N'', U&'')
    return (a == u'-' && b == u'-') || (a == u'/' && b == u'*') || (a == u'*' && b == u'/')
        || (a == u':' && (b == u':' || isNameChar(b))) || (a == u'.' && b.isDigit());
}

// A character Qt's placeholder reader would take for a quote or a marker inside our comments
// and raw literals: ":" before a name, "?", the quotes it knows, and "[" off PostgreSQL.
bool misreadByDriver(QStringView s, qsizetype i, Dialect dialect)
{
    const char16_t c = s[i].unicode();
    if (c == u'?' || c == u'\'' || c == u'"' || c == u'`')
        return true;
    if (c == u'[')
        return dialect != Dialect::Postgres;
    if (c != u':' || i + 1 >= s.size())
        return false;
    const char16_t n = s[i + 1].unicode();
    return (n >= u'a' && n <= u'z') || (n >= u'A' && n <= u'Z') || (n >= u'0' && n <= u'9') || n == u'_';
}

bool anyMisreadByDriver(QStringView s, Dialect dialect)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (misreadByDriver(s, i, dialect))
            return true;
    }
    return false;
}

bool closed(const TextSpan& s)
{
    return s.bodyBegin + s.bodyLength + s.closing.size() == s.begin + s.length;
}

} // namespace

QList<TextSpan> textSpans(const QString& text, Dialect dialect)
{
    QList<TextSpan> spans;
    const qsizetype n = text.size();
    qsizetype codeBegin = 0;
    qsizetype i = 0;
    auto flushCode = [&](qsizetype end) {
        if (end > codeBegin) {
            TextSpan code;
            code.begin = code.bodyBegin = codeBegin;
            code.length = code.bodyLength = end - codeBegin;
            spans.append(code);
        }
    };
    while (i < n) {
        const TextSpan s = spanAt(text, i, dialect, codeBegin);
        if (s.kind == SpanKind::Code) {
            ++i;
            continue;
        }
        flushCode(i);
        spans.append(s);
        i += qMax<qsizetype>(1, s.length);
        codeBegin = i;
    }
    flushCode(n);
    return spans;
}

QList<ParamToken> parameterTokens(const QString& text, Dialect dialect)
{
    QList<ParamToken> tokens;
    for (const TextSpan& s : textSpans(text, dialect)) {
        if (s.kind == SpanKind::Code)
            codeTokens(text, s.begin, s.begin + s.length, tokens);
    }
    return tokens;
}

QString toPositional(const QString& text, const QList<ParamToken>& tokens)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    for (const ParamToken& t : tokens) {
        out += QStringView(text).mid(pos, t.begin - pos);
        // Apart from a word around it, where a server's own marker ($1) would join it.
        if (isIdentChar(at(text, t.begin - 1)))
            out += u' ';
        out += u'?';
        pos = t.begin + t.length;
        if (isIdentChar(at(text, pos)))
            out += u' ';
    }
    out += QStringView(text).mid(pos);
    return out;
}

QString driverText(const QString& text, Dialect dialect)
{
    QString out;
    out.reserve(text.size());
    for (const TextSpan& s : textSpans(text, dialect)) {
        const QStringView span = QStringView(text).mid(s.begin, s.length);
        const QStringView body = QStringView(text).mid(s.bodyBegin, s.bodyLength);
        // A raw literal left open fails on the server whatever it holds: blanked as a comment.
        const bool open = (s.kind == SpanKind::DollarLiteral || s.kind == SpanKind::QuoteLiteral) && !closed(s);
        switch (open ? SpanKind::BlockComment : s.kind) {
        case SpanKind::LineComment:
        case SpanKind::BlockComment: {
            QString comment = span.toString();
            const qsizetype from = s.bodyBegin - s.begin;
            for (qsizetype i = from; i < from + s.bodyLength; ++i) {
                if (misreadByDriver(comment, i, dialect))
                    comment[i] = u' ';
            }
            out += comment;
            continue;
        }
        case SpanKind::DollarLiteral:
        case SpanKind::QuoteLiteral: {
            if (!anyMisreadByDriver(body, dialect))
                break;
            const QString written = codeText({TextValue::String, body.toString()}, dialect);
            if (s.kind == SpanKind::QuoteLiteral)
                out.chop(1); // the q of q' (an n before it makes N'...', as nq'...' was)
            else if (!out.isEmpty() && joins(out.back(), written.front()))
                out += u' ';
            if (!out.isEmpty() && out.back() == u'\'')
                out += u' '; // a literal right before would take it in
            out += written;
            const QChar next = at(text, s.begin + s.length);
            if (joins(written.back(), next) || next == u'\'')
                out += u' ';
            continue;
        }
        case SpanKind::EscapeLiteral: {
            // \' and '' are the same quote in an escape string; Qt reads only the second.
            out += u'\'';
            for (qsizetype i = 0; i < body.size(); ++i) {
                if (body[i] == u'\\' && i + 1 < body.size()) {
                    out += body[i + 1] == u'\'' ? QStringView(u"''") : body.mid(i, 2);
                    ++i;
                } else {
                    out += body[i];
                }
            }
            out += span.mid(s.bodyBegin + s.bodyLength - s.begin);
            continue;
        }
        default:
            break;
        }
        out += span;
    }
    return out;
}

QString writeValues(const QString& text, Dialect dialect, const TokenValue& valueOf, bool insideQuotes)
{
    QString out;
    out.reserve(text.size());
    for (const TextSpan& s : textSpans(text, dialect)) {
        if (s.kind == SpanKind::Code) {
            QList<ParamToken> tokens;
            codeTokens(text, s.begin, s.begin + s.length, tokens);
            qsizetype pos = s.begin;
            for (const ParamToken& t : tokens) {
                out += QStringView(text).mid(pos, t.begin - pos);
                pos = t.begin + t.length;
                const std::optional<TextValue> v = valueOf(t.name);
                if (!v) {
                    out += QStringView(text).mid(t.begin, t.length);
                    continue;
                }
                const QString written = codeText(*v, dialect);
                if (!written.isEmpty() && !out.isEmpty() && joins(out.back(), written.front()))
                    out += u' ';
                out += written;
                // A literal right after the value would become part of it, read by the
                // value's rules (E'' backslashes): keep them apart.
                if (!written.isEmpty()
                    && (joins(written.back(), at(text, pos)) || (written.back() == u'\'' && at(text, pos) == u'\'')))
                    out += u' ';
            }
            out += QStringView(text).mid(pos, s.begin + s.length - pos);
            continue;
        }
        if (!insideQuotes) {
            out += QStringView(text).mid(s.begin, s.length);
            continue;
        }
        const QString body = text.mid(s.bodyBegin, s.bodyLength);
        QString written;
        qsizetype pos = 0;
        for (const ParamToken& t : bodyTokens(body, s.kind == SpanKind::EscapeLiteral)) {
            written += QStringView(body).mid(pos, t.begin - pos);
            pos = t.begin + t.length;
            const std::optional<TextValue> v = valueOf(t.name);
            if (!v) {
                written += body.mid(t.begin, t.length);
                continue;
            }
            // In a comment, "*" or "/" around the token would join the value's edges into "*/".
            const bool apart = s.kind == SpanKind::BlockComment;
            if (apart && !written.isEmpty() && (written.back() == u'*' || written.back() == u'/'))
                written += u' ';
            written += insideText(v->text, s);
            if (apart && (at(body, pos) == u'*' || at(body, pos) == u'/'))
                written += u' ';
        }
        written += QStringView(body).mid(pos);
        // Raw literals have no escape: a closing made by the value or across its edges is refused.
        if ((s.kind == SpanKind::DollarLiteral || s.kind == SpanKind::QuoteLiteral)
            && (closed(s) ? (written + s.closing).indexOf(s.closing) != written.size() : written.contains(s.closing)))
            throw Error(QStringLiteral("Um valor informado contém %1, que encerraria um texto do comando SQL. "
                                       "Altere o valor e tente novamente.")
                            .arg(s.closing));
        out += QStringView(text).mid(s.begin, s.bodyBegin - s.begin);
        out += written;
        out += QStringView(text).mid(s.bodyBegin + s.bodyLength, s.begin + s.length - s.bodyBegin - s.bodyLength);
    }
    return out;
}

} // namespace sql
