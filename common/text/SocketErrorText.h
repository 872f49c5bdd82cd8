#pragma once
// Socket error numbers (the Windows numbers of platform/SocketError.h) in
// words, for what a person reads: "the address is in use (10048)". Every
// program takes its words from this one table.
//
// Threads: stateless; safe from any thread.
#include <cstdint>
#include <string>

namespace zqm {

// The words for code followed by the code in brackets; a number the table
// does not know reads "socket error N".
std::string SocketErrorText(std::uint32_t code);

}  // namespace zqm
