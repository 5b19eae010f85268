// quorbelin-host: a TCP host on loopback for trying the client by hand and
// for tests. Prints "listening on ADDRESS PORT" once it accepts connections.
#include "DemoHost.h"
#include "HostOptions.h"
#include "HostTaps.h"
#include "ModeServer.h"
#include "Proxy.h"
#include "HostFiles.h"
#include "ReportLines.h"
#include "ScriptPlayer.h"
#include "ScriptRecorder.h"
#include "platform/process/StandardDescriptors.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::atomic<DemoHost *> running{nullptr};
std::atomic<bool> stopRequested{false};

void stopOnSignal(int)
{
    stopRequested = true;
    if (DemoHost *host = running)
        host->stop();
}

// SIGTERM and SIGINT stop the host; installed without SA_RESTART, so that a
// call the signal interrupts returns rather than waiting on.
void installStopSignals()
{
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

int cannotStart(ReportLines &reports, const std::string &why)
{
    reports.say(why);
    reports.finish(OutputFile::Clock::now() + std::chrono::seconds(1), stopRequested);
    return 1;
}

// What the host does with each connection: a script, a proxy (perhaps
// recording into recorder) or a built-in mode; nullptr with a reason.
std::unique_ptr<ConnectionHandler> makeHandler(const HostOptions &options, const DemoHost::Report &report,
                                               std::unique_ptr<ScriptRecorder> &recorder, std::string &error)
{
    if (!options.scriptPath.empty()) {
        Script script;
        if (!Script::load(options.scriptPath, script, error))
            return nullptr;
        return std::make_unique<ScriptPlayer>(std::move(script), report);
    }
    if (options.proxyTarget.empty())
        return std::make_unique<ModeServer>(options.mode, report);
    Proxy::Target target;
    if (!Proxy::resolve(options.proxyTarget, target, error))
        return nullptr;
    if (!options.recordPath.empty())
        recorder = std::make_unique<ScriptRecorder>(options.recordPath, options.proxyTarget);
    return std::make_unique<Proxy>(std::move(target), recorder.get(), report);
}

} // namespace

int main(int argc, char **argv)
{
    openStandardDescriptors();
    HostOptions options;
    std::string error;
    switch (HostOptions::parse(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    case HostOptions::Parsed::Help:
        std::cout << HostOptions::helpText();
        return 0;
    case HostOptions::Parsed::Version:
        std::cout << "quorbelin-host " QB_VERSION "\n";
        return 0;
    case HostOptions::Parsed::UsageError:
        std::cerr << "quorbelin-host: " << error << "; try --help\n";
        return 2;
    case HostOptions::Parsed::Run:
        break;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A file grown past the size limit is a write that fails, said and
    // survived like any other, not the end of the host.
    std::signal(SIGXFSZ, SIG_IGN);

    ReportLines reports(STDERR_FILENO);
    const DemoHost::Report report = [&reports](const std::string &line) { reports.say(line); };
    // Every file is planned before any is touched: a start refused for one
    // of them empties none.
    HostFiles files;
    if (!files.plan(options, error))
        return cannotStart(reports, error);
    std::unique_ptr<ScriptRecorder> recorder;
    const auto handler = makeHandler(options, report, recorder, error);
    if (!handler)
        return cannotStart(reports, error);
    HostTaps taps(report);
    if (!taps.open(options, files, error))
        return cannotStart(reports, error);

    DemoHost host(options.host, *handler, taps.list(), report);
    if (!host.listen(error))
        return cannotStart(reports, error);
    running = &host;
    installStopSignals();
    std::cout << "listening on " << options.host.bindAddress << ' ' << host.boundPort() << std::endl;
    const auto lifetimeEnd = OutputFile::Clock::now() + options.host.lifetime;
    host.run();
    // The files get what is left to write until the lifetime is over, and
    // at least a moment after the last connection; the report lines what is
    // left of that, and the last lines (what the files could not write) a
    // moment more.
    const auto deadline = std::max(lifetimeEnd, OutputFile::Clock::now() + std::chrono::seconds(1));
    const bool tapsWhole = taps.finish(deadline, stopRequested);
    running = nullptr;
    reports.finish(std::max(deadline, OutputFile::Clock::now() + ReportLines::stopGrace), stopRequested);
    return tapsWhole && !(recorder && recorder->lost()) ? 0 : 1;
}
