// quorbelin-call: creates a registered class by its identifier and calls its
// members by name, through the same automation layer as the bench.
#include "CallSession.h"
#include "CallStatement.h"
#include "CallWatch.h"
#include "ResultOutput.h"
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/AutomationError.h"
#include "platform/automation-host/DispatchObject.h"
#include "platform/process/StandardDescriptors.h"
#include "tools/common/QuotedText.h"

#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Printed for --help or -h straight to std::cout, not through ResultOutput, so it goes out even
// when no class identifier is given.
const char *const help = R"(Usage: quorbelin-call [--json] PROGID [STATEMENT...]
Creates the class registered as PROGID and calls its members by name, one
statement after another; with no statements, reads them from standard input,
one a line (blank lines and lines starting with # are skipped). At a
terminal the lines are typed after a prompt, with line editing and a history
of the session's lines (the arrow keys, Ctrl+R to search).

Statements:
  Member              read the property Member (a method of that name is
                      called when the class has no such property)
  Member(ARG, ...)    call the method Member
  Member=VALUE        write the property Member
A value is a decimal integer (32-bit) or a double-quoted UTF-8 text with the
escapes \" \\ \r \n \t, \xHH (the character of code HH, two hex digits,
such as \x02 for STX) and \uXXXX (a UTF-16 unit, four hex digits).

Each call prints one line: the statement, " -> ", the result (an integer, a
text in double quotes with \" \\ and control characters escaped as above,
or "empty") and the milliseconds it took. A method that returns an integer
other than 1 has failed: the class's ErrorMessage, when it has one, follows
on the next line. A text or empty result is no failure.

At a terminal each line is printed as the call ends. Printed to a file or a
pipe, lines are gathered and written together: before each wait for the
next statement, once a call has run 5 to 10 ms (it waits on something: the
lines before it go out meanwhile), before a message on standard error, and
at the end, also on SIGINT, SIGTERM or SIGHUP, which then end the program.

Options:
  --json      one JSON object a line instead
  --help      show this help and exit
  --version   show the version and exit

Exit status: 0 when every call succeeded; 1 when a method failed; 2 for an
automation error (class not registered, unknown member, bad arguments, a
failure code), a statement that does not parse, a usage error, or results
that cannot be written to standard output. 2 outranks 1: once anything ended
in an error the status is 2, whatever fails after. The calls stop at the
first automation error, except when typed at a terminal.

Example:
  quorbelin-call Quorbelin.Client 'ReadTimeout=300' 'Connect("127.0.0.1", 49152)' \
    'WriteString("\x02ping\x03")' 'ReadString()' 'ReceivedString'
)";

// json is set only by a --json that comes before PROGID. statements holds each word after PROGID,
// still unparsed.
struct Settings {
    bool json = false;
    std::string progId;
    std::vector<std::string> statements;
};

// Returns CallSession::Trouble, so a caller can hand back the result as the exit status in one
// statement.
int usageError(const std::string &what)
{
    std::cerr << "quorbelin-call: " << what << "; try --help\n";
    return CallSession::Trouble;
}

} // namespace

int main(int argc, char **argv)
{
    openStandardDescriptors();
    Settings settings;
    // --help, -h and --version are checked first and act anywhere on the line. Other options count
    // only before PROGID, so in `quorbelin-call X --json` the word `--json` becomes a statement.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << help;
            return CallSession::AllSucceeded;
        }
        if (arg == "--version") {
            std::cout << "quorbelin-call " QB_VERSION "\n";
            return CallSession::AllSucceeded;
        }
        // `rfind("-", 0) == 0` is a prefix test: it matches any word that starts with '-'.
        if (arg == "--json" && settings.progId.empty())
            settings.json = true;
        else if (arg.rfind("-", 0) == 0 && settings.progId.empty())
            return usageError("unknown option " + QuotedText::echo(arg));
        else if (settings.progId.empty())
            settings.progId = arg;
        else
            settings.statements.push_back(arg);
    }
    if (settings.progId.empty())
        return usageError("no class identifier given");

    // Every statement is parsed before the object is created, so one that does not parse ends the
    // program with Trouble before any call. The bad statement is echoed cut to maxEchoBytes.
    std::vector<CallStatement> statements(settings.statements.size());
    for (size_t i = 0; i < statements.size(); ++i) {
        std::string error;
        if (!CallStatement::parse(settings.statements[i], statements[i], error)) {
            std::cerr << "quorbelin-call: " << CallStatement::shown(settings.statements[i], CallStatement::maxEchoBytes)
                      << ": " << error << '\n';
            return CallSession::Trouble;
        }
    }

    // These locals are destroyed in reverse order: object first, then apartment, watch and output,
    // so the output outlives everything that could still add to it.
    ResultOutput output(STDOUT_FILENO);
    CallWatch watch(output, STDIN_FILENO); // before the object can start a thread
    automation::ApartmentScope apartment;
    std::unique_ptr<automation::DispatchObject> object;
    try {
        object = automation::createObject(settings.progId);
    } catch (const automation::AutomationError &e) {
        // The error text goes through showText, so any control characters in it are escaped before
        // they reach the terminal.
        std::cerr << "quorbelin-call: " << QuotedText::showText(e.what()) << '\n';
        return CallSession::Trouble;
    }
    CallSession session(*object, settings.json, output, watch);
    // With no statements on the command line, input is read instead, and the loop below then has
    // nothing to run. Otherwise the statements run in order until one run() returns false.
    if (statements.empty())
        session.runFromInput();
    for (const auto &statement : statements)
        if (!session.run(statement))
            break;
    // finish() gives the exit status.
    return session.finish();
}
