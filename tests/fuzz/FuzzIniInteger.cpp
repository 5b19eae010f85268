// The settings file's integer syntax: whatever reads, reads back the same
// from its decimal form.
#include "settings/IniInteger.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto value = parseIniInteger(text);
    if (value && parseIniInteger(QByteArray::number(*value)) != value)
        std::abort();
    return 0;
}
