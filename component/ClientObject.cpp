#include "ClientObject.h"

using automation::Variant;

ClientObject::ClientObject()
{
    addMethod("Connect", 2, [this](const Args &a) {
        std::u16string storage;
        return Variant(m_client.connect(textView(a, 0, storage), intArg(a, 1)));
    });
    addMethod("Disconnect", 0, [this](const Args &) {
        m_client.disconnect();
        return Variant();
    });
    addMethod("WriteString", 1, [this](const Args &a) {
        std::u16string storage;
        return Variant(m_client.writeString(textView(a, 0, storage)));
    });
    addMethod("ReadString", 0, [this](const Args &) { return Variant(m_client.readString()); });
    addProperty("ReceivedString", [this] { return Variant(m_client.sharedReceivedString()); });
    addProperty("ErrorMessage", [this] { return Variant(m_client.errorMessage()); });
    addIntProperty("ConvertUtf8", &QuorbelinClient::convertUtf8);
    addIntProperty("DisableFormatting", &QuorbelinClient::disableFormatting);
    addIntProperty("ReadTimeout", &QuorbelinClient::readTimeout);
}

void ClientObject::addIntProperty(const std::string &name, int32_t QuorbelinClient::*field)
{
    addProperty(
        name, [this, field] { return Variant(m_client.*field); },
        [this, field](const automation::Argument &value) { m_client.*field = intValue(value); });
}
