#pragma once
// ExtensionSettings: the extension's switches from "Tv.ini", read once when
// its thread starts and kept for the life of the process.
//
// Threads: read and filled by the extension's own thread only.
// Owns: plain values.
#include <string>

namespace zqm {

struct ExtensionSettings {
    // Default ODBC connection string of the game database: the database
    // "zq_gamedata" on the local server, logged in with the account of the
    // game-server process.
    static constexpr const char* kDefaultConnectionString =
        "Driver={SQL Server};Server=(local);Database=zq_gamedata;Trusted_Connection=Yes;";

    bool fileFound = false;
    bool chatHook = false;    // [XSE_Mgr] load
    int shareKills = 0;       // [ShareKills] load, read, no effect
    int naked = 0;            // [Naked] load, read, no effect
    int chatFilter = 0;       // [ChatFilter] load, read, no effect
    int tradeChannel = 0;     // [TradeChannel] load, read, no effect
    bool nameColour = false;  // [namecolor] Enable
    // [namecolor] ConnectionString. May hold a password: never logged.
    std::string connectionString = kDefaultConnectionString;

    // Reads the six switches in their fixed order, then the connection
    // string. A missing file or key reads as 0 (and the default string).
    static ExtensionSettings Read(const std::string& path);

    // The settings file beside the given module file: its folder followed by
    // "Tv.ini". Both "/" and "\" end a folder name.
    static std::string PathBeside(const std::string& moduleFile);
};

}  // namespace zqm
