#pragma once
// PatchInfoConfig: the patcher's patch-info configuration in memory. Five
// tables with fixed capacities, filled from "ZQMServer_Patch_PatchInfo_Config.ini"
// and from a package's own "PatchInfo_Config_Self.ini" by the line grammar
// (PatchInfoParser), emptied only by Reset. Entries keep the order in which
// they were first added; entries beyond a capacity are dropped silently.
// The database table of the encrypted database list belongs to the same
// configuration; Reset leaves it alone.
//
// Threads: the patcher's one thread only.
// Owns: its tables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqm {

class DatabaseTable;

// A pattern list (lowercased) and the target folders it is copied to:
// indexes into PatchInfoConfig::targetPaths, distinct, in the order added.
struct FileSource {
    std::string patterns;
    std::vector<std::uint16_t> targets;
};

// A pattern list (lowercased) and the databases its scripts run against:
// indexes into PatchInfoConfig::databaseNames, distinct, in the order added.
struct SqlSource {
    std::string patterns;
    std::vector<std::uint16_t> databases;
};

class PatchInfoConfig {
public:
    static constexpr std::size_t kMaxTargetPaths = 1024;
    static constexpr std::size_t kMaxFileSources = 4096;
    static constexpr std::size_t kMaxDatabaseNames = 1024;
    static constexpr std::size_t kMaxSqlSources = 1024;  // data and schema each
    static constexpr std::size_t kMaxTargetsPerSource = 256;
    static constexpr std::size_t kMaxValue = 1023;
    static constexpr const char* kConfigPath = "Config/ZQMServer_Patch_PatchInfo_Config.ini";

    PatchInfoConfig();
    PatchInfoConfig(const PatchInfoConfig&) = delete;
    PatchInfoConfig& operator=(const PatchInfoConfig&) = delete;

    // Empties the five tables (and so the targets of every source).
    void Reset();

    // Finds a target path or database name ignoring ASCII case, or adds the
    // value; the index of the entry, or -1 when the table is full.
    int OpenTargetPath(std::string_view value);
    int OpenDatabaseName(std::string_view value);
    // Adds the target to the source whose pattern list equals the value
    // ignoring case, or appends a new lowercased source; full tables and
    // full target lists drop the addition.
    void AddFileSource(std::string_view value, int targetPath);
    void AddSqlDataSource(std::string_view value, int databaseName);
    void AddSqlSchemaSource(std::string_view value, int databaseName);

    // The database table of the encrypted database list (not emptied by
    // Reset).
    DatabaseTable& Databases();

    std::vector<std::string> targetPaths;
    std::vector<FileSource> fileSources;
    std::vector<std::string> databaseNames;
    std::vector<SqlSource> sqlDataSources;
    std::vector<SqlSource> sqlSchemaSources;
};

// The process's one configuration.
PatchInfoConfig& ThePatchInfoConfig();

}  // namespace zqm
