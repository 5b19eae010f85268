#include "IsolatedNetwork.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Shared by the server object and its thread: the thread checks stop each poll round, and
// questions is guarded by mutex because questions() reads it from another thread.
struct FakeNameServer::State {
    Mode mode;
    int fd = -1;
    std::atomic<bool> stop{false};
    mutable std::mutex mutex;
    std::map<std::string, int> questions;
    std::thread thread;
};

namespace {

// The question of a DNS query as "name type", or empty when it is not one.
std::string questionOf(const unsigned char *packet, size_t size, size_t &end)
{
    // The DNS header takes 12 bytes, so the name starts at offset 12 as labels, each a length byte
    // and that many bytes, ended by a zero byte; for example 3 'f' 'o' 'o' 0 gives "foo.".
    size_t at = 12;
    std::string name;
    while (at < size && packet[at] != 0) {
        const size_t length = packet[at];
        // A label over 63 bytes, or one running past the packet's end, makes the whole question
        // unreadable, which is reported as empty.
        if (length > 63 || at + 1 + length > size)
            return {};
        name.append(reinterpret_cast<const char *>(packet + at + 1), length).push_back('.');
        at += 1 + length;
    }
    // After the zero byte come two type bytes and two class bytes, so five bytes from at must fit;
    // end is the byte after the class. The type is read big-endian, so bytes 0 and 28 give "foo.
    // 28".
    if (at + 5 > size)
        return {};
    end = at + 5;
    return name + " " + std::to_string(packet[at + 1] << 8 | packet[at + 2]);
}

// The 50 ms poll lets stop be seen soon even when no query comes. Packets of 12 bytes or less, or
// with no readable question, are neither counted nor answered.
void serve(FakeNameServer::State &state)
{
    unsigned char packet[512];
    while (!state.stop) {
        pollfd p{state.fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(state.fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        size_t end = 0;
        const std::string question = n > 12 ? questionOf(packet, static_cast<size_t>(n), end) : std::string();
        if (question.empty())
            continue;
        {
            const std::lock_guard lock(state.mutex);
            ++state.questions[question];
        }
        // In Silent mode a query is counted and never answered, so a lookup gets no reply at all.
        if (state.mode != FakeNameServer::Mode::NotFound)
            continue;
        // The reply is the query changed in place: its id and question stay, only the flags and
        // counts change, and only the first end bytes are sent.
        packet[2] = 0x81; // a response, recursion desired
        packet[3] = 0x83; // recursion available, NXDOMAIN
        std::memset(packet + 6, 0, 6); // no answers, authorities or additions
        ::sendto(state.fd, packet, end, 0, reinterpret_cast<sockaddr *>(&from), fromLength);
    }
}

// False when the file could not be opened or the text not fully written, since either leaves the
// stream failed.
bool writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// Makes this process's network, mounts and host name its own; an empty
// result means it worked, otherwise it says why not.
std::string isolate()
{
    // Where the process may not make these namespaces, the errno text is returned and the run is
    // reported as not allowed.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    // Making every mount private first keeps the bind mounts below from reaching the parent's
    // mount namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // Loopback starts down in a new network namespace; the flags are read, IFF_UP is added and all
    // of them written back, since the set call replaces the whole flag word.
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &request) == 0);
    if (s >= 0)
        ::close(s);
    if (!up)
        return std::string("loopback up: ") + std::strerror(errno);
    if (::sethostname("qbtest", 6) != 0) // no domain, so the resolver searches none
        return std::string("host name: ") + std::strerror(errno);
    // Each replacement is written in a fresh temporary folder and then bind-mounted over its
    // counterpart under /etc.
    char dir[] = "/tmp/qbresolver-XXXXXX";
    if (!::mkdtemp(dir))
        return std::string("temporary folder: ") + std::strerror(errno);
    const std::pair<const char *, const char *> files[] = {
        {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n"},
        {"/etc/nsswitch.conf", "hosts: files dns\n"},
        {"/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n"},
    };
    for (const auto &[target, text] : files) {
        const std::string source = std::string(dir) + std::strrchr(target, '/');
        if (!writeFile(source, text))
            return "cannot write " + source;
        if (::access(target, F_OK) != 0)
            continue; // the resolver's defaults then, which ask 127.0.0.1 too
        if (::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0)
            return std::string("bind mount over ") + target + ": " + std::strerror(errno);
    }
    for (const auto &file : files) // the mounts hold the files; their names can go
        ::unlink((std::string(dir) + std::strrchr(file.first, '/')).c_str());
    ::rmdir(dir);
    return {};
}

// Each poll waits only what is left before the deadline, so the whole wait is capped at limit; end
// of file or a read error returns what arrived.
std::string readAll(int fd, std::chrono::seconds limit)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return out + "\n(the isolated child did not finish in time)";
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

// The thread holds the raw State pointer; it stays valid because the destructor joins the thread
// before deleting it.
FakeNameServer::FakeNameServer(Mode mode) : m_state(new State)
{
    m_state->mode = mode;
    m_state->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_state->fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        std::abort(); // only ever made inside the isolated network, where the port is free
    m_state->thread = std::thread([state = m_state] { serve(*state); });
}

FakeNameServer::~FakeNameServer()
{
    m_state->stop = true;
    m_state->thread.join();
    ::close(m_state->fd);
    delete m_state;
}

std::map<std::string, int> FakeNameServer::questions() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->questions;
}

// The child runs body while its server is alive, writes its text in one call and ends with _exit,
// which skips atexit handlers and the parent's static destructors.
IsolatedRun runInIsolatedNetwork(FakeNameServer::Mode mode, const std::function<std::string(FakeNameServer &)> &body)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {false, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string refused = isolate();
        std::string out = refused.empty() ? "ran\n" : "refused " + refused;
        if (refused.empty()) {
            FakeNameServer server(mode);
            out += body(server);
        }
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // A failed fork gives a negative pid; then no child is waited for and the text cannot start
    // with "ran\n".
    std::string out = pid > 0 ? readAll(fds[0], std::chrono::seconds(60)) : "fork failed";
    ::close(fds[0]);
    if (pid > 0) {
        ::kill(pid, SIGKILL); // it has written all it will; make sure it is gone
        ::waitpid(pid, nullptr, 0);
    }
    // Only a "ran\n" prefix counts, so "ran\nok" gives {true, "ok"} and a refusal gives false with
    // its reason.
    if (out.rfind("ran\n", 0) == 0)
        return {true, out.substr(4)};
    return {false, out};
}
