// A data script of 10,000 INSERT lines into PostgreSQL: PatchSqlData (zip
// extraction, line splitting, psqlODBC, one transaction) beside
// "psql -1 -f" of the same statements, in the same run against the same
// server started for the bench. Prints the times of every round, the best
// and median times and their ratios.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cli/CommandLine.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/db/DatabaseTable.h"
#include "patcher/log/PatchLog.h"
#include "patcher/sql/PatchSql.h"
#include "tests/patcher/db/OdbcTestSupport.h"
#include "tests/patcher/db/PgServer.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Turns the patcher's log into a failure signal: main takes no result from the timed call, so it
// reads this error count afterwards, together with the row count.
class CountingPane : public zqm::PatchLogPane {
public:
    void AppendLine(const char* text) override {
        // With a start position of 0, rfind can match at index 0 alone, so this is a prefix test.
        if (std::string(text).rfind("<error>", 0) == 0) {
            ++errors;
            std::fprintf(stderr, "%s\n", text);
        }
    }
    int errors = 0;
};

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Works on a copy, so the caller's rounds keep their order. An even count gives the upper middle:
// of 1, 2, 3 and 4 it returns 3. The vector must not be empty, which main ensures by refusing
// fewer than 1 round.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int lines = 10000;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "Usage: %s [--lines N] [--rounds N]\n"
                "Times PatchSqlData of an N-line INSERT script into a PostgreSQL server started\n"
                "for the bench against psql -1 -f of the same statements (defaults: 10000 lines,\n"
                "5 rounds) and prints the best and median times and their ratios (goal: at most\n"
                "1.2).\n",
                argv[0]);
            return 0;
        }
        if (zqm::IsVersionArgument(arg.c_str())) return zqm::PrintVersion("bench_patch_sql_data");
        if (arg == "--lines" && i + 1 < argc) {
            lines = std::atoi(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            return zqm::PrintUsageError("bench_patch_sql_data",
                                        "unknown argument or missing value: " + arg);
        }
    }
    if (lines < 1 || rounds < 1)
        return zqm::PrintUsageError("bench_patch_sql_data",
                                    "--lines and --rounds must be positive");

    zqm::test::RegisterSqlServerDriver(zqm::test::kPsqlOdbcDriver);
    zqm::test::PgServer& server = zqm::test::PgServer::Instance();
    if (!server.Start()) {
        std::fprintf(stderr, "cannot start PostgreSQL: %s\n", server.Error().c_str());
        return 1;
    }
    if (!server.Psql(zqm::test::kPatchDb,
                     "CREATE TABLE bench(id int PRIMARY KEY, name text, score int); ALTER TABLE "
                     "bench OWNER TO zqm")) {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }

    zqm::test::ScratchFolder dir("sqlbench");
    std::string script;
    for (int i = 0; i < lines; ++i)
        script += "INSERT INTO bench (id, name, score) VALUES (" + std::to_string(i) +
                  ", 'player_" + std::to_string(i) + "', " + std::to_string(i * 7 % 1000) +
                  ");\r\n";
    zqm::test::WriteFile(dir.Path() / "bench_data.txt", script);
    const std::string package = dir / "bench.zip";
    const std::string zip =
        "cd '" + dir.Path().string() + "' && zip -q -X bench.zip bench_data.txt";
    if (std::system(zip.c_str()) != 0) return 1;

    zqm::ParsePatchInfoText(std::string("[PATCH_SQL_DATA_LIST]\n<sql_target_db> ") +
                            zqm::test::kPatchDb + "\n<sql_src> *.txt\n");
    zqm::AddDatabaseEntry(zqm::TheDatabaseTable(), zqm::test::kPatchDb, "127.0.0.1", "zqm",
                          zqm::test::kZqmPassword);
    CountingPane pane;
    zqm::AttachPatchLogPane(&pane);

    const std::string psql =
        "PGPASSWORD='" + std::string(zqm::test::kZqmPassword) + "' " + server.BinFolder() +
        "/psql -X -q -1 -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(server.Port()) +
        " -U zqm -d " + zqm::test::kPatchDb + " -f '" + dir.File("bench_data.txt") + "' >/dev/null";
    auto count = [&] {
        std::string out;
        server.Psql(zqm::test::kPatchDb, "SELECT count(*) FROM bench", &out);
        return out;
    };
    const std::string expected = std::to_string(lines);

    std::vector<double> patcher, reference;
    std::printf("round  PatchSqlData  psql -1 -f   (%d INSERT lines)\n", lines);
    for (int round = 0; round < rounds; ++round) {
        server.Psql(zqm::test::kPatchDb, "TRUNCATE bench");
        Clock::time_point start = Clock::now();
        zqm::PatchSqlData(package.c_str());
        patcher.push_back(Seconds(start));
        if (pane.errors != 0 || count() != expected) {
            std::fprintf(stderr, "PatchSqlData did not insert %s rows\n", expected.c_str());
            return 1;
        }

        server.Psql(zqm::test::kPatchDb, "TRUNCATE bench");
        start = Clock::now();
        const int status = std::system(psql.c_str());
        reference.push_back(Seconds(start));
        if (status != 0 || count() != expected) {
            std::fprintf(stderr, "psql did not insert %s rows\n", expected.c_str());
            return 1;
        }
        std::printf("%5d  %10.3f s  %9.3f s\n", round + 1, patcher.back(), reference.back());
    }
    // On a busy machine other work only ever adds time: the best round of
    // each side is the steadiest figure, the medians are printed beside it.
    const double bestPatcher = *std::min_element(patcher.begin(), patcher.end());
    const double bestReference = *std::min_element(reference.begin(), reference.end());
    std::printf("best   %9.3f s  %9.3f s\nmedian %9.3f s  %9.3f s\n", bestPatcher, bestReference,
                Median(patcher), Median(reference));
    std::printf("ratio PatchSqlData / psql: best %.2f, median %.2f (goal <= 1.2)\n",
                bestPatcher / bestReference, Median(patcher) / Median(reference));
    zqm::AttachPatchLogPane(nullptr);
    return 0;
}
