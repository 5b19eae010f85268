/*
 * Turns the host's stream events into a libpcap capture of made-up TCP/IP packets. opened() starts
 * a Flow per connection number, with random initial sequence numbers, and writes a handshake.
 * transferred(), closed() and reset() add segments, and ended() or reset() drop the Flow. Each
 * packet goes through writeSegment(), which builds the TCP header, checksums it against the real
 * addresses, wraps it in an IPv4 or IPv6 header and dumps it through libpcap into the OutputFile's
 * stream, one record per packet. Every public call holds m_mutex, so calls from different threads
 * never interleave within a packet.
 */
#include "PcapWriter.h"


#include <cstdio>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <random>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The snapshot length goes only into the file header. Each packet's caplen equals its length; the
// largest packet, maxSegment plus 20 TCP and 20 IPv4 header bytes, is 65535 bytes.
constexpr int snapshotLength = 262144;

// Host indexes slot 0 and Peer slot 1 of a Flow's per-end arrays.
size_t index(Side side) { return side == Side::Host ? 0 : 1; }
Side other(Side side) { return side == Side::Host ? Side::Peer : Side::Host; }

// Appends the low 16 bits in network (big-endian) order; put32 does the same for all 32 bits.
void put16(std::string &out, uint32_t value)
{
    out += static_cast<char>((value >> 8) & 0xff);
    out += static_cast<char>(value & 0xff);
}

void put32(std::string &out, uint32_t value)
{
    put16(out, value >> 16);
    put16(out, value & 0xffff);
}

void set16(std::string &out, size_t at, uint16_t value)
{
    out[at] = static_cast<char>(value >> 8);
    out[at + 1] = static_cast<char>(value & 0xff);
}

// The Internet checksum's running sum over bytes (RFC 1071).
uint32_t addToSum(uint32_t sum, std::string_view bytes)
{
    // Adds 16-bit big-endian words; an odd last byte counts as the high byte of a word padded with
    // zero.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    if (bytes.size() % 2 != 0)
        sum += static_cast<unsigned char>(bytes.back()) << 8;
    return sum;
}

uint16_t finishSum(uint32_t sum)
{
    // Folds carries back into the low 16 bits, then complements: a sum of 0x12345 folds to 0x2346
    // and gives 0xDCB9.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xffff);
}

std::string_view addressBytes(const sockaddr_storage &address)
{
    // Any family but AF_INET6 is read as IPv4; the resulting length, 4 or 16 bytes, later picks
    // the pseudo-header form.
    if (address.ss_family == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(address);
        return {reinterpret_cast<const char *>(&a.sin6_addr), sizeof a.sin6_addr};
    }
    const auto &a = reinterpret_cast<const sockaddr_in &>(address);
    return {reinterpret_cast<const char *>(&a.sin_addr), sizeof a.sin_addr};
}

uint16_t portOf(const sockaddr_storage &address)
{
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port)
                                         : ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
}

std::string tcpHeader(uint16_t sourcePort, uint16_t destPort, uint32_t seq, uint32_t ack, uint8_t flags)
{
    std::string tcp;
    put16(tcp, sourcePort);
    put16(tcp, destPort);
    put32(tcp, seq);
    put32(tcp, ack);
    tcp += static_cast<char>(5 << 4); // header length: 5 words, no options
    tcp += static_cast<char>(flags);
    put16(tcp, 65535); // window
    put16(tcp, 0);     // checksum, filled in below
    put16(tcp, 0);     // urgent pointer
    return tcp;
}

std::string ipv4Packet(std::string_view source, std::string_view dest, uint16_t id, const std::string &segment)
{
    std::string ip;
    ip += static_cast<char>(0x45); // version 4, 5 words
    ip += '\0';
    // The total length counts the 20-byte header plus the segment, so a segment may be at most
    // 65515 bytes, which maxSegment keeps.
    put16(ip, static_cast<uint32_t>(20 + segment.size()));
    put16(ip, id);
    put16(ip, 0x4000); // don't fragment
    ip += static_cast<char>(64);
    ip += static_cast<char>(IPPROTO_TCP);
    put16(ip, 0);
    ip.append(source);
    ip.append(dest);
    // The header checksum covers the 20 header bytes while its own field is still zero, then goes
    // at offset 10.
    set16(ip, 10, finishSum(addToSum(0, ip)));
    return ip + segment;
}

std::string ipv6Packet(std::string_view source, std::string_view dest, const std::string &segment)
{
    std::string ip;
    // Version 6 goes in the top four bits, with traffic class and flow label zero. The payload
    // length counts only the segment, and IPv6 has no header checksum.
    put32(ip, 6u << 28);
    put16(ip, static_cast<uint32_t>(segment.size()));
    ip += static_cast<char>(IPPROTO_TCP);
    ip += static_cast<char>(64);
    ip.append(source);
    ip.append(dest);
    return ip + segment;
}

uint16_t tcpChecksum(std::string_view source, std::string_view dest, const std::string &segment)
{
    std::string pseudo(source);
    pseudo.append(dest);
    // Builds the pseudo-header. For IPv6 it is a 32-bit length, then three zero bytes and the
    // protocol; for IPv4 it is a zero byte and the protocol, then a 16-bit length.
    if (source.size() == 16) {
        put32(pseudo, static_cast<uint32_t>(segment.size()));
        put32(pseudo, IPPROTO_TCP);
    } else {
        put16(pseudo, IPPROTO_TCP);
        put16(pseudo, static_cast<uint32_t>(segment.size()));
    }
    return finishSum(addToSum(addToSum(0, pseudo), segment));
}

} // namespace

