/*
 * In address-sanitized builds, settleThreadsAtExit registers an exit handler that counts this
 * process's threads in /proc/self/task every millisecond until only one remains or two seconds
 * pass. In other builds it does nothing.
 */
#include "ThreadSettling.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define QB_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_LEAK_CHECKED 1
#endif
#endif

#ifdef QB_LEAK_CHECKED
namespace {

// 0 when the count cannot be read.
int processThreadCount()
{
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ++count;
    // An unreadable count gives 0, which ends the wait at once instead of polling until the
    // deadline.
    return error ? 0 : count;
}

void waitForLoneThread()
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(2);
    while (processThreadCount() > 1 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(1));
}

} // namespace
#endif

void settleThreadsAtExit()
{
#ifdef QB_LEAK_CHECKED
    std::atexit(waitForLoneThread);
#endif
}
