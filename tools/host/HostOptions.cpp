/*
 * Turns the host's argument list into HostOptions, where each argument is --name=value or --name
 * followed by its value. Names are looked up in a table of ranged numeric options, a table of text
 * options, or as --mode. Numbers pass through readNumber, which refuses rather than clamps, while
 * text values get the checks a few names need and are then stored through a member pointer. Once
 * every argument is applied, checkCombination refuses conflicting sets, and --help or --version
 * ends parsing where it stands.
 */
#include "HostOptions.h"

#include "Proxy.h"
#include "tools/common/QuotedText.h"

#include <charconv>
#include <functional>

namespace {

// Inclusive bounds; a non-empty unit follows the bounds in messages, as in "an integer from 1 to
// 31536000 seconds (a year)".
struct Range {
    long long low, high;
    const char *unit;
};

bool readNumber(const std::string &option, const std::string &value, Range range, long long &number, std::string &error)
{
    const char *begin = value.data();
    const char *end = begin + value.size();
    // from_chars takes an optional minus sign but no plus and no leading space, so "+5" and " 5"
    // stop at their first byte and are refused below.
    const auto [stop, ec] = std::from_chars(begin, end, number);
    const std::string wanted = "an integer from " + std::to_string(range.low) + " to " + std::to_string(range.high) +
                               (range.unit[0] ? std::string(" ") + range.unit : std::string());
    // Refused as not a number: empty text, trailing bytes such as "5x", or no digits at all;
    // result_out_of_range is let through because from_chars still consumes every digit in that
    // case.
    if (value.empty() || stop != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        error = option + " wants " + wanted + ", not " + QuotedText::echo(value);
        return false;
    }
    // Overflow of long long and values outside the range share one message: --port 70000 reads
    // fine but exceeds 65535 and yields "--port 70000 is out of range: it wants an integer from 0
    // to 65535".
    if (ec == std::errc::result_out_of_range || number < range.low || number > range.high) {
        // Only digits get here, though perhaps many of them.
        const size_t shown = QuotedText::defaultEchoBytes;
        // An over-long value is cut to defaultEchoBytes bytes plus "..." so thousands of digits
        // cannot swell the message.
        error = option + " " + (value.size() <= shown ? value : value.substr(0, shown) + "...") +
                " is out of range: it wants " + wanted;
        return false;
    }
    return true;
}

// One row per numeric option: the range readNumber enforces, and apply, which converts the checked
// number into the field's type and stores it.
struct NumberOption {
    const char *name;
    Range range;
    std::function<void(HostOptions &, long long)> apply;
};

// A new numeric option needs only a row here, since knownOption and parse both find it through
// this table; the lower bound of 1 on --lifetime-s and --max-connections keeps run() from ending
// before its first accept.
const NumberOption numberOptions[] = {
    {"--port", {0, 65535, ""}, [](HostOptions &o, long long n) { o.host.port = static_cast<int>(n); }},
    {"--lifetime-s", {1, 31536000, "seconds (a year)"},
     [](HostOptions &o, long long n) { o.host.lifetime = std::chrono::seconds(n); }},
    {"--max-connections", {1, 1000000, ""}, [](HostOptions &o, long long n) { o.host.maxConnections = static_cast<int>(n); }},
    {"--delay-ms", {0, 3600000, "ms (an hour)"},
     [](HostOptions &o, long long n) { o.mode.delay = std::chrono::milliseconds(n); }},
    {"--interval-ms", {0, 60000, "ms (a minute)"},
     [](HostOptions &o, long long n) { o.mode.interval = std::chrono::milliseconds(n); }},
    {"--line-pause-ms", {0, 60000, "ms (a minute)"},
     [](HostOptions &o, long long n) { o.mode.linePause = std::chrono::milliseconds(n); }},
    {"--flood-bytes", {0, 4294967296LL, "(4 GiB)"}, [](HostOptions &o, long long n) { o.mode.floodBytes = static_cast<size_t>(n); }},
    {"--flood-line", {0, 1048576, ""}, [](HostOptions &o, long long n) { o.mode.floodLine = static_cast<size_t>(n); }},
};

// field points to the HostOptions member that receives the value; --bind has none and is stored by
// applyText itself.
struct TextOption {
    const char *name;
    std::string HostOptions::*field;
};

// The null field of --bind is never dereferenced because applyText returns for --bind before its
// store loop; --mode is not listed, and knownOption and applyText test it by name.
const TextOption textOptions[] = {
    {"--bind", nullptr},
    {"--dump", &HostOptions::dumpPath},
    {"--pcap", &HostOptions::pcapPath},
    {"--script", &HostOptions::scriptPath},
    {"--proxy", &HostOptions::proxyTarget},
    {"--record", &HostOptions::recordPath},
};

bool applyText(const std::string &option, const std::string &value, HostOptions &o, bool &modeGiven, std::string &error)
{
    // --mode is tested before the empty-value rule, so its value is judged by
    // ModeServer::parseMode alone, and modeGiven is recorded for checkCombination.
    if (option == "--mode") {
        modeGiven = true;
        if (ModeServer::parseMode(value, o.mode.mode))
            return true;
        error = "--mode wants one of " + std::string(ModeServer::modeNames()) + ", not " + QuotedText::echo(value);
        return false;
    }
    if (value.empty()) {
        error = option + " wants a value";
        return false;
    }
    // The same test DemoHost::listen applies, made here so a bad address is a usage error rather
    // than a failed start.
    if (option == "--bind") {
        if (!DemoHost::isLoopback(value)) {
            error = "--bind wants a loopback address (127.0.0.1, ::1): the host serves this machine only, not " +
                    QuotedText::echo(value);
            return false;
        }
        o.host.bindAddress = value;
        return true;
    }
    std::string host, port;
    // host and port are discarded: the split only validates the target, and the raw text is what
    // gets stored.
    if (option == "--proxy" && !Proxy::split(value, host, port, error))
        return false;
    // Stored as given; a later repeat of the same option overwrites the earlier value, as it does
    // for numbers.
    for (const TextOption &t : textOptions)
        if (option == t.name)
            o.*t.field = value;
    return true;
}

// Must cover every name parse and applyText handle, since parse refuses anything unknown here
// before taking a value.
bool knownOption(const std::string &option)
{
    if (option == "--mode")
        return true;
    for (const NumberOption &n : numberOptions)
        if (option == n.name)
            return true;
    for (const TextOption &t : textOptions)
        if (option == t.name)
            return true;
    return false;
}

// The first conflict wins, so one message is reported; paths are compared as text only, and
// HostFiles::plan later catches one file under two names.
bool checkCombination(const HostOptions &o, bool modeGiven, std::string &error)
{
    if (!o.scriptPath.empty() && !o.proxyTarget.empty())
        error = "--script and --proxy cannot be used together";
    else if (modeGiven && (!o.scriptPath.empty() || !o.proxyTarget.empty()))
        error = std::string("--mode cannot be used with ") + (o.scriptPath.empty() ? "--proxy" : "--script");
    else if (!o.recordPath.empty() && o.proxyTarget.empty())
        error = "--record needs --proxy: it records what the real host says";
    else if (o.pcapPath == "-")
        error = "--pcap wants a file name (standard output carries the \"listening on\" line)";
    else if (!o.pcapPath.empty() && (o.pcapPath == o.dumpPath || o.pcapPath == o.recordPath))
        error = "--pcap needs a file of its own";
    else if (!o.recordPath.empty() && (o.recordPath == o.dumpPath || o.recordPath == "-"))
        error = "--record needs a file of its own";
    return error.empty();
}

} // namespace

