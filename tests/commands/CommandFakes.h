/*
 * Scripted implementations of ClientApi, Panes and Shell for the command tests. All three append
 * to one Journal held by reference, so a test sees the interleaved order of client, pane and shell
 * calls. Public fields set up each test: the client's result, error text, received text,
 * not-loaded flag and the member that should throw; the panes' inputs; and the shell's busy flag
 * and shown messages. The Journal must outlive all three objects, since each keeps only a
 * reference to it.
 */
#pragma once

#include "client/ClientApi.h"
#include "commands/Panes.h"
#include "commands/Shell.h"
#include "commands/TextTransforms.h"

#include <QStringList>
#include <functional>
#include <stdexcept>

// Scripted stand-ins for what the commands drive. Every call lands in one
// shared journal, so tests can check the order across them.
struct Journal {
    // Each entry begins with its source ("client ", "panes " or "shell "), so one list can show
    // the order across all three.
    QStringList entries;
    void add(const QString &entry) { entries << entry; }
};

class FakeClient : public ClientApi {
public:
    explicit FakeClient(Journal &journal) : m_journal(journal) {}

    bool notLoaded = false;
    bool result = true;
    QString received;
    QString error = QStringLiteral("ошибка компонента");
    QString throwAt; // the member whose call raises

    bool isNotLoaded() const override { return notLoaded; }
    void setReadTimeout(int32_t ms) override { step("ReadTimeout=" + QString::number(ms)); }
    bool connect(const QString &host, int32_t port) override
    {
        step("Connect(" + host + "," + QString::number(port) + ")");
        return result;
    }
    void disconnect() override { step("Disconnect"); }
    bool writeString(const QString &text) override
    {
        step("WriteString(" + text + ")");
        return result;
    }
    bool readString() override
    {
        step("ReadString");
        return result;
    }
    void readReceivedString(const std::function<void(const ReceivedText &)> &use) override
    {
        step("ReceivedString");
        // The view points into received's UTF-16 buffer, which stays unchanged for the duration of
        // the use call.
        use(ReceivedText(std::u16string_view(reinterpret_cast<const char16_t *>(received.utf16()), received.size())));
    }
    QString errorMessage() override
    {
        step("ErrorMessage");
        return error;
    }

private:
    void step(const QString &call)
    {
        m_journal.add("client " + call);
        // The entry is added before the throw, so the failing call still appears in the journal;
        // the isEmpty test is needed because every string starts with the empty string.
        if (!throwAt.isEmpty() && call.startsWith(throwAt))
            throw std::runtime_error("сбой вызова " + throwAt.toStdString());
    }
    Journal &m_journal;
};

class FakePanes : public Panes {
public:
    explicit FakePanes(Journal &journal) : m_journal(journal) {}

    // The spaces around the address show that commands pass the host exactly as typed.
    QString hostText = QStringLiteral(" 127.0.0.1 ");
    int32_t portValue = 49152;
    int32_t timeoutValue = 5000;
    QString send = QStringLiteral("строка 1\r\nстрока 2");
    QString receivedPane = QStringLiteral("старое");
    QStringList report;

    QString host() const override { return hostText; }
    int32_t port() const override { return portValue; }
    int32_t readTimeout() const override { return timeoutValue; }
    QString sendText() const override { return send; }
    void clearReceived() override
    {
        m_journal.add("panes clear RSMemo");
        receivedPane.clear();
    }
    void setReceivedText(const ReceivedText &received) override
    {
        m_journal.add("panes set RSMemo");
        // What the receive pane makes of it: its widget form, read back.
        QString widget = received.windowText();
        texttransforms::receivedToWidgetInPlace(reinterpret_cast<char16_t *>(widget.data()), widget.size());
        receivedPane = texttransforms::widgetToPane(widget);
    }
    void appendReportLine(const QString &line) override
    {
        m_journal.add("panes report " + line);
        report << line;
    }

private:
    Journal &m_journal;
};

class FakeShell : public Shell {
public:
    explicit FakeShell(Journal &journal) : m_journal(journal) {}

    bool busy = false;
    QStringList messages;

    void setBusyCursor(bool b) override
    {
        m_journal.add(b ? "shell busy" : "shell idle");
        busy = b;
    }
    void processPendingEvents() override { m_journal.add("shell events"); }
    void pause(int ms) override { m_journal.add("shell pause " + QString::number(ms)); }
    void showInformation(const QString &text) override
    {
        m_journal.add("shell message");
        messages << text;
    }
    // A fixed time makes every report line predictable, for example "14:05:09  Client.Connect -
    // успешно".
    QString timeText() const override { return QStringLiteral("14:05:09"); }

private:
    Journal &m_journal;
};
