#pragma once
// SDatabase: one ODBC connection to a game database with transactions and
// readable diagnostics. The SQL script steps make one on the stack for every
// server they patch, run one script through it and let it go.
//
// Threads: used by one thread (the patcher's) for its whole life.
// Owns: its ODBC environment, connection and statement handles.
//
// Every operation returns an ODBC return code as a 16-bit value (0 when the
// call succeeded); the readable cause comes from GetErrorMsg. The connection
// string holds the password: it goes to the driver only and is never logged.
#include <cstdint>
#include <string>

namespace zqm {

class SPatchLog;

class SDatabase {
public:
    static constexpr std::size_t kStateSize = 16;
    static constexpr std::size_t kMessageSize = 2048;
    static constexpr std::size_t kDriverMessageChars = 511;

    SDatabase();
    ~SDatabase();
    SDatabase(const SDatabase&) = delete;
    SDatabase& operator=(const SDatabase&) = delete;

    // Opens the connection "DRIVER={SQL Server};SERVER=..;DATABASE=..;UID=..;
    // PWD=..;Network=DBMSSOCN". Returns 0, or the ODBC code of the step that
    // failed; after a failure no handle stays allocated.
    std::int16_t Connect(const char* server, const char* database, const char* user,
                         const char* password, std::uint32_t connectTimeoutSeconds,
                         std::uint32_t queryTimeoutSeconds);

    // Runs SQL text directly; 0 for the codes 0, 1 and 100, else the code.
    std::int16_t Query(const char* sql);
    std::int16_t Query(const char16_t* sql);

    // Frees the cursor, parameters and bindings of the statement; returns 0.
    std::int16_t CloseCursor();

    std::int16_t BeginTrans();
    std::int16_t CommitEndTrans();
    std::int16_t RollbackEndTrans();

    // Takes the pending diagnostic and returns the line
    // "<message>, SQL STATE: <state>, NATIVE ERROR: <n> (0x<n>)". A lost
    // connection (state 08S01, or the driver reporting the connection dead
    // whatever the state) drops every handle at once.
    const char* GetErrorMsg();

    // Releases everything; safe to call more than once.
    void Disconnect();

    std::int32_t LastResult() const { return m_lastResult; }
    std::int32_t NativeError() const { return m_nativeError; }
    const char* SqlState() const { return m_sqlState; }
    const char* Message() const { return m_message; }
    bool InTransaction() const { return m_inTransaction != 0; }
    bool IsClosed() const { return m_closed != 0; }
    bool IsConnectionLost() const { return m_connectionLost != 0; }
    // True while any of the three handles is allocated.
    bool HasHandles() const { return m_env || m_dbc || m_stmt; }

private:
    void FreeStatement();
    void FreeConnection(bool disconnect);
    void FreeEnvironment();
    void DropLostConnection();

    std::uint8_t m_inTransaction;
    std::int32_t m_lastResult;
    std::int32_t m_nativeError;
    char m_sqlState[kStateSize];
    char m_message[kMessageSize];
    SPatchLog* m_log;  // the patcher attaches none: the object logs nothing itself
    void* m_env;
    void* m_dbc;
    void* m_stmt;
    std::uint8_t m_closed;
    std::uint8_t m_connectionLost;
};

}  // namespace zqm
