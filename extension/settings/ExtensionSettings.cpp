#include "extension/settings/ExtensionSettings.h"

#include "common/text/ProfileFile.h"

namespace zqm {

ExtensionSettings ExtensionSettings::Read(const std::string& path) {
    ProfileFile file;
    ExtensionSettings s;
    // A failed Load does not end the read; fileFound lets the caller tell a missing file from
    // switches set to 0.
    s.fileFound = file.Load(path);
    s.chatHook = file.GetInt("XSE_Mgr", "load", 0) != 0;
    s.shareKills = file.GetInt("ShareKills", "load", 0);
    s.naked = file.GetInt("Naked", "load", 0);
    s.chatFilter = file.GetInt("ChatFilter", "load", 0);
    s.tradeChannel = file.GetInt("TradeChannel", "load", 0);
    s.nameColour = file.GetInt("namecolor", "Enable", 0) != 0;
    s.connectionString = file.GetString("namecolor", "ConnectionString", kDefaultConnectionString);
    return s;
}

std::string ExtensionSettings::PathBeside(const std::string& moduleFile) {
    const std::size_t slash = moduleFile.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string(".") : moduleFile.substr(0, slash);
    return folder + "/Tv.ini";
}

}  // namespace zqm
