#include "ClientObject.h"

using automation::Variant;

namespace {

// The text argument where the caller's own string can be used as it is, so
// a large text is not copied; other kinds are converted into storage.
const std::u16string &textRef(const automation::ServedObject::Args &args, size_t index, std::u16string &storage)
{
    if (index < args.size() && args[index].isString())
        return args[index].toString();
    storage = automation::ServedObject::textArg(args, index);
    return storage;
}

} // namespace

ClientObject::ClientObject()
{
    addMethod("Connect", [this](const Args &a) {
        std::u16string storage;
        return Variant(m_client.connect(textRef(a, 0, storage), intArg(a, 1)));
    });
    addMethod("Disconnect", [this](const Args &) {
        m_client.disconnect();
        return Variant();
    });
    addMethod("WriteString", [this](const Args &a) {
        std::u16string storage;
        return Variant(m_client.writeString(textRef(a, 0, storage)));
    });
    addMethod("ReadString", [this](const Args &) { return Variant(m_client.readString()); });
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
        [this, field](const Variant &value) { m_client.*field = intArg({value}, 0); });
}
