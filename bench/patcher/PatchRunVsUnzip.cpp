// One package of many files applied by the patcher (headless, the real
// program) beside "unzip -o" of the same archive into the same kind of
// folder, in the same run: first into empty folders, then over the files
// the first round left (every file replaced).
//
//   zqm_bench_patch_run [--files N] [--megabytes M] [--rounds R] [--cpus N]
//                       [--patcher PROGRAM] [--keep]
//
// Defaults: 30000 files, two packages (200 MB and 1024 MB in all; one of M
// MB with --megabytes), 2 rounds. --cpus N pins the bench and every program
// it starts to the first N CPUs it may use; --patcher measures another
// build of the patcher. The archive is flat (the patcher takes base names)
// and made with the zip program at its default level from text-like data
// that deflates to about half. Prints the median wall time of each side and
// their ratio, and at the end one goal line per package and case:
//   goal patch 200 MB / 30000 files into empty folders vs unzip: 0.93x (<= 1.0)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/cli/CommandLine.h"
#include "platform/Cpus.h"
#include "tests/support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

// Runs a program (no shell) in a folder with its output discarded; its exit
// status, or -1.
int Run(const std::vector<std::string>& args, const fs::path& folder) {
    zqm::test::ChildOptions options;
    options.folder = folder.string();
    options.output = zqm::test::ChildStream::Discard;
    options.searchPath = true;
    zqm::test::ChildProcess child(args, options);
    return child.Started() ? child.Wait() : -1;
}

double Seconds(const std::vector<std::string>& args, const fs::path& folder, int& status) {
    const auto start = std::chrono::steady_clock::now();
    status = Run(args, folder);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Text-like bytes: words from a small alphabet, so that deflate has work.
void WriteData(const fs::path& path, std::size_t size, std::uint64_t& seed) {
    std::string data(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        const unsigned r = unsigned(seed >> 40);
        data[i] = (r % 7 == 0) ? ' ' : char('a' + r % 23);
    }
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Outcome {
    double patcherFresh = 0;
    double unzipFresh = 0;
    double patcherOver = 0;
    double unzipOver = 0;
};

// Makes one package of `files` files, `megabytes` MB in all, and times both
// sides on it; false when a program failed.
bool MeasurePackage(const fs::path& work, const std::string& patcher, long files, long megabytes,
                    int rounds, Outcome& outcome) {
    const fs::path source = work / "source";
    const fs::path server = work / "server";
    fs::remove_all(work);
    fs::create_directories(source);
    fs::create_directories(server / "Config");
    std::ofstream(server / "Config/ZQMServer_Patch_PatchInfo_Config.ini")
        << "[PATCH_COPY_FILE_LIST]\n<file_target_path> data\n<file_src> *.dat\n";

    std::printf("making %ld files, %ld MB in all ...\n", files, megabytes);
    std::fflush(stdout);
    const std::size_t total = std::size_t(megabytes) << 20;
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (long i = 0; i < files; ++i) {
        // Sizes vary around the mean (half to one and a half times).
        const std::size_t mean = total / std::size_t(files);
        const std::size_t size = mean / 2 + std::size_t(i * 7919 % 1000) * mean / 1000;
        WriteData(source / ("f" + std::to_string(i) + ".dat"), size, seed);
    }
    const fs::path package = work / "package.zip";
    int status = Run({"sh", "-c", "zip -q -r -D '" + package.string() + "' ."}, source);
    if (status != 0) {
        std::fprintf(stderr, "zqm_bench_patch_run: zip failed\n");
        return false;
    }
    fs::remove_all(source);
    std::printf("archive: %.1f MB\n", double(fs::file_size(package)) / (1 << 20));

    std::vector<double> patcherFresh, unzipFresh, patcherOver, unzipOver;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(server / "data");
        fs::remove_all(server / "unzipped");
        fs::remove_all(server / "LogPatch");
        fs::create_directories(server / "unzipped");
        for (int pass = 0; pass < 2; ++pass) {  // empty folders, then every file replaced
            int s1 = 0;
            int s2 = 0;
            const double u =
                Seconds({"unzip", "-o", "-q", package.string(), "-d", "unzipped"}, server, s1);
            const double p =
                Seconds({patcher, "--headless", package.string(), "serverpatch"}, server, s2);
            if (s1 != 0 || s2 != 0) {
                std::fprintf(stderr, "zqm_bench_patch_run: unzip status %d, patcher status %d\n",
                             s1, s2);
                return false;
            }
            (pass == 0 ? unzipFresh : unzipOver).push_back(u);
            (pass == 0 ? patcherFresh : patcherOver).push_back(p);
        }
    }
    outcome = {Median(patcherFresh), Median(unzipFresh), Median(patcherOver), Median(unzipOver)};
    std::printf("one package of %ld files, %ld MB, %d rounds (median wall seconds)\n", files,
                megabytes, rounds);
    std::printf("%-34s %10s %10s %8s\n", "", "patcher", "unzip -o", "ratio");
    std::printf("%-34s %10.2f %10.2f %8.2f\n", "into empty folders", outcome.patcherFresh,
                outcome.unzipFresh, outcome.patcherFresh / outcome.unzipFresh);
    std::printf("%-34s %10.2f %10.2f %8.2f\n", "over the previous files", outcome.patcherOver,
                outcome.unzipOver, outcome.patcherOver / outcome.unzipOver);
    std::fflush(stdout);
    return true;
}

std::string SizeText(long megabytes) {
    return megabytes % 1024 == 0 ? std::to_string(megabytes / 1024) + " GB"
                                 : std::to_string(megabytes) + " MB";
}

}  // namespace

