// The patch-info grammar (ParsePatchInfoText) and the wildcard matchers.
// Input: configuration text, then optionally a NUL, a file name, a NUL and a
// pattern list. What must hold: tables within their capacities; target
// paths and database names non-empty, at most 1023 characters, distinct
// ignoring case; pattern lists lowercased, distinct ignoring case, each with
// distinct targets that exist. Matching: a name that a plain backtracking
// glob matches is matched; without "*" the match is exact ("?" any one);
// a list matches when one of its non-empty pieces does. And the file reader
// (LoadPatchInfoConfig) reads a text without NUL as the buffer reader does.
#include <string>
#include <string_view>
#include <vector>

#include "common/text/AsciiCase.h"
#include "fuzz/FuzzCheck.h"
#include "patcher/base/BaseFolder.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/config/Wildcard.h"

namespace {

// Greedy match that remembers only the latest star it took and goes back to it on a mismatch, so
// it needs no recursion. Pattern "a*bc" on "abbc": the star first takes nothing, "b" fits, "c"
// fails on the second "b", the star then takes one "b" and the rest fits.
bool Glob(std::string_view p, std::string_view n) {
    std::size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            // The star starts out standing for no characters; star and mark are where to resume
            // when a later character fails.
            star = pi++;
            mark = ni;
        } else if (star != std::string_view::npos) {
            // Let the star take one more character and try the pattern after it again. Since mark
            // only grows, the loop ends.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // The name is used up here, so whatever is left of the pattern after trailing stars has
    // nothing to fit and fails the match.
    return pi == p.size();
}

// Splits the list at semicolons itself, checks each non-empty piece against Glob, and expects
// MatchPatternList to give the OR of the single results. For "a;;b" the pieces tried are "a" and
// "b"; a list with only empty pieces must match nothing.
void CheckMatching(std::string_view name, std::string_view list) {
    bool any = false;
    std::string_view rest = list;
    for (;;) {
        const std::size_t semicolon = rest.find(';');
        // With no semicolon left, npos makes this the whole remainder, so the last piece needs no
        // case of its own.
        const std::string_view piece = rest.substr(0, semicolon);
        if (!piece.empty()) {
            const bool matched = zqm::MatchWildcard(piece, name);
            // One direction only: with a star in the piece, MatchWildcard may accept a name that
            // Glob refuses.
            if (Glob(piece, name))
                ZQM_FUZZ_CHECK(matched, "\"%.*s\" fails pattern \"%.*s\" that it fits",
                               int(name.size()), name.data(), int(piece.size()), piece.data());
            if (piece.find('*') == std::string_view::npos)
                ZQM_FUZZ_CHECK(matched == Glob(piece, name),
                               "pattern without * is not an exact match");
            any = any || matched;
        }
        // This must come before the step past the semicolon: npos + 1 wraps to 0, which would
        // remove nothing and loop forever.
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    ZQM_FUZZ_CHECK(zqm::MatchPatternList(name, list) == any, "the list disagrees with its pieces");
}

// Equal means the same entries in the same order, with the target lists compared too.
bool SameConfig(const zqm::PatchInfoConfig& a, const zqm::PatchInfoConfig& b) {
    // File and SQL sources keep their target list under different member names, so the caller
    // passes a function that fetches it.
    auto sameSources = [](const auto& x, const auto& y, auto targets) {
        // Unequal sizes end the comparison here, which keeps y[i] below within bounds.
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].patterns != y[i].patterns || targets(x[i]) != targets(y[i])) return false;
        return true;
    };
    auto files = [](const zqm::FileSource& s) { return s.targets; };
    auto dbs = [](const zqm::SqlSource& s) { return s.databases; };
    return a.targetPaths == b.targetPaths && a.databaseNames == b.databaseNames &&
           sameSources(a.fileSources, b.fileSources, files) &&
           sameSources(a.sqlDataSources, b.sqlDataSources, dbs) &&
           sameSources(a.sqlSchemaSources, b.sqlSchemaSources, dbs);
}

// The limit is inclusive: a value of exactly kMaxValue characters passes.
void CheckValue(const std::string& value, const char* what) {
    ZQM_FUZZ_CHECK(!value.empty(), "empty %s", what);
    ZQM_FUZZ_CHECK(value.size() <= zqm::PatchInfoConfig::kMaxValue, "%s of %zu characters", what,
                   value.size());
    ZQM_FUZZ_CHECK(value.find('\0') == std::string::npos, "%s holds a NUL", what);
}

void CheckDistinct(const std::vector<std::string>& values, const char* what) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        CheckValue(values[i], what);
        // Comparing with the earlier entries alone meets each pair once; entry 2 is held against 0
        // and 1.
        for (std::size_t j = 0; j < i; ++j)
            ZQM_FUZZ_CHECK(!zqm::EqualsIgnoreAsciiCase(values[i], values[j]), "%s %zu repeats %zu",
                           what, i, j);
    }
}

