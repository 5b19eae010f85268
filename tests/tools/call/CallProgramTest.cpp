// quorbelin-call run as the program it is, against the demo host on
// loopback and against stand-in classes.
#include "platform/system/SystemErrorText.h"
#include "support/HostProcess.h"
#include "support/RawPeer.h"
#include "support/ScopedRegistry.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "tools/common/ToolRuns.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using toolruns::contains;
using toolruns::readFile;

class CallProgramTest : public ::testing::Test {
protected:
    CallProgramTest() { registry.add("Quorbelin.Client", testpaths::bin("Quorbelin.so")); }

    int call(const std::vector<std::string> &statements, std::string &output, const std::vector<std::string> &options = {})
    {
        return toolruns::runCall(options, "Quorbelin.Client", statements, output);
    }

    ScopedRegistry registry;
    TempDir dir;
};

// Nothing listens on the chosen loopback port, so Connect is refused: the run exits 1, Connect
// prints 0, and an indented ErrorMessage line follows it with the system's text for ECONNREFUSED.
TEST_F(CallProgramTest, RefusedConnectExitsOneWithTheErrorMessage)
{
    std::string output;
    const int port = unusedLoopbackPort();
    EXPECT_EQ(call({"ReadTimeout=2000", "Connect(\"127.0.0.1\", " + std::to_string(port) + ")", "ReceivedString"}, output),
              1)
        << output;
    EXPECT_TRUE(contains(output, "Connect(\"127.0.0.1\", " + std::to_string(port) + ") -> 0 (")) << output;
    // The refusal text is searched from the ErrorMessage line onwards, so it must appear in that
    // line or after it, not only somewhere earlier in the output.
    const auto message = output.find("\n  ErrorMessage -> \"");
    ASSERT_NE(message, std::string::npos) << output;
    EXPECT_TRUE(contains(output.substr(message), systemerror::text(ECONNREFUSED))) << output;
    // A method that returns 0 does not stop the run: the exit status is 1, yet ReceivedString
    // still runs and prints an empty text.
    EXPECT_TRUE(contains(output, "\nReceivedString -> \"\" (")) << "later statements still run: " << output;
}

// One row of CallTroubleTest: the test name, the first argument (a class name or an option), the
// statements after it, and a piece the output must contain.
struct TroubleCase {
    const char *name;
    std::string progId;
    std::vector<std::string> statements;
    std::string messagePart;
};

// gtest prints a parameter with PrintTo, so a failing case is shown by its name instead of a dump
// of the struct.
void PrintTo(const TroubleCase &c, std::ostream *os) { *os << c.name; }

class CallTroubleTest : public CallProgramTest, public ::testing::WithParamInterface<TroubleCase> {};

// Builds argv by hand rather than through call(), so the first argument can be an unregistered
// class or "--json" with no class after it.
TEST_P(CallTroubleTest, ExitsTwoWithTheErrorText)
{
    const auto &c = GetParam();
    std::string output;
    std::vector<std::string> argv = {testpaths::bin("quorbelin-call"), c.progId};
    argv.insert(argv.end(), c.statements.begin(), c.statements.end());
    EXPECT_EQ(runProgram(argv, output), 2) << output;
    EXPECT_TRUE(contains(output, c.messagePart)) << output;
    // In StatementDoesNotParse the good ReadTimeout comes before the broken statement and still
    // must not print, so a statement that does not parse stops the run before any statement runs.
    EXPECT_FALSE(contains(output, "ReadTimeout ->")) << "no statement after the error runs: " << output;
}

