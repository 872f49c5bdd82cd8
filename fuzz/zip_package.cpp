// The whole zip layer on mutated archives: open, enumerate, extract every
// item to memory and into a file of a scratch folder.
//
// An input is an archive, or (first byte "R") a recipe from which minizip's
// writer makes a sound archive with fuzzed names, extra fields, attributes,
// times and data, so that the paths behind a good CRC are fuzzed too; then
// every item must read back as written (its cleaned name, its attributes,
// its size and its bytes).
//
// What must hold for every archive: item
// names are cleaned (see item_name) and the count matches the items that can
// be asked for; every call returns one of the documented codes; an item
// extracted to memory is extracted into the file byte for byte, and only
// when its declared size fits; a failed extraction leaves no file under the
// destination's name; nothing but the destination file appears in the
// folder, and nothing anywhere else in the scratch folder.
#include <minizip/zip.h>
#include <zlib.h>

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
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct RecipeItem {
    std::string name;  // as written: up to its first NUL
    std::string data;
    std::uint32_t madeBy = 0;
    std::uint32_t external = 0;
};

// Recipe: per item a flags byte (bit 0 deflate, bit 1 made on Unix), four
// bytes of external attributes, four of DOS time, a name (length byte), an
// extra field list (length byte; local and central alike) and data (16-bit
// length); at most 8 items.
bool WriteRecipe(const std::uint8_t* data, std::size_t size, const std::string& path,
                 std::vector<RecipeItem>& items) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ZQM_FUZZ_CHECK(zip != nullptr, "minizip cannot create %s", path.c_str());
    std::size_t at = 1;
    auto take = [&](std::size_t n) {
        const std::size_t k = std::min(n, size - at);
        const std::string out(reinterpret_cast<const char*>(data + at), k);
        at += k;
        return out;
    };
    auto number = [&](std::size_t n) {
        std::uint32_t v = 0;
        const std::string bytes = take(n);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            v |= std::uint32_t(std::uint8_t(bytes[i])) << (8 * i);
        return v;
    };
    bool ok = true;
    while (ok && at < size && items.size() < 8) {
        const std::uint32_t flags = number(1);
        RecipeItem item;
        item.external = number(4);
        zip_fileinfo info{};
        info.dosDate = number(4);
        info.external_fa = item.external;
        const std::string rawName = take(number(1));
        item.name = rawName.substr(0, rawName.find('\0'));
        const std::string extra = take(number(1));
        item.data = take(number(2));
        item.madeBy = (flags & 2) != 0 ? 0x0314 : 0x0014;
        const bool deflate = (flags & 1) != 0;
        ok = zipOpenNewFileInZip4_64(
                 zip, item.name.c_str(), &info, extra.empty() ? nullptr : extra.data(),
                 uInt(extra.size()), extra.empty() ? nullptr : extra.data(), uInt(extra.size()),
                 nullptr, deflate ? Z_DEFLATED : 0, deflate ? Z_DEFAULT_COMPRESSION : 0, 0,
                 -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, item.madeBy, 0,
                 0) == ZIP_OK;
        if (ok && !item.data.empty())
            ok = zipWriteInFileInZip(zip, item.data.data(), unsigned(item.data.size())) == ZIP_OK;
        if (ok) ok = zipCloseFileInZip(zip) == ZIP_OK;
        if (ok) items.push_back(item);
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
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
    const fs::path scratch = zqm::fuzz::ScratchFolder();
    std::string archive = (scratch / "package.zip").string();
    std::vector<RecipeItem> recipe;
    const bool fromRecipe = size > 0 && data[0] == 'R';
    if (fromRecipe) {
        if (!WriteRecipe(data, size, archive, recipe))
            return 0;  // minizip refused (a long extra field, say)
    } else {
        archive = zqm::fuzz::WriteScratchFile("package.zip", data, size);
    }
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
    if (fromRecipe)
        ZQM_FUZZ_CHECK(items == static_cast<int>(recipe.size()), "%d items of %zu written", items,
                       recipe.size());
    for (int i = 0; i < items && i < 64; ++i) {
        zqm::PackageItem item;
        const int got = zqm::GetPackageItem(package, i, &item);
        ZQM_FUZZ_CHECK(KnownCode(got), "item %d: code %d", i, got);
        if (got != zqm::kPackageOk) continue;
        ZQM_FUZZ_CHECK(item.index == i, "item %d reports index %d", i, item.index);
        const std::string_view name(item.name, strnlen(item.name, sizeof item.name));
        ZQM_FUZZ_CHECK(name.size() <= zqm::PackageItem::kMaxName, "name without NUL");
        ZQM_FUZZ_CHECK(zqm::CleanItemName(name) == name, "item name \"%s\" is not clean",
                       item.name);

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
        if (fromRecipe) {
            const RecipeItem& written = recipe[i];
            ZQM_FUZZ_CHECK(name == zqm::CleanItemName(written.name),
                           "item %d: name \"%s\", written \"%s\"", i, item.name,
                           written.name.c_str());
            ZQM_FUZZ_CHECK(item.attributes ==
                               zqm::ItemAttributes(written.madeBy, written.external, written.name),
                           "item %d: attributes 0x%x", i, item.attributes);
            ZQM_FUZZ_CHECK(
                item.uncompressedSize == written.data.size(), "item %d: %llu bytes, written %zu", i,
                static_cast<unsigned long long>(item.uncompressedSize), written.data.size());
            const int expected = item.IsFolder() ? zqm::kPackageUnsupported : zqm::kPackageOk;
            ZQM_FUZZ_CHECK(toMemory == expected, "item %d: code %d to memory, expected %d", i,
                           toMemory, expected);
            if (toMemory == zqm::kPackageOk)
                ZQM_FUZZ_CHECK(memory == written.data, "item %d: other bytes", i);
        }

        // Into a file named by the item's base name.
        const std::string_view base = zqm::ItemBaseName(name);
        if (!zqm::IsUsableBaseName(base) || item.IsFolder() || item.uncompressedSize > kMemoryLimit)
            continue;
        const fs::path destination = out / std::string(base);
        fs::remove(destination, ec);
        const int toFile = zqm::UnzipItem(package, i, destination.c_str());
        ZQM_FUZZ_CHECK(KnownCode(toFile), "item %d to file: code %d", i, toFile);
        if (toFile == zqm::kPackageOk) {
            ZQM_FUZZ_CHECK(toMemory == zqm::kPackageOk, "item %d: file %d, memory %d", i, toFile,
                           toMemory);
            ZQM_FUZZ_CHECK(ReadWhole(destination) == memory, "item %d: file and memory differ", i);
        } else {
            ZQM_FUZZ_CHECK(!fs::exists(destination, ec), "failed item %d left %s", i,
                           destination.c_str());
        }
        const std::vector<std::string> now = Entries(out);
        ZQM_FUZZ_CHECK(now.size() == (toFile == zqm::kPackageOk ? 1u : 0u),
                       "%zu files in the folder after item %d", now.size(), i);
        fs::remove(destination, ec);
    }
    ZQM_FUZZ_CHECK(zqm::ClosePackage(package) == zqm::kPackageOk, "close");
    ZQM_FUZZ_CHECK(Entries(scratch) == before,
                   "the scratch folder changed outside the destination folder");
    return 0;
}
