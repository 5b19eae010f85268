#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A capture file as tcpdump reads it back: `tcpdump -r FILE -nn -vv -x`,
// its text kept whole and each packet decoded from the hex it printed.
struct CapturedPacket {
    std::string from, to; // address bytes and port, as keys
    uint32_t seq = 0, ack = 0;
    uint8_t flags = 0; // TCP flags: FIN 0x01, SYN 0x02, RST 0x04, PSH 0x08, ACK 0x10
    std::string payload;
};

struct TcpdumpCapture {
    std::string text;  // what tcpdump printed on both streams
    int exitCode = -1;
    std::vector<CapturedPacket> packets;

    static TcpdumpCapture read(const std::string &path);
};
