#include "SqlText.h"

namespace sql {

static bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

QList<ParamToken> parameterTokens(const QString& text)
{
    QList<ParamToken> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\'' || c == u'"') {
            // Quoted literal or identifier; a doubled quote stays inside.
            ++i;
            while (i < n) {
                if (text[i] == c) {
                    if (i + 1 < n && text[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            while (i < n && text[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u':') {
            if (i + 1 < n && text[i + 1] == u':') {
                i += 2; // type cast
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_'))
                ++j;
            if (j > i + 1 && !(i > 0 && isNameChar(text[i - 1])))
                tokens.append({text.mid(i + 1, j - i - 1), i, j - i});
            i = j;
        } else {
            ++i;
        }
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
        out += u'?';
        pos = t.begin + t.length;
    }
    out += QStringView(text).mid(pos);
    return out;
}

} // namespace sql
