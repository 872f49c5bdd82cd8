// ext_standin_host: a 32-bit stand-in for the game server zq_game, for the
// tests of libExtServer.so. Its routines and its data word sit at the
// addresses the extension knows (sections placed by the linker), so the
// extension's patch, stub and calls run for real:
//   0x414CC0  find a player by number (players 15, 7 and -3 exist)
//   0x419120  take over a packet: ECX packet, EAX length, ESI host object
//   0x4ED0E0  player object (ECX): send a packet (address, length on the stack)
//   0x4F6270  the chat place: cmp eax,2 ; jne 0x4F627C
//   0x587960  the host object word
//
// It runs every chat line of a file through the chat place twice (EAX 2 and
// EAX 7) before the library is loaded and again after, loading known values
// into every register, eight XMM registers and the x87 stack, and reports
// whether the host's own path went on with everything as it was. Everything
// the routines receive is printed on standard output, one line per event:
//   find <number>
//   send <player> <length> <hex bytes>
//   colours <ms since load> <object ok 1|0> <length> <hex bytes>
//   chat <line> <eax> <equal|other> <ok|mismatch ...>
//   place <hex of the five bytes at 0x4F6270>
//
// Usage: ext_standin_host --library FILE [--preload FILE]... [--chat FILE]
//          [--alter-place] [--wait-log FILE --wait-text TEXT]
//          [--run-ms N] [--host-object-after-ms N]
#include <dlfcn.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Player {
    int number;
};
Player g_players[] = {{15}, {7}, {-3}};
std::uint32_t g_hostObjectInstance = 0x5EED;
std::mutex g_outputLock;
timespec g_loadTime{};

long MsSinceLoad() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - g_loadTime.tv_sec) * 1000L + (now.tv_nsec - g_loadTime.tv_nsec) / 1000000L;
}

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

// The host object word at 0x587960.
extern "C" {
__attribute__((section(".zq_587960"), used)) volatile std::uint32_t g_hostObjectWord = 0;
}

// 0x414CC0: the player object for a number, or 0.
extern "C" __attribute__((section(".zq_414cc0"), used, force_align_arg_pointer)) Player*
HostFindPlayer(int number) {
    {
        std::lock_guard<std::mutex> lock(g_outputLock);
        std::printf("find %d\n", number);
    }
    for (Player& p : g_players) {
        if (p.number == number) return &p;
    }
    return nullptr;
}

// 0x4ED0E0: a routine of the player object (this in ECX) that sends a packet;
// removes its two stack arguments.
extern "C" __attribute__((section(".zq_4ed0e0"), used, thiscall, force_align_arg_pointer)) void
HostSendToPlayer(Player* self, const std::uint8_t* packet, int length) {
    std::lock_guard<std::mutex> lock(g_outputLock);
    std::printf("send %d %d %s\n", self->number, length,
                Hex(packet, static_cast<std::size_t>(length)).c_str());
}

// Called by the routine at 0x419120 with what it found in ECX, EAX and ESI.
extern "C" __attribute__((used, force_align_arg_pointer)) void HostRecordNameColours(
    const std::uint8_t* packet, std::uint32_t length, std::uint32_t object) {
    const bool objectOk = object == g_hostObjectWord && object != 0;
    std::lock_guard<std::mutex> lock(g_outputLock);
    std::printf("colours %ld %d %u %s\n", MsSinceLoad(), objectOk ? 1 : 0, length,
                Hex(packet, length).c_str());
}

// Registers loaded before the chat place and found after it.
extern "C" {
struct Registers {
    std::uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp, eflags;
};
__attribute__((used)) std::uint32_t g_savedEsp;
__attribute__((used)) std::uint32_t g_espAtPlace;
__attribute__((used)) std::uint32_t g_stackSkew;
__attribute__((used)) std::uint32_t g_path;
__attribute__((used)) std::uint32_t g_probe[6];  // ecx, edx, esi, edi, ebp, unused
__attribute__((used)) double g_fpProbe;
__attribute__((used)) double g_fpAfter;
__attribute__((used, aligned(16))) std::uint8_t g_xmmProbe[8 * 16];
__attribute__((used, aligned(16))) std::uint8_t g_xmmAfter[8 * 16];
__attribute__((used)) Registers g_after;
void RunChatPlace(const char* text, std::uint32_t eax);
}

