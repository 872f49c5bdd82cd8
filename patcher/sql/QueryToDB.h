#pragma once
// Running one extracted script against every server of its target database:
// QueryToDB for schema scripts (batches cut at GO lines), QueryToDBByLine for
// data scripts (line by line). Each server gets its own connection and one
// transaction; the first failure rolls that server back and the next server
// is still patched. Every failure goes to the patch log as an error.
//
// Threads: the patcher's one thread.
#include <cstddef>
#include <cstdint>

#include "patcher/db/DatabaseTable.h"

namespace zqm {

// An extracted script in the shared extraction buffer: size bytes followed by
// at least two zero bytes, so that it is terminated as 8-bit and as UTF-16
// text. A UTF-16 text starts startOffset characters in (after its byte-order
// mark). batchCount is the result of SplitBatchesAtGo (schema scripts only).
struct SqlScript {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    int encoding = 0;
    std::size_t startOffset = 0;
    int batchCount = 0;
};

inline constexpr std::uint32_t kSqlConnectTimeoutSeconds = 3;
inline constexpr std::uint32_t kSqlQueryTimeoutSeconds = 0;  // no limit
// The longest data statement run (the statement buffer holds 8192
// characters with its terminator); a longer one fails its server's script.
inline constexpr std::size_t kMaxDataStatement = 8191;

void QueryToDB(const DatabaseTable& table, const SqlScript& script, const char* database);
void QueryToDBByLine(const DatabaseTable& table, const SqlScript& script, const char* database);

}  // namespace zqm
