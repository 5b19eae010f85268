// The window's side of a large reply: how long the window is blocked from
// the press of ReadString to the receive pane filled and painted, and the
// peak memory that adds above idle, beside floors measured the same way.
//
//   window-probe [REPETITIONS]   every case in a process of its own, the
//                                cases interleaved, REPETITIONS rounds
//                                (default 5); prints medians and ratios
//   window-probe CASE            one measurement: "<ms> <peak KiB above idle> <CPU ms>"
//
// Cases: read-lines-64 (the bench's window, the read command with the real
// component, 64 MiB with a line break every 100 bytes), bare-lines-64 (the
// floor: recv of the same bytes on a raw socket, QString::fromUtf8 and a bare
// QPlainTextEdit::setPlainText), read-oneline-64 (64 MiB, no line break),
// read-ff-4 / read-ff-8 (4 or 8 MiB of byte 0xFF: invalid UTF-8, each byte a
// U+FFFD, shown as '?'), read-ascii-4 / read-ascii-8 (as many bytes of 'x',
// no line break). Offscreen; the payload comes from a child process on
// loopback that sends it once it has the client's request.
#include "support/PeakMemory.h"
#include "client/Client.h"
#include "platform/automation-host/Apartment.h"
#include "platform/automation-host/ClassRegistry.h"
#include "ui/MainUnit.h"
#include "ui/SpinField.h"
#include "ui/panes/TextPane.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr size_t mebibyte = 1024 * 1024;
// The read command's fixed 100 ms wait and the component's 50 ms quiet gap
// that ends a reply of unknown length: part of every read, in no floor.
constexpr double fixedWaitsMs = 150;

struct Payload {
    enum class Kind { Lines, OneLine, Ff } kind;
    size_t bytes;
};

struct Case {
    const char *name;
    bool bare;
    Payload payload;
};

const Case cases[] = {
    {"bare-lines-64", true, {Payload::Kind::Lines, 64 * mebibyte}},
    {"read-lines-64", false, {Payload::Kind::Lines, 64 * mebibyte}},
    {"read-oneline-64", false, {Payload::Kind::OneLine, 64 * mebibyte}},
    {"read-ascii-4", false, {Payload::Kind::OneLine, 4 * mebibyte}},
    {"read-ff-4", false, {Payload::Kind::Ff, 4 * mebibyte}},
    {"read-ascii-8", false, {Payload::Kind::OneLine, 8 * mebibyte}},
    {"read-ff-8", false, {Payload::Kind::Ff, 8 * mebibyte}},
};

std::string makePayload(const Payload &payload)
{
    std::string bytes(payload.bytes, payload.kind == Payload::Kind::Ff ? '\xFF' : 'x');
    if (payload.kind == Payload::Kind::Lines)
        for (size_t i = 99; i < bytes.size(); i += 100)
            bytes[i] = '\n';
    return bytes;
}