asm(R"(
    .section .zq_419120,"ax",@progbits
    .globl HostSendPacketEntry
HostSendPacketEntry:
    pushl %esi
    pushl %eax
    pushl %ecx
    call HostRecordNameColours
    addl $12, %esp
    ret

    .section .zq_4f6270,"ax",@progbits
    .globl HostChatPlace
HostChatPlace:
    cmpl $2, %eax
    jne 2f
    jmp HostChatEqual
    .org 0xC, 0x90
2:
    jmp HostChatOther

    .text
    .globl RunChatPlace
RunChatPlace:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl %esp, g_savedEsp
    movl 20(%esp), %ebx
    movl 24(%esp), %eax
    fldl g_fpProbe
    movdqu g_xmmProbe+0, %xmm0
    movdqu g_xmmProbe+16, %xmm1
    movdqu g_xmmProbe+32, %xmm2
    movdqu g_xmmProbe+48, %xmm3
    movdqu g_xmmProbe+64, %xmm4
    movdqu g_xmmProbe+80, %xmm5
    movdqu g_xmmProbe+96, %xmm6
    movdqu g_xmmProbe+112, %xmm7
    movl g_probe+0, %ecx
    movl g_probe+4, %edx
    movl g_probe+8, %esi
    movl g_probe+12, %edi
    movl g_probe+16, %ebp
    subl g_stackSkew, %esp
    movl %esp, g_espAtPlace
    std
    jmp HostChatPlace
HostChatEqual:
    movl $1, g_path
    jmp 3f
HostChatOther:
    movl $2, g_path
3:
    movl %eax, g_after+0
    movl %ebx, g_after+4
    movl %ecx, g_after+8
    movl %edx, g_after+12
    movl %esi, g_after+16
    movl %edi, g_after+20
    movl %ebp, g_after+24
    movl %esp, g_after+28
    pushfl
    popl g_after+32
    cld
    fstpl g_fpAfter
    movdqu %xmm0, g_xmmAfter+0
    movdqu %xmm1, g_xmmAfter+16
    movdqu %xmm2, g_xmmAfter+32
    movdqu %xmm3, g_xmmAfter+48
    movdqu %xmm4, g_xmmAfter+64
    movdqu %xmm5, g_xmmAfter+80
    movdqu %xmm6, g_xmmAfter+96
    movdqu %xmm7, g_xmmAfter+112
    movl g_savedEsp, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

constexpr std::uintptr_t kChatPlace = 0x4F6270;
constexpr std::uint32_t kFlagsCompared = 0x0001 | 0x0004 | 0x0040 | 0x0080 | 0x0400 | 0x0800;

struct Outcome {
    std::uint32_t path = 0;
    Registers after{};
    Registers expected{};
    double fp = 0;
    std::uint8_t xmm[8 * 16] = {};
};

Outcome Run(const std::string& text, std::uint32_t eax, unsigned variant) {
    const std::uint32_t seed = 0x1000u * (variant + 1);
    for (int i = 0; i < 5; ++i) g_probe[i] = 0xA5A50000u + seed + static_cast<std::uint32_t>(i);
    g_fpProbe = 1234.5 + variant;
    for (int i = 0; i < 128; ++i) g_xmmProbe[i] = static_cast<std::uint8_t>(i * 7 + variant);
    g_stackSkew = 4u * (variant % 4);
    RunChatPlace(text.c_str(), eax);
    Outcome o;
    o.path = g_path;
    o.after = g_after;
    o.expected = Registers{eax,        reinterpret_cast<std::uint32_t>(text.c_str()),
                           g_probe[0], g_probe[1],
                           g_probe[2], g_probe[3],
                           g_probe[4], g_espAtPlace,
                           0};
    o.fp = g_fpAfter;
    std::memcpy(o.xmm, g_xmmAfter, sizeof o.xmm);
    return o;
}

std::string Compare(const Outcome& baseline, const Outcome& now) {
    std::string bad;
    const char* names[] = {"eax", "ebx", "ecx", "edx", "esi", "edi", "ebp", "esp"};
    const std::uint32_t* got = &now.after.eax;
    const std::uint32_t* want = &now.expected.eax;
    for (int i = 0; i < 8; ++i) {
        if (got[i] != want[i]) bad += std::string(" ") + names[i];
    }
    if ((now.after.eflags & kFlagsCompared) != (baseline.after.eflags & kFlagsCompared))
        bad += " eflags";
    if (now.path != baseline.path) bad += " path";
    if (now.fp != baseline.fp) bad += " x87";
    if (std::memcmp(now.xmm, g_xmmProbe, sizeof now.xmm) != 0) bad += " xmm";
    return bad.empty() ? std::string("ok") : "mismatch" + bad;
}

// Chat lines, one per file line; "\n" and "\\" inside a line stand for a line
// feed and a backslash.
std::vector<std::string> ReadChatLines(const char* path) {
    std::vector<std::string> lines;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return lines;
    std::string line;
    int c = 0;
    auto flush = [&]() {
        std::string decoded;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
                decoded += line[i] == 'n' ? '\n' : line[i];
            } else {
                decoded += line[i];
            }
        }
        lines.push_back(decoded);
        line.clear();
    };
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            flush();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) flush();
    std::fclose(f);
    return lines;
}

