/*
 * Checks the settings file on disk and runs the probe program as a child. readFile, writeFile,
 * statOf and entries let tests inspect or set up real files. Probe builds command lines by putting
 * runner programs (setpriv, or bash with a file-size ulimit) in front of the probe's own
 * arguments. It then spawns them with standard output and error on pipes. collect drains both
 * pipes until each reaches end-of-file or 60 seconds pass. It can kill the child a set time after
 * "saving" appears, and it records the exit status and how long the child lived after "saving".
 */
#pragma once

// Helpers for the tests of the settings file on disk: real files, and the
// probe program (tests/settings/SettingsProbe.cpp) run as a process of its
// own, as another user or under limits.
#include "support/TestPaths.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace settingsprobe {

namespace fs = std::filesystem;

inline QByteArray readFile(const fs::path &path)
{
    QFile f(QString::fromStdString(path.string()));
    // A missing or unreadable file yields the marker text "<missing>", so an equality check fails
    // with a readable value instead of an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeFile(const fs::path &path, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(path.string()));
    // ASSERT_TRUE in a void helper returns only from this helper on failure; the calling test
    // keeps running, although the failure is recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline struct stat statOf(const fs::path &path)
{
    // lstat reports a symlink itself rather than its target; when lstat fails the zero-filled
    // struct is returned, so mode and uid read as 0.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

inline std::vector<std::string> entries(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to make comparisons with an
    // expected list stable.
    std::sort(names.begin(), names.end());
    return names;
}

inline uid_t nobodyUid() { return ::getpwnam("nobody")->pw_uid; }
inline gid_t nogroupGid() { return ::getgrnam("nogroup")->gr_gid; }

// The probe program run to its end or until told to stop.
class Probe {
public:
    struct Run {
        int status = -1; // exit code, or 128 + signal
        std::string out, err;
        std::chrono::microseconds saving {0}; // from "saving" to the end
    };

    static std::vector<std::string> asNobody(std::vector<std::string> args)
    {
        // setpriv sets real and effective uid and gid to nobody and nogroup and drops
        // supplementary groups before running the rest of the arguments.
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
        return args;
    }
    static std::vector<std::string> withFileSizeLimit(int kib, std::vector<std::string> args)
    {
        // With bash -c, $0 takes the first argument after the script and "$@" the rest, so exec
        // replaces bash with the original command under a file-size limit of kib 1024-byte blocks.
        args.insert(args.begin(), {"/bin/bash", "-c", "ulimit -f " + std::to_string(kib) + "; exec \"$0\" \"$@\""});
        return args;
    }
    static std::string program() { return testpaths::bin("qbtest_settings_probe"); }

    // Runs argv; with killAfterSaving, kills it with SIGKILL that many
    // microseconds after it says "saving".
    static Run run(const std::vector<std::string> &argv, std::optional<int> killAfterSaving = std::nullopt)
    {
        int out[2], err[2];
        // When a pipe cannot be made, a default Run is returned, whose status is -1.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn does not search PATH, so args[0] must be a full path such as
        // /usr/bin/setpriv. The write ends are closed right after spawning; if the parent kept
        // them, the pipes would never reach end-of-file and collect would run to its deadline.
        const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        Run result;
        if (rc == 0)
            collect(pid, out[0], err[0], killAfterSaving, result);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }

private:
    static void collect(pid_t pid, int outFd, int errFd, std::optional<int> killAfterSaving, Run &result)
    {
        // The deadline bounds a child that keeps its pipes open; it is then killed below.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        // Counts pipes not yet at end-of-file; the loop ends when both have closed.
        int open = 2;
        bool killed = false;
        std::optional<std::chrono::steady_clock::time_point> savingSince;
        while (open > 0 && std::chrono::steady_clock::now() < deadline) {
            // poll waits at most one second, so the deadline is rechecked even when the child is
            // silent.
            if (::poll(fds, 2, 1000) <= 0)
                continue;
            for (auto &p : fds) {
                // POLLHUP is included so a closed pipe is still read, returns 0, and is marked
                // done with fd -1.
                if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[4096];
                const ssize_t n = ::read(p.fd, buf, sizeof buf);
                if (n <= 0) {
                    p.fd = -1;
                    --open;
                    continue;
                }
                (p.fd == outFd ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
            // The time is taken once, when "saving\n" first appears in the output gathered so far.
            if (!savingSince && result.out.find("saving\n") != std::string::npos)
                savingSince = std::chrono::steady_clock::now();
            if (killAfterSaving && !killed && savingSince) {
                // This sleep blocks reading, and the kill is sent only once.
                std::this_thread::sleep_for(std::chrono::microseconds(*killAfterSaving));
                ::kill(pid, SIGKILL);
                killed = true;
            }
        }
        // Pipes still open at the deadline mean the child may still run; killing it keeps waitpid
        // from blocking.
        if (open > 0)
            ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (savingSince)
            result.saving = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - *savingSince);
        // A child ended by SIGKILL (9) reports 128 + 9 = 137.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

} // namespace settingsprobe
