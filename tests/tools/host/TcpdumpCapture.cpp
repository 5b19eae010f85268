/*
 * Runs tcpdump on a capture file, keeps all it printed, and rebuilds each packet from the hex
 * lines printed under its header line. decode then reads the IP and TCP headers at fixed offsets
 * into a CapturedPacket. A line starting with a digit marks where a new packet begins.
 */
#include "TcpdumpCapture.h"

#include "support/HostProcess.h"

#include <sstream>

namespace {

// Big-endian read: the bytes 0x01 0x02 give 0x0102. at() throws std::out_of_range when the data is
// too short.
uint32_t be(const std::string &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<size_t>(i)));
    return v;
}

// Only the text after the first colon counts, which skips the offset at the start of each hex
// line. Each group is read two digits per byte, and an odd last digit is ignored.
std::string hexToBytes(const std::string &hexLines)
{
    std::string bytes;
    std::istringstream lines(hexLines);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream groups(line.substr(colon + 1));
        std::string group;
        while (groups >> group)
            for (size_t i = 0; i + 1 < group.size(); i += 2)
                bytes += static_cast<char>(std::stoi(group.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

CapturedPacket decode(const std::string &ip)
{
    CapturedPacket p;
    // The top four bits give the IP version. An IPv4 header's length is its low four bits times 4,
    // so 0x45 gives 20, while IPv6's fixed header is 40 bytes.
    const bool v6 = (static_cast<unsigned char>(ip.at(0)) >> 4) == 6;
    const size_t ipLength = v6 ? 40 : (static_cast<unsigned char>(ip[0]) & 15) * 4u;
    const size_t addressAt = v6 ? 8 : 12, addressSize = v6 ? 16 : 4;
    const size_t tcp = ipLength;
    // A key is the raw address bytes followed by the two port bytes, so packets compare by plain
    // string equality.
    p.from = ip.substr(addressAt, addressSize) + ip.substr(tcp, 2);
    p.to = ip.substr(addressAt + addressSize, addressSize) + ip.substr(tcp + 2, 2);
    p.seq = be(ip, tcp + 4, 4);
    p.ack = be(ip, tcp + 8, 4);
    p.flags = static_cast<uint8_t>(ip.at(tcp + 13));
    // The payload begins after the TCP header, whose length is the high four bits of byte 12 times
    // 4: 0x50 gives 20 bytes.
    p.payload = ip.substr(tcp + (static_cast<unsigned char>(ip.at(tcp + 12)) >> 4) * 4u);
    return p;
}

} // namespace

TcpdumpCapture TcpdumpCapture::read(const std::string &path)
{
    TcpdumpCapture capture;
    capture.exitCode = runProgram({"/usr/bin/tcpdump", "-r", path, "-nn", "-vv", "-x"}, capture.text, 30);
    std::istringstream lines(capture.text);
    std::string line, hex;
    bool inPacket = false;
    // Turns the gathered hex into one packet. Hex seen before the first header line is dropped
    // because inPacket is still false.
    auto finish = [&] {
        if (inPacket && !hex.empty())
            capture.packets.push_back(decode(hexToBytes(hex)));
        hex.clear();
    };
    while (std::getline(lines, line)) {
        // With -x, tcpdump prints each hex line starting with a tab and "0x".
        if (line.rfind("\t0x", 0) == 0) {
            hex += line + "\n";
            continue;
        }
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') { // a time stamp starts a packet
            finish();
            inPacket = true;
        }
    }
    // The last packet has no later header line to close it, so it is finished here.
    finish();
    return capture;
}