bool FileContains(const char* path, const char* text) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::string content;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    std::fclose(f);
    return content.find(text) != std::string::npos;
}

void SleepMs(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

[[noreturn]] void Finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);  // the extension's thread is never stopped, as in the game server
}

}  // namespace

int main(int argc, char** argv) {
    const char* library = nullptr;
    std::vector<const char*> preload;
    const char* chatFile = nullptr;
    const char* waitLog = nullptr;
    const char* waitText = nullptr;
    bool alterPlace = false;
    long runMs = 0;
    long hostObjectAfterMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--library" && more)
            library = argv[++i];
        else if (a == "--preload" && more)
            preload.push_back(argv[++i]);
        else if (a == "--chat" && more)
            chatFile = argv[++i];
        else if (a == "--wait-log" && more)
            waitLog = argv[++i];
        else if (a == "--wait-text" && more)
            waitText = argv[++i];
        else if (a == "--alter-place")
            alterPlace = true;
        else if (a == "--run-ms" && more)
            runMs = std::atol(argv[++i]);
        else if (a == "--host-object-after-ms" && more)
            hostObjectAfterMs = std::atol(argv[++i]);
        else if (a == "--help") {
            std::printf(
                "usage: ext_standin_host --library FILE [--preload FILE]... [--chat FILE]\n"
                "  [--alter-place] [--wait-log FILE --wait-text TEXT] [--run-ms N]\n"
                "  [--host-object-after-ms N (-1: never)]\n");
            return 0;
        } else {
            std::fprintf(stderr, "ext_standin_host: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (library == nullptr) {
        std::fprintf(stderr, "ext_standin_host: --library is required\n");
        return 2;
    }
    if (alterPlace) {
        // Another build of the game server: other bytes at the chat place.
        auto* page = reinterpret_cast<void*>(kChatPlace & ~static_cast<std::uintptr_t>(4095));
        mprotect(page, 4096, PROT_READ | PROT_WRITE | PROT_EXEC);
        reinterpret_cast<std::uint8_t*>(kChatPlace)[2] = 0x03;  // cmp eax,3
        mprotect(page, 4096, PROT_READ | PROT_EXEC);
    }
    if (hostObjectAfterMs == 0)
        g_hostObjectWord = reinterpret_cast<std::uint32_t>(&g_hostObjectInstance);

    const std::vector<std::string> lines =
        chatFile != nullptr ? ReadChatLines(chatFile) : std::vector<std::string>();
    std::vector<Outcome> baseline;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        baseline.push_back(Run(lines[i], 2, static_cast<unsigned>(2 * i)));
        baseline.push_back(Run(lines[i], 7, static_cast<unsigned>(2 * i + 1)));
    }

    for (const char* p : preload) {
        if (dlopen(p, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
            std::fprintf(stderr, "ext_standin_host: cannot load %s: %s\n", p, dlerror());
            Finish(2);
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &g_loadTime);
    if (dlopen(library, RTLD_NOW) == nullptr) {
        std::fprintf(stderr, "ext_standin_host: cannot load %s: %s\n", library, dlerror());
        Finish(2);
    }
    if (waitLog != nullptr && waitText != nullptr) {
        while (!FileContains(waitLog, waitText)) {
            if (MsSinceLoad() > 20000) {
                std::fprintf(stderr, "ext_standin_host: \"%s\" did not appear in %s\n", waitText,
                             waitLog);
                Finish(3);
            }
            SleepMs(5);
        }
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (unsigned k = 0; k < 2; ++k) {
            const unsigned variant = static_cast<unsigned>(2 * i + k);
            const std::uint32_t eax = k == 0 ? 2 : 7;
            const Outcome now = Run(lines[i], eax, variant);
            const std::string verdict = Compare(baseline[variant], now);
            std::lock_guard<std::mutex> lock(g_outputLock);
            std::printf("chat %zu %u %s %s\n", i, eax, now.path == 1 ? "equal" : "other",
                        verdict.c_str());
        }
    }

    while (MsSinceLoad() < runMs) {
        if (hostObjectAfterMs > 0 && MsSinceLoad() >= hostObjectAfterMs && g_hostObjectWord == 0) {
            g_hostObjectWord = reinterpret_cast<std::uint32_t>(&g_hostObjectInstance);
        }
        SleepMs(5);
    }
    {
        std::lock_guard<std::mutex> lock(g_outputLock);
        std::printf("place %s\n",
                    Hex(reinterpret_cast<const std::uint8_t*>(kChatPlace), 5).c_str());
    }
    Finish(0);
}