// 2147483648 is one more than INT32_MAX; a lone 0xff byte is never valid UTF-8; NoClassGiven
// passes only "--json" and expects the hint "try --help".
INSTANTIATE_TEST_SUITE_P(
    Cases, CallTroubleTest,
    ::testing::Values(TroubleCase{"ClassNotRegistered", "No.Such.Class", {"ReadTimeout"}, "No.Such.Class"},
                      TroubleCase{"UnknownMember", "Quorbelin.Client", {"Frobnicate()", "ReadTimeout"}, "Frobnicate"},
                      TroubleCase{"UnknownProperty", "Quorbelin.Client", {"NoSuchThing", "ReadTimeout"}, "NoSuchThing"},
                      TroubleCase{"BadArguments", "Quorbelin.Client", {"Connect(\"127.0.0.1\")", "ReadTimeout"}, "Connect"},
                      TroubleCase{"PutOnAMethod", "Quorbelin.Client", {"Connect=1", "ReadTimeout"}, "Connect"},
                      TroubleCase{"StatementDoesNotParse", "Quorbelin.Client", {"ReadTimeout", "Connect(\"x\""}, "expected ',' or ')'"},
                      TroubleCase{"IntegerTooLarge", "Quorbelin.Client", {"ReadTimeout=2147483648"}, "2147483648"},
                      TroubleCase{"InvalidUtf8", "Quorbelin.Client", {"WriteString(\"\xff\")"}, "UTF-8"},
                      TroubleCase{"NoClassGiven", "--json", {}, "try --help"}),
    [](const auto &info) { return std::string(info.param.name); });

// With --json each statement gives one JSON object per output line; the comment line and the blank
// line give none, so the six statements give six objects.
TEST_F(CallProgramTest, ReadsStatementsFromStandardInputAndWritesJson)
{
    HostProcess host;
    // The file holds WriteString("tab\there \"q\" \\"); the expected reply at objects[4] is that
    // text with its escapes resolved and a newline at the end.
    std::ofstream(dir.file("session.txt")) << "# a session\n"
                                            << "ReadTimeout = 3000\n\n"
                                            << "Connect(\"127.0.0.1\", " << host.port() << ")\n"
                                            << "WriteString(\"tab\\there \\\"q\\\" \\\\\")\n"
                                            << "ReadString()\nReceivedString\nReadTimeout\n";
    std::string output;
    const std::string command = testpaths::bin("quorbelin-call") + " --json Quorbelin.Client < " + dir.file("session.txt").string();
    ASSERT_EQ(runProgram({"/bin/sh", "-c", command}, output), 0) << output;
    std::istringstream lines(output);
    std::vector<QJsonObject> objects;
    for (std::string line; std::getline(lines, line);) {
        const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        ASSERT_TRUE(json.isObject()) << line;
        objects.push_back(json.object());
    }
    // Indexes follow the statements: 0 put ReadTimeout (null result, text kept as written, spaces
    // included), 1 Connect (1, not failed), 2 WriteString, 3 ReadString ("method"), 4
    // ReceivedString ("get"), 5 ReadTimeout read back as 3000.
    ASSERT_EQ(objects.size(), 6u) << output;
    EXPECT_EQ(objects[0]["statement"].toString(), "ReadTimeout = 3000");
    EXPECT_EQ(objects[0]["call"].toString(), "put");
    EXPECT_TRUE(objects[0]["result"].isNull());
    EXPECT_EQ(objects[1]["result"].toInt(), 1);
    EXPECT_FALSE(objects[1]["failed"].toBool());
    EXPECT_EQ(objects[3]["call"].toString(), "method");
    EXPECT_EQ(objects[4]["call"].toString(), "get");
    EXPECT_EQ(objects[4]["result"].toString(), "tab\there \"q\" \\\n");
    EXPECT_EQ(objects[5]["result"].toInt(), 3000);
    // Only the type of "ms" is checked, since the time a call takes varies from run to run.
    EXPECT_TRUE(objects[5]["ms"].isDouble());
}

// A script read from standard input stops at the unknown member with exit 2, so the ReadTimeout
// after it prints nothing.
TEST_F(CallProgramTest, StopsAtTheFirstAutomationErrorOfAScript)
{
    std::ofstream(dir.file("session.txt")) << "ReadTimeout=100\nNoSuchMember\nReadTimeout\n";
    std::string output;
    const std::string command = testpaths::bin("quorbelin-call") + " Quorbelin.Client < " + dir.file("session.txt").string();
    EXPECT_EQ(runProgram({"/bin/sh", "-c", command}, output), 2) << output;
    EXPECT_TRUE(contains(output, "NoSuchMember")) << output;
    EXPECT_FALSE(contains(output, "ReadTimeout -> 100")) << output;
}

