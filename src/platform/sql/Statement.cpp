/*
 * Keeps a process-wide list of catalogue functions and turns a statement into the text for one
 * dialect. Each unit's CatalogueEntry adds its function once, and allStatements() calls every
 * registered function and groups the result by unit name. render() takes the dialect's equivalent
 * or the Oracle text, checks the arguments, then replaces the %1..%9 markers in a single scan,
 * quoting the secret argument to fit its place. argumentCount() reads the highest marker in the
 * Oracle text.
 */
#include "Statement.h"

#include "Error.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace sql {

namespace {

// Filled while the program's static objects are made, so a function-local static.
QList<QList<const Statement*> (*)()>& catalogues()
{
    static QList<QList<const Statement*> (*)()> list;
    return list;
}

} // namespace

CatalogueEntry::CatalogueEntry(QList<const Statement*> (*all)())
{
    // Two entries for the same function add it only once, so its statements are not listed twice.
    if (!catalogues().contains(all))
        catalogues().append(all);
}

QList<const Statement*> allStatements()
{
    QList<const Statement*> statements;
    // The functions are called again on each call; stable_sort keeps each unit's statements in
    // their catalogue order and only orders units by strcmp of their names.
    for (auto all : catalogues())
        statements += all();
    // The order the linker ran the registrations in is not the program's business.
    std::stable_sort(statements.begin(), statements.end(),
                     [](const Statement* a, const Statement* b) { return std::strcmp(a->unit, b->unit) < 0; });
    return statements;
}

bool isUsableSecret(const QString& secret)
{
    if (secret.isEmpty())
        return false;
    for (const QChar c : secret) {
        // A space passes, while a tab (0x09) or DEL (0x7f) makes the secret unusable.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QString Statement::render(Dialect dialect, const QStringList& args) const
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_$#.]*$"));
    const QString text = equivalents.value(dialect, oracle);
    const auto invalid = [this] {
        return Error(QStringLiteral("Valor inválido em comando SQL (%1.%2).").arg(QLatin1String(unit), QLatin1String(name)));
    };
    for (qsizetype k = 0; k < args.size(); ++k) {
        // k is 0-based and secretArgument 1-based; the secret skips the word check here and is
        // checked where its marker is replaced.
        if (k + 1 != secretArgument && !word.match(args[k]).hasMatch())
            throw invalid();
    }
    // Fill %1..%9 in one pass so that an argument is never read as a marker.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only one digit is read, so "%10" is %1 followed by "0"; "%0" and a lone "%" are copied
        // as they stand.
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1].isDigit() && text[i + 1] != u'0') {
            const int k = text[i + 1].digitValue() - 1;
            if (k < args.size()) {
                QString a = args[k];
                if (k + 1 == secretArgument) {
                    if (!isUsableSecret(a))
                        throw invalid();
                    // After a quote the secret is a string literal, so O'k becomes O''k; bare, a
                    // plain word stays as it is and anything else such as my pass becomes "my
                    // pass".
                    if (i > 0 && text[i - 1] == u'\'')
                        a.replace(u'\'', QLatin1String("''"));
                    else if (a.contains(u'"'))
                        throw invalid(); // a quoted identifier cannot hold one
                    else if (!word.match(a).hasMatch())
                        a = u'"' + a + u'"';
                }
                out += a;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

int Statement::argumentCount() const
{
    static const QRegularExpression marker(QStringLiteral("%([1-9])"));
    int n = 0;
    // The highest marker counts, not how many there are: "%1 ... %3" gives 3 even without %2.
    auto it = marker.globalMatch(oracle);
    while (it.hasNext())
        n = std::max(n, it.next().captured(1).toInt());
    return n;
}

} // namespace sql
