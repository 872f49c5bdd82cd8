#pragma once
// SConsoleCommands: 0x501, a console command for one game server, handed to
// the game server through its console channel; the answer (or an error
// text) goes back as 0x502 on the same session.
//   unknown service, or a command of 1024 bytes or more:
//       "error console command service not found" (length 40)
//   no channel, or no answer within 250 ms:
//       "error console command write" (length 28)
// A body shorter than its head (260 bytes) or than the command it announces
// is dropped without an answer.
//
// Threads: the dispatcher thread (one command at a time for the whole agent,
// so a channel never carries two commands at once); it holds the service
// lock while it uses an entry's channel, for up to 250 ms.
// Owns nothing; the service commands own the list's lock.
#include <cstddef>

namespace zqm {

class SServiceCommands;
class SSession;

class SConsoleCommands {
public:
    explicit SConsoleCommands(SServiceCommands& services) : m_services(services) {}

    void HandleConsoleCommand(SSession& session, const void* body, std::size_t size);

    static constexpr const char* kNotFound = "error console command service not found";
    static constexpr const char* kWriteError = "error console command write";

private:
    SServiceCommands& m_services;
};

}  // namespace zqm
