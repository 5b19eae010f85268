/*
 * Adapts the Client handle to the ClientApi interface, so the commands see only ClientApi and
 * never the component's member names.
 */
#pragma once

#include "ClientApi.h"

class Client;

// ClientApi over the Client handle, calling the component's members by name.
class LateBoundClient : public ClientApi {
public:
    explicit LateBoundClient(Client &client) : m_client(client) {}

    bool isNotLoaded() const override;
    void setReadTimeout(int32_t milliseconds) override;
    bool connect(const QString &host, int32_t port) override;
    void disconnect() override;
    bool writeString(const QString &text) override;
    bool readString() override;
    void readReceivedString(const std::function<void(const ReceivedText &)> &use) override;
    QString errorMessage() override;

private:
    // Borrowed, not owned: the Client must outlive this adapter.
    Client &m_client;
};
