#pragma once

#include <QString>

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
    virtual QString receivedString() = 0;
    virtual QString errorMessage() = 0;
};
