#include "patcher/zip/PatchPackage.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "patcher/zip/BufferedZipFile.h"
#include "patcher/zip/CentralDirectory.h"
#include "patcher/zip/ItemData.h"
#include "patcher/zip/ItemLayout.h"
#include "patcher/zip/ReadDirectoryCache.h"
#include "platform/NativeFile.h"
#include "platform/NativePaths.h"
#include "platform/Path.h"

namespace zqm {

class PatchPackage {
public:
    PatchPackage(unzFile zip, std::string path) : m_zip(zip), m_path(std::move(path)) {}
    ~PatchPackage() { unzClose(m_zip); }
    PatchPackage(const PatchPackage&) = delete;
    PatchPackage& operator=(const PatchPackage&) = delete;

    bool ReadCount();
    bool HasCount() const { return m_countKnown; }
    int Count() const { return m_count; }

    // Makes the item at index the current one and reads its information.
    int Select(int index, unz_file_info64* info);
    int FillItem(int index, PackageItem* item);
    // Why the item at index (the current one, after Select) may not be
    // extracted; the name as cleaned, before any cut, into fullName.
    ItemRefusal Refusal(int index, const unz_file_info64& info, std::string* fullName);
    // Checks that the current item can be extracted; opens it in minizip
    // unless its data is read directly (ReadsDirectly).
    int OpenCurrent(int index, const unz_file_info64& info);
    // The checks of OpenCurrent, without opening the item in minizip.
    int CheckCurrent(int index, const unz_file_info64& info);
    // Reads the item's compressed bytes with one read sized to them and
    // inflates them into out, which holds the item's uncompressed size.
    int ReadWhole(int index, unsigned char* out);
    // True when the compressed size is one that deflate can give for the
    // uncompressed size, so that reading it whole costs no more memory than
    // the output; a larger one (trailing bytes, a lie) is read in pieces.
    bool FitsWholeRead(int index) const {
        const ItemLayout& layout = Layout(index);
        return layout.compressedSize <=
               layout.uncompressedSize + layout.uncompressedSize / 8 + 65536;
    }
    void CloseCurrent(int index) {
        if (!ReadsDirectly(index)) unzCloseCurrentFile(m_zip);
    }
    // The item's sizes are those of its zip64 field, which minizip does not
    // know: its data is read straight from the file.
    bool ReadsDirectly(int index) const { return m_layouts[std::size_t(index)].zip64; }
    const ItemLayout& Layout(int index) const { return m_layouts[std::size_t(index)]; }
    // Reads the whole item, opened by OpenCurrent, into sink(data, n), closes
    // it and checks its size and CRC.
    template <typename Sink>
    int ReadCurrent(int index, Sink&& sink);

private:
    // Walks the whole directory once, keeping every item's position.
    bool WalkDirectory(std::uint64_t& directoryBytes);

    unzFile m_zip;
    std::string m_path;
    bool m_countKnown = false;
    int m_count = 0;
    // Directory positions of the items walked so far, so that going to an
    // item never walks the directory from the start again.
    std::vector<unz64_file_pos> m_positions;
    // Every item's sizes, local header and range, read once with the count.
    std::vector<ItemLayout> m_layouts;
    int m_current = -1;  // the item minizip stands on, -1 when unknown
    std::vector<char> m_name = std::vector<char>(65536);
    std::vector<unsigned char> m_extra = std::vector<unsigned char>(65536);
    // The archive opened once more for ReadWhole, and its size.
    platform::NativeFile m_file;
    std::uint64_t m_fileSize = 0;
    std::vector<unsigned char> m_compressed;  // ReadWhole's input, kept for the next item
    InflateStream m_inflater;                 // ReadWhole's zlib state, likewise
};

// The count comes from the archive's end record, which anyone can write:
// it is believed only when the directory holds exactly that many items and
// they fill exactly the directory's size. Otherwise the package counts as
// unreadable, so no step loops over a made-up count.
namespace {

// File times move in coarse steps: two changes within one step can leave the
// same times. A file whose last change is a second old or more cannot be
// changed again without its change time moving on, so its version names
// one content.
bool SettledVersion(const platform::NativeFileVersion& version) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return version.changeNanos < now - 1000000000;
}

}  // namespace

