#pragma once

#include "HostOptions.h"
#include "OutputFile.h"
#include "WireTap.h"

#include <atomic>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class PcapWriter;
class WireDump;

// The wire taps the host's options ask for (--dump, --pcap) and the files
// they write, kept for the host's run.
class HostTaps {
public:
    explicit HostTaps(OutputFile::Report report);
    ~HostTaps();
    HostTaps(const HostTaps &) = delete;
    HostTaps &operator=(const HostTaps &) = delete;

    // Opens the files, each a fresh private file; false with a reason when
    // one cannot be written.
    // Two names of one file (another spelling, a link) are refused: the
    // second output would replace the file the first writes.
    bool open(const HostOptions &options, std::string &error);
    // Whether path names a file a tap writes, under any spelling or link.
    bool writes(const std::string &path) const;
    std::vector<WireTap *> list() const;
    // Writes out what the taps left, until deadline at the latest (see
    // OutputFile::finish); false when a file is not whole.
    bool finish(OutputFile::Clock::time_point deadline, const std::atomic<bool> &stopNow);

private:
    std::unique_ptr<OutputFile> openFile(const std::string &path, const std::string &what, std::string &error);

    OutputFile::Report m_report;
    std::vector<std::pair<dev_t, ino_t>> m_written; // the files the taps write
    std::unique_ptr<OutputFile> m_dumpFile, m_pcapFile;
    std::unique_ptr<WireDump> m_dump;
    std::unique_ptr<PcapWriter> m_pcap;
};
