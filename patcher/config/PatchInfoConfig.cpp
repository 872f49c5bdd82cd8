#include "patcher/config/PatchInfoConfig.h"

#include "common/text/AsciiCase.h"
#include "patcher/config/Wildcard.h"

namespace zqm {

namespace {

// The search runs before the capacity check, so a value already in a full table still gets its
// index. A value that differs only in case keeps the spelling stored first.
int FindOrAdd(std::vector<std::string>& table, std::size_t capacity, std::string_view value) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (EqualsIgnoreAsciiCase(table[i], value)) return int(i);
    }
    if (table.size() >= capacity) return -1;
    table.emplace_back(value);
    return int(table.size() - 1);
}

void AddTarget(std::vector<std::uint16_t>& targets, int target) {
    for (std::uint16_t t : targets) {
        if (t == target) return;
    }
    if (targets.size() >= PatchInfoConfig::kMaxTargetsPerSource) return;
    // Indexes from the two open calls stay below 1024, so they fit in sixteen bits.
    targets.push_back(std::uint16_t(target));
}

template <typename Source, typename Member>
void AddSource(std::vector<Source>& table, std::size_t capacity, std::string_view value, int target,
               Member targets) {
    if (target < 0) return;
    for (Source& source : table) {
        if (EqualsIgnoreAsciiCase(source.patterns, value)) {
            AddTarget(source.*targets, target);
            return;
        }
    }
    if (table.size() >= capacity) return;
    Source source;
    source.patterns = LowercaseAscii(value);
    (source.*targets).push_back(std::uint16_t(target));
    table.push_back(std::move(source));
}

}  // namespace

PatchInfoConfig::PatchInfoConfig() {
    // The add calls stop at these same capacities, so filling the tables through them does not
    // move their entries.
    targetPaths.reserve(kMaxTargetPaths);
    fileSources.reserve(kMaxFileSources);
    databaseNames.reserve(kMaxDatabaseNames);
    sqlDataSources.reserve(kMaxSqlSources);
    sqlSchemaSources.reserve(kMaxSqlSources);
}

void PatchInfoConfig::Reset() {
    targetPaths.clear();
    fileSources.clear();
    databaseNames.clear();
    sqlDataSources.clear();
    sqlSchemaSources.clear();
}

int PatchInfoConfig::OpenTargetPath(std::string_view value) {
    return FindOrAdd(targetPaths, kMaxTargetPaths, value);
}

int PatchInfoConfig::OpenDatabaseName(std::string_view value) {
    return FindOrAdd(databaseNames, kMaxDatabaseNames, value);
}

void PatchInfoConfig::AddFileSource(std::string_view value, int targetPath) {
    AddSource(fileSources, kMaxFileSources, value, targetPath, &FileSource::targets);
}

void PatchInfoConfig::AddSqlDataSource(std::string_view value, int databaseName) {
    AddSource(sqlDataSources, kMaxSqlSources, value, databaseName, &SqlSource::databases);
}

void PatchInfoConfig::AddSqlSchemaSource(std::string_view value, int databaseName) {
    AddSource(sqlSchemaSources, kMaxSqlSources, value, databaseName, &SqlSource::databases);
}

PatchInfoConfig& ThePatchInfoConfig() {
    static PatchInfoConfig config;
    return config;
}

}  // namespace zqm
