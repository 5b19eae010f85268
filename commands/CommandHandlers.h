#pragma once

#include <QString>

class ClientApi;
class Panes;
class Shell;

// The four test commands. Each tests for the not-loaded client first, then
// runs under the busy cursor and reports in time-stamped lines. An exception
// from a client call ends the command there (lines already appended stay,
// the cursor is restored) and goes on to the caller.
class CommandHandlers {
public: // API
    CommandHandlers(ClientApi &client, Panes &panes, Shell &shell) : m_client(client), m_panes(panes), m_shell(shell) {}

    void connect();
    void disconnect();
    void writeString();
    void readString();

private:
    bool reportNotLoaded();
    void report(const QString &suffix);
    void reportFailure(const QString &suffix);

    ClientApi &m_client;
    Panes &m_panes;
    Shell &m_shell;
};
