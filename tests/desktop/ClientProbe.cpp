// Creates and configures "Quorbelin.Client" as the bench does at start-up,
// through whatever class registries the environment gives: exits 0 when the
// component loads, 1 when it does not. Used by package_test.sh to see that
// an installed package serves the component to a user who registered
// nothing.
#include "client/Client.h"
#include "client/ClientStartup.h"
#include "platform/automation-host/Apartment.h"

int main()
{
    automation::ApartmentScope apartment;
    Client client;
    const bool loaded = createConfiguredClient(client);
    client.release();
    return loaded ? 0 : 1;
}
