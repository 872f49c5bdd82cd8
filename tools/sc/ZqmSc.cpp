// zqm-sc: a command-line view of the local service manager (the database
// the agent installs its services into). See Usage() for the commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cli/CommandLine.h"
#include "platform/ServiceManager.h"

namespace {

using namespace zqm::platform;

void Usage(FILE* out) {
    std::fprintf(
        out,
        "usage: zqm-sc [--root DIR] COMMAND [ARGS]\n"
        "\n"
        "The local service manager: the services ZQ_MClient installs, their states and logs.\n"
        "\n"
        "commands:\n"
        "  list                        every service with its state, start type and display name\n"
        "  query NAME                  state, process, wait hint, configuration and log of a "
        "service\n"
        "  create NAME BINPATH [--display TEXT] [--description TEXT] [--start "
        "auto|demand|disabled]\n"
        "                              BINPATH is the program; \"\\\"PROGRAM\\\" ARGS\" passes "
        "arguments\n"
        "  config NAME [--description TEXT] [--start auto|demand|disabled]\n"
        "  delete NAME                 a running service is removed once it has stopped\n"
        "  start NAME                  starts the program detached, output appended to its log\n"
        "  stop NAME                   sends SIGTERM to the service's process group\n"
        "  boot                        starts every service whose start type is auto; for the\n"
        "                              machine's init system (e.g. a systemd oneshot unit with\n"
        "                              ExecStart=zqm-sc boot)\n"
        "\n"
        "options:\n"
        "  --root DIR                  the service database (default: $ZQM_SCM_ROOT, else\n"
        "                              /var/lib/zqm/scm for root, ~/.local/state/zqm/scm "
        "otherwise)\n"
        "  --help                      this text\n"
        "  --version                   the kit's version\n"
        "\n"
        "exit status: 0 on success, 1 when the operation failed, 2 for a usage error.\n");
}

const char* StartTypeName(std::int32_t type) {
    switch (type) {
        case kServiceAutoStart:
            return "auto";
        case kServiceDemandStart:
            return "demand";
        case kServiceDisabled:
            return "disabled";
        default:
            return "other";
    }
}

// Matches the words StartTypeName prints, exactly and in lower case. *type is left as it was when
// the word is unknown.
bool ParseStartType(const char* text, std::int32_t* type) {
    if (std::strcmp(text, "auto") == 0) {
        *type = kServiceAutoStart;
    } else if (std::strcmp(text, "demand") == 0) {
        *type = kServiceDemandStart;
    } else if (std::strcmp(text, "disabled") == 0) {
        *type = kServiceDisabled;
    } else {
        return false;
    }
    return true;
}

int Fail(const char* what, const std::string& name, std::uint32_t error) {
    std::fprintf(stderr, "zqm-sc: %s %s: %s (%u)\n", what, name.c_str(), ServiceErrorText(error),
                 error);
    return 1;
}

int UsageError(const char* text) { return zqm::PrintUsageError("zqm-sc", text); }

int List(ServiceManager& manager) {
    std::vector<std::string> names;
    const std::uint32_t rc = manager.List(&names);
    if (rc != kErrorSuccess) {
        return Fail("list", manager.Root(), rc);
    }
    std::printf("%-24s %-16s %-8s %s\n", "NAME", "STATE", "START", "DISPLAY NAME");
    for (const std::string& name : names) {
        ServiceStatus status;
        ServiceConfig config;
        if (manager.QueryStatus(name, &status) != kErrorSuccess ||
            manager.QueryConfig(name, &config) != kErrorSuccess) {
            continue;  // removed meanwhile
        }
        std::printf("%-24s %-16s %-8s %s\n", name.c_str(), ServiceStateName(status.currentState),
                    StartTypeName(config.startType), config.displayName.c_str());
    }
    return 0;
}

int Query(ServiceManager& manager, const std::string& name) {
    ServiceStatus status;
    ServiceConfig config;
    std::uint32_t rc = manager.QueryStatus(name, &status);
    if (rc == kErrorSuccess) {
        rc = manager.QueryConfig(name, &config);
    }
    if (rc != kErrorSuccess) {
        return Fail("query", name, rc);
    }
    std::printf("SERVICE_NAME: %s\n", config.name.c_str());
    std::printf("DISPLAY_NAME: %s\n", config.displayName.c_str());
    std::printf("DESCRIPTION : %s\n", config.description.c_str());
    std::printf("BINARY_PATH : %s\n", config.binaryPath.c_str());
    std::printf("START_TYPE  : %d %s\n", config.startType, StartTypeName(config.startType));
    std::printf("STATE       : %u %s\n", status.currentState,
                ServiceStateName(status.currentState));
    std::printf("PID         : %u\n", status.processId);
    std::printf("WAIT_HINT   : %u ms\n", status.waitHint);
    std::printf("CHECKPOINT  : %u\n", status.checkPoint);
    std::printf("LOG         : %s\n", manager.LogPath(name).c_str());
    return 0;
}

int Boot(ServiceManager& manager) {
    std::vector<std::string> names;
    const std::uint32_t rc = manager.List(&names);
    if (rc != kErrorSuccess) {
        return Fail("boot", manager.Root(), rc);
    }
    int failures = 0;
    for (const std::string& name : names) {
        ServiceConfig config;
        if (manager.QueryConfig(name, &config) != kErrorSuccess ||
            config.startType != kServiceAutoStart) {
            continue;
        }
        const std::uint32_t start = manager.Start(name);
        if (start == kErrorSuccess) {
            std::printf("zqm-sc: started %s\n", name.c_str());
        } else if (start == kErrorServiceAlreadyRunning) {
            std::printf("zqm-sc: %s is already running\n", name.c_str());
        } else {
            Fail("start", name, start);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string root;
    std::size_t i = 0;
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        if (args[i] == "--help") {
            Usage(stdout);
            return 0;
        }
        if (zqm::IsVersionArgument(args[i].c_str())) return zqm::PrintVersion("zqm-sc");
        if (args[i] == "--root" && i + 1 >= args.size()) return UsageError("--root needs a folder");
        if (args[i] == "--root") {
            root = args[i + 1];
            i += 2;
            continue;
        }
        return UsageError(("unknown option '" + args[i] + "'").c_str());
    }
    if (i >= args.size()) return UsageError("no command given");
    const std::string command = args[i++];
    if (command == "help") {
        Usage(stdout);
        return 0;
    }
    static const char* const kCommands[] = {"list",   "query", "create", "config",
                                            "delete", "start", "stop",   "boot"};
    bool known = false;
    for (const char* c : kCommands) {
        known = known || command == c;
    }
    if (!known) {
        return UsageError(("unknown command '" + command + "'").c_str());
    }
    ServiceManager manager(root);
    const std::uint32_t open = manager.Open();
    if (open != kErrorSuccess) {
        return Fail("open the service database", manager.Root(), open);
    }
    auto needName = [&]() -> const std::string* { return i < args.size() ? &args[i++] : nullptr; };

    if (command == "list") {
        return List(manager);
    }
    if (command == "boot") {
        return Boot(manager);
    }
    const std::string* name = needName();
    if (name == nullptr) {
        return UsageError(("'" + command + "' needs a service name").c_str());
    }
    if (command == "query") {
        return Query(manager, *name);
    }
    if (command == "start") {
        const std::uint32_t rc = manager.Start(*name);
        return rc == kErrorSuccess ? 0 : Fail("start", *name, rc);
    }
    if (command == "stop") {
        ServiceStatus status;
        const std::uint32_t rc = manager.Stop(*name, &status);
        if (rc != kErrorSuccess) {
            return Fail("stop", *name, rc);
        }
        std::printf("%s: %s (wait hint %u ms)\n", name->c_str(),
                    ServiceStateName(status.currentState), status.waitHint);
        return 0;
    }
    if (command == "delete") {
        const std::uint32_t rc = manager.Delete(*name);
        return rc == kErrorSuccess ? 0 : Fail("delete", *name, rc);
    }
    if (command == "create" || command == "config") {
        ServiceConfig config;
        bool haveDescription = false;
        bool haveStart = false;
        if (command == "create") {
            const std::string* path = needName();
            if (path == nullptr) {
                return UsageError("'create' needs a service name and a binary path");
            }
            config.name = *name;
            config.displayName = *name;
            config.binaryPath = *path;
        } else if (const std::uint32_t rc = manager.QueryConfig(*name, &config);
                   rc != kErrorSuccess) {
            return Fail("config", *name, rc);
        }
        while (i < args.size()) {
            const std::string& option = args[i];
            if (i + 1 >= args.size()) {
                return UsageError(("'" + option + "' needs a value").c_str());
            }
            const std::string& value = args[i + 1];
            i += 2;
            if (option == "--display" && command == "create") {
                config.displayName = value;
            } else if (option == "--description") {
                config.description = value;
                haveDescription = true;
            } else if (option == "--start") {
                if (!ParseStartType(value.c_str(), &config.startType)) {
                    return UsageError(("unknown start type '" + value + "'").c_str());
                }
                haveStart = true;
            } else {
                return UsageError(("unknown option '" + option + "'").c_str());
            }
        }
        if (command == "create") {
            const std::uint32_t rc = manager.Create(config);
            return rc == kErrorSuccess ? 0 : Fail("create", *name, rc);
        }
        std::uint32_t rc = kErrorSuccess;
        if (haveDescription) {
            rc = manager.SetDescription(*name, config.description);
        }
        if (rc == kErrorSuccess && haveStart) {
            rc = manager.SetStartType(*name, config.startType);
        }
        return rc == kErrorSuccess ? 0 : Fail("config", *name, rc);
    }
    return UsageError(("unknown command '" + command + "'").c_str());
}
