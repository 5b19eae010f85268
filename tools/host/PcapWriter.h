#pragma once

#include "OutputFile.h"
#include "WireTap.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct pcap pcap_t;
typedef struct pcap_dumper pcap_dumper_t;

// A tap that writes the traffic as a packet capture, in libpcap's own file
// format (raw IP link type), for tcpdump and Wireshark. The host sees a
// stream, not packets, so each connection is written as the TCP packets
// that would carry it: made up from the real addresses and ports, with a
// three-way handshake, one segment per read or write (split where one IP
// packet cannot hold it), a FIN or RST for each close or reset and the ACK
// the other end's system gives it; sequence and acknowledgement numbers
// follow the bytes, so following the TCP stream shows the exchange exactly.
class PcapWriter : public WireTap {
public:
    // Writes to out (each packet one record), which stays the caller's;
    // nullptr with a reason when libpcap cannot start.
    static std::unique_ptr<PcapWriter> create(OutputFile &out, std::string &error);
    ~PcapWriter() override;

    void opened(const ConnectionInfo &connection) override;
    void transferred(const ConnectionInfo &connection, Side from, std::string_view bytes) override;
    void closed(const ConnectionInfo &connection, Side by) override;
    void reset(const ConnectionInfo &connection, Side by) override;
    void ended(const ConnectionInfo &connection) override;

    // The most payload one segment carries.
    static constexpr size_t maxSegment = 65495;

private:
    struct Flow {
        ConnectionInfo ends;
        uint32_t nextSeq[2] = {0, 0}; // indexed by Side: the next sequence number each end sends
        uint16_t ipId[2] = {0, 0};
    };
    enum Flag : uint8_t { Fin = 0x01, Syn = 0x02, Rst = 0x04, Psh = 0x08, Ack = 0x10 };

    PcapWriter(OutputFile &out, pcap_t *pcap, pcap_dumper_t *dumper) : m_out(out), m_pcap(pcap), m_dumper(dumper) {}
    void writeSegment(Flow &flow, Side from, uint8_t flags, std::string_view payload = {});
    Flow *find(int number);

    OutputFile &m_out;
    pcap_t *m_pcap;
    pcap_dumper_t *m_dumper;
    std::mutex m_mutex;
    std::map<int, Flow> m_flows;
};
