// The receive pane's treatment: no tab is left, every LF has a CR before it,
// and the text grows by exactly one unit per LF. The pane's one pass into
// its widget form gives what the two steps give.
#include "commands/TextTransforms.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString in = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), static_cast<qsizetype>(size / 2));
    const QString out = texttransforms::receivedToPane(in);
    if (out.size() != in.size() + in.count(u'\n') || out.contains(u'\t'))
        std::abort();
    for (qsizetype i = 0; i < out.size(); ++i)
        if (out[i] == u'\n' && (i == 0 || out[i - 1] != u'\r'))
            std::abort();
    QString widget = in;
    texttransforms::receivedToWidgetInPlace(reinterpret_cast<char16_t *>(widget.data()), widget.size());
    if (widget != texttransforms::paneToWidget(out))
        std::abort();
    return 0;
}
