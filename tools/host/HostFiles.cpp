#include "HostFiles.h"

#include "platform/io/FileReplacement.h"
#include "platform/io/WholeFileRead.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    std::string fileProblem(const std::string &, int, const struct stat &file) const override
    {
        return file.st_uid == ::geteuid() ? std::string() : "belongs to another user";
    }
};

const ReadRules readRules;
const WriteRules writeRules;

std::string reason(const std::string &path, const io::FileOutcome &outcome)
{
    return path + ": " + outcome.whyInEnglish();
}

io::FileReplacement::Options writeOptions()
{
    io::FileReplacement::Options options;
    options.rules = &writeRules;
    options.newFileMode = 0600;
    return options;
}

// What each option names, for a message about a file named twice.
std::string describe(const std::string &option)
{
    if (option == "--script")
        return "the script (--script)";
    if (option == "--dump")
        return "the dump (--dump)";
    if (option == "--pcap")
        return "the capture (--pcap)";
    return "the recording (--record)";
}

} // namespace

struct HostFiles::Planned {
    std::string option;
    std::string path;
    // What the path names: the file at its end and, for a link there that
    // leads to nothing, also the file it leads to (which an output before
    // may make); none for a pipe as standard output.
    std::vector<io::ResolvedPath::Identity> identities;
    std::unique_ptr<io::FileReplacement> output; // the dump's or capture's, until it is made

    bool sharesAFileWith(const Planned &other) const
    {
        for (const auto &mine : identities)
            for (const auto &theirs : other.identities)
                if (mine == theirs)
                    return true;
        return false;
    }
};

HostFiles::HostFiles() = default;
HostFiles::~HostFiles() = default;

bool HostFiles::planOne(const std::string &option, const std::string &path, std::string &error)
{
    auto planned = std::make_unique<Planned>();
    planned->option = option;
    planned->path = path;
    if (path == "-") {
        // The dump to standard output: a file there is a file like any other.
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode))
            planned->identities.push_back({st.st_dev, st.st_ino, {}});
    } else {
        const bool input = option == "--script";
        const io::ResolvedPath followed = io::resolvePath(path, input ? readRules : writeRules);
        if (followed.status == io::ResolvedPath::Status::Refused) {
            error = reason(path, {io::FileOutcome::Kind::Refused, 0, followed.reason, 0});
            return false;
        }
        // A script that cannot be reached is said by its read.
        if (const auto identity = followed.identity())
            planned->identities.push_back(*identity);
        if (!input) {
            auto replacement = std::make_unique<io::FileReplacement>(path, writeOptions());
            const auto use = option == "--record" ? io::FileReplacement::Use::Replace : io::FileReplacement::Use::Fresh;
            if (const auto decided = replacement->check(use); !decided) {
                error = reason(path, decided.outcome());
                return false;
            }
            const auto identity = replacement->identity();
            if (!identity) {
                error = reason(path, {io::FileOutcome::Kind::Failed, errno, {}, 0});
                return false;
            }
            planned->identities.push_back(*identity);
            // The recording is written at the end, by a replacement of its
            // own: its folder is not held for the whole run.
            if (option != "--record")
                planned->output = std::move(replacement);
        }
    }
    for (const auto &earlier : m_planned) {
        if (planned->sharesAFileWith(*earlier)) {
            error = option + " needs a file of its own: " + path + " is also " +
                    (earlier->path == "-" ? "standard output, where the dump goes (--dump -)" : describe(earlier->option));
            return false;
        }
    }
    m_planned.push_back(std::move(planned));
    return true;
}

bool HostFiles::plan(const HostOptions &options, std::string &error)
{
    m_planned.clear();
    const std::pair<const char *, const std::string *> named[] = {
        {"--script", &options.scriptPath},
        {"--dump", &options.dumpPath},
        {"--pcap", &options.pcapPath},
        {"--record", &options.recordPath},
    };
    for (const auto &[option, path] : named) {
        if (!path->empty() && !planOne(option, *path, error)) {
            m_planned.clear(); // lets every folder go
            return false;
        }
    }
    return true;
}

int HostFiles::createOutput(const std::string &path, std::string &error)
{
    for (const auto &planned : m_planned) {
        if (planned->path != path || !planned->output)
            continue;
        io::FileDescriptor file;
        const auto made = planned->output->createFresh(file);
        planned->output.reset();
        if (!made) {
            error = reason(path, made.outcome());
            return -1;
        }
        return file.release();
    }
    error = path + ": was not planned as an output";
    return -1;
}

bool HostFiles::read(const std::string &path, size_t maxBytes, std::string &contents, std::string &error)
{
    io::ReadResult result = io::readFile(path, maxBytes, readRules);
    if (!result) {
        error = reason(path, result.outcome());
        return false;
    }
    contents = std::move(result.bytes);
    return true;
}

bool HostFiles::replace(const std::string &path, std::string_view bytes, std::string &error)
{
    const io::FileReplacement file(path, writeOptions());
    const auto result = file.isReady() ? file.replace(bytes) : file.failure();
    if (!result)
        error = reason(path, result.outcome());
    return static_cast<bool>(result);
}