int main(int argc, char** argv) {
    long files = 30000;
    std::vector<long> sizes = {200, 1024};
    int rounds = 2;
    int cpus = 0;
    std::string patcher = ZQM_PATCHER_PROGRAM;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--files" && i + 1 < argc)
            files = std::atol(argv[++i]);
        else if (a == "--megabytes" && i + 1 < argc)
            sizes = {std::atol(argv[++i])};
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--cpus" && i + 1 < argc)
            cpus = std::atoi(argv[++i]);
        else if (a == "--patcher" && i + 1 < argc)
            patcher = argv[++i];
        else if (a == "--keep")
            keep = true;
        else if (zqm::IsVersionArgument(a.c_str()))
            return zqm::PrintVersion("zqm_bench_patch_run");
        else if (a != "--help" && a != "-h")
            return zqm::PrintUsageError("zqm_bench_patch_run",
                                        "unknown argument or missing value: " + a);
        else {
            std::fputs(
                "Usage: zqm_bench_patch_run [--files N] [--megabytes M] [--rounds R] [--cpus N]\n"
                "                           [--patcher PROGRAM] [--keep]\n",
                stdout);
            return 0;
        }
    }
    if (files < 1 || sizes.front() < 1 || rounds < 1 || cpus < 0)
        return zqm::PrintUsageError("zqm_bench_patch_run",
                                    "--files, --megabytes, --rounds and --cpus must be positive");
    std::string error;
    if (cpus > 0 && !zqm::platform::KeepFirstCpus(cpus, &error)) {
        std::fprintf(stderr, "zqm_bench_patch_run: --cpus %d: %s\n", cpus, error.c_str());
        return 1;
    }
    if (cpus > 0) std::printf("pinned to %d CPUs\n", cpus);

    const fs::path work =
        fs::temp_directory_path() / ("zqm-bench-patch-run-" + std::to_string(::getpid()));
    std::vector<Outcome> outcomes;
    for (long megabytes : sizes) {
        Outcome outcome;
        if (!MeasurePackage(work, patcher, files, megabytes, rounds, outcome)) {
            if (!keep) fs::remove_all(work);
            return 1;
        }
        outcomes.push_back(outcome);
    }
    if (!keep) fs::remove_all(work);

    for (std::size_t k = 0; k < sizes.size(); ++k) {
        // Small files are the file system's directory work; large ones the inflate.
        const char* goal = sizes[k] >= 1024 ? "0.9" : "1.0";
        const Outcome& o = outcomes[k];
        const std::string name =
            "patch " + SizeText(sizes[k]) + " / " + std::to_string(files) + " files";
        std::printf("goal %s into empty folders vs unzip: %.2fx (<= %s)\n", name.c_str(),
                    o.patcherFresh / o.unzipFresh, goal);
        std::printf("goal %s over previous files vs unzip: %.2fx (<= %s)\n", name.c_str(),
                    o.patcherOver / o.unzipOver, goal);
    }
    return 0;
}