// options comes in holding defaults and only named options change it; for example, --port=0 --mode
// echo sets port 0 and mode echo, and checkCombination then passes.
HostOptions::Parsed HostOptions::parse(const std::vector<std::string> &args, HostOptions &options, std::string &error)
{
    bool modeGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        if (option == "--help" || option == "-h")
            return Parsed::Help;
        if (option == "--version")
            return Parsed::Version;
        std::string value;
        const size_t equals = option.find('=');
        // Only arguments starting with "--" are split at the first '=': "--port=0" becomes --port
        // with value 0, while "-h=x" stays whole and is unknown; "--dump=" gives an empty value,
        // which applyText refuses.
        const bool inlineValue = option.rfind("--", 0) == 0 && equals != std::string::npos;
        if (inlineValue) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        // Tested before any value is taken, so an unknown name never swallows the argument after
        // it.
        if (!knownOption(option)) {
            error = "unknown option " + QuotedText::echo(option);
            return Parsed::UsageError;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                error = option + " wants a value";
                return Parsed::UsageError;
            }
            // The next argument is the value even when it starts with "--": --dump --port stores
            // the dump path "--port".
            value = args[++i];
        }
        bool numeric = false;
        for (const NumberOption &n : numberOptions) {
            if (option != n.name)
                continue;
            numeric = true;
            long long number = 0;
            if (!readNumber(option, value, n.range, number, error))
                return Parsed::UsageError;
            n.apply(options, number);
        }
        if (!numeric && !applyText(option, value, options, modeGiven, error))
            return Parsed::UsageError;
    }
    return checkCombination(options, modeGiven, error) ? Parsed::Run : Parsed::UsageError;
}