std::unique_ptr<PcapWriter> PcapWriter::create(OutputFile &out, std::string &error)
{
    std::FILE *file = out.stream();
    // Each step runs only when the one before succeeded; on failure, whatever was opened is closed
    // and the reason returned.
    pcap_t *pcap = file ? ::pcap_open_dead(DLT_RAW, snapshotLength) : nullptr;
    pcap_dumper_t *dumper = pcap ? ::pcap_dump_fopen(pcap, file) : nullptr; // it closes file in the end
    if (!dumper) {
        error = pcap ? ::pcap_geterr(pcap) : "libpcap could not start";
        if (pcap)
            ::pcap_close(pcap);
        if (file)
            std::fclose(file);
        return nullptr;
    }
    ::pcap_dump_flush(dumper);
    out.endRecord(); // the file's header
    return std::unique_ptr<PcapWriter>(new PcapWriter(out, pcap, dumper));
}

PcapWriter::~PcapWriter()
{
    ::pcap_dump_close(m_dumper);
    ::pcap_close(m_pcap);
}

PcapWriter::Flow *PcapWriter::find(int number)
{
    const auto found = m_flows.find(number);
    return found == m_flows.end() ? nullptr : &found->second;
}

void PcapWriter::opened(const ConnectionInfo &connection)
{
    static thread_local std::mt19937 random{std::random_device{}()};
    const std::lock_guard lock(m_mutex);
    // A reused connection number replaces the old Flow. With peer ISN 1000 and host ISN 5000 the
    // handshake is SYN seq 1000, then SYN-ACK seq 5000 ack 1001, then ACK seq 1001 ack 5001, since
    // a SYN takes up one sequence number.
    Flow &flow = m_flows[connection.number];
    flow.ends = connection;
    flow.nextSeq[index(Side::Peer)] = static_cast<uint32_t>(random());
    flow.nextSeq[index(Side::Host)] = static_cast<uint32_t>(random());
    writeSegment(flow, Side::Peer, Syn);
    writeSegment(flow, Side::Host, Syn | Ack);
    writeSegment(flow, Side::Peer, Ack);
}

void PcapWriter::transferred(const ConnectionInfo &connection, Side from, std::string_view bytes)
{
    const std::lock_guard lock(m_mutex);
    Flow *flow = find(connection.number);
    if (!flow)
        return;
    // 150000 bytes become segments of 65495, 65495 and 19010 bytes. An empty transfer writes
    // nothing, and a number with no Flow is ignored.
    for (size_t at = 0; at < bytes.size(); at += maxSegment)
        writeSegment(*flow, from, Psh | Ack, bytes.substr(at, maxSegment));
}

void PcapWriter::closed(const ConnectionInfo &connection, Side by)
{
    const std::lock_guard lock(m_mutex);
    Flow *flow = find(connection.number);
    if (!flow)
        return;
    // Writes the closer's FIN and then the other end's ACK of it. The Flow stays so the other
    // direction can close too, until ended() drops it.
    writeSegment(*flow, by, Fin | Ack);
    writeSegment(*flow, other(by), Ack);
}

void PcapWriter::reset(const ConnectionInfo &connection, Side by)
{
    const std::lock_guard lock(m_mutex);
    Flow *flow = find(connection.number);
    if (!flow)
        return;
    writeSegment(*flow, by, Rst | Ack);
    // The Flow is erased at once, so later events for this number find nothing and write nothing.
    m_flows.erase(connection.number);
}

void PcapWriter::ended(const ConnectionInfo &connection)
{
    const std::lock_guard lock(m_mutex);
    m_flows.erase(connection.number);
}

void PcapWriter::writeSegment(Flow &flow, Side from, uint8_t flags, std::string_view payload)
{
    const auto &source = from == Side::Host ? flow.ends.host : flow.ends.peer;
    const auto &dest = from == Side::Host ? flow.ends.peer : flow.ends.host;
    uint32_t &seq = flow.nextSeq[index(from)];
    // The ack is the next sequence number the other end would send, which acknowledges every byte
    // it has sent so far.
    const uint32_t ack = (flags & Ack) ? flow.nextSeq[index(other(from))] : 0;
    std::string segment = tcpHeader(portOf(source), portOf(dest), seq, ack, flags);
    segment.append(payload);
    set16(segment, 16, tcpChecksum(addressBytes(source), addressBytes(dest), segment));
    const std::string packet = source.ss_family == AF_INET6
                                   ? ipv6Packet(addressBytes(source), addressBytes(dest), segment)
                                   : ipv4Packet(addressBytes(source), addressBytes(dest), flow.ipId[index(from)]++, segment);
    // seq advances only after the header has taken the old value: by the payload size, plus one
    // for a SYN or FIN.
    seq += static_cast<uint32_t>(payload.size()) + ((flags & (Syn | Fin)) ? 1 : 0);

    pcap_pkthdr header{};
    ::gettimeofday(&header.ts, nullptr);
    header.caplen = header.len = static_cast<bpf_u_int32>(packet.size());
    ::pcap_dump(reinterpret_cast<u_char *>(m_dumper), &header, reinterpret_cast<const u_char *>(packet.data()));
    ::pcap_dump_flush(m_dumper);
    // Callers hold m_mutex, so each packet is flushed and ended as its own record before another
    // packet starts.
    m_out.endRecord();
}
