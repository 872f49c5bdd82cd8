// Figures for the patch-info configuration and the zip layer at their
// capacities: parsing a configuration that fills the tables, claiming an
// item against full tables (the worst case: no source matches), and reading
// every item of a package with many entries.
#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "common/cli/CommandLine.h"
#include "patcher/config/PackageCheck.h"
#include "patcher/config/PatchInfoParser.h"
#include "patcher/zip/PatchPackage.h"

namespace {

// 1024 target paths with four file sources each (4096 sources), 1024
// databases with one data and one schema source each.
std::string FullConfig() {
    // The three sections are built as separate strings and joined at the end, so that one loop can
    // number the databases for two sections. For t = 0 and s = 1 the source line reads
    // "pre0_1_*.dll;x?1*.exe": two patterns in one source.
    std::string text = "[PATCH_COPY_FILE_LIST]\n";
    for (int t = 0; t < 1024; ++t) {
        text += "<file_target_path> folder" + std::to_string(t) + "\n";
        for (int s = 0; s < 4; ++s) {
            text += "<file_src> pre" + std::to_string(t) + "_" + std::to_string(s) + "_*.dll;x?" +
                    std::to_string(s) + "*.exe\n";
        }
    }
    std::string data = "[PATCH_SQL_DATA_LIST]\n", schema = "[PATCH_SQL_SCHEMA_LIST]\n";
    for (int d = 0; d < 1024; ++d) {
        // The same target line opens the data entry and the schema entry, so both sections name
        // the same 1024 databases.
        const std::string db = "<sql_target_db> db" + std::to_string(d) + "\n";
        data += db + "<sql_src> data" + std::to_string(d) + "_*.sql\n";
        schema += db + "<sql_src> schema" + std::to_string(d) + "_*.sql\n";
    }
    return text + data + schema;
}

void BM_ParseFullConfig(benchmark::State& state) {
    const std::string text = FullConfig();
    for (auto _ : state) {
        // A fresh configuration for each pass makes the parser start from empty tables; building
        // and destroying it is therefore part of the measured time.
        zqm::PatchInfoConfig config;
        zqm::ParsePatchInfoText(config, text);
        benchmark::DoNotOptimize(config.fileSources.size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParseFullConfig)->Unit(benchmark::kMillisecond);

void BM_IsClaimedItemFullTables(benchmark::State& state) {
    zqm::PatchInfoConfig config;
    // Parsed once before the loop, so that the figure holds the lookup alone.
    zqm::ParsePatchInfoText(config, FullConfig());
    zqm::PackageItem item;
    // The name ends in .txt while the patterns of FullConfig end in .dll, .exe or .sql, so no
    // source can match and the search cannot stop early at a hit.
    std::snprintf(item.name, sizeof item.name, "%s", "some/folder/unlisted_file_name.txt");
    item.uncompressedSize = 100;
    for (auto _ : state) benchmark::DoNotOptimize(zqm::IsClaimedItem(config, item));
}
BENCHMARK(BM_IsClaimedItemFullTables)->Unit(benchmark::kMicrosecond);

// Writes a package with the requested number of entries, then times opening it, reading the
// entries in order and closing it. Creating the archive stays outside the timed loop.
void BM_ReadEveryItem(benchmark::State& state) {
    const int items = int(state.range(0));
    // The process id keeps two benches running at once from overwriting each other's package.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("zqm_bench_pkg_" + std::to_string(::getpid()) + ".zip");
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (int i = 0; i < items; ++i) {
        zip_fileinfo info{};
        const std::string name = "dir/item" + std::to_string(i) + ".bin";
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0);
        // The content of an entry is its own name, 13 bytes for "dir/item0.bin", so the number of
        // entries outweighs their data.
        zipWriteInFileInZip(zip, name.data(), unsigned(name.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    for (auto _ : state) {
        zqm::PackageHandle h = zqm::OpenPackage(path.c_str());
        zqm::PackageItem item;
        // Index -1 asks for the number of entries, which comes back in item.index. It must be
        // copied before the loop, because the reads below reuse the same item.
        zqm::GetPackageItem(h, -1, &item);
        const int count = item.index;
        for (int i = 0; i < count; ++i) zqm::GetPackageItem(h, i, &item);
        zqm::ClosePackage(h);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * items);
    std::filesystem::remove(path);
}
// Two sizes show whether the time per entry stays level as the package grows from 100 to 5000
// entries.
BENCHMARK(BM_ReadEveryItem)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Answered before the benchmark library sees the arguments, which would otherwise be reported
    // as unrecognized.
    if (argc > 1 && zqm::IsVersionArgument(argv[1]))
        return zqm::PrintVersion("zqm_bench_patch_info");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
