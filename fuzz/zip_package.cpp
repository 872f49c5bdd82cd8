// The whole zip layer on mutated archives: open, enumerate, extract every
// item to memory and into a file of a scratch folder. What must hold: item
// names are cleaned (see item_name) and the count matches the items that can
// be asked for; every call returns one of the documented codes; an item
// extracted to memory is extracted into the file byte for byte, and only
// when its declared size fits; a failed extraction leaves no file under the
// destination's name; nothing but the destination file appears in the
// folder, and nothing anywhere else in the scratch folder.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "patcher/zip/PatchPackage.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMemoryLimit = 1 << 20;

bool KnownCode(int rc) { return rc >= zqm::kPackageOk && rc <= zqm::kPackageBufferTooSmall; }

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadWhole(const fs::path& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string archive = zqm::fuzz::WriteScratchFile("package.zip", data, size);
    const fs::path scratch = zqm::fuzz::ScratchFolder();
    const fs::path out = scratch / "out";
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    const std::vector<std::string> before = Entries(scratch);

    zqm::PackageHandle package = zqm::OpenPackage(archive.c_str());
    if (package == nullptr) return 0;
    zqm::PackageItem count;
    const int rc = zqm::GetPackageItem(package, -1, &count);
    ZQM_FUZZ_CHECK(KnownCode(rc), "count: code %d", rc);
    const int items = rc == zqm::kPackageOk ? count.index : 0;
    ZQM_FUZZ_CHECK(items >= 0, "%d items", items);
    for (int i = 0; i < items && i < 64; ++i) {
        zqm::PackageItem item;
        const int got = zqm::GetPackageItem(package, i, &item);
        ZQM_FUZZ_CHECK(KnownCode(got), "item %d: code %d", i, got);
        if (got != zqm::kPackageOk) continue;
        ZQM_FUZZ_CHECK(item.index == i, "item %d reports index %d", i, item.index);
        const std::string_view name(item.name, strnlen(item.name, sizeof item.name));
        ZQM_FUZZ_CHECK(name.size() <= zqm::PackageItem::kMaxName, "name without NUL");
        ZQM_FUZZ_CHECK(zqm::CleanItemName(name) == name, "item name \"%s\" is not clean", item.name);

        // To memory: a buffer of the declared size, or a small one.
        std::string memory;
        int toMemory;
        if (item.uncompressedSize <= kMemoryLimit) {
            std::vector<unsigned char> buffer(item.uncompressedSize);
            toMemory = zqm::UnzipItemToMemory(package, i, buffer.data(), buffer.size());
            memory.assign(buffer.begin(), buffer.end());
        } else {
            unsigned char small[16];
            toMemory = zqm::UnzipItemToMemory(package, i, small, sizeof small);
            ZQM_FUZZ_CHECK(toMemory != zqm::kPackageOk, "an item of %llu bytes went into 16",
                           static_cast<unsigned long long>(item.uncompressedSize));
        }
        ZQM_FUZZ_CHECK(KnownCode(toMemory), "item %d to memory: code %d", i, toMemory);

        // Into a file named by the item's base name.
        const std::string_view base = zqm::ItemBaseName(name);
        if (!zqm::IsUsableBaseName(base) || item.IsFolder() || item.uncompressedSize > kMemoryLimit) continue;
        const fs::path destination = out / std::string(base);
        fs::remove(destination, ec);
        const int toFile = zqm::UnzipItem(package, i, destination.c_str());
        ZQM_FUZZ_CHECK(KnownCode(toFile), "item %d to file: code %d", i, toFile);
        if (toFile == zqm::kPackageOk) {
            ZQM_FUZZ_CHECK(toMemory == zqm::kPackageOk, "item %d: file %d, memory %d", i, toFile, toMemory);
            ZQM_FUZZ_CHECK(ReadWhole(destination) == memory, "item %d: file and memory differ", i);
        } else {
            ZQM_FUZZ_CHECK(!fs::exists(destination, ec), "failed item %d left %s", i, destination.c_str());
        }
        const std::vector<std::string> now = Entries(out);
        ZQM_FUZZ_CHECK(now.size() == (toFile == zqm::kPackageOk ? 1u : 0u), "%zu files in the folder after item %d",
                       now.size(), i);
        fs::remove(destination, ec);
    }
    ZQM_FUZZ_CHECK(zqm::ClosePackage(package) == zqm::kPackageOk, "close");
    ZQM_FUZZ_CHECK(Entries(scratch) == before, "the scratch folder changed outside the destination folder");
    return 0;
}
