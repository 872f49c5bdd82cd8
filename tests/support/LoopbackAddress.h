#pragma once
// An IPv4 socket address from dotted text and a port, for test code that
// works on sockets directly (includes the system's socket headers).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace zqm::test {

inline sockaddr_in Ipv4Address(const std::string& ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

}  // namespace zqm::test
