/*
 * Forwards each ClientApi call to the Client handle by member name. Text going to the component is
 * limited to window text first, and text coming back is limited again on the way in. A call counts
 * as successful only when the component returns one.
 */
#include "LateBoundClient.h"

#include "Client.h"
#include "WindowText.h"

using automation::Variant;

bool LateBoundClient::isNotLoaded() const { return m_client.isNotLoaded(); }

void LateBoundClient::setReadTimeout(int32_t milliseconds) { m_client.put("ReadTimeout", Variant(milliseconds)); }

bool LateBoundClient::connect(const QString &host, int32_t port)
{
    return m_client.call("Connect", {Variant(windowtext::toAutomation(host)), Variant(port)}).isOne();
}

void LateBoundClient::disconnect() { m_client.call("Disconnect"); }

bool LateBoundClient::writeString(const QString &text)
{
    return m_client.call("WriteString", {Variant(windowtext::toAutomation(text))}).isOne();
}

bool LateBoundClient::readString() { return m_client.callOrGet("ReadString").isOne(); }

void LateBoundClient::readReceivedString(const std::function<void(const ReceivedText &)> &use)
{
    // ReceivedText wraps the lent view without copying the reply, so `use` must be done with it
    // before this callback returns.
    m_client.lendText("ReceivedString", [&](std::u16string_view text) { use(ReceivedText(text)); });
}

QString LateBoundClient::errorMessage()
{
    return windowtext::fromAutomation(m_client.callOrGet("ErrorMessage").toString());
}
