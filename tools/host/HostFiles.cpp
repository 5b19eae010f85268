#include "HostFiles.h"

#include "platform/io/FileReplacement.h"
#include "platform/io/WholeFileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Status = io::FileReplacement::Status;

// The rules for what the host reads: the platform's, said in the host's
// words.
class ReadRules : public io::PathRules {
public:
    std::string linkProblem(const std::string &where, const struct stat &link, const struct stat &folder) const override
    {
        return io::PathRules::linkProblem(where, link, folder).empty()
                   ? std::string()
                   : "is reached through a symbolic link another user put in a shared folder";
    }
};

// And for what it writes: only the user's own files.
class WriteRules : public ReadRules {
public:
    std::string fileProblem(const std::string &, const struct stat &file) const override
    {
        return file.st_uid == ::geteuid() ? std::string() : "belongs to another user";
    }
};

const ReadRules readRules;
const WriteRules writeRules;

std::string reason(const std::string &path, const std::string &what) { return path + ": " + what; }

io::FileReplacement::Options writeOptions()
{
    io::FileReplacement::Options options;
    options.rules = &writeRules;
    options.newFileMode = 0600;
    return options;
}

// What the file at path is, for a message about a file that was left alone.
std::string leftAloneReason(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? "is not a regular file"
                                                                     : "is not a file this user may write";
}

bool failed(const std::string &path, const io::FileReplacement::Result &result, std::string &error)
{
    switch (result.status) {
    case Status::Written:
        return false;
    case Status::LeftAlone:
        error = reason(path, leftAloneReason(path));
        break;
    case Status::Refused:
        error = reason(path, result.reason);
        break;
    case Status::Busy:
        error = reason(path, "another program is writing in its folder");
        break;
    case Status::Failed:
        error = reason(path, std::strerror(result.error));
        break;
    }
    return true;
}

} // namespace

bool HostFiles::read(const std::string &path, size_t maxBytes, std::string &contents, std::string &error)
{
    io::ReadResult result = io::readFile(path, maxBytes, readRules);
    switch (result.status) {
    case io::ReadResult::Status::Read:
        contents = std::move(result.bytes);
        return true;
    case io::ReadResult::Status::Missing:
        error = reason(path, std::strerror(ENOENT));
        break;
    case io::ReadResult::Status::Refused:
        error = reason(path, result.reason);
        break;
    case io::ReadResult::Status::NotRegular:
        error = reason(path, "is not a regular file");
        break;
    case io::ReadResult::Status::TooLarge:
        error = reason(path, "is larger than " + std::to_string(maxBytes) + " bytes");
        break;
    case io::ReadResult::Status::Failed:
        error = reason(path, std::strerror(result.error));
        break;
    }
    return false;
}

int HostFiles::createOutput(const std::string &path, std::string &error)
{
    const io::FileReplacement file(path, writeOptions());
    if (failed(path, file.failure(), error) || failed(path, file.replace({}), error))
        return -1;
    // The fresh file, opened while the folder is still held: it must be
    // this user's, regular and empty, and becomes private even when the file
    // it replaced was not.
    const int fd = ::open(file.path().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size != 0 ||
        ::fchmod(fd, 0600) != 0) {
        error = reason(path, fd < 0 ? std::strerror(errno) : "changed while it was being made");
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool HostFiles::checkReplaceable(const std::string &path, std::string &error)
{
    const io::FileReplacement file(path, writeOptions());
    if (failed(path, file.failure(), error))
        return false;
    struct stat st {};
    if (::lstat(file.path().c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            error = reason(path, "is not a regular file");
        else if (const std::string problem = writeRules.fileProblem(file.path(), st); !problem.empty())
            error = reason(path, problem);
        else if (file.isWriteProtected())
            error = reason(path, "is not a file this user may write");
        return error.empty();
    }
    const std::string folder = std::filesystem::path(file.path()).parent_path().string();
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
        error = reason(path, std::strerror(errno));
        return false;
    }
    return true;
}

bool HostFiles::replace(const std::string &path, std::string_view bytes, std::string &error)
{
    const io::FileReplacement file(path, writeOptions());
    return !failed(path, file.failure(), error) && !failed(path, file.replace(bytes), error);
}