// Shared by the three source tables. The targets function returns a source's list of indices, and
// targetCount is the size of the table they point into: target paths for file sources, database
// names for SQL sources.
template <typename Source, typename Targets>
void CheckSources(const std::vector<Source>& sources, Targets targets, std::size_t targetCount,
                  std::size_t capacity, std::string_view name, const char* what) {
    ZQM_FUZZ_CHECK(sources.size() <= capacity, "%zu %s", sources.size(), what);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        CheckValue(s.patterns, what);
        // Only the ASCII letters A to Z are refused; other bytes pass as they are.
        for (char c : s.patterns)
            ZQM_FUZZ_CHECK(c < 'A' || c > 'Z', "%s \"%s\" not lowercased", what,
                           s.patterns.c_str());
        for (std::size_t j = 0; j < i; ++j)
            ZQM_FUZZ_CHECK(!zqm::EqualsIgnoreAsciiCase(s.patterns, sources[j].patterns),
                           "%s repeated", what);
        const auto& list = targets(s);
        ZQM_FUZZ_CHECK(!list.empty() && list.size() <= zqm::PatchInfoConfig::kMaxTargetsPerSource,
                       "%s with %zu targets", what, list.size());
        for (std::size_t t = 0; t < list.size(); ++t) {
            // Indices count from 0, so with 3 targets the highest valid one is 2, and with an
            // empty table no source can pass.
            ZQM_FUZZ_CHECK(list[t] < targetCount, "%s names target %u of %zu", what, list[t],
                           targetCount);
            for (std::size_t u = 0; u < t; ++u)
                ZQM_FUZZ_CHECK(list[t] != list[u], "%s names a target twice", what);
        }
        // Patterns that came through the parser are also matched against the name from the input,
        // which may be empty.
        CheckMatching(name, s.patterns);
    }
}

}  // namespace

// Cuts the input at its first two NULs: "T", NUL, "n", NUL, "p" gives text "T", name "n" and list
// "p". Further NULs stay in the list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    // Without a NUL this is the whole input, and name and list stay empty.
    const std::string_view text = input.substr(0, nul);
    std::string_view name, list;
    if (nul != std::string_view::npos) {
        const std::string_view rest = input.substr(nul + 1);
        const std::size_t second = rest.find('\0');
        name = rest.substr(0, second);
        // With only one NUL, all that follows it is the name and the list stays empty.
        if (second != std::string_view::npos) list = rest.substr(second + 1);
    }

    zqm::PatchInfoConfig config;
    // The parser gets the whole input, not just the text, so that the second parse below can show
    // whether it stops at the NUL.
    zqm::ParsePatchInfoText(config, input);
    using C = zqm::PatchInfoConfig;
    ZQM_FUZZ_CHECK(config.targetPaths.size() <= C::kMaxTargetPaths, "%zu target paths",
                   config.targetPaths.size());
    ZQM_FUZZ_CHECK(config.databaseNames.size() <= C::kMaxDatabaseNames, "%zu databases",
                   config.databaseNames.size());
    CheckDistinct(config.targetPaths, "target path");
    CheckDistinct(config.databaseNames, "database name");
    // Each source table is paired with the table its indices refer to; passing the other table's
    // size would make the range check meaningless.
    CheckSources(
        config.fileSources, [](const zqm::FileSource& s) -> const auto& { return s.targets; },
        config.targetPaths.size(), C::kMaxFileSources, name, "file source");
    CheckSources(
        config.sqlDataSources, [](const zqm::SqlSource& s) -> const auto& { return s.databases; },
        config.databaseNames.size(), C::kMaxSqlSources, name, "data source");
    CheckSources(
        config.sqlSchemaSources, [](const zqm::SqlSource& s) -> const auto& { return s.databases; },
        config.databaseNames.size(), C::kMaxSqlSources, name, "schema source");

    // The text alone reads the same as the text with what follows its NUL.
    zqm::PatchInfoConfig alone;
    zqm::ParsePatchInfoText(alone, text);
    ZQM_FUZZ_CHECK(alone.targetPaths == config.targetPaths &&
                       alone.fileSources.size() == config.fileSources.size() &&
                       alone.databaseNames == config.databaseNames,
                   "bytes after the NUL changed the configuration");

    // This list comes straight from the input, so unlike the parsed patterns it may hold capitals
    // and empty pieces.
    if (!list.empty()) CheckMatching(name, list);

    // Only without a NUL is the text the entire input, so that the file's bytes and the parsed
    // buffer are the same.
    if (nul == std::string_view::npos) {
        // The load below names the file without a folder, so the base folder has to point at the
        // scratch folder first.
        zqm::SetBaseFolder(zqm::fuzz::ScratchFolder());
        zqm::fuzz::WriteScratchFile("PatchInfo_Config.ini", data, size);
        zqm::PatchInfoConfig fromFile;
        ZQM_FUZZ_CHECK(zqm::LoadPatchInfoConfig(fromFile, "PatchInfo_Config.ini"),
                       "configuration file not read");
        ZQM_FUZZ_CHECK(SameConfig(fromFile, config), "the file reads otherwise than the buffer");
    }
    return 0;
}
