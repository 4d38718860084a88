// The SQL text helpers, for each dialect. The first byte picks the dialect and whether values are
// written inside quotes too; the rest is a statement text, then (after a NUL) a value.
// The spans cover the text in order; bind tokens lie inside it, in order, each a colon and a
// name; the positional form has none left and is the text outside the tokens; given to Qt's
// driver layer, Qt finds exactly the markers in code and no name, and the server reads the same
// code and values; a name put into a comment or literal is never a token; a value written in
// place of every token stays a value.
#include "../support/DriverReading.h"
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
    const QString positional = sql::toPositional(text, tokens);
    if (!sql::parameterTokens(positional, d).isEmpty() || !unchangedOutsideTokens(text, tokens, positional))
        abort();
    const QString sent = sql::driverText(positional, d);
    if (textMeaning(sent, d) != textMeaning(positional, d))
        abort();
    if (!codeHoldsDriverQuote(positional, d)) {
        const DriverReading qt = driverReading(sent, d == sql::Dialect::Postgres);
        if (!qt.names.isEmpty() || qt.markers != codeMarkers(positional, d))
            abort();
    }

    // A name put at the start of a comment, literal or identifier (picked by the value's
    // length) stays out of the tokens, for us and for Qt.
    QList<sql::TextSpan> quoted;
    for (const sql::TextSpan& s : sql::textSpans(text, d)) {
        if (s.kind != sql::SpanKind::Code)
            quoted << s;
    }
    if (!quoted.isEmpty()) {
        const sql::TextSpan& s = quoted[value.size() % quoted.size()];
        const QString planted = text.left(s.bodyBegin) + QStringLiteral(":ZKPLANTED") + text.mid(s.bodyBegin);
        const QList<sql::ParamToken> plantedTokens = sql::parameterTokens(planted, d);
        if (plantedTokens.size() != tokens.size())
            abort();
        for (const sql::ParamToken& t : plantedTokens) {
            if (t.name.contains(QLatin1String("ZKPLANTED")))
                abort();
        }
        const QString plantedSent = sql::driverText(sql::toPositional(planted, plantedTokens), d);
        if (!codeHoldsDriverQuote(planted, d) && !driverReading(plantedSent, d == sql::Dialect::Postgres).names.isEmpty())
            abort();
    }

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
