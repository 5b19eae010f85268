/*
 * Intercepts write, read, fsync, renameat, fallocate, fdopendir and getrandom for the whole test
 * program, and logs and optionally fails the calls aimed at one watched folder. watch sets the
 * folder and clears the log and the faults, and the arming functions set fault state. Each
 * wrapper, while watching is set, asks watchedName whether its descriptor lies in the folder. If
 * it does, the wrapper logs the call and applies the armed faults before making the raw system
 * call. All state except watching is shared under one mutex, and getrandom ignores watching
 * entirely.
 */
#include "FileCallFaults.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Read without the lock as a quick first filter in every wrapper, so it is atomic; every other
// field here is guarded by lock.
std::atomic<bool> watching {false};
std::mutex lock;
// Stored resolved through realpath, because the /proc/self/fd links that watchedName compares
// against hold resolved paths.
std::string folder;
std::vector<std::string> calls;
// Cap on bytes per watched write or read; 0 turns off both the cap and the alternating EINTR.
std::size_t writeLimit = 0, readLimit = 0; // 0: none
// Advance only while a limit is set; the calls seen at even counts (0, 2, ...) are the interrupted
// ones, so the first call after arming fails.
unsigned writeCount = 0, readCount = 0;
// SIZE_MAX means no failure is pending; writtenSoFar totals the bytes the kernel accepted across
// all watched files. Example: with failAfter 10, writes of 6, 6 and 6 give 6, then 4, then the
// error.
std::size_t failAfter = SIZE_MAX, writtenSoFar = 0;
int writeError = 0, fallocateError = 0, renameError = 0, listingError = 0;
std::size_t growBytes = 0, growUpTo = 0;
// Used up whole by the next getrandom, even when that call asks for fewer bytes.
std::string plantedRandom;

// The name of what fd is, within the watched folder; empty when it is not
// there.
std::string watchedName(int fd)
{
    // readlink writes no terminating zero, so the returned length builds the string.
    char target[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), target, sizeof target - 1);
    // A closed descriptor makes readlink fail, so it counts as outside the folder.
    if (n <= 0)
        return {};
    const std::string path(target, static_cast<size_t>(n));
    // The folder's own descriptor, as renameat and fdopendir receive it, is named ".".
    if (path == folder)
        return ".";
    // The '/' check keeps a sibling such as /tmp/ab from matching a watched folder /tmp/a.
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
        return path.substr(folder.size() + 1);
    return {};
}

// Turns every fault off and is called with lock held; the log is cleared by the callers, not here.
void resetFaults()
{
    writeLimit = readLimit = 0;
    writeCount = readCount = 0;
    failAfter = SIZE_MAX;
    writtenSoFar = 0;
    writeError = fallocateError = renameError = listingError = 0;
    growBytes = growUpTo = 0;
    plantedRandom.clear();
}

// Adds growBytes at the end of the watched file name, up to growUpTo; by
// its own descriptor and the kernel's own write, so nothing here is logged.
void grow(const std::string &name)
{
    // Opened by path, apart from the reader's descriptor; O_APPEND puts the bytes at the current
    // end.
    const int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat st {};
    if (fd < 0)
        return;
    // Example: growBytes 100 and growUpTo 250 on a 200-byte file add 50 bytes; at 250 bytes
    // nothing is added.
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < growUpTo) {
        const std::string bytes(std::min(growBytes, growUpTo - static_cast<std::size_t>(st.st_size)), 'g');
        ::syscall(SYS_write, fd, bytes.data(), bytes.size());
    }
    ::close(fd);
}

} // namespace

namespace filecallfaults {

void watch(const std::string &path)
{
    const std::lock_guard guard(lock);
    char real[PATH_MAX];
    // Falls back to the path as given when realpath cannot resolve it, for example when the folder
    // is missing.
    folder = ::realpath(path.c_str(), real) ? real : path;
    calls.clear();
    resetFaults();
    // Set last, after the state it lets the wrappers use is ready.
    watching = true;
}

void disarm()
{
    watching = false;
    const std::lock_guard guard(lock);
    calls.clear();
    resetFaults();
}

void shortenWrites(std::size_t bytes)
{
    const std::lock_guard guard(lock);
    writeLimit = bytes;
}

void shortenReads(std::size_t bytes)
{
    const std::lock_guard guard(lock);
    readLimit = bytes;
}

void failWriteAfter(std::size_t bytes, int error)
{
    const std::lock_guard guard(lock);
    failAfter = bytes;
    writeError = error;
}

void failFallocate(int error)
{
    const std::lock_guard guard(lock);
    fallocateError = error;
}

void failRename(int error)
{
    const std::lock_guard guard(lock);
    renameError = error;
}

void failListing(int error)
{
    const std::lock_guard guard(lock);
    listingError = error;
}

void growOnRead(std::size_t bytes, std::size_t upTo)
{
    const std::lock_guard guard(lock);
    growBytes = bytes;
    growUpTo = upTo;
}

void plantRandom(const std::string &bytes)
{
    const std::lock_guard guard(lock);
    plantedRandom = bytes;
}

std::vector<std::string> log()
{
    const std::lock_guard guard(lock);
    return calls;
}

} // namespace filecallfaults

