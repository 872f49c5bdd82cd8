#include "patcher/app/PatcherStartup.h"

#include "common/text/AsciiCase.h"
#include "patcher/config/PackageCheck.h"
#include "patcher/config/PatchInfoConfig.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/config/Wildcard.h"
#include "patcher/db/DatabaseList.h"
#include "patcher/db/DatabaseTable.h"
#include "patcher/log/PatchLog.h"
#include "patcher/run/RestartCommand.h"
#include "patcher/zip/ExtractionTemporaries.h"
#include "platform/Files.h"
#include "platform/Time.h"

namespace zqm {

namespace {

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string s(suffix);
    // The size test must come first: for a text shorter than the suffix the subtraction would wrap
    // and compare would throw.
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

std::string CommandLineFromArgs(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i)
        AppendCommandWord(line, argv[i] != nullptr ? argv[i] : "", i + 1 < argc);
    return line;
}

// The order of the two tests does not matter, since a text ending in the restart keyword does not
// end in the shorter one.
StartKeyword EndKeyword(const std::string& commandLine) {
    if (EndsWith(commandLine, kStartKeyword)) return StartKeyword::Patch;
    if (EndsWith(commandLine, kRestartKeyword)) return StartKeyword::Restart;
    return StartKeyword::None;
}

std::vector<std::string> CommandTokens(int argc, const char* const* argv) {
    std::vector<std::string> tokens;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == kHeadlessOption) first = 2;
    for (int i = first; i < argc; ++i)
        tokens.push_back(std::string(argv[i]).substr(0, PackageList::kMaxPath));
    return tokens;
}

InstanceClock SystemInstanceClock() {
    return InstanceClock{[] { return platform::TickCount(); },
                         [](std::uint32_t ms) { platform::SleepMs(ms); }};
}

bool AcquireSingleInstance(GlobalMutexHolder& holder, const InstanceClock& clock,
                           const std::function<void()>& waiting) {
    const std::uint32_t start = clock.now();
    bool taken = CreateGlobalMutex(kSingleInstanceMutex, false, holder) == kGlobalMutexCreated;
    if (!taken && waiting) waiting();
    while (!taken && clock.now() - start < kSingleInstanceWaitMs) {
        clock.sleep(kSingleInstanceRetryMs);
        taken = CreateGlobalMutex(kSingleInstanceMutex, false, holder) == kGlobalMutexCreated;
    }
    return taken;
}

TokenResult AddCommandLinePackage(PackageList& list, const std::string& token) {
    if (EqualsIgnoreAsciiCase(token, kStartKeyword) ||
        EqualsIgnoreAsciiCase(token, kRestartKeyword)) {
        return TokenResult::Keyword;
    }
    if (!CanOpenPatchPackage(token.c_str())) {
        LogPane("error OnCmdline::enable only zip file(not zip) %s", token.c_str());
        return TokenResult::NotZip;
    }
    if (list.Add(token) < 0) {
        LogPane("error OnDropFiles::already have on list");
        return TokenResult::AlreadyListed;
    }
    return TokenResult::Added;
}

bool AddDroppedPackage(PackageList& list, const std::string& droppedPath) {
    // Dropped paths are cut to 511 characters, shorter than the list's own limit, and every later
    // check uses the cut text.
    const std::string path = droppedPath.substr(0, 511);
    platform::FileAttributes attributes;
    if (!platform::GetFileAttributes(path, attributes) || attributes.isFolder) {
        LogPane("error OnDropFiles::enable only zip file(dir)");
        return false;
    }
    if (!CanOpenPatchPackage(path.c_str())) {
        LogPane("error OnDropFiles::enable only zip file(not zip) %s", path.c_str());
        return false;
    }
    if (list.Find(path) >= 0) {
        LogPane("error OnDropFiles::already have on list");
        return false;
    }
    return list.Add(path) >= 0;
}

int InitPatcherSession(PackageList& list, const std::vector<std::string>& tokens) {
    LoadDatabaseList(TheDatabaseTable());
    LoadPatchInfoConfig(PatchInfoConfig::kConfigPath);
    SweepExtractionTemporaries(PatcherTargetFolders());
    int refused = 0;
    for (const std::string& token : tokens)
        refused += AddCommandLinePackage(list, token) == TokenResult::NotZip;
    return refused;
}

}  // namespace zqm
