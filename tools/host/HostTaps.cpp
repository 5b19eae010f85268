#include "HostTaps.h"

#include "PcapWriter.h"
#include "SafeFile.h"
#include "WireDump.h"

#include <unistd.h>

HostTaps::HostTaps() = default;

HostTaps::~HostTaps()
{
    m_dump.reset();
    m_pcap.reset();
    if (m_dumpFile && m_dumpFile != stdout)
        std::fclose(m_dumpFile);
}

bool HostTaps::open(const HostOptions &options, std::string &error)
{
    if (options.dumpPath == "-") {
        m_dumpFile = stdout;
    } else if (!options.dumpPath.empty()) {
        const int fd = SafeFile::createForWriting(options.dumpPath, error);
        if (fd < 0)
            return false;
        m_dumpFile = ::fdopen(fd, "w");
        if (!m_dumpFile) {
            ::close(fd);
            error = options.dumpPath + ": cannot write";
            return false;
        }
    }
    if (m_dumpFile)
        m_dump = std::make_unique<WireDump>(m_dumpFile);
    if (!options.pcapPath.empty())
        m_pcap = PcapWriter::create(options.pcapPath, error);
    return options.pcapPath.empty() || m_pcap;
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
