// quorbelin-host: a TCP host on loopback for trying the client by hand and
// for tests. Prints "listening on ADDRESS PORT" once it accepts connections.
#include "DemoHost.h"
#include "HostOptions.h"
#include "ModeServer.h"
#include "PcapWriter.h"
#include "Proxy.h"
#include "SafeFile.h"
#include "ScriptPlayer.h"
#include "ScriptRecorder.h"
#include "WireDump.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// The host that the signal handlers stop. It is set after listen succeeds and before the handlers
// are installed.
DemoHost *running = nullptr;

void report(const std::string &line)
{
    // The static mutex keeps lines from different connection threads from interleaving on stderr.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::cerr << "quorbelin-host: " << line << std::endl;
}

int cannotStart(const std::string &why)
{
    report(why);
    return 1;
}

// The wire taps the options ask for, kept alive for the host's run.
struct Taps {
    // This is stdout for a dump path of "-", otherwise a file this struct owns and closes.
    std::FILE *dumpFile = nullptr;
    std::unique_ptr<WireDump> dump;
    std::unique_ptr<PcapWriter> pcap;

    ~Taps()
    {
        if (dumpFile && dumpFile != stdout)
            std::fclose(dumpFile);
    }
    bool open(const HostOptions &options, std::string &error)
    {
        if (options.dumpPath == "-") {
            dumpFile = stdout;
        } else if (!options.dumpPath.empty()) {
            // createForWriting gives a descriptor, or a negative value with error set. fdopen then
            // wraps the descriptor in a stream.
            const int fd = SafeFile::createForWriting(options.dumpPath, error);
            dumpFile = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
            if (!dumpFile)
                return false;
        }
        if (dumpFile)
            dump = std::make_unique<WireDump>(dumpFile);
        // A failed create leaves error set, and the check below returns false.
        if (!options.pcapPath.empty())
            pcap = PcapWriter::create(options.pcapPath, error);
        return options.pcapPath.empty() || pcap;
    }
    // The pointers stay valid only while this Taps lives. The dump, when there is one, comes
    // first.
    std::vector<WireTap *> list() const
    {
        std::vector<WireTap *> taps;
        if (dump)
            taps.push_back(dump.get());
        if (pcap)
            taps.push_back(pcap.get());
        return taps;
    }
};

} // namespace

int main(int argc, char **argv)
{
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

    // A script takes precedence over a proxy, and a proxy over a built-in mode.
    std::unique_ptr<ConnectionHandler> handler;
    std::unique_ptr<ScriptRecorder> recorder;
    if (!options.scriptPath.empty()) {
        Script script;
        if (!Script::load(options.scriptPath, script, error))
            return cannotStart(error);
        handler = std::make_unique<ScriptPlayer>(std::move(script), report);
    } else if (!options.proxyTarget.empty()) {
        Proxy::Target target;
        if (!Proxy::resolve(options.proxyTarget, target, error))
            return cannotStart(error);
        if (!options.recordPath.empty()) {
            // The record path is checked at start, so a path that cannot be replaced refuses the
            // start before any connection is proxied.
            if (!SafeFile::canReplace(options.recordPath, error))
                return cannotStart(error);
            // A recorder exists only for a proxy. The proxy receives a raw pointer, and a null
            // pointer means nothing is recorded.
            recorder = std::make_unique<ScriptRecorder>(options.recordPath, options.proxyTarget);
        }
        handler = std::make_unique<Proxy>(std::move(target), recorder.get(), report);
    } else {
        handler = std::make_unique<ModeServer>(options.mode);
    }
    // Taps open after the handler, so a bad script or proxy target is reported before any dump or
    // pcap file is created.
    Taps taps;
    if (!taps.open(options, error))
        return cannotStart(error);

    DemoHost host(options.host, *handler, taps.list());
    if (!host.listen(error))
        return cannotStart(error);
    // running must be set before the handlers below are installed, since they call through it.
    running = &host;
    std::signal(SIGTERM, [](int) { running->stop(); });
    std::signal(SIGINT, [](int) { running->stop(); });
    // This is the line that callers wait for before connecting. endl flushes it at once.
    std::cout << "listening on " << options.host.bindAddress << ' ' << host.boundPort() << std::endl;
    // run blocks until stop is called.
    host.run();
    return 0;
}
