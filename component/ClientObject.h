#pragma once

#include "QuorbelinClient.h"
#include "platform/module-kit/ServedObject.h"

// "Quorbelin.Client" as an automation object: each member of the client
// offered by name.
class ClientObject : public automation::ServedObject {
public:
    ClientObject();

private:
    void addIntProperty(const std::string &name, int32_t QuorbelinClient::*field);

    QuorbelinClient m_client;
};