// A child process that listens on loopback, takes one connection, and sends
// the payload once the client's request has arrived; it ends when the
// client closes. Returns the port.
int startSender(const Payload &payload)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        std::exit(4);
    if (::fork() == 0) {
        ::alarm(600); // bounded, whatever the client does
        const std::string bytes = makePayload(payload);
        const int conn = ::accept(fd, nullptr, nullptr);
        char request[256];
        if (conn >= 0 && ::recv(conn, request, sizeof request, 0) > 0) {
            for (size_t sent = 0; sent < bytes.size();) {
                const ssize_t n = ::send(conn, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            while (::recv(conn, request, sizeof request, 0) > 0) {
            }
        }
        std::_Exit(0);
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

struct Measure {
    double ms;
    long peakKb;
    double cpuMs; // the process's own CPU time over the same span
};

double processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

template <typename Run> Measure measure(Run run)
{
    const PeakMemory memory;
    const double cpuStart = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return {ms, memory.aboveStartKb(), processCpuMs() - cpuStart};
}

// The floor: the bytes read on a raw socket, decoded, and set into a bare
// text box as large as the receive pane and, like it, without scroll bars.
Measure bareCase(const Case &c, int port)
{
    QWidget window;
    window.resize(792, 573);
    auto *edit = new QPlainTextEdit(&window);
    edit->setGeometry(479, 40, 303, 316);
    // As the receive pane has it: no scroll bars, which also spares the
    // toolkit a second layout pass over every block when a bar appears.
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::exit(5);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::send(fd, "go", 2, 0) != 2)
        std::exit(6);
    QThread::msleep(100); // as the read command waits, so both start with the data on its way
    const Measure m = measure([&] {
        std::string bytes(c.payload.bytes, '\0');
        for (size_t got = 0; got < bytes.size();) {
            const ssize_t n = ::recv(fd, bytes.data() + got, bytes.size() - got, 0);
            if (n <= 0)
                std::exit(7);
            got += static_cast<size_t>(n);
        }
        QString text = QString::fromUtf8(bytes);
        std::string().swap(bytes);
        edit->setPlainText(text);
        QApplication::processEvents();
    });
    ::close(fd);
    if (edit->document()->characterCount() < 2)
        std::exit(8);
    return m;
}

// The bench's own window: Connect, WriteString, then the timed press of
// ReadString, up to the receive pane painted.
Measure readCase(int port, const std::filesystem::path &dir)
{
    Client client;
    TMainForm form(client, TMainForm::Options{QString::fromStdString(dir.string()), nullptr});
    // Raw mode: the whole reply is collected until the host goes quiet,
    // rather than up to a line break between two sends.
    client.put("DisableFormatting", automation::Variant(1));
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::exit(5);
    form.IPAddrEdit->setText(QStringLiteral("127.0.0.1"));
    form.TcpPortSpin->setValue(port);
    form.ConnectButtonClick();
    form.WSMemo->setPaneText(QStringLiteral("go"));
    form.WriteStringButtonClick();
    QApplication::processEvents();
    const Measure m = measure([&] {
        form.ReadStringButton->click();
        QApplication::processEvents();
    });
    if (!form.ReportMemo->paneText().contains(QStringLiteral("ReadString - успешно")))
        std::exit(9);
    client.release();
    return m;
}

int runCase(const Case &c)
{
    const int port = startSender(c.payload);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    char pattern[] = "/tmp/qbwindow-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    ::setenv("QB_CLASS_REGISTRY", (dir / "classes.reg").c_str(), 1);
    automation::ClassRegistry(dir / "classes.reg").registerClass("Quorbelin.Client", QB_BENCH_BIN_DIR "/Quorbelin.so");
    Measure m{};
    {
        automation::ApartmentScope apartment;
        int argc = 1;
        char name[] = "window-probe";
        char *argv[] = {name, nullptr};
        QApplication app(argc, argv);
        m = c.bare ? bareCase(c, port) : readCase(port, dir);
    }
    std::filesystem::remove_all(dir);
    std::printf("%.1f %ld %.1f\n", m.ms, m.peakKb, m.cpuMs);
    return 0;
}

std::optional<Measure> runChild(const char *self, const Case &c)
{
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char *argv[] = {const_cast<char *>(self), const_cast<char *>(c.name), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", c.name, status);
        return std::nullopt;
    }
    Measure m{};
    if (std::sscanf(text.c_str(), "%lf %ld %lf", &m.ms, &m.peakKb, &m.cpuMs) != 3)
        return std::nullopt;
    return m;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int drive(const char *self, int repetitions, const std::vector<const Case *> &chosen)
{
    // Per case, one value a round (NaN where the run failed).
    std::map<std::string, std::vector<double>> ms, peak, cpu;
    const double failed = std::numeric_limits<double>::quiet_NaN();
    for (int r = 0; r < repetitions; ++r)
        for (const Case *c : chosen) {
            const auto m = runChild(self, *c);
            ms[c->name].push_back(m ? m->ms : failed);
            peak[c->name].push_back(m ? static_cast<double>(m->peakKb) * 1024 : failed);
            cpu[c->name].push_back(m ? m->cpuMs : failed);
            if (m)
                std::fprintf(stderr, "round %d %-16s %9.1f ms %8.1f MiB %9.1f ms CPU\n", r + 1, c->name, m->ms,
                             m->peakKb / 1024.0, m->cpuMs);
        }
    const auto valid = [](const std::vector<double> &values) {
        std::vector<double> out;
        std::copy_if(values.begin(), values.end(), std::back_inserter(out), [](double v) { return !std::isnan(v); });
        return out;
    };
    std::printf("%-16s %10s %10s %10s %12s %8s\n", "case", "median ms", "ms - 150", "CPU ms", "peak MiB", "xpayload");
    for (const Case *c : chosen) {
        if (valid(ms[c->name]).empty())
            continue;
        const double t = median(valid(ms[c->name]));
        const double p = median(valid(peak[c->name]));
        std::printf("%-16s %10.1f %10.1f %10.1f %12.1f %8.2f\n", c->name, t, c->bare ? t : t - fixedWaitsMs,
                    median(valid(cpu[c->name])), p / mebibyte, p / static_cast<double>(c->payload.bytes));
    }
    // Ratios within each round, then their median and range: a round's two
    // runs meet the same load on the machine.
    const auto ratio = [&](const char *what, const char *a, const char *b, auto &table, double less) {
        std::vector<double> ratios;
        for (size_t r = 0; r < table[a].size() && r < table[b].size(); ++r)
            if (!std::isnan(table[a][r]) && !std::isnan(table[b][r]))
                ratios.push_back((table[a][r] - less) / table[b][r]);
        if (ratios.empty())
            return;
        std::printf("%-58s %.2fx (%.2fx to %.2fx)\n", what, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
    };
    ratio("64 MiB with line breaks, blocked: read / bare", "read-lines-64", "bare-lines-64", ms, 0);
    ratio("  the same without the fixed 150 ms of waits", "read-lines-64", "bare-lines-64", ms, fixedWaitsMs);
    ratio("  the same in the process's CPU time", "read-lines-64", "bare-lines-64", cpu, 0);
    ratio("64 MiB with line breaks, peak above idle: read / bare", "read-lines-64", "bare-lines-64", peak, 0);
    ratio("64 MiB, no line break / with line breaks, blocked", "read-oneline-64", "read-lines-64", ms, 0);
    ratio("  the same in the process's CPU time", "read-oneline-64", "read-lines-64", cpu, 0);
    ratio("64 MiB, no line break / with line breaks, peak", "read-oneline-64", "read-lines-64", peak, 0);
    ratio("4 MiB of 0xFF / 4 MiB of ASCII, blocked", "read-ff-4", "read-ascii-4", ms, 0);
    ratio("  the same in the process's CPU time", "read-ff-4", "read-ascii-4", cpu, 0);
    ratio("8 MiB of 0xFF / 8 MiB of ASCII, blocked", "read-ff-8", "read-ascii-8", ms, 0);
    ratio("8 MiB / 4 MiB of 0xFF, blocked", "read-ff-8", "read-ff-4", ms, 0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && !std::isdigit(static_cast<unsigned char>(argv[1][0]))) {
        for (const Case &c : cases)
            if (std::strcmp(argv[1], c.name) == 0)
                return runCase(c);
        std::fprintf(stderr, "unknown case %s\n", argv[1]);
        return 2;
    }
    const int repetitions = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<const Case *> chosen;
    for (int i = 2; i < argc; ++i)
        for (const Case &c : cases)
            if (std::strcmp(argv[i], c.name) == 0)
                chosen.push_back(&c);
    if (chosen.empty())
        for (const Case &c : cases)
            chosen.push_back(&c);
    return drive("/proc/self/exe", repetitions, chosen);
}
