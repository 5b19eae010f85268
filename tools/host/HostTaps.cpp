/*
 * Opens the dump and capture outputs named in HostOptions, wraps each in its tap, and hands the
 * taps to the host as plain pointers through list(); those pointers stay valid only until
 * finish(). Files other than standard output come from HostFiles::createOutput, so plan() must
 * have run first.
 */
#include "HostTaps.h"

#include "PcapWriter.h"
#include "HostFiles.h"
#include "WireDump.h"

#include <unistd.h>

HostTaps::HostTaps(OutputFile::Report report) : m_report(std::move(report)) {}

HostTaps::~HostTaps()
{
    // A start that failed after the files were made: what they hold (a
    // capture's header) goes out, for a moment at most.
    const std::atomic<bool> notStopping{false};
    // After a normal finish both files are already gone, so this does nothing more; the flag here
    // never asks for an early stop.
    finish(OutputFile::Clock::now() + std::chrono::seconds(1), notStopping);
}

std::unique_ptr<OutputFile> HostTaps::openFile(const std::string &path, const std::string &what, HostFiles &files,
                                               std::string &error)
{
    if (path == "-")
        return std::make_unique<OutputFile>(STDOUT_FILENO, what + " to standard output", m_report);
    const int fd = files.createOutput(path, error);
    if (fd < 0)
        return nullptr;
    return std::make_unique<OutputFile>(fd, what + " to " + path, m_report);
}

bool HostTaps::open(const HostOptions &options, HostFiles &files, std::string &error)
{
    if (!options.dumpPath.empty()) {
        m_dumpFile = openFile(options.dumpPath, "the dump", files, error);
        if (!m_dumpFile)
            return false;
        m_dump = std::make_unique<WireDump>(*m_dumpFile);
    }
    if (!options.pcapPath.empty()) {
        m_pcapFile = openFile(options.pcapPath, "the capture", files, error);
        if (!m_pcapFile)
            return false;
        m_pcap = PcapWriter::create(*m_pcapFile, error);
        if (!m_pcap) {
            error = options.pcapPath + ": " + error;
            return false;
        }
    }
    return true;
}

std::vector<WireTap *> HostTaps::list() const
{
    std::vector<WireTap *> taps;
    if (m_dump)
        taps.push_back(m_dump.get());
    if (m_pcap)
        taps.push_back(m_pcap.get());
    return taps;
}

bool HostTaps::finish(OutputFile::Clock::time_point deadline, const std::atomic<bool> &stopNow)
{
    // Taps go before their files so the bytes they write on the way out are in the file before it
    // is finished.
    m_dump.reset();
    m_pcap.reset(); // libpcap's last bytes go out as it closes
    bool whole = true;
    for (auto *file : {&m_dumpFile, &m_pcapFile}) {
        // finish comes before && so every file is finished even after an earlier one failed.
        if (*file)
            whole = (*file)->finish(deadline, stopNow) && whole;
        file->reset();
    }
    return whole;
}