// A stand-in class whose methods all return 0; it may lack ErrorMessage.
TEST_F(CallProgramTest, AFailedMethodReadsErrorMessageOnlyWhenTheClassHasOne)
{
    // Binds the class name to qbtest_recorder.so for this scope; the log checked at the end is
    // what that library records for each run.
    ScopedRegistry recorderRegistry;
    recorderRegistry.add("Quorbelin.Client", testpaths::bin("qbtest_recorder.so"));
    const auto log = dir.file("calls.log");
    ::setenv("QB_RECORDER_LOG", log.c_str(), 1);
    ::setenv("QB_RECORDER_RESULT", "0", 1);
    // QB_RECORDER_RESULT 0 makes the methods return 0; the second run adds QB_RECORDER_OMIT so the
    // class has no ErrorMessage. The variables are set before each call so the child program sees
    // them, and they are unset before the checks so later tests do not.
    std::string withMessage, without;
    const int withStatus = call({"ReadString", "ConvertUtf8"}, withMessage);
    ::setenv("QB_RECORDER_OMIT", "ErrorMessage", 1);
    const int withoutStatus = call({"ReadString"}, without);
    for (const char *name : {"QB_RECORDER_LOG", "QB_RECORDER_RESULT", "QB_RECORDER_OMIT"})
        ::unsetenv(name);

    EXPECT_EQ(withStatus, 1) << withMessage;
    // The first line of output, up to " (", is exactly the bare ReadString and its 0.
    EXPECT_EQ(withMessage.substr(0, withMessage.find(" (")), "ReadString -> 0");
    // ConvertUtf8 is read as a property that yields 0; no ErrorMessage line follows it, because
    // only a method's result counts as a failure.
    EXPECT_TRUE(contains(withMessage, "\n  ErrorMessage -> \"текст ErrorMessage\"\nConvertUtf8 -> 0 (")) << withMessage;
    EXPECT_EQ(withoutStatus, 1) << without;
    EXPECT_FALSE(contains(without, "ErrorMessage")) << without;
    // Each run creates and releases the object once. ReadString appears once per run, so a bare
    // name is called once and not also read, and ErrorMessage is read only in the run whose class
    // has it.
    EXPECT_EQ(readFile(log), "create\nReadString\nget ErrorMessage\nrelease\ncreate\nReadString\nrelease\n")
        << "a property read of 0 is no failure; a bare method name calls the method once";
}

// What quorbelin-call prints it reads back: a reply holding STX, SOH and ETX
// is printed with escapes that, given back as a statement, send the same
// characters again; the statement itself is echoed escaped the same way.
TEST_F(CallProgramTest, PrintsOnlyEscapesItReadsBack)
{
    HostProcess host;
    const std::string connect = "Connect(\"127.0.0.1\", " + std::to_string(host.port()) + ")";
    std::string first;
    ASSERT_EQ(call({"ReadTimeout=3000", connect, "WriteString(\"\\x02a\x01" "b\\u0003\")", "ReadString()", "ReceivedString"},
                   first),
              0)
        << first;
    EXPECT_TRUE(contains(first, "\nWriteString(\"\\x02a\\u0001b\\u0003\") -> 1 (")) << "a raw SOH is echoed escaped: " << first;
    const std::string head = "\nReceivedString -> ";
    const size_t at = first.find(head);
    ASSERT_NE(at, std::string::npos) << first;
    // Cuts out the value between "ReceivedString -> " and the next " (": the reply STX a SOH b
    // ETX, followed by the newline that the reply ends with.
    const std::string printed = first.substr(at + head.size(), first.find(" (", at) - at - head.size());
    EXPECT_EQ(printed, "\"\\u0002a\\u0001b\\u0003\\n\"");

    std::string second;
    // The printed value is given back verbatim as the WriteString argument; ReceivedString must
    // then print it again unchanged, so each escape reads back as the character it stands for.
    ASSERT_EQ(call({"ReadTimeout=3000", connect, "DisableFormatting=1", "WriteString(" + printed + ")", "ReadString()",
                    "ReceivedString"},
                   second),
              0)
        << second;
    EXPECT_TRUE(contains(second, head + printed + " (")) << second;
}