// The ranges and defaults here are plain text, not derived from numberOptions or the Options
// defaults, so changing either means editing this text too.
std::string HostOptions::helpText()
{
    return R"(Usage: quorbelin-host [OPTION...]
A TCP host on loopback for trying a text client by hand and in tests. It prints
"listening on ADDRESS PORT" once it accepts connections, serves each
connection on its own, and ends after its lifetime or connection count.

What it does with each connection (one of):
  --mode MODE           echo (the default): send back each request, that is
                        what arrives until the client pauses for 20 ms (at
                        most 64 MiB: a longer one is sent back in parts);
                        lines: echo a line at a time, each line a write of
                        its own, --line-pause-ms between them (a reply of
                        several lines arrives split, as from real servers);
                        close: close at once; reset: send half, then reset;
                        delay: echo after --delay-ms; trickle: echo one byte
                        every --interval-ms; flood: send --flood-bytes of 'x'
                        (a line break every --flood-line bytes);
                        nolf: echo without the final line break; silent
  --script FILE         play a dialogue from FILE (see SCRIPT FILES below)
  --proxy HOST:PORT     forward byte for byte to a real host, the device you
                        name ([IPV6]:PORT for an IPv6 address)
  --record FILE         with --proxy: write what the real host said, with its
                        timing, as a script for --script (first connection;
                        at most 60 MiB of script, the end marked where it
                        stopped); the file is checked at the start

Watching the wire (with any of the above; they change nothing that is sent):
  --dump FILE           every read and write as it happens: time to the
                        millisecond, connection number, direction, byte
                        count, and the bytes in the layout of hexdump -C;
                        - for standard output
  --pcap FILE           a packet capture for tcpdump and Wireshark
A FILE is made anew, readable by you alone; one that cannot be (another
user's, say) stops the start. A write that fails is said on standard error
at once, and that file is written no more (nor one 64 MiB behind).
Standard error never holds the host up: past 256 KiB of lines waiting for
it, lines are dropped and their number said when it takes lines again.

Where and how long:
  --bind ADDRESS        a loopback address (default 127.0.0.1; ::1 for IPv6)
  --port N              0 to 65535, 0 for any free port (default 49152)
  --lifetime-s N        end after N seconds, 1 to 31536000 (default 3600);
                        files still being written get a second more
  --max-connections N   end after N connections, 1 to 1000000 (default 1000)
  --delay-ms N          0 to 3600000 (default 1000)
  --interval-ms N       0 to 60000 (default 20)
  --line-pause-ms N     0 to 60000 (default 20)
  --flood-bytes N       0 to 4294967296 (default 68157440)
  --flood-line N        0 to 1048576, 0 for no line breaks (default 0)
  --help                show this help and exit
  --version             show the version and exit
An option's value may also follow it after '=' (--port=0).

Script files, one step a line (blank lines and lines starting with # are
skipped):
  expect "TEXT"         the client's next bytes must be exactly TEXT
  send "TEXT"           send TEXT
  wait N                pause N ms
  close                 close the connection
  reset                 abort the connection (RST)
  timeout N             later expect steps wait up to N ms (default 10000)
In TEXT, \" \\ \r \n \t and \xHH (one byte, two hex digits) are escapes;
other bytes are sent as they stand in the file (UTF-8 stays UTF-8). A step
that does not come true ends the connection with a line on standard error.
After the last step the connection stays open until the client closes it.

Exit status: 0 after a normal end (lifetime, connection count, SIGTERM or
SIGINT); 1 when the host cannot start (address in use, a file that cannot be
read or written, a script with an error, a proxy target that does not
resolve), or when a --dump, --pcap or --record file could not be written
whole; 2 for a usage error.
)";
}
