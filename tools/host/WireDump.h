#pragma once

#include "OutputFile.h"
#include "WireTap.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

// A tap that writes the traffic as text, as it happens: one head line per
// event, with the local time to the millisecond and the connection number,
//   14:03:07.125 #1 connected from 127.0.0.1:50124 to 127.0.0.1:49152
//   14:03:07.127 #1 received 8 bytes
//   00000000  d0 9f d1 80 d0 b8 0d 0a                           |........|
// and after each "received" or "sent" the bytes in the layout of
// `hexdump -C -v`, without its closing offset line.
class WireDump : public WireTap {
public:
    // Writes each event to out as one record; out stays the caller's.
    explicit WireDump(OutputFile &out) : m_out(out) {}

    void opened(const ConnectionInfo &connection) override;
    void transferred(const ConnectionInfo &connection, Side from, std::string_view bytes) override;
    void closed(const ConnectionInfo &connection, Side by) override;
    void reset(const ConnectionInfo &connection, Side by) override;
    void forwarded(const ConnectionInfo &connection, const std::string &target) override;

    // The bytes as offset, 16 lowercase hex bytes and the printable column,
    // one line each.
    static std::string hexLines(std::string_view bytes);
    // "HH:MM:SS.mmm" of a moment, in local time.
    static std::string clockText(std::chrono::system_clock::time_point moment);

private:
    void write(const ConnectionInfo &connection, const std::string &event, std::string_view bytes = {});

    OutputFile &m_out;
    std::mutex m_mutex;
};
