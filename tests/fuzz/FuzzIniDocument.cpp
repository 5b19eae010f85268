// Parse, write, parse again: the second parse equals the first, and lookups
// and writes never fail.
#include "settings/IniDocument.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    IniDocument first = IniDocument::parse(text);
    const IniDocument second = IniDocument::parse(first.toText());
    if (!(second == first))
        std::abort();
    (void)first.value("MainForm", "NormPos");
    first.setValue("MainForm", "FormVersion", "0");
    if (first.value("mainform", "formversion").value_or("") != "0")
        std::abort();
    return 0;
}
