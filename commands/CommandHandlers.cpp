/*
 * Runs the four bench commands against ClientApi. Each command stops with a message box if nothing
 * is loaded, then holds the busy cursor while it calls the client. It appends a time-stamped
 * result line and, on failure, the component's error message.
 */
#include "CommandHandlers.h"

#include "BenchTexts.h"
#include "Panes.h"
#include "Shell.h"
#include "client/ClientApi.h"

namespace {

// RAII guard: the destructor restores the cursor even when a client call throws. Copying is
// deleted so that no copy can clear the cursor early.
class BusyCursorScope {
public:
    explicit BusyCursorScope(Shell &shell) : m_shell(shell) { m_shell.setBusyCursor(true); }
    ~BusyCursorScope() { m_shell.setBusyCursor(false); }
    BusyCursorScope(const BusyCursorScope &) = delete;
    BusyCursorScope &operator=(const BusyCursorScope &) = delete;

private:
    Shell &m_shell;
};

} // namespace

bool CommandHandlers::reportNotLoaded()
{
    if (!m_client.isNotLoaded())
        return false;
    m_shell.showInformation(benchtexts::notLoaded);
    return true;
}

void CommandHandlers::report(const QString &suffix) { m_panes.appendReportLine(m_shell.timeText() + suffix); }

// The error message is read right after the failed call and appended as its own line below the
// time-stamped one.
void CommandHandlers::reportFailure(const QString &suffix)
{
    report(suffix);
    m_panes.appendReportLine(m_client.errorMessage());
}

void CommandHandlers::connect()
{
    if (reportNotLoaded())
        return;
    BusyCursorScope busy(m_shell);
    // Set before every connect, so the spin box's current value applies to the session that
    // follows.
    m_client.setReadTimeout(m_panes.readTimeout());
    if (m_client.connect(m_panes.host(), m_panes.port()))
        report(benchtexts::connectOk);
    else
        reportFailure(benchtexts::connectFailed);
}

void CommandHandlers::disconnect()
{
    if (reportNotLoaded())
        return;
    BusyCursorScope busy(m_shell);
    m_client.disconnect();
    report(benchtexts::disconnectDone);
}

void CommandHandlers::writeString()
{
    if (reportNotLoaded())
        return;
    BusyCursorScope busy(m_shell);
    if (m_client.writeString(m_panes.sendText()))
        report(benchtexts::writeOk);
    else
        reportFailure(benchtexts::writeFailed);
}

void CommandHandlers::readString()
{
    if (reportNotLoaded())
        return;
    BusyCursorScope busy(m_shell);
    m_panes.clearReceived();
    // Handling pending events and pausing lets the emptied pane be drawn before a read that may
    // block for up to the read timeout.
    m_shell.processPendingEvents();
    m_shell.pause(100);
    if (!m_client.readString()) {
        reportFailure(benchtexts::readFailed);
        return;
    }
    report(benchtexts::readOk);
    // The pane reads the text where the component holds it: a reply of tens
    // of megabytes is not copied on its way.
    m_client.readReceivedString([this](const ReceivedText &received) { m_panes.setReceivedText(received); });
}
