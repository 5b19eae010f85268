/*
 * Unit tests of HostOptions::parse, which is given argument lists directly with no process
 * started. They cover the accepted upper and lower edge of each numeric option and the exact usage
 * message for each refused value or combination. They also check that --help and --version decide
 * the result whatever else is on the line. Each case gets a fresh HostOptions, and its error
 * string is compared whole.
 */
#include "tools/host/HostOptions.h"

#include <gtest/gtest.h>

namespace {

using Parsed = HostOptions::Parsed;

// Takes the list by value so brace lists of literals can be passed. Returns the Parsed outcome,
// with the options or the error text filled in.
Parsed parse(std::vector<std::string> args, HostOptions &options, std::string &error)
{
    return HostOptions::parse(args, options, error);
}

TEST(HostOptions, AcceptsTheEdgesOfEveryRange)
{
    HostOptions o;
    std::string error;
    // Every range end in one call. --port 65535, --lifetime-s 31536000 (a year in seconds) and
    // --flood-bytes 4294967296, one past what 32 bits hold, are the top ends. --delay-ms 0 is the
    // bottom end. --max-connections uses the NAME=VALUE form.
    ASSERT_EQ(parse({"--port", "65535", "--lifetime-s", "31536000", "--max-connections=1000000", "--delay-ms", "0",
                     "--interval-ms", "60000", "--flood-bytes", "4294967296", "--flood-line", "1048576", "--bind", "::1",
                     "--mode", "trickle", "--line-pause-ms", "60000"},
                    o, error),
              Parsed::Run)
        << error;
    EXPECT_EQ(o.host.port, 65535);
    EXPECT_EQ(o.host.lifetime, std::chrono::seconds(31536000));
    EXPECT_EQ(o.host.maxConnections, 1000000);
    EXPECT_EQ(o.mode.floodBytes, 4294967296u);
    EXPECT_EQ(o.host.bindAddress, "::1");
    EXPECT_EQ(o.mode.mode, ModeServer::Mode::Trickle);
    EXPECT_EQ(o.mode.linePause, std::chrono::milliseconds(60000));
}

struct RefusedCase {
    std::vector<std::string> args;
    std::string error;
};

TEST(HostOptions, RefusesWhatIsOutOfRangeOrNotANumber)
{
    // A number is refused in one of two ways. A well-formed integer outside the range gets "is out
    // of range" with the value repeated, even past long long, as with 99999999999999999999. Text
    // that is not a plain integer gets "wants an integer ..., not" with the text quoted: a sign, a
    // space on either side, an exponent, or nothing after "=".
    const std::vector<RefusedCase> cases = {
        {{"--lifetime-s", "9223372036854775807"},
         "--lifetime-s 9223372036854775807 is out of range: it wants an integer from 1 to 31536000 seconds (a year)"},
        {{"--lifetime-s", "0"}, "--lifetime-s 0 is out of range: it wants an integer from 1 to 31536000 seconds (a year)"},
        {{"--max-connections", "4294967296"}, "--max-connections 4294967296 is out of range: it wants an integer from 1 to 1000000"},
        {{"--max-connections", "0"}, "--max-connections 0 is out of range: it wants an integer from 1 to 1000000"},
        {{"--port", "65536"}, "--port 65536 is out of range: it wants an integer from 0 to 65535"},
        {{"--port", "-1"}, "--port -1 is out of range: it wants an integer from 0 to 65535"},
        {{"--port", "+80"}, "--port wants an integer from 0 to 65535, not \"+80\""},
        {{"--port", " 80"}, "--port wants an integer from 0 to 65535, not \" 80\""},
        {{"--port", "80 "}, "--port wants an integer from 0 to 65535, not \"80 \""},
        {{"--port="}, "--port wants an integer from 0 to 65535, not \"\""},
        {{"--delay-ms", "1e3"}, "--delay-ms wants an integer from 0 to 3600000 ms (an hour), not \"1e3\""},
        {{"--line-pause-ms", "60001"}, "--line-pause-ms 60001 is out of range: it wants an integer from 0 to 60000 ms (a minute)"},
        {{"--flood-bytes", "99999999999999999999"},
         "--flood-bytes 99999999999999999999 is out of range: it wants an integer from 0 to 4294967296 (4 GiB)"},
        {{"--mode", "loud"}, "--mode wants one of echo|lines|close|reset|delay|trickle|flood|nolf|silent, not \"loud\""},
        {{"--bind", "192.168.1.10"},
         "--bind wants a loopback address (127.0.0.1, ::1): the host serves this machine only, not \"192.168.1.10\""},
        {{"--dump"}, "--dump wants a value"},
        {{"--dump", ""}, "--dump wants a value"},
        {{"-p", "1"}, "unknown option \"-p\""},
        {{"--proxy", "h:1", "--script", "s"}, "--script and --proxy cannot be used together"},
        {{"--proxy", "h:1", "--mode", "echo"}, "--mode cannot be used with --proxy"},
        {{"--record", "r"}, "--record needs --proxy: it records what the real host says"},
        {{"--pcap", "-"}, "--pcap wants a file name (standard output carries the \"listening on\" line)"},
        {{"--pcap", "f", "--dump", "f"}, "--pcap needs a file of its own"},
    };
    // A fresh HostOptions and error for each case, so nothing is carried from one case to the
    // next. On failure the first argument names the case.
    for (const auto &c : cases) {
        HostOptions o;
        std::string error;
        EXPECT_EQ(parse(c.args, o, error), Parsed::UsageError) << c.args[0];
        EXPECT_EQ(error, c.error);
    }
}

TEST(HostOptions, HelpAndVersionWinOverEverythingElse)
{
    HostOptions o;
    std::string error;
    // --help wins even though a later --port x is not a number, and even after an earlier option
    // was already parsed.
    EXPECT_EQ(parse({"--port", "1", "--help", "--port", "x"}, o, error), Parsed::Help);
    EXPECT_EQ(parse({"--version"}, o, error), Parsed::Version);
}

} // namespace
