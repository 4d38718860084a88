// The SQL text helpers, for each dialect. The first byte picks the dialect and whether values are
// written inside quotes too; the rest is a statement text, then (after a NUL) a value.
// The spans cover the text in order; bind tokens lie inside it, in order, each a colon and a
// name; the positional form has none left; a value written in place of every token stays a value.
#include "platform/sql/Error.h"
#include "platform/sql/SqlText.h"

#include <cstdint>
#include <cstdlib>

namespace {

int quotedSpans(const QString& text, sql::Dialect d)
{
    int n = 0;
    for (const sql::TextSpan& s : sql::textSpans(text, d))
        n += s.kind == sql::SpanKind::Code ? 0 : 1;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const sql::Dialect d = sql::Dialect(data[0] % 3);
    const bool inside = (data[0] / 3) % 2 == 1;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype nul = rest.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? rest : rest.left(nul));
    const QString value = nul < 0 ? QString() : QString::fromUtf8(rest.mid(nul + 1));

    qsizetype next = 0;
    for (const sql::TextSpan& s : sql::textSpans(text, d)) {
        if (s.begin != next || s.length <= 0 || s.bodyBegin < s.begin
            || s.bodyBegin + s.bodyLength > s.begin + s.length)
            abort();
        next = s.begin + s.length;
    }
    if (next != text.size())
        abort();
    const auto none = [](const QString&) { return std::optional<sql::TextValue>(); };
    if (sql::writeValues(text, d, none, true) != text)
        abort();

    const QList<sql::ParamToken> tokens = sql::parameterTokens(text, d);
    qsizetype end = 0;
    for (const sql::ParamToken& t : tokens) {
        if (t.begin < end || t.length < 2 || t.begin + t.length > text.size() || text[t.begin] != u':'
            || t.name.isEmpty())
            abort();
        end = t.begin + t.length;
    }
    if (!sql::parameterTokens(sql::toPositional(text, tokens), d).isEmpty())
        abort();

    QString written;
    try {
        written = sql::writeValues(
            text, d, [&](const QString&) { return std::optional<sql::TextValue>({sql::TextValue::String, value}); },
            inside);
    } catch (const sql::Error&) {
        // Only a value that would close a raw literal ($tag$, q'[...]') is refused.
        bool raw = false;
        for (const sql::TextSpan& s : sql::textSpans(text, d))
            raw = raw || s.kind == sql::SpanKind::DollarLiteral || s.kind == sql::SpanKind::QuoteLiteral;
        if (!inside || !raw)
            abort();
        return 0;
    }
    if (!sql::parameterTokens(written, d).isEmpty())
        abort();
    if (quotedSpans(written, d) > quotedSpans(text, d) + int(tokens.size()))
        abort();
    return 0;
}
