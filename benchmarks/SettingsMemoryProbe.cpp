// The settings store's memory: a settings file read into its document (and
// saved again), each in a fresh process, as peak resident memory above the
// start, beside the floor of the same file read whole by the one read (its
// bytes held once). A usual large file, a usual file at the cap, and the
// worst forms at the cap (the most lines or sections a byte count can hold).
//   settings-memory-probe
#include "platform/io/WholeFileRead.h"
#include "settings/AppIniFileStorage.h"
#include "support/PeakMemory.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t cap = AppIniFileStorage::maxFileBytes;

struct Case {
    const char *what;
    std::function<std::string()> text;
};

std::string mainForm() { return "[MainForm]\r\nIPAddrEdit_Text=127.0.0.1\r\nTcpPortSpin_Value=49152\r\n\r\n"; }

// Key lines of about 100 bytes in a section of their own, up to size bytes.
std::string usual(std::size_t size)
{
    std::string text = mainForm() + "[Other]\r\n";
    for (int i = 0; text.size() + 110 < size; ++i)
        text += "Key" + std::to_string(i) + "=" + std::string(90, 'v') + "\r\n";
    return text;
}

std::string repeated(const std::string &head, const std::string &line)
{
    std::string text = head;
    while (text.size() + line.size() <= cap)
        text += line;
    return text;
}

// This program again, measuring one load in a fresh process (a forked one
// would reuse the heap its parent had touched): its peak in KiB, or -1.
long peakInFreshProcess(const char *mode, const std::string &file)
{
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe " + mode + " " + file;
    std::FILE *child = ::popen(command.c_str(), "r");
    long kb = -1;
    if (!child || std::fscanf(child, "%ld", &kb) != 1)
        kb = -1;
    if (child)
        ::pclose(child);
    return kb;
}

// What one fresh process measures: the file read whole (the floor), or
// loaded into the store, changed and saved.
int measureOne(const std::string &mode, const std::string &file)
{
    const PeakMemory memory;
    if (mode == "--floor") {
        if (!io::readFile(file, cap))
            return 1;
    } else {
        const std::string folder = file.substr(0, file.rfind('/'));
        AppIniFileStorage storage(QString::fromLocal8Bit(folder.c_str()));
        storage.setFileName("test.ini");
        storage.writeInteger("MainForm", "TcpPortSpin_Value", 49153);
        if (!storage.flush())
            return 1;
    }
    std::printf("%ld\n", memory.aboveStartKb());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3)
        return measureOne(argv[1], argv[2]);
    char folder[] = "/tmp/settings-memory-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string file = std::string(folder) + "/test.ini";
    const Case cases[] = {
        {"usual, 1.1 MB (10,500 keys of another section)", [] { return usual(1'150'000); }},
        {"usual, at the cap", [] { return usual(cap); }},
        {"one-letter lines (LF) at the cap", [] { return repeated(mainForm(), "a\n"); }},
        {"one-letter lines (CR LF) at the cap", [] { return repeated(mainForm(), "a\r\n"); }},
        {"empty sections at the cap", [] { return repeated({}, "[]\n"); }},
    };
    std::printf("cap %zu bytes\n", cap);
    for (const auto &c : cases) {
        const std::string text = c.text();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        const double size = static_cast<double>(text.size());
        const long floorKb = peakInFreshProcess("--floor", file);
        const long loadKb = peakInFreshProcess("--load", file);
        std::printf("%-44s %9zu bytes: load and save +%.1f MiB = %.2fx the file; floor (read whole) +%.1f MiB = %.2fx; "
                    "%.2fx the floor\n",
                    c.what, text.size(), loadKb / 1024.0, loadKb * 1024.0 / size, floorKb / 1024.0,
                    floorKb * 1024.0 / size, static_cast<double>(loadKb) / static_cast<double>(floorKb));
    }
    std::remove(file.c_str());
    ::rmdir(folder);
    return 0;
}
