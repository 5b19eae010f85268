#include "ClientObject.h"

using automation::Variant;

namespace {

// A put the client refused fails the call with the client's own words.
void refuseUnless(int32_t taken, const QuorbelinClient &client)
{
    if (taken != 1)
        throw automation::MemberFailure(client.errorMessage());
}

} // namespace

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
    addTextProperty("ReadTerminator", &QuorbelinClient::readTerminator, &QuorbelinClient::setReadTerminator);
    addTextProperty("ReadPattern", &QuorbelinClient::readPattern, &QuorbelinClient::setReadPattern);
    addProperty(
        "ReadLength", [this] { return Variant(m_client.readLength()); },
        [this](const automation::Argument &value) { refuseUnless(m_client.setReadLength(intValue(value)), m_client); });
    addIntProperty("ReadUntilClose", &QuorbelinClient::readUntilClose);
    addIntProperty("QuietGap", &QuorbelinClient::quietGap);
    addIntProperty("EndAtLineFeed", &QuorbelinClient::endAtLineFeed);
    addProperty("ReadEnd", [this] { return Variant(std::u16string(QuorbelinClient::readEndWord(m_client.readEnd()))); });
}

void ClientObject::addIntProperty(const std::string &name, int32_t QuorbelinClient::*field)
{
    addProperty(
        name, [this, field] { return Variant(m_client.*field); },
        [this, field](const automation::Argument &value) { m_client.*field = intValue(value); });
}

void ClientObject::addTextProperty(const std::string &name, const std::u16string &(QuorbelinClient::*get)() const,
                                   int32_t (QuorbelinClient::*put)(std::u16string_view))
{
    addProperty(
        name, [this, get] { return Variant((m_client.*get)()); },
        [this, put](const automation::Argument &value) {
            std::u16string storage;
            refuseUnless((m_client.*put)(textView(Args{value}, 0, storage)), m_client);
        });
}
