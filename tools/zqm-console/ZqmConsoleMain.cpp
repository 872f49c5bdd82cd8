// zqm-console: both ends of a game server's console channel, from a shell.
//   serve: stands in for a game server, answering every console command with
//          a reply made from the command's text (the text is never run);
//   send:  hands one command to a game server exactly as the agent relays a
//          console command, and prints the answer.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/console/SConsoleChannel.h"
#include "common/cli/CommandLine.h"
#include "platform/StopSignals.h"

namespace {

// One byte is left for the NUL: 1023 bytes of text plus the NUL give a length field of 1024, and
// with the 4 length bytes the largest record is 1028 bytes.
constexpr std::size_t kMaxCommand = 1023;  // the agent relays commands below 1024 bytes

// Written by the signal handler and read by the loop in Serve. volatile sig_atomic_t is the type a
// handler may store to while the main flow reads it.
volatile std::sig_atomic_t g_stop = 0;

// Only sets the flag, because stdio calls are not async-signal-safe; the loop in Serve does the
// actual ending.
void OnSignal(int) { g_stop = 1; }

void PrintHelp(std::FILE* out) {
    std::fputs(
        "Usage:\n"
        "  zqm-console serve <service> [--count N] [--quiet]\n"
        "  zqm-console send <service> <command> [--length]\n"
        "  zqm-console --help | --version\n"
        "\n"
        "The console channel of a game server is a shared block of 2048 bytes and\n"
        "four events named after its service name; the agent writes a console\n"
        "command into it and the game server answers within 250 ms.\n"
        "\n"
        "serve  Opens the channel of <service> as its game server and answers every\n"
        "       command with \"<service> received: <command>\". The command text is\n"
        "       only echoed, never run. Prints \"serving <service>\" once the channel\n"
        "       is open, then one line per command unless --quiet. Ends on Ctrl-C,\n"
        "       SIGTERM, or after N commands with --count N.\n"
        "send   Writes <command> (at most 1023 bytes) into the channel of <service>\n"
        "       as the agent does, waits up to 250 ms for the answer and prints its\n"
        "       text; --length prints the answer's length field on a line before it.\n"
        "\n"
        "Exit status: 0 done; 1 no answer within 250 ms; 2 bad arguments or the\n"
        "channel could not be opened.\n",
        out);
}

int Usage(const char* message) { return zqm::PrintUsageError("zqm-console", message); }

// Takes a whole decimal number and leaves *count untouched when it returns false.
bool ParseCount(const char* text, unsigned long* count) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // end == text means no digits were found, as with an empty string, and a leftover character
    // rejects "12x". The minus test is needed because strtoul accepts "-1" and wraps it to a huge
    // value.
    if (end == text || *end != '\0' || text[0] == '-') return false;
    *count = value;
    return true;
}

int Serve(const std::string& service, unsigned long count, bool quiet) {
    zqm::SConsoleChannel channel;
    if (!channel.Open(service.c_str(), zqm::SConsoleChannel::kBlockSize,
                      zqm::ConsoleSide::GameServer)) {
        std::fprintf(stderr, "zqm-console: cannot open the console channel of %s\n",
                     service.c_str());
        return 2;
    }
    zqm::platform::SetStopHandler(OnSignal);
    std::printf("serving %s\n", service.c_str());
    std::fflush(stdout);

    const std::string prefix = service + " received: ";
    std::string command;
    std::string reply;
    unsigned long answered = 0;
    while (!g_stop && (count == 0 || answered < count)) {
        const zqm::ConsoleWait got = channel.WaitCommand(200);
        if (got == zqm::ConsoleWait::Timeout) continue;
        if (got == zqm::ConsoleWait::Failed) {
            std::fprintf(stderr, "zqm-console: the console channel of %s failed\n",
                         service.c_str());
            return 2;
        }
        std::uint32_t length = 0;
        channel.ReadRecord(&length, &command);
        reply.assign(prefix);
        reply.append(command);
        channel.Answer(reply.data(), reply.size());  // cut to the block by Answer
        ++answered;
        if (!quiet) {
            std::printf("command (length %u): %s\n", static_cast<unsigned>(length),
                        command.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}

int Send(const std::string& service, const std::string& command, bool showLength) {
    if (command.size() > kMaxCommand) return Usage("the command is longer than 1023 bytes");
    zqm::SConsoleChannel channel;
    if (!channel.Open(service.c_str(), zqm::SConsoleChannel::kBlockSize, zqm::ConsoleSide::Agent)) {
        std::fprintf(stderr, "zqm-console: cannot open the console channel of %s\n",
                     service.c_str());
        return 2;
    }
    // The record as the agent builds it: length with the NUL, text, NUL.
    const std::uint32_t length = static_cast<std::uint32_t>(command.size() + 1);
    std::vector<std::uint8_t> record(4 + command.size() + 1, 0);
    record[0] = static_cast<std::uint8_t>(length);
    record[1] = static_cast<std::uint8_t>(length >> 8);
    record[2] = static_cast<std::uint8_t>(length >> 16);
    record[3] = static_cast<std::uint8_t>(length >> 24);
    std::memcpy(record.data() + 4, command.data(), command.size());
    if (!channel.Write(0, record.data(), record.size())) {
        std::fprintf(stderr, "zqm-console: no answer from %s within 250 ms\n", service.c_str());
        return 1;
    }
    std::uint32_t answerLength = 0;
    std::string answer;
    channel.ReadRecord(&answerLength, &answer);
    if (showLength) std::printf("%u\n", static_cast<unsigned>(answerLength));
    std::printf("%s\n", answer.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            PrintHelp(stdout);
            return 0;
        }
        if (zqm::IsVersionArgument(a.c_str())) return zqm::PrintVersion("zqm-console");
    }
    if (args.empty()) return Usage("missing command (serve or send)");
    const std::string& mode = args[0];
    if (mode == "serve") {
        unsigned long count = 0;
        bool quiet = false;
        std::vector<std::string> positional;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--quiet") {
                quiet = true;
            } else if (args[i] == "--count") {
                if (i + 1 >= args.size() || !ParseCount(args[i + 1].c_str(), &count)) {
                    return Usage("--count needs a number");
                }
                ++i;
            } else if (args[i].rfind("--", 0) == 0) {
                return Usage(("unknown option " + args[i]).c_str());
            } else {
                positional.push_back(args[i]);
            }
        }
        if (positional.size() != 1) return Usage("serve takes one service name");
        return Serve(positional[0], count, quiet);
    }
    if (mode == "send") {
        bool showLength = false;
        std::vector<std::string> positional;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--length") {
                showLength = true;
            } else {
                positional.push_back(args[i]);
            }
        }
        if (positional.size() != 2) return Usage("send takes a service name and one command");
        return Send(positional[0], positional[1], showLength);
    }
    return Usage(("unknown command " + mode).c_str());
}
