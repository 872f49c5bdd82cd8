#pragma once
// The ceiling on items that the patcher reads into memory (its own
// configuration, SQL scripts). An item's uncompressed size is declared by
// the package, and a tiny package can honestly declare hundreds of
// megabytes; items above the ceiling are refused with a log line naming the
// item and its size instead of being extracted.
//
// The ceiling is a setting: the environment variable
// ZQM_PATCH_MEMORY_ITEM_LIMIT, a byte count with an optional suffix K, M or
// G (powers of 1024). Default 64 MiB.
//
// Threads: the patcher's one thread.
#include <cstdint>

namespace zqm {

inline constexpr const char* kMemoryItemLimitEnvironment = "ZQM_PATCH_MEMORY_ITEM_LIMIT";
inline constexpr std::uint64_t kDefaultMemoryItemLimit = 64ull << 20;

// The ceiling in bytes (read from the environment on first use).
std::uint64_t MemoryItemLimit();
// Overrides the ceiling (tests, the command line).
void SetMemoryItemLimit(std::uint64_t bytes);

// Parses "123", "64K", "64M", "1G"; false on anything else.
bool ParseByteCount(const char* text, std::uint64_t& out);

// True when an item of this size may be read into memory; otherwise logs
// "<error> <operation>::item too large <name> <size> bytes (limit <limit>)"
// and counts the error.
bool CheckMemoryItemSize(const char* operation, const char* itemName, std::uint64_t size);

}  // namespace zqm
