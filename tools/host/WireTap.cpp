/*
 * Formats a socket address and port for the taps' head lines. IPv6 addresses are shown in
 * brackets, and the port is converted from network byte order.
 */
#include "WireTap.h"

#include <arpa/inet.h>
#include <netinet/in.h>

std::string endpointText(const sockaddr_storage &address)
{
    // INET6_ADDRSTRLEN also fits any IPv4 text. The "?" start keeps the buffer a valid string.
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(address);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(a.sin6_port));
    }
    // Any family other than AF_INET6 is read as IPv4.
    const auto &a = reinterpret_cast<const sockaddr_in &>(address);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}
