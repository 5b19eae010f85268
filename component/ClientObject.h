#pragma once

#include "QuorbelinClient.h"
#include "platform/module-kit/ServedObject.h"

// "Quorbelin.Client" as an automation object: each member of the client
// offered by name, with its description, and the interrupt entry for
// Connect, WriteString and ReadString (Quorbelin.h).
class ClientObject : public automation::ServedObject {
public:
    ClientObject();

private:
    void addIntProperty(const std::string &name, const std::string &description, int32_t QuorbelinClient::*field);
    // A text property whose put the client may refuse (QB_E_FAILED, its ErrorMessage).
    void addTextProperty(const std::string &name, const std::string &description,
                         const std::u16string &(QuorbelinClient::*get)() const,
                         int32_t (QuorbelinClient::*put)(std::u16string_view));

    QuorbelinClient m_client;
};
