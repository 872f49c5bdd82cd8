// Child program for the named-object tests: opens kernel objects in a process
// of its own and reports through stdout, so the tests can see what another
// process sees.
//
//   hold <mutex|event|shm> NAME       create-or-open, print 0/1/2, hold until stdin closes
//   open <mutex|event|shm> NAME       open-only, print 1 (opened) or 0, hold until stdin closes
//   lock NAME                         create-or-open the mutex, take it, print "locked", hold
//   wait NAME TIMEOUT_MS              create-or-open the event, print "ready", wait,
//                                     print "signalled" or "timeout"
//   serve NAME                        the game-server side of a console-like channel:
//                                     block NAME_SM, events NAME_CMD and NAME_ANS; answers one
//                                     command by upper-casing the text, then exits
//   args FILE ARG...                  writes its current directory and each argument, one a
//                                     line, to FILE
//   stop                              blocks the stop requests, prints "ready", then the
//                                     number of the one that came
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"
#include "platform/StopSignals.h"

using namespace zqm::platform;

namespace {

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void HoldUntilStdinCloses() {
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
}

int Hold(const std::string& kind, const std::string& name, bool openOnly) {
    NamedMutex mutex;
    NamedEvent event;
    SharedMemory block;
    int result = 0;
    if (kind == "mutex") {
        result = openOnly ? mutex.Open(name) : static_cast<int>(mutex.CreateOrOpen(name));
    } else if (kind == "event") {
        result = openOnly ? event.Open(name) : static_cast<int>(event.CreateOrOpen(name));
    } else if (kind == "shm") {
        result = openOnly ? block.Open(name) : static_cast<int>(block.CreateOrOpen(name, 2048));
    }
    Say(std::to_string(result).c_str());
    HoldUntilStdinCloses();
    return 0;
}

int Lock(const std::string& name) {
    NamedMutex mutex;
    if (mutex.CreateOrOpen(name) == OpenResult::Failed) return 2;
    if (mutex.Lock(kWaitForever) != WaitResult::Signalled) return 3;
    Say("locked");
    HoldUntilStdinCloses();
    return 0;
}

int Wait(const std::string& name, unsigned timeout) {
    NamedEvent event;
    if (event.CreateOrOpen(name) == OpenResult::Failed) return 2;
    Say("ready");
    const WaitResult r = event.Wait(timeout);
    Say(r == WaitResult::Signalled ? "signalled" : r == WaitResult::Timeout ? "timeout" : "failed");
    return 0;
}

int Serve(const std::string& name) {
    SharedMemory block;
    NamedEvent command;
    NamedEvent answer;
    if (block.CreateOrOpen(name + "_SM", 2048) == OpenResult::Failed) return 2;
    if (command.CreateOrOpen(name + "_CMD") == OpenResult::Failed) return 2;
    if (answer.CreateOrOpen(name + "_ANS") == OpenResult::Failed) return 2;
    Say("ready");
    if (command.Wait(20000) != WaitResult::Signalled) return 3;
    char* text = static_cast<char*>(block.Data());
    for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(*p));
    answer.Set();
    HoldUntilStdinCloses();
    return 0;
}

int WriteArgs(int argc, char** argv) {
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 2;
    char cwd[4096];
    std::fprintf(out, "%s\n", ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
    for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return 7;
}

}  // namespace

// "stop": blocks the stop requests as a service program does, says "ready",
// and prints the number of the request that came.
int WaitForStop() {
    zqm::platform::BlockStopSignals();
    std::printf("ready\n");
    std::fflush(stdout);
    std::printf("%d\n", zqm::platform::WaitForStopSignal());
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3], false);
    if (argc >= 4 && std::strcmp(argv[1], "open") == 0) return Hold(argv[2], argv[3], true);
    if (argc >= 4 && std::strcmp(argv[1], "wait") == 0)
        return Wait(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) return Serve(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "lock") == 0) return Lock(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) return WriteArgs(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "stop") == 0) return WaitForStop();
    std::fprintf(stderr, "usage: %s hold|open|wait|serve ...\n", argv[0]);
    return 64;
}
