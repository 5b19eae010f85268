#pragma once

#include "ReceivedText.h"

#include <QString>
#include <functional>

// The client component as the commands use it: each call names its member
// at the call, texts are the window's text. Failures of the automation layer
// raise exceptions; the component's own failures are results other than 1.
class ClientApi {
public:
    virtual ~ClientApi() = default;

    virtual bool isNotLoaded() const = 0;
    virtual void setReadTimeout(int32_t milliseconds) = 0;
    virtual bool connect(const QString &host, int32_t port) = 0; // true: the result was 1
    virtual void disconnect() = 0;
    virtual bool writeString(const QString &text) = 0;
    virtual bool readString() = 0;
    // ReceivedString, lent to `use` where the component holds it: no copy,
    // whatever its size. `use` must not call the client.
    virtual void readReceivedString(const std::function<void(const ReceivedText &)> &use) = 0;
    // The same, copied out whole.
    QString receivedString()
    {
        QString text;
        readReceivedString([&](const ReceivedText &received) { text = received.windowText(); });
        return text;
    }
    virtual QString errorMessage() = 0;
};
