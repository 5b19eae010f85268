#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// Programs started as a careless parent may start them: with some of the
// standard descriptors 0, 1 and 2 closed.
namespace closeddescriptors {

// Starts argv (the environment is the test's) with the descriptors in
// closed shut and the others as the test's own, except that standard error,
// when it is not closed, goes to stderrFile where one is named.
pid_t start(const std::vector<std::string> &argv, const std::vector<int> &closed, const std::string &stderrFile = {});
// Waits up to limit for the child to end: its exit status, or -1 (it is
// then killed).
int wait(pid_t pid, std::chrono::milliseconds limit);
// The TCP port the process listens on, once it does (up to limit); 0 when
// it does not in time. Read from /proc: its sockets, and the listening ones
// of its network namespace.
int listeningPort(pid_t pid, std::chrono::milliseconds limit);
// What the process's descriptor fd is (the target of /proc/PID/fd/FD), once
// it is open (looked at until limit passes, at least once); empty when it
// is not.
std::string descriptorTarget(pid_t pid, int fd, std::chrono::milliseconds limit);

} // namespace closeddescriptors
