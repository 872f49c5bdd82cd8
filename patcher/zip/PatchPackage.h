#pragma once
// The patcher's zip layer over minizip: a patch package opened by file name
// (no password), its items by index, extraction into a file or a buffer.
//
// Every operation returns 0 (kPackageOk) for success and another code for
// failure; OpenPackage returns nullptr for failure. A damaged or truncated
// archive, an item whose sizes lie, an encrypted item or one that fails its
// CRC check is a failure of the call, never a crash, and never leaves a
// partial file under the destination's name.
//
// Threads: a handle is used by one thread at a time.
// Owns: the handle owns the open archive until ClosePackage.
#include <cstddef>
#include <string>

#include "patcher/zip/PackageItem.h"
#include "platform/NativeFile.h"

namespace zqm {

class PatchPackage;
using PackageHandle = PatchPackage*;

enum PackageResult : int {
    kPackageOk = 0,
    kPackageBadArgument = 1,   // no handle, no output, index out of range
    kPackageDamaged = 2,       // the archive's directory or an item's header cannot be read
    kPackageUnsupported = 3,   // encrypted item, unknown compression method, folder item
    kPackageReadFailed = 4,    // the item's data cannot be read or inflated
    kPackageSizeMismatch = 5,  // the data does not have the size the item declares
    kPackageCrcFailed = 6,     // the data fails the item's CRC-32
    kPackageWriteFailed = 7,   // the destination file cannot be created, written or renamed
    kPackageBufferTooSmall = 8,
};

// Opens the archive; nullptr when the file cannot be opened or is no zip
// archive (no end-of-central-directory record).
PackageHandle OpenPackage(const char* path);

// index -1 asks for the number of items (item.index holds it, the other
// fields are empty); otherwise fills item for the item at index.
int GetPackageItem(PackageHandle handle, int index, PackageItem* item);

// Extracts the item into filePath, creating or overwriting it: the data is
// written to a temporary file beside the destination and renamed onto it
// only when it was read whole and passed its CRC check.
int UnzipItem(PackageHandle handle, int index, const char* filePath);

// Writes the item to an open file (from its current offset), for callers
// that have made the file themselves and handle its name; a failure leaves
// whatever was written, for the caller to remove.
int UnzipItemToFile(PackageHandle handle, int index, platform::NativeFile& file);

// Extracts the item into buffer, which must hold its uncompressed size.
int UnzipItemToMemory(PackageHandle handle, int index, void* buffer, std::size_t size);

// Items whose information reads but which are never extracted, each
// because extracting it would write something other than the item:
enum class ItemRefusal {
    kNone,
    // The name is longer than an item name may be: a cut name is another
    // name, maybe in another folder.
    kNameTooLong,
    // The local header names another item than the directory does.
    kLocalNameDiffers,
    // The item's local header and data overlap another item's, as when
    // several directory entries share one local item.
    kOverlaps,
};

// Why the item at index is refused (the extraction calls fail for it with
// kPackageUnsupported for a long name, kPackageDamaged otherwise); kNone
// also when the item cannot be read at all. fullName, when given, receives
// the item's cleaned name before any cut.
ItemRefusal GetItemRefusal(PackageHandle handle, int index, std::string* fullName = nullptr);

int ClosePackage(PackageHandle handle);

}  // namespace zqm
