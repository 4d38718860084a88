// The report layout's text form: any text is read or refused with a message, and what is read
// writes back to a text that reads as the same layout.
#include "platform/report/Layout.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    report::Layout layout;
    try {
        layout = report::Layout::fromText(text);
    } catch (const std::runtime_error& e) {
        if (!*e.what())
            abort(); // every refusal says why
        return 0;
    }
    const QString written = layout.toText();
    const report::Layout again = report::Layout::fromText(written);
    if (!(again == layout) || again.toText() != written) {
        fprintf(stderr, "-- written:\n%s-- read back and written again:\n%s", qPrintable(written),
                qPrintable(again.toText()));
        abort();
    }
    return 0;
}
