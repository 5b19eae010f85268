// The send pane's file treatment: no zero byte and no lone CR or LF is left,
// and treating the result again changes nothing.
#include "commands/TextTransforms.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QByteArray out = texttransforms::fileBytesToPane(bytes);
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] == '\0')
            std::abort();
        if (out[i] == '\r' && (i + 1 == out.size() || out[i + 1] != '\n'))
            std::abort();
        if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r'))
            std::abort();
    }
    if (texttransforms::fileBytesToPane(out) != out)
        std::abort();
    return 0;
}