// One row of CallResultTest: the integer text the recorder returns from methods, and the exit
// status expected for it.
struct ResultCase {
    const char *name;
    const char *result;
    int status;
};

void PrintTo(const ResultCase &c, std::ostream *os) { *os << c.name; }

class CallResultTest : public CallProgramTest, public ::testing::WithParamInterface<ResultCase> {};

// As for the bench, 1 is the one mark of success: any other integer a
// method returns is a failure, with ErrorMessage shown; a text result (here
// ReceivedString's) never is.
TEST_P(CallResultTest, AMethodFailsUnlessItReturnsOne)
{
    ScopedRegistry recorderRegistry;
    recorderRegistry.add("Quorbelin.Client", testpaths::bin("qbtest_recorder.so"));
    ::setenv("QB_RECORDER_RESULT", GetParam().result, 1);
    std::string output;
    const int status = call({"Connect(\"h\", 1)", "ReceivedString"}, output);
    ::unsetenv("QB_RECORDER_RESULT");
    EXPECT_EQ(status, GetParam().status) << output;
    EXPECT_TRUE(contains(output, std::string("Connect(\"h\", 1) -> ") + GetParam().result + " (")) << output;
    // An ErrorMessage line is expected exactly when the status is 1, that is when Connect returned
    // anything but 1; ReceivedString's text never adds one.
    EXPECT_EQ(contains(output, "\n  ErrorMessage -> "), GetParam().status == 1) << output;
}

// 0, 2 and -1 each make the run exit 1; only 1 lets it exit 0.
INSTANTIATE_TEST_SUITE_P(Results, CallResultTest,
                         ::testing::Values(ResultCase{"Zero", "0", 1}, ResultCase{"Two", "2", 1},
                                           ResultCase{"MinusOne", "-1", 1}, ResultCase{"One", "1", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A script that reads the results finds none when standard output cannot be
// written (a full disk, a closed descriptor): the run is no success, and it
// says so where it still can.
class CallLostOutputTest : public CallProgramTest, public ::testing::WithParamInterface<const char *> {};

// sh -c takes quorbelin-call as $0 and the rest as $@; exec replaces the shell, so the status seen
// is the program's own. The parameter appends a redirection of standard output: to /dev/full,
// where writes fail, or closed.
TEST_P(CallLostOutputTest, ExitsTwoAndSaysSoOnStandardError)
{
    std::string errors;
    const std::string redirected = std::string("exec \"$0\" \"$@\" ") + GetParam();
    EXPECT_EQ(runProgram({"/bin/sh", "-c", redirected, testpaths::bin("quorbelin-call"), "Quorbelin.Client",
                          "ReadTimeout=300", "ReadTimeout"},
                         errors),
              2)
        << errors;
    EXPECT_TRUE(contains(errors, "standard output")) << errors;
}

// Index 0 is the /dev/full case and index 1 the closed descriptor.
INSTANTIATE_TEST_SUITE_P(Outputs, CallLostOutputTest, ::testing::Values(">/dev/full", ">&-"),
                         [](const auto &info) { return info.index == 0 ? "Full" : "Closed"; });

// --help exits 0 and writes the usage text to standard output.
TEST(CallCommandLine, HelpGoesToStandardOutput)
{
    std::string output;
    EXPECT_EQ(runProgram({testpaths::bin("quorbelin-call"), "--help"}, output), 0);
    EXPECT_TRUE(contains(output, "Usage: quorbelin-call")) << output;
}

} // namespace
