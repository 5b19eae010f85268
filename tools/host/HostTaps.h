#pragma once

#include "HostOptions.h"
#include "OutputFile.h"
#include "WireTap.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class HostFiles;
class PcapWriter;
class WireDump;

// The wire taps the host's options ask for (--dump, --pcap) and the files
// they write, kept for the host's run.
class HostTaps {
public:
    explicit HostTaps(OutputFile::Report report);
    // Finishes what finish() was not called for, a second at most.
    ~HostTaps();
    HostTaps(const HostTaps &) = delete;
    HostTaps &operator=(const HostTaps &) = delete;

    // Opens the files, each a fresh private file made as files planned it
    // (HostFiles::plan(), which refused two names of one file); false with
    // a reason when one cannot be made.
    bool open(const HostOptions &options, HostFiles &files, std::string &error);
    std::vector<WireTap *> list() const;
    // Writes out what the taps left, until deadline at the latest (see
    // OutputFile::finish); false when a file is not whole.
    bool finish(OutputFile::Clock::time_point deadline, const std::atomic<bool> &stopNow);

private:
    std::unique_ptr<OutputFile> openFile(const std::string &path, const std::string &what, HostFiles &files,
                                         std::string &error);

    OutputFile::Report m_report;
    std::unique_ptr<OutputFile> m_dumpFile, m_pcapFile;
    std::unique_ptr<WireDump> m_dump;
    std::unique_ptr<PcapWriter> m_pcap;
};
