#pragma once

#include "WireTap.h"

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
    // Writes to out, which stays the caller's; every event is flushed.
    explicit WireDump(std::FILE *out) : m_out(out) {}

    void opened(const ConnectionInfo &connection) override;
    void transferred(const ConnectionInfo &connection, Side from, std::string_view bytes) override;
    void closed(const ConnectionInfo &connection, Side by) override;
    void reset(const ConnectionInfo &connection, Side by) override;

    // The bytes as offset, 16 lowercase hex bytes and the printable column,
    // one line each.
    static std::string hexLines(std::string_view bytes);
    // "HH:MM:SS.mmm" of the current local time.
    static std::string clockText();

private:
    void write(const ConnectionInfo &connection, const std::string &event, std::string_view bytes = {});

    std::FILE *m_out;
    std::mutex m_mutex;
};