// A directory read and checked before, of this very version of the file,
// is taken as it was (ReadDirectoryCache.h).
bool PatchPackage::ReadCount() {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_zip, &global) != UNZ_OK) return false;
    if (global.number_entry > ZPOS64_T(INT_MAX)) return false;
    platform::NativeFileVersion version;
    const bool versioned =
        (m_file.IsOpen() || m_file.OpenForRead(m_path, m_fileSize)) && m_file.Version(version);
    ReadDirectory kept;
    if (versioned && FindReadDirectory(m_path, version, kept) &&
        kept.layouts.size() == global.number_entry) {
        m_count = int(global.number_entry);
        m_positions = std::move(kept.positions);
        m_layouts = std::move(kept.layouts);
        m_current = -1;
        m_countKnown = true;
        return true;
    }
    CentralDirectoryExtent extent;
    if (!ReadCentralDirectoryExtent(m_path, extent) || extent.entries != global.number_entry)
        return false;
    m_count = int(global.number_entry);
    std::uint64_t walked = 0;
    if (!WalkDirectory(walked) || walked != extent.size ||
        !ReadItemLayouts(m_path, extent, std::size_t(m_count), m_layouts)) {
        m_positions.clear();
        m_layouts.clear();
        m_current = -1;
        return false;
    }
    m_countKnown = true;
    if (versioned && SettledVersion(version))
        KeepReadDirectory(m_path, version, {m_positions, m_layouts});
    return true;
}

bool PatchPackage::WalkDirectory(std::uint64_t& directoryBytes) {
    constexpr std::uint64_t kHeaderSize = 46;  // fixed part of a central directory header
    m_positions.clear();
    m_current = -1;
    directoryBytes = 0;
    if (m_count == 0) return true;
    if (unzGoToFirstFile(m_zip) != UNZ_OK) return false;
    for (int i = 0; i < m_count; ++i) {
        if (i > 0 && unzGoToNextFile(m_zip) != UNZ_OK) return false;
        unz_file_info64 info{};
        unz64_file_pos pos{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzGetFilePos64(m_zip, &pos) != UNZ_OK) {
            return false;
        }
        m_positions.push_back(pos);
        directoryBytes +=
            kHeaderSize + info.size_filename + info.size_file_extra + info.size_file_comment;
    }
    m_current = m_count - 1;
    return true;
}

int PatchPackage::Select(int index, unz_file_info64* info) {
    if (!m_countKnown || index < 0 || index >= m_count) return kPackageBadArgument;
    const std::size_t wanted = std::size_t(index);
    if (m_current >= 0 && std::size_t(m_current) == wanted) {
        // Already there.
    } else if (wanted < m_positions.size()) {
        m_current = -1;
        if (unzGoToFilePos64(m_zip, &m_positions[wanted]) != UNZ_OK) return kPackageDamaged;
    } else {
        // Walk on from the last item known; in order, that is the current one.
        const std::size_t last = m_positions.size();
        const bool atLast = last > 0 && m_current >= 0 && std::size_t(m_current) == last - 1;
        m_current = -1;
        if (last == 0) {
            if (unzGoToFirstFile(m_zip) != UNZ_OK) return kPackageDamaged;
        } else {
            if (!atLast && unzGoToFilePos64(m_zip, &m_positions.back()) != UNZ_OK) {
                return kPackageDamaged;
            }
            if (unzGoToNextFile(m_zip) != UNZ_OK) return kPackageDamaged;
        }
        for (;;) {
            unz64_file_pos pos{};
            if (unzGetFilePos64(m_zip, &pos) != UNZ_OK) return kPackageDamaged;
            m_positions.push_back(pos);
            if (m_positions.size() > wanted) break;
            if (unzGoToNextFile(m_zip) != UNZ_OK) return kPackageDamaged;
        }
    }
    m_current = index;
    if (unzGetCurrentFileInfo64(m_zip, info, m_name.data(), uLong(m_name.size()), m_extra.data(),
                                uLong(m_extra.size()), nullptr, 0) != UNZ_OK) {
        return kPackageDamaged;
    }
    return kPackageOk;
}

