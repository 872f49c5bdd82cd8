#include "extension/ExtensionMain.h"

#include <cstdlib>
#include <string>

#include "extension/db/SAdoQuery.h"
#include "extension/hook/ChatHook.h"
#include "extension/host/FixedAddressHost.h"
#include "extension/log/ExtensionLog.h"
#include "extension/namecolour/NameColourRound.h"
#include "extension/settings/ExtensionSettings.h"
#include "extension/settings/ExtensionTimings.h"
#include "platform/SharedLibrary.h"
#include "platform/Time.h"

namespace zqm {

namespace {

// A plain function whose address can be handed to FromEnvironment; getenv gives a null pointer for
// a variable that is not set.
const char* Lookup(const char* name) { return std::getenv(name); }

// A bare file name gives ".". A file in the root, such as "/x.so", gives an empty text, and adding
// "/ExtServer.log" to that still names the root.
std::string FolderOf(const std::string& file) {
    const std::size_t slash = file.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

}  // namespace

void ExtensionMain() {
    const std::string module =
        platform::ModuleFileOf(reinterpret_cast<const void*>(&ExtensionMain));
    const std::string settingsPath = ExtensionSettings::PathBeside(module);

    // Kept for the life of the process: nothing here is ever destroyed, so
    // the process may end at any moment without a destructor racing it.
    auto* log = new ExtensionLog;
    log->Open(FolderOf(module) + "/ExtServer.log");

    const ExtensionSettings settings = ExtensionSettings::Read(settingsPath);
    if (!settings.fileFound) {
        log->Write("ExtensionMain: settings file %s not found; nothing is switched on",
                   settingsPath.c_str());
    } else {
        log->Write(
            "ExtensionMain: settings %s: XSE_Mgr %d, ShareKills %d, Naked %d, "
            "ChatFilter %d, TradeChannel %d, namecolor %d",
            settingsPath.c_str(), settings.chatHook ? 1 : 0, settings.shareKills, settings.naked,
            settings.chatFilter, settings.tradeChannel, settings.nameColour ? 1 : 0);
    }

    if (settings.chatHook) {
        HookRecord& record = TheHookRecord();
        switch (InstallChatHook(&record)) {
            case HookResult::kInstalled:
                log->Write("InstallChatHook: chat hook installed at 0x%X", record.address);
                break;
            case HookResult::kUnexpectedBytes:
                log->Write(
                    "InstallChatHook: unexpected bytes %02X %02X %02X %02X %02X at 0x4F6270; "
                    "this game server build is not supported, the chat hook is not installed",
                    record.original[0], record.original[1], record.original[2], record.original[3],
                    record.original[4]);
                break;
            case HookResult::kNoAccess:
                log->Write(
                    "InstallChatHook: cannot change the protection of 0x4F6270; "
                    "the chat hook is not installed");
                break;
        }
    }

    const ExtensionTimings timings = ExtensionTimings::FromEnvironment(&Lookup);
    platform::SleepMs(timings.startDelayMs);

    SAdoQuery* query = nullptr;
    bool opened = false;
    if (settings.nameColour) {
        query = new SAdoQuery;
        opened = query->Open(settings.connectionString);
        if (opened) {
            log->Write("SAdoQuery::Open: game database connected; name colours every %u ms",
                       timings.roundIntervalMs);
        } else {
            log->Write("%s; name colours stay off until the game server restarts",
                       query->LastError().c_str());
        }
    }

    FixedAddressHost host;
    for (;;) {
        if (settings.nameColour && opened) NameColourRound(*query, host);
        platform::SleepMs(timings.roundIntervalMs);
    }
}

}  // namespace zqm
