#pragma once
// ReadItem: one item of a package as the item reader (SItemReader) hands it
// to the file step: its information, whether the step claims it, and, for a
// claimed item small enough, its whole content already read and checked.
#include <cstddef>
#include <memory>

#include "patcher/zip/PatchPackage.h"

namespace zqm {

struct ReadItem {
    int index = 0;
    int itemResult = kPackageOk;  // of GetPackageItem; item is valid only when kPackageOk
    PackageItem item;
    bool claimed = false;  // the step writes it somewhere
    // The content was read whole (dataResult kPackageOk, size bytes at data)
    // or failed to read (dataResult says why). When false, the item is too
    // large to be held in memory and is extracted as it is written.
    bool buffered = false;
    int dataResult = kPackageOk;
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;  // of data, which may be a buffer used before
};

}  // namespace zqm
