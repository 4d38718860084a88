/*
 * Recognises a stored query by its first word after blanks, '(' and comments, accepting only
 * SELECT or WITH, and builds or raises the refusal message for anything else.
 */
#include "ReadStatement.h"

#include "Error.h"

namespace sql {

bool isReadStatement(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace() || c == u'(') {
            ++i;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            // The newline ending the comment is then skipped as a blank.
            while (i < n && text[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment makes the text no query.
            if (end < 0)
                return false;
            i = end + 2;
        } else {
            break;
        }
    }
    qsizetype end = i;
    while (end < n && (text[end].isLetter() || text[end] == u'_'))
        ++end;
    const QString word = text.mid(i, end - i).toUpper();
    return word == QLatin1String("SELECT") || word == QLatin1String("WITH");
}

QString notReadStatementMessage(const QString& what)
{
    // The subject falls back to a generic one when what is empty.
    const QString subject = what.isEmpty() ? QStringLiteral("O comando") : what;
    return subject + QStringLiteral(" não é uma consulta: só são aceitos comandos que começam por SELECT "
                                         "ou WITH, e eles só leem dados. Peça ao administrador que corrija o "
                                         "comando na janela \"Consulta SQL\" do modelo.");
}

void requireReadStatement(const QString& text, const QString& what)
{
    if (!isReadStatement(text))
        throw Error(notReadStatementMessage(what));
}

} // namespace sql
