/*
 * Runs the SQL scripts of a patch package against their target databases. One shared path serves
 * both steps, and an SqlStep value supplies the log texts and the flag that makes them differ.
 * PatchSql opens the package, picks the entries whose base name matches a configured source and
 * hands each to ProcessScript. That extracts the entry into the shared buffer, detects its
 * encoding, cuts schema text into batches and passes the result to QueryToDB or QueryToDBByLine
 * for each database. The script points into the shared buffer, so one script must be finished
 * before the next is extracted.
 */
#include "patcher/sql/PatchSql.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/text/AsciiCase.h"
#include "patcher/config/PatchInfoConfig.h"
#include "patcher/config/Wildcard.h"
#include "patcher/db/DatabaseTable.h"
#include "patcher/log/PatchLog.h"
#include "patcher/sql/QueryToDB.h"
#include "patcher/sql/SqlText.h"
#include "patcher/zip/MemoryItemLimit.h"
#include "patcher/zip/UnzipBuffer.h"

namespace zqm {

namespace {

// The texts and the parts that differ between the two steps.
struct SqlStep {
    // zipItem and begin are themselves log formats, taking one %d and one %s; a new text for
    // either must keep its placeholder. The other messages are printed through "%s".
    const char* zipOpen;
    const char* zipInfo;
    const char* zipItem;
    const char* begin;
    const char* memoryAlloc;
    const char* unzipItem;
    const char* unknownEncoding;
    const char* operation;  // names the step in the too-large line
    // Selects the source list, whether the text is cut at GO lines, and which query function runs
    // it.
    bool schema;
};

constexpr SqlStep kSchemaStep = {
    "PatchSqlSchema::zip file open",
    "PatchSqlSchema::zip file info",
    "PatchSqlSchema::zip item %d",
    "PPatchSqlSchema::begin %s",
    "ProcessPatchSqlSchema::memory alloc",
    "ProcessPatchSqlSchema::UnzipItem",
    "ProcessPatchSqlSchema::unknown file encoding",
    "ProcessPatchSqlSchema",
    true,
};

constexpr SqlStep kDataStep = {
    "PatchSqlData::zip file open",
    "PatchSqlData::zip file info",
    "PatchSqlData::zip item %d",
    "PPatchSqlData::begin %s",
    "ProcessPatchSqlData::memory alloc",
    "ProcessPatchSqlData::UnzipItem",
    "ProcessPatchSqlData::unknown file encoding",
    "ProcessPatchSqlData",
    false,
};

const std::vector<SqlSource>& Sources(const SqlStep& step) {
    const PatchInfoConfig& config = ThePatchInfoConfig();
    return step.schema ? config.sqlSchemaSources : config.sqlDataSources;
}

// The name must already be lowercase. A source without databases does not count, so an entry that
// could run nowhere is never extracted.
bool MatchesASource(const SqlStep& step, const std::string& lowerBaseName) {
    for (const SqlSource& source : Sources(step))
        if (!source.databases.empty() && MatchPatternList(lowerBaseName, source.patterns))
            return true;
    return false;
}

void ProcessScript(const SqlStep& step, PackageHandle package, int index, const PackageItem& item) {
    // Repeats the check in PatchSql because the ProcessPatchSql functions come here directly. An
    // entry of 4 bytes or fewer is skipped without a log line.
    if (item.IsFolder() || item.uncompressedSize < 5) return;
    const std::string_view baseName = ItemBaseName(item.name);
    if (baseName.empty()) return;
    const std::string lowerBaseName = LowercaseAscii(baseName);

    LogInfo(step.begin, std::string(baseName).c_str());
    if (!CheckMemoryItemSize(step.operation, item.name, item.uncompressedSize)) return;
    UnzipBuffer& buffer = TheUnzipBuffer();
    const std::size_t size = static_cast<std::size_t>(item.uncompressedSize);
    // The limit is tested first, so Request never sees a size above kMaxRequest.
    if (item.uncompressedSize > UnzipBuffer::kMaxRequest || !buffer.Request(size)) {
        LogError("%s", step.memoryAlloc);
        return;
    }
    if (UnzipItemToMemory(package, index, buffer.Data(), size) != kPackageOk) {
        LogError("%s", step.unzipItem);
        return;
    }

    SqlScript script;
    script.data = buffer.Data();
    script.size = size;
    script.encoding = DetectTextEncoding(script.data, size, script.startOffset);
    if (script.encoding != kTextAnsi && script.encoding != kTextUtf16Le) {
        LogError("%s", step.unknownEncoding);
        return;
    }
    // A UTF-16 text of an odd number of bytes ends in half a character:
    // that byte is dropped so that the text ends at a zero character inside
    // the buffer.
    if (script.encoding == kTextUtf16Le && (size - script.startOffset * 2) % 2 != 0)
        script.data[size - 1] = 0;

    // The cut is made once, before the database loop, because it writes zeros into the text: a
    // second cut would stop at the first GO line and count too few batches. The offset counts
    // characters, so 1 skips the two bytes of a byte-order mark.
    if (step.schema) {
        if (script.encoding == kTextUtf16Le)
            script.batchCount =
                SplitBatchesAtGo(reinterpret_cast<char16_t*>(script.data) + script.startOffset);
        else
            script.batchCount = SplitBatchesAtGo(reinterpret_cast<char*>(script.data));
        if (script.batchCount == 0) {
            LogError(script.encoding == kTextUtf16Le ? "ProcessPatchSqlSchema::no have query uni"
                                                     : "ProcessPatchSqlSchema::no have query ansi");
            return;
        }
    }

    const PatchInfoConfig& config = ThePatchInfoConfig();
    const DatabaseTable& table = TheDatabaseTable();
    for (const SqlSource& source : Sources(step)) {
        // A script that matches several sources runs for each of them, so a database listed in two
        // gets it twice.
        if (source.databases.empty() || !MatchPatternList(lowerBaseName, source.patterns)) continue;
        for (std::uint16_t database : source.databases) {
            // Database numbers index databaseNames; with 3 names, number 3 is passed over
            // silently.
            if (database >= config.databaseNames.size()) continue;
            const char* name = config.databaseNames[database].c_str();
            if (step.schema)
                QueryToDB(table, script, name);
            else
                QueryToDBByLine(table, script, name);
        }
    }
}

void PatchSql(const SqlStep& step, const char* packagePath) {
    PackageHandle package = OpenPackage(packagePath);
    if (package == nullptr) {
        LogError("%s", step.zipOpen);
        return;
    }
    PackageItem item;
    // Index -1 asks about the package as a whole; the item's index field then holds the number of
    // entries.
    if (GetPackageItem(package, -1, &item) != kPackageOk) {
        LogError("%s", step.zipInfo);
        ClosePackage(package);
        return;
    }
    const int count = item.index;
    for (int i = 0; i < count; ++i) {
        if (GetPackageItem(package, i, &item) != kPackageOk) {
            LogError(step.zipItem, i);
            // An unreadable entry costs only itself; the entries after it are still tried.
            continue;
        }
        if (item.IsFolder() || item.uncompressedSize < 5) continue;
        if (!MatchesASource(step, LowercaseAscii(ItemBaseName(item.name)))) continue;
        ProcessScript(step, package, i, item);
    }
    // Released once after the loop, so that the scripts share one buffer. Failures inside
    // ProcessScript return to the loop and reach this point too.
    TheUnzipBuffer().Release();
    ClosePackage(package);
}

}  // namespace

void PatchSqlSchema(const char* packagePath) { PatchSql(kSchemaStep, packagePath); }
void PatchSqlData(const char* packagePath) { PatchSql(kDataStep, packagePath); }

// For a caller that holds the package open: nothing here closes it or releases the extraction
// buffer.
void ProcessPatchSqlSchema(PackageHandle package, int index, const PackageItem& item) {
    ProcessScript(kSchemaStep, package, index, item);
}
void ProcessPatchSqlData(PackageHandle package, int index, const PackageItem& item) {
    ProcessScript(kDataStep, package, index, item);
}

}  // namespace zqm
