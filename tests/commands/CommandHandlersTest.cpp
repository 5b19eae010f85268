/*
 * Drives CommandHandlers' connect, disconnect, writeString and readString against the journaling
 * client, panes and shell from CommandFakes.h. The tests check exact report lines, the order of
 * calls across all three, and that the cursor ends idle even when a client call throws.
 * Parameterized suites cover each command's success and failure lines and, for each client member
 * that throws, the lines written before the throw. Other tests fix how timeout, host and port are
 * passed, the read sequence, and the not-loaded path, which shows a message and never calls the
 * client.
 */
#include "CommandFakes.h"
#include "commands/BenchTexts.h"
#include "commands/CommandHandlers.h"

#include <gtest/gtest.h>

namespace {

class CommandHandlersTest : public ::testing::Test {
protected:
    QStringList lines() const { return panes.report; }

    // The journal is declared before the three objects that reference it, and commands last
    // because it takes the other three; members are constructed in this order.
    Journal journal;
    FakeClient client{journal};
    FakePanes panes{journal};
    FakeShell shell{journal};
    CommandHandlers commands{client, panes, shell};
};

using Command = void (CommandHandlers::*)();

// One row: the command to invoke, the result every client call returns, and the exact report lines
// expected.
struct Outcome {
    const char *name;
    Command command;
    bool result;
    QStringList expectedLines;
};

// Lets gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const Outcome &o, std::ostream *os) { *os << o.name; }

class CommandOutcomeTest : public CommandHandlersTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(CommandOutcomeTest, ReportsExactLines)
{
    // The result applies to connect, writeString and readString alike; disconnect returns nothing,
    // so its row uses false and still reports "выполнено".
    client.result = GetParam().result;
    (commands.*GetParam().command)();
    // A failure adds two lines: the timestamped "ошибка" line, then errorMessage's text as a line
    // of its own.
    EXPECT_EQ(lines(), GetParam().expectedLines);
    EXPECT_FALSE(shell.busy);
    EXPECT_TRUE(shell.messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandOutcomeTest,
    ::testing::Values(
        Outcome{"ConnectOk", &CommandHandlers::connect, true, {"14:05:09  Client.Connect - успешно"}},
        Outcome{"ConnectFailed", &CommandHandlers::connect, false,
                {"14:05:09  Client.Connect - ошибка", "ошибка компонента"}},
        Outcome{"Disconnect", &CommandHandlers::disconnect, false, {"14:05:09  Client.Disconnect - выполнено"}},
        Outcome{"WriteOk", &CommandHandlers::writeString, true, {"14:05:09  Client.WriteString - успешно"}},
        Outcome{"WriteFailed", &CommandHandlers::writeString, false,
                {"14:05:09  Client.WriteString - ошибка", "ошибка компонента"}},
        Outcome{"ReadOk", &CommandHandlers::readString, true, {"14:05:09  Client.ReadString - успешно"}},
        Outcome{"ReadFailed", &CommandHandlers::readString, false,
                {"14:05:09  Client.ReadString - ошибка", "ошибка компонента"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandHandlersTest, ConnectWritesTheTimeOutThenPassesHostAsTypedAndPort)
{
    // The timeout is set before Connect, and a negative port is passed through unchanged, as is
    // the host with its spaces.
    panes.timeoutValue = 1234;
    panes.portValue = -7;
    commands.connect();
    EXPECT_EQ(journal.entries, (QStringList{"shell busy", "client ReadTimeout=1234", "client Connect( 127.0.0.1 ,-7)",
                                            "panes report 14:05:09  Client.Connect - успешно", "shell idle"}));
}

TEST_F(CommandHandlersTest, EmptyErrorMessageGivesAnEmptyLine)
{
    client.result = false;
    // Even an empty error text yields a second line, which is empty.
    client.error.clear();
    commands.connect();
    EXPECT_EQ(lines(), (QStringList{"14:05:09  Client.Connect - ошибка", ""}));
}

TEST_F(CommandHandlersTest, WriteSendsThePaneTextUnchanged)
{
    // CRLF breaks in the send pane reach WriteString with no conversion.
    panes.send = "a\r\nb\r\n";
    commands.writeString();
    EXPECT_TRUE(journal.entries.contains("client WriteString(a\r\nb\r\n)"));
}

TEST_F(CommandHandlersTest, ReadClearsThePaneRepaintsWaitsThenReads)
{
    // The pane is cleared, pending events are processed and a 100 ms pause follows before the
    // read. The report line comes before the received text is fetched. "A\nB\tC" ends in the pane
    // as "A\r\nB C".
    client.received = "A\nB\tC";
    commands.readString();
    EXPECT_EQ(journal.entries,
              (QStringList{"shell busy", "panes clear RSMemo", "shell events", "shell pause 100", "client ReadString",
                           "panes report 14:05:09  Client.ReadString - успешно", "client ReceivedString",
                           "panes set RSMemo", "shell idle"}));
    EXPECT_EQ(panes.receivedPane, "A\r\nB C");
}

TEST_F(CommandHandlersTest, FailedReadLeavesTheReceivePaneEmpty)
{
    // On failure the received text is never fetched, so the pane keeps the empty state it was
    // cleared to.
    client.result = false;
    commands.readString();
    EXPECT_TRUE(panes.receivedPane.isEmpty());
    EXPECT_FALSE(journal.entries.contains("client ReceivedString"));
}

TEST_F(CommandHandlersTest, EmptyReceivedTextStillReportsSuccess)
{
    // An empty reply is still a success; the pane stays empty after the earlier clear.
    client.received.clear();
    commands.readString();
    EXPECT_EQ(lines(), QStringList{"14:05:09  Client.ReadString - успешно"});
    EXPECT_TRUE(panes.receivedPane.isEmpty());
}

// One row: the client member that throws, the result scripted for the others, and the report lines
// that must exist before the throw.
struct Raise {
    const char *name;
    Command command;
    bool result;
    QString member;
    QStringList linesBefore;
};

void PrintTo(const Raise &r, std::ostream *os) { *os << r.name; }

class CommandRaiseTest : public CommandHandlersTest, public ::testing::WithParamInterface<Raise> {};

TEST_P(CommandRaiseTest, StopsKeepsLinesRestoresCursorAndPassesTheErrorOn)
{
    const auto &r = GetParam();
    // In the ConnectErrorMessage row, result false writes the failure line and then ErrorMessage
    // throws, so only that first line remains.
    client.result = r.result;
    client.throwAt = r.member;
    // The client's exception must leave the command unchanged; it is not caught and turned into a
    // report line.
    EXPECT_THROW((commands.*r.command)(), std::runtime_error);
    EXPECT_EQ(lines(), r.linesBefore);
    EXPECT_FALSE(shell.busy);
    // "shell idle" being the last entry shows the cursor is restored after the throw, not skipped
    // by it.
    EXPECT_EQ(journal.entries.last(), "shell idle");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRaiseTest,
    ::testing::Values(
        Raise{"ReadTimeout", &CommandHandlers::connect, true, "ReadTimeout", {}},
        Raise{"Connect", &CommandHandlers::connect, true, "Connect", {}},
        Raise{"ConnectErrorMessage", &CommandHandlers::connect, false, "ErrorMessage",
              {"14:05:09  Client.Connect - ошибка"}},
        Raise{"Disconnect", &CommandHandlers::disconnect, true, "Disconnect", {}},
        Raise{"WriteString", &CommandHandlers::writeString, true, "WriteString", {}},
        Raise{"ReadString", &CommandHandlers::readString, true, "ReadString", {}},
        Raise{"ReceivedStringAfterSuccess", &CommandHandlers::readString, true, "ReceivedString",
              {"14:05:09  Client.ReadString - успешно"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandHandlersTest, ReceivedStringFailingLeavesTheReceivePaneEmpty)
{
    // The read succeeds, but fetching the text throws, so the pane keeps the empty state from the
    // clear done before the read.
    client.throwAt = "ReceivedString";
    EXPECT_THROW(commands.readString(), std::runtime_error);
    EXPECT_TRUE(panes.receivedPane.isEmpty());
}

TEST_F(CommandHandlersTest, NotLoadedShowsTheMessageAndChangesNothing)
{
    // The not-loaded check comes before anything else: each of the four commands only shows
    // benchtexts::notLoaded, and the pane is not even cleared, so "старое" stays.
    client.notLoaded = true;
    for (Command command : {&CommandHandlers::connect, &CommandHandlers::disconnect, &CommandHandlers::writeString,
                            &CommandHandlers::readString})
        (commands.*command)();
    EXPECT_EQ(shell.messages, QStringList(4, benchtexts::notLoaded));
    EXPECT_EQ(journal.entries, QStringList(4, "shell message"));
    EXPECT_EQ(panes.receivedPane, "старое");
}

} // namespace
