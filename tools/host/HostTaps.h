#pragma once

#include "HostOptions.h"
#include "WireTap.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class PcapWriter;
class WireDump;

// The wire taps the host's options ask for (--dump, --pcap), kept open for
// the host's run.
class HostTaps {
public:
    HostTaps();
    ~HostTaps();
    HostTaps(const HostTaps &) = delete;
    HostTaps &operator=(const HostTaps &) = delete;

    // Opens the files; false with a reason when one cannot be written.
    bool open(const HostOptions &options, std::string &error);
    std::vector<WireTap *> list() const;

private:
    std::FILE *m_dumpFile = nullptr;
    std::unique_ptr<WireDump> m_dump;
    std::unique_ptr<PcapWriter> m_pcap;
};
