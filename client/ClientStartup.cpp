/*
 * Creates Quorbelin.Client and sets ConvertUtf8 to 1 and DisableFormatting to 0; on any exception
 * it marks the handle not-loaded, writes the reason as one line to stderr and returns false.
 */
#include "ClientStartup.h"

#include "Client.h"
#include "platform/text/OneLine.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

void reportReason(const char *reason) noexcept
{
    // Building the line can throw, and in a noexcept function an escaping exception would end the
    // program.
    try {
        const auto line = "Не удается создать Quorbelin.Client: " + text::oneLine(reason) + "\n";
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
