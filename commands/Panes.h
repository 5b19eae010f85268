#pragma once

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
    virtual void setReceivedText(QString text) = 0;
    virtual void appendReportLine(const QString &line) = 0;
};
