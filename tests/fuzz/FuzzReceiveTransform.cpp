// The receive pane's one pass into its widget form: the pane text read back
// from it is what the treatment's two steps give (every LF made CR LF, then
// every tab a space), with no tab left and one unit more per LF.
#include "commands/TextTransforms.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString in = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), static_cast<qsizetype>(size / 2));
    QString steps;
    for (const QChar c : in)
        steps += c == u'\n' ? QStringLiteral("\r\n") : c == u'\t' ? QStringLiteral(" ") : QString(c);
    QString widget = in;
    texttransforms::receivedToWidgetInPlace(reinterpret_cast<char16_t *>(widget.data()), widget.size());
    if (widget.size() != in.size() || widget.contains(u'\t') || widget != texttransforms::paneToWidget(steps))
        std::abort();
    const QString out = texttransforms::widgetToPane(widget);
    if (out.size() != in.size() + in.count(u'\n') || (!in.contains(QChar(texttransforms::loneCrMark)) && out != steps))
        std::abort();
    return 0;
}
