// The SQL text helpers: bind tokens lie inside the text, in order, each a colon and a name, and
// the positional form has none left.
#include "platform/sql/SqlText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<sql::ParamToken> tokens = sql::parameterTokens(text);
    qsizetype end = 0;
    for (const sql::ParamToken& t : tokens) {
        if (t.begin < end || t.length < 2 || t.begin + t.length > text.size() || text[t.begin] != u':'
            || t.name.isEmpty())
            abort();
        end = t.begin + t.length;
    }
    const QString positional = sql::toPositional(text, tokens);
    if (!sql::parameterTokens(positional).isEmpty())
        abort();
    return 0;
}
