// The receive pane's one pass into its widget form: the pane text read back
// from it is what the treatment's two steps give (every LF made CR LF, then
// every tab a space), with no tab left and one unit more per LF. The input is
// a reply's window text, so it holds only what the code page holds.
#include "client/WindowText.h"
#include "commands/TextTransforms.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    const QString in = windowtext::fromAutomation(units);
    QString steps;
    for (const QChar c : in)
        steps += c == u'\n' ? QStringLiteral("\r\n") : c == u'\t' ? QStringLiteral(" ") : QString(c);
    QString widget = in;
    texttransforms::receivedToWidgetInPlace(reinterpret_cast<char16_t *>(widget.data()), widget.size());
    if (widget.size() != in.size() || widget.contains(u'\t') || widget != texttransforms::paneToWidget(steps))
        std::abort();
    const QString out = texttransforms::widgetToPane(widget);
    if (out.size() != in.size() + in.count(u'\n') || out != steps)
        std::abort();
    return 0;
}
