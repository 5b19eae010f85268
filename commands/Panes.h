#pragma once

#include "client/ReceivedText.h"

#include <QString>

// The window's fields and panes as the commands see them. Pane texts hold
// their line breaks as CR LF.
class Panes {
public:
    virtual ~Panes() = default;

    virtual QString host() const = 0;       // IPAddrEdit, exactly as typed
    virtual int32_t port() const = 0;       // TcpPortSpin's value
    virtual int32_t readTimeout() const = 0; // ReadTimeoutSpin's value
    virtual QString sendText() const = 0;   // WSMemo, whole
    virtual void clearReceived() = 0;       // RSMemo emptied
    // RSMemo's whole text: the received text with a CR put before every LF
    // and every tab made a space. The text is lent only for the call.
    virtual void setReceivedText(const ReceivedText &received) = 0;
    virtual void appendReportLine(const QString &line) = 0;
};