int PatchPackage::FillItem(int index, PackageItem* item) {
    unz_file_info64 info{};
    if (const int rc = Select(index, &info); rc != kPackageOk) return rc;
    *item = PackageItem{};
    item->index = index;
    const std::size_t nameLength = std::min<std::size_t>(info.size_filename, m_name.size());
    const std::string_view rawName(m_name.data(), nameLength);
    const std::string name = CleanItemName(rawName);
    name.copy(item->name, PackageItem::kMaxName);
    item->attributes =
        ItemAttributes(std::uint32_t(info.version), std::uint32_t(info.external_fa), rawName);
    item->versionMadeBy = std::uint32_t(info.version);
    item->externalAttributes = std::uint32_t(info.external_fa);
    const FileTime dosTime = FileTimeFromDosLocal(std::uint32_t(info.dosDate));
    item->accessTime = dosTime;
    item->creationTime = dosTime;
    item->modificationTime = dosTime;
    const std::size_t extraLength = std::min<std::size_t>(info.size_file_extra, m_extra.size());
    ApplyExtendedTimestamp(m_extra.data(), extraLength, *item);
    item->compressedSize = Layout(index).compressedSize;
    item->uncompressedSize = Layout(index).uncompressedSize;
    return kPackageOk;
}

ItemRefusal PatchPackage::Refusal(int index, const unz_file_info64& info, std::string* fullName) {
    const std::string_view rawName(m_name.data(),
                                   std::min<std::size_t>(info.size_filename, m_name.size()));
    const std::string name = CleanItemNameUncut(rawName);
    if (fullName != nullptr) *fullName = name;
    // A cut name would put the item under another name, in another folder.
    if (name.size() > PackageItem::kMaxName) return ItemRefusal::kNameTooLong;
    const ItemLayout& layout = Layout(index);
    if (layout.localNameDiffers) return ItemRefusal::kLocalNameDiffers;
    if (layout.overlaps) return ItemRefusal::kOverlaps;
    return ItemRefusal::kNone;
}

int PatchPackage::OpenCurrent(int index, const unz_file_info64& info) {
    if (const int rc = CheckCurrent(index, info); rc != kPackageOk) return rc;
    if (ReadsDirectly(index)) return Layout(index).localRead ? kPackageOk : kPackageDamaged;
    if (unzOpenCurrentFile(m_zip) != UNZ_OK) return kPackageDamaged;
    return kPackageOk;
}

int PatchPackage::CheckCurrent(int index, const unz_file_info64& info) {
    if ((info.flag & 1u) != 0) return kPackageUnsupported;  // encrypted: no password is ever given
    const std::string_view rawName(m_name.data(),
                                   std::min<std::size_t>(info.size_filename, m_name.size()));
    if ((ItemAttributes(std::uint32_t(info.version), std::uint32_t(info.external_fa), rawName) &
         kAttrFolder) != 0) {
        return kPackageUnsupported;
    }
    switch (Refusal(index, info, nullptr)) {
        case ItemRefusal::kNone:
            break;
        case ItemRefusal::kNameTooLong:
            return kPackageUnsupported;
        case ItemRefusal::kLocalNameDiffers:
        case ItemRefusal::kOverlaps:
            return kPackageDamaged;
    }
    return kPackageOk;
}

