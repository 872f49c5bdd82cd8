#include "patcher/db/OdbcEnvironment.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "patcher/base/BaseFolder.h"
#include "platform/Environment.h"

namespace zqm {

namespace {

// Set on entry to PrepareOdbcEnvironment, even if that then fails, so EnsureOdbcEnvironment does
// not retry.
bool g_prepared = false;

bool IsPlainLocale(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

void EnsureUtf8CapableLocale() {
    if (!IsPlainLocale(std::setlocale(LC_CTYPE, nullptr))) return;
    // The empty name selects the environment's locale; null means it could not be set and counts
    // as plain.
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (IsPlainLocale(chosen)) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

bool PrepareOdbcEnvironment(const std::string& configFolder) {
    g_prepared = true;
    EnsureUtf8CapableLocale();
    const char* current = std::getenv("ODBCSYSINI");
    if (current != nullptr && *current != '\0') return true;

    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(configFolder, ec);
    if (ec || !std::filesystem::is_regular_file(folder / kOdbcDriverList, ec)) return false;
    platform::SetEnvironmentValue("ODBCSYSINI", folder.string().c_str());
    platform::SetEnvironmentValue("ODBCINSTINI", kOdbcDriverList);
    return true;
}

void EnsureOdbcEnvironment() {
    if (g_prepared) return;
    PrepareOdbcEnvironment(BasePath("Config"));
}

}  // namespace zqm
