/*
 * Queries of both character widths pass through one template into a process-wide run record, where
 * connects, commits and roll-backs are counted too. Transaction calls share a flag that enforces
 * their order. Nothing here clears the record, so texts and counts add up until a caller resets
 * them.
 */
#include "fuzz/support/RecordingDatabase.h"

#include "fuzz/FuzzCheck.h"
#include "patcher/db/SDatabase.h"

namespace zqm {

namespace {

template <typename Char>
std::int16_t Record(const Char* sql) {
    ZQM_FUZZ_CHECK(sql != nullptr, "a query without text");
    std::u16string text;
    // Going through the unsigned type prevents sign extension: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9 where char is signed.
    for (const Char* c = sql; *c != 0; ++c)
        text.push_back(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(*c)));
    // Stored before the result is chosen, so a failing statement is recorded as well.
    fuzz::TheRecordedRun().texts.push_back(text);
    return !text.empty() && text[0] == u'!' ? -1 : 0;
}

}  // namespace

// Starts closed; Connect and Disconnect flip m_closed, but Query does not consult it.
SDatabase::SDatabase()
    : m_inTransaction(0),
      m_lastResult(0),
      m_nativeError(0),
      m_sqlState{},
      m_message{},
      m_log(nullptr),
      m_env(nullptr),
      m_dbc(nullptr),
      m_stmt(nullptr),
      m_closed(1),
      m_connectionLost(0) {}
SDatabase::~SDatabase() = default;

std::int16_t SDatabase::Connect(const char*, const char*, const char*, const char*, std::uint32_t,
                                std::uint32_t) {
    ++fuzz::TheRecordedRun().connects;
    m_closed = 0;
    return 0;
}
std::int16_t SDatabase::Query(const char* sql) { return Record(sql); }
std::int16_t SDatabase::Query(const char16_t* sql) { return Record(sql); }
std::int16_t SDatabase::CloseCursor() { return 0; }
// Sets a flag rather than a depth, so one commit or roll-back ends even repeated begins.
std::int16_t SDatabase::BeginTrans() {
    m_inTransaction = 1;
    return 0;
}
std::int16_t SDatabase::CommitEndTrans() {
    ZQM_FUZZ_CHECK(m_inTransaction, "commit outside a transaction");
    m_inTransaction = 0;
    ++fuzz::TheRecordedRun().commits;
    return 0;
}
std::int16_t SDatabase::RollbackEndTrans() {
    ZQM_FUZZ_CHECK(m_inTransaction, "roll-back outside a transaction");
    m_inTransaction = 0;
    ++fuzz::TheRecordedRun().rollbacks;
    return 0;
}
const char* SDatabase::GetErrorMsg() { return "recorded failure"; }
void SDatabase::Disconnect() { m_closed = 1; }

}  // namespace zqm

namespace zqm::fuzz {

RecordedRun& TheRecordedRun() {
    static RecordedRun run;
    return run;
}

}  // namespace zqm::fuzz
