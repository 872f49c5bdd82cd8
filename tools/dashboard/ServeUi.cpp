#include "tools/dashboard/ServeUi.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/cli/CommandLine.h"
#include "common/cli/CommandLine.h"
#include "platform/Files.h"
#include "platform/RandomBytes.h"
#include "platform/StopSignals.h"
#include "tools/dashboard/DashboardAgentLink.h"
#include "tools/dashboard/DashboardFleet.h"
#include "tools/dashboard/DashboardServer.h"
#include "tools/fleet/FleetInventory.h"

namespace zqm {

namespace {

// One line naming what is wrong (zqm-manager --help gives serve-ui's usage).
int Usage(const std::string& reason) { return PrintUsageError("zqm-manager", reason); }

// ADDRESS:PORT, the address IPv4, a name, or IPv6 in brackets.
bool ParseListen(const std::string& text, std::string* host, int* port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    std::string address = text.substr(0, colon);
    if (address.front() == '[') {
        if (address.size() < 3 || address.back() != ']') return false;
        address = address.substr(1, address.size() - 2);
    } else if (address.find(':') != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || p < 0 || p > 65535) return false;
    *host = address;
    *port = static_cast<int>(p);
    return true;
}

// 32 bytes of the system's random source, as 64 hexadecimal digits.
bool MakeToken(std::string* token) {
    unsigned char bytes[32];
    if (!platform::SystemRandomBytes(bytes, sizeof bytes)) return false;
    static const char digits[] = "0123456789abcdef";
    token->clear();
    for (unsigned char b : bytes) {
        *token += digits[b >> 4];
        *token += digits[b & 15];
    }
    return true;
}

}  // namespace

int RunServeUi(const ManagerOptions& options, const std::string& fleetFile,
               const ManagerArgs& args) {
    ManagerOptions o = options;
    std::string file = fleetFile;
    std::string group;
    std::string listen = "127.0.0.1:8080";
    std::string tokenFile;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) return Usage(option + " needs a value");
        const std::string& value = args[i + 1];
        if (option == "--fleet") {
            file = value;
        } else if (option == "-g") {
            group = value;
        } else if (option == "--listen") {
            listen = value;
        } else if (option == "--token-file") {
            tokenFile = value;
        } else if (option == "--timeout") {
            char* end = nullptr;
            const long seconds = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || seconds < 1 || seconds > 86400)
                return Usage("--timeout " + value + " is not a number of seconds (1 to 86400)");
            o.timeoutMs = static_cast<int>(seconds * 1000);
        } else {
            return Usage("unknown option " + option + " of serve-ui");
        }
    }
    if (file.empty()) return Usage("serve-ui needs --fleet FILE");
    std::string host;
    int port = 0;
    if (!ParseListen(listen, &host, &port))
        return Usage("--listen " + listen + " is not ADDRESS:PORT (a port from 0 to 65535)");

    FleetInventory inventory;
    std::string error;
    if (!inventory.Load(file, &error)) {
        std::fprintf(stderr, "zqm-manager: %s\n", error.c_str());
        return 2;
    }
    std::vector<FleetAgent> agents = inventory.Agents();
    if (!group.empty() && !inventory.Select(group, &agents, &error)) {
        std::fprintf(stderr, "zqm-manager: %s\n", error.c_str());
        return 2;
    }
    if (agents.empty()) {
        std::fprintf(stderr, "zqm-manager: the fleet file %s names no agent\n", file.c_str());
        return 2;
    }

    std::string token;
    if (!MakeToken(&token)) return Fail("cannot read the system's random source for a token");
    if (!tokenFile.empty() && !platform::WritePrivateFile(tokenFile, token + "\n"))
        return Fail("cannot write the token file " + tokenFile);

    // Before any thread starts, so that every thread inherits the block.
    platform::BlockStopSignals();
    DashboardFleet fleet(agents);
    DashboardServer server(fleet, token, o);
    if (!server.Bind(host, port, &error)) return Fail(error);
    std::vector<std::unique_ptr<DashboardAgentLink>> links;
    for (std::size_t i = 0; i < fleet.Size(); ++i) {
        links.push_back(std::make_unique<DashboardAgentLink>(fleet, i, o));
        links.back()->Start();
    }
    server.Start();
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    std::printf("http://%s:%d/#token=%s\n", shown.c_str(), server.Port(), token.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "zqm-manager: serving the dashboard of %zu agents of %s on %s:%d\n",
                 fleet.Size(), file.c_str(), shown.c_str(), server.Port());
    if (host.rfind("127.", 0) != 0 && host != "localhost" && host != "::1") {
        std::fprintf(stderr,
                     "zqm-manager: %s is not loopback: the page and its token go over plain "
                     "HTTP; put serve-ui behind an SSH tunnel or a TLS reverse proxy "
                     "(docs/dashboard.md)\n",
                     shown.c_str());
    }
    platform::WaitForStopSignal();
    server.Stop();
    for (auto& link : links) link->Stop();
    return 0;
}

}  // namespace zqm