namespace {

bool ReadFully(platform::NativeFile& file, unsigned char* out, std::uint64_t size,
               std::uint64_t offset) {
    while (size > 0) {
        const std::int64_t n = file.ReadAt(out, std::size_t(size), offset);
        if (n <= 0) return false;
        out += n;
        size -= std::uint64_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

}  // namespace

int PatchPackage::ReadWhole(int index, unsigned char* out) {
    const ItemLayout& layout = Layout(index);
    if (!layout.localRead) return kPackageDamaged;
    if (layout.method != 0 && layout.method != 8) return kPackageUnsupported;
    if (!m_file.IsOpen() && !m_file.OpenForRead(m_path, m_fileSize)) return kPackageReadFailed;
    // Data said to run past the end of the archive is cut short.
    if (layout.dataOffset > m_fileSize || layout.compressedSize > m_fileSize - layout.dataOffset)
        return kPackageSizeMismatch;
    const unsigned char* in = out;
    if (layout.method == 0) {
        // Stored: read straight into place (equal sizes are checked first).
        if (layout.compressedSize != layout.uncompressedSize) return kPackageSizeMismatch;
    } else {
        try {
            m_compressed.resize(std::size_t(layout.compressedSize));
        } catch (const std::bad_alloc&) {
            return kPackageReadFailed;
        }
        in = m_compressed.data();
    }
    if (!ReadFully(m_file, const_cast<unsigned char*>(in), layout.compressedSize,
                   layout.dataOffset))
        return kPackageReadFailed;
    return InflateItemData(in, layout, out, m_inflater);
}

template <typename Sink>
int PatchPackage::ReadCurrent(int index, Sink&& sink) {
    if (ReadsDirectly(index)) return ReadItemData(m_path, Layout(index), sink);
    const ZPOS64_T declared = Layout(index).uncompressedSize;
    unsigned char chunk[16384];
    ZPOS64_T total = 0;
    int result = kPackageOk;
    for (;;) {
        const int n = unzReadCurrentFile(m_zip, chunk, sizeof chunk);
        if (n < 0) {
            result = n == UNZ_CRCERROR ? kPackageCrcFailed : kPackageReadFailed;
            break;
        }
        if (n == 0) break;
        total += ZPOS64_T(n);
        if (total > declared) {
            result = kPackageSizeMismatch;
            break;
        }
        if (!sink(chunk, std::size_t(n))) {
            result = kPackageWriteFailed;
            break;
        }
    }
    if (result == kPackageOk && total != declared) result = kPackageSizeMismatch;
    // The CRC is checked by the close once the whole declared size was read.
    const int closed = unzCloseCurrentFile(m_zip);
    if (result == kPackageOk && closed != UNZ_OK) {
        result = closed == UNZ_CRCERROR ? kPackageCrcFailed : kPackageReadFailed;
    }
    return result;
}

namespace {

// Creates a file that did not exist beside the destination ("x" mode: no
// existing file or link is followed), trying a few numbered names.
std::FILE* CreateTemporaryBeside(const std::string& destination, std::string& tempPath) {
    for (int n = 0; n < 100; ++n) {
        tempPath = destination + ".unzip~" + std::to_string(n);
        if (std::FILE* f = std::fopen(tempPath.c_str(), "wbx")) return f;
    }
    return nullptr;
}

// Paths may be written the Windows way; existing components are found
// without regard to case.
std::string LocalPath(const char* path) { return platform::ResolvePath(path); }

}  // namespace

PackageHandle OpenPackage(const char* path) {
    if (path == nullptr || *path == '\0') return nullptr;
    const std::string local = LocalPath(path);
    zlib_filefunc64_def functions;
    FillBufferedZipFileFunctions(&functions);
    unzFile zip = unzOpen2_64(local.c_str(), &functions);
    if (zip == nullptr) return nullptr;
    try {
        return new PatchPackage(zip, local);
    } catch (const std::bad_alloc&) {
        unzClose(zip);
        return nullptr;
    }
}

int GetPackageItem(PackageHandle handle, int index, PackageItem* item) {
    if (handle == nullptr || item == nullptr) return kPackageBadArgument;
    if (!handle->HasCount() && !handle->ReadCount()) return kPackageDamaged;
    if (index == -1) {
        *item = PackageItem{};
        item->index = handle->Count();
        return kPackageOk;
    }
    return handle->FillItem(index, item);
}

namespace {

int UnzipTo(PackageHandle handle, int index, const std::string& destination) {
    if (!handle->HasCount() && !handle->ReadCount()) return kPackageDamaged;
    unz_file_info64 info{};
    if (const int rc = handle->Select(index, &info); rc != kPackageOk) return rc;
    if (const int rc = handle->OpenCurrent(index, info); rc != kPackageOk) return rc;

    std::string tempPath;
    std::FILE* out = CreateTemporaryBeside(destination, tempPath);
    if (out == nullptr) {
        handle->CloseCurrent(index);
        return kPackageWriteFailed;
    }
    int result = handle->ReadCurrent(index, [out](const unsigned char* data, std::size_t n) {
        return std::fwrite(data, 1, n, out) == n;
    });
    if (std::fclose(out) != 0 && result == kPackageOk) result = kPackageWriteFailed;
    // Over an existing file in one step (std::rename refuses an existing
    // target on Windows).
    if (result == kPackageOk && !platform::RenameReplacing(tempPath, destination)) {
        result = kPackageWriteFailed;
    }
    if (result != kPackageOk) std::remove(tempPath.c_str());
    return result;
}

}  // namespace

int UnzipItem(PackageHandle handle, int index, const char* filePath) {
    if (handle == nullptr || filePath == nullptr || *filePath == '\0') return kPackageBadArgument;
    return UnzipTo(handle, index, LocalPath(filePath));
}

int UnzipItemToFile(PackageHandle handle, int index, platform::NativeFile& file) {
    if (handle == nullptr || !file.IsOpen()) return kPackageBadArgument;
    if (!handle->HasCount() && !handle->ReadCount()) return kPackageDamaged;
    unz_file_info64 info{};
    if (const int rc = handle->Select(index, &info); rc != kPackageOk) return rc;
    if (const int rc = handle->OpenCurrent(index, info); rc != kPackageOk) return rc;
    return handle->ReadCurrent(index, [&file](const unsigned char* data, std::size_t n) {
        return file.WriteAll(data, n);
    });
}

int UnzipItemToMemory(PackageHandle handle, int index, void* buffer, std::size_t size) {
    if (handle == nullptr || (buffer == nullptr && size != 0)) return kPackageBadArgument;
    if (!handle->HasCount() && !handle->ReadCount()) return kPackageDamaged;
    unz_file_info64 info{};
    if (const int rc = handle->Select(index, &info); rc != kPackageOk) return rc;
    if (handle->Layout(index).uncompressedSize > size) return kPackageBufferTooSmall;
    unsigned char* cursor = static_cast<unsigned char*>(buffer);
    if (handle->FitsWholeRead(index)) {
        if (const int rc = handle->CheckCurrent(index, info); rc != kPackageOk) return rc;
        // The whole item in one read and one inflate, which never writes
        // more than the declared size, and the declared size fits the buffer.
        return handle->ReadWhole(index, cursor);
    }
    if (const int rc = handle->OpenCurrent(index, info); rc != kPackageOk) return rc;
    // ReadCurrent stops before more than the declared size is taken, and
    // the declared size fits the buffer.
    return handle->ReadCurrent(index, [&cursor](const unsigned char* data, std::size_t n) {
        std::copy(data, data + n, cursor);
        cursor += n;
        return true;
    });
}

ItemRefusal GetItemRefusal(PackageHandle handle, int index, std::string* fullName) {
    if (handle == nullptr || (!handle->HasCount() && !handle->ReadCount()))
        return ItemRefusal::kNone;
    unz_file_info64 info{};
    if (handle->Select(index, &info) != kPackageOk) return ItemRefusal::kNone;
    return handle->Refusal(index, info, fullName);
}

int ClosePackage(PackageHandle handle) {
    if (handle == nullptr) return kPackageBadArgument;
    delete handle;
    return kPackageOk;
}

}  // namespace zqm
