#include "ClientStartup.h"

#include "Client.h"

bool createConfiguredClient(Client &client)
{
    try {
        client.create("Quorbelin.Client");
        client.put("ConvertUtf8", automation::Variant(1));
        client.put("DisableFormatting", automation::Variant(0));
        return true;
    } catch (...) {
        client.markNotLoaded();
        return false;
    }
}
