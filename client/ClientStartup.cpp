#include "ClientStartup.h"

#include "Client.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

// One line for standard error: control characters (a module path may hold a
// line break) become '?'.
std::string oneLine(std::string text)
{
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

void reportReason(const char *reason) noexcept
{
    try {
        const auto line = "Не удается создать Quorbelin.Client: " + oneLine(reason) + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Nothing more can be said without memory; the message box still shows.
    }
}

} // namespace

bool createConfiguredClient(Client &client)
{
    try {
        client.create("Quorbelin.Client");
        client.put("ConvertUtf8", automation::Variant(1));
        client.put("DisableFormatting", automation::Variant(0));
        return true;
    } catch (const std::exception &e) {
        client.markNotLoaded();
        reportReason(e.what());
        return false;
    } catch (...) {
        client.markNotLoaded();
        reportReason("неизвестная ошибка");
        return false;
    }
}
