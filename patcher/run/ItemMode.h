#pragma once
// The execute permission a package item asks for. Windows attributes have
// no execute bit, so it comes from the entry's Unix mode (an entry made on
// Unix keeps it in the upper 16 bits of its external attributes), and the
// programs the kit starts by name are always wanted executable: a delivered
// patcher or agent installer that cannot run would leave the restart or the
// agent's start undone.
//
// Threads: no state.
#include <cstdint>

#include "patcher/zip/PackageItem.h"

namespace zqm {

// The execute bits (owner 0100, group 010, others 01) the item asks for; 0
// when it asks for none.
std::uint32_t ItemExecuteBits(const PackageItem& item);

}  // namespace zqm