extern "C" ssize_t write(int fd, const void *buf, size_t size)
{
    if (watching) {
        // The lock is held across the kernel write, so the counters, the running total and the log
        // stay in step when several threads write.
        const std::lock_guard guard(lock);
        if (const auto name = watchedName(fd); !name.empty()) {
            calls.push_back("write " + name);
            if (writeLimit > 0 && (writeCount++ & 1) == 0) {
                errno = EINTR;
                return -1;
            }
            if (writeLimit > 0)
                size = std::min(size, writeLimit);
            // A failure already reached is reported once, and failAfter then returns to none.
            if (writtenSoFar >= failAfter) {
                failAfter = SIZE_MAX;
                errno = writeError;
                return -1;
            }
            // Trimming to the remaining budget makes the write that reaches the limit short rather
            // than failed.
            if (failAfter != SIZE_MAX)
                size = std::min(size, failAfter - writtenSoFar);
            // The raw system call, since calling write here would re-enter this wrapper.
            const ssize_t n = ::syscall(SYS_write, fd, buf, size);
            if (n > 0)
                writtenSoFar += static_cast<size_t>(n);
            return n;
        }
    }
    return ::syscall(SYS_write, fd, buf, size);
}

extern "C" ssize_t read(int fd, void *buf, size_t size)
{
    if (watching) {
        const std::lock_guard guard(lock);
        if (const auto name = watchedName(fd); !name.empty()) {
            calls.push_back("read " + name);
            // The file grows before the interruption check, so even an interrupted read finds it
            // larger on the retry.
            if (growBytes > 0)
                grow(name);
            if (readLimit > 0 && (readCount++ & 1) == 0) {
                errno = EINTR;
                return -1;
            }
            if (readLimit > 0)
                size = std::min(size, readLimit);
        }
    }
    return ::syscall(SYS_read, fd, buf, size);
}

extern "C" int fsync(int fd)
{
    if (watching) {
        const std::lock_guard guard(lock);
        if (const auto name = watchedName(fd); !name.empty())
            calls.push_back("fsync " + name);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (watching) {
        const std::lock_guard guard(lock);
        // Only the source folder decides whether the call is watched; the log holds both names as
        // passed in, unresolved.
        if (const auto name = watchedName(fromFolder); !name.empty()) {
            calls.push_back(std::string("rename ") + from + " " + to);
            if (renameError != 0) {
                errno = renameError;
                return -1;
            }
        }
    }
    return static_cast<int>(::syscall(SYS_renameat, fromFolder, from, toFolder, to));
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length)
{
    if (watching) {
        const std::lock_guard guard(lock);
        if (const auto name = watchedName(fd); !name.empty()) {
            calls.push_back("fallocate " + name);
            if (fallocateError != 0) {
                errno = fallocateError;
                return -1;
            }
        }
    }
    return static_cast<int>(::syscall(SYS_fallocate, fd, mode, offset, length));
}

// The large-file name forwards here, so builds that call it are logged and faulted too.
extern "C" int fallocate64(int fd, int mode, off_t offset, off_t length) { return fallocate(fd, mode, offset, length); }

extern "C" DIR *fdopendir(int fd)
{
    if (watching) {
        const std::lock_guard guard(lock);
        if (const auto name = watchedName(fd); !name.empty()) {
            calls.push_back("fdopendir " + name);
            if (listingError != 0) {
                errno = listingError;
                return nullptr;
            }
        }
    }
    // fdopendir builds a C-library directory stream, so the raw system call cannot stand in for
    // it; RTLD_NEXT finds the library's own definition behind this one, looked up once.
    static const auto real = reinterpret_cast<DIR *(*)(int)>(::dlsym(RTLD_NEXT, "fdopendir"));
    return real(fd);
}

extern "C" ssize_t getrandom(void *buf, size_t size, unsigned flags)
{
    {
        const std::lock_guard guard(lock);
        if (!plantedRandom.empty()) {
            // Gives min(size, planted) bytes: asking for 16 with 4 planted gets 4, and the rest of
            // a longer planting is dropped.
            const std::size_t given = std::min(size, plantedRandom.size());
            plantedRandom.copy(static_cast<char *>(buf), given);
            plantedRandom.clear();
            return static_cast<ssize_t>(given);
        }
    }
    return ::syscall(SYS_getrandom, buf, size, flags);
}
