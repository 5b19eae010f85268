/*
 * Starts a program with chosen descriptors closed and then watches it through /proc. start spawns
 * the program. wait polls waitpid until an exit status comes back or a limit passes. listeningPort
 * matches the socket inodes behind the process's open descriptors against LISTEN rows in its /proc
 * net TCP tables. descriptorTarget waits for one descriptor's link to appear. The three waiting
 * functions repeat every 10 ms until their limit passes.
 */
#include "ClosedDescriptors.h"

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace closeddescriptors {

namespace {

constexpr auto pollStep = std::chrono::milliseconds(10);

std::string linkTarget(const std::string &path)
{
    char target[PATH_MAX];
    // readlink does not add a terminator, so the returned length builds the string; a descriptor
    // that is not open gives an empty result.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The inodes of the process's sockets.
std::set<std::string> socketInodes(pid_t pid)
{
    std::set<std::string> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
    // Only descriptors 0 to 255 are examined.
    for (int fd = 0; fd < 256; ++fd) {
        const std::string target = linkTarget(folder + std::to_string(fd));
        // A link such as "socket:[51234]" yields "51234": the 8-character prefix and the closing
        // bracket are cut off.
        if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The port of a listening socket of the process in a /proc/net/tcp table.
int listeningIn(const std::string &table, const std::set<std::string> &inodes)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // Columns are read in table order; the inode is the tenth.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The local address ends in the port in hex, e.g. "0100007F:1F90" gives 0x1F90 = 8080.
        if (state == "0A" && inodes.count(inode))
            return std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16);
    }
    return 0;
}

} // namespace

pid_t start(const std::vector<std::string> &argv, const std::vector<int> &closed, const std::string &stderrFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    bool stderrClosed = false;
    for (const int fd : closed) {
        posix_spawn_file_actions_addclose(&actions, fd);
        stderrClosed = stderrClosed || fd == 2;
    }
    // Standard error goes to the file only when descriptor 2 is not among those closed; the file
    // is created or truncated, mode 0600.
    if (!stderrClosed && !stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int wait(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG keeps this a poll; an exit by signal returns -1.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(pollStep);
    }
}

int listeningPort(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // /proc/PID/net shows the tables of that process's network namespace.
    const std::string net = "/proc/" + std::to_string(pid) + "/net/";
    do {
        const auto inodes = socketInodes(pid);
        // tcp is searched before tcp6, and the first listening port found is returned.
        for (const char *table : {"tcp", "tcp6"})
            if (const int port = listeningIn(net + table, inodes); port != 0)
                return port;
        std::this_thread::sleep_for(pollStep);
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

std::string descriptorTarget(pid_t pid, int fd, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // A do-while loop looks at least once even when limit is zero.
    do {
        if (std::string target = linkTarget(path); !target.empty())
            return target;
        std::this_thread::sleep_for(pollStep);
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

} // namespace closeddescriptors
