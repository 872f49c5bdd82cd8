#include "patcher/db/SDatabase.h"

#include <string.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "patcher/db/ConnectionString.h"
#include "patcher/db/OdbcEnvironment.h"
#include "platform/OdbcApi.h"
#include "platform/SecureMemory.h"

namespace zqm {

namespace {

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The connection string and the driver's completed copy both hold the
// password; they are wiped before their memory goes back.
void Wipe(void* data, std::size_t size) { platform::WipeMemory(data, size); }

}  // namespace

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
      m_closed(0),
      m_connectionLost(0) {}

// An object that goes out of scope inside a transaction rolls it back through Disconnect.
SDatabase::~SDatabase() { Disconnect(); }

// Like the two functions below, it returns early on a null handle and nulls the handle after
// freeing it, so the teardown paths can call it in any state.
void SDatabase::FreeStatement() {
    if (!m_stmt) return;
    SQLFreeStmt(m_stmt, SQL_CLOSE);
    SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(m_stmt, SQL_UNBIND);
    SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    m_stmt = nullptr;
}

// Pass true once SQLDriverConnect has succeeded: ODBC refuses to free a connection handle that is
// still connected. Pass false for a handle that never connected.
void SDatabase::FreeConnection(bool disconnect) {
    if (!m_dbc) return;
    if (disconnect) SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    m_dbc = nullptr;
}

void SDatabase::FreeEnvironment() {
    if (!m_env) return;
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    m_env = nullptr;
}

std::int16_t SDatabase::Connect(const char* server, const char* database, const char* user,
                                const char* password, std::uint32_t connectTimeoutSeconds,
                                std::uint32_t queryTimeoutSeconds) {
    // A second Connect on the same object starts from nothing.
    if (HasHandles()) Disconnect();
    m_closed = 0;
    EnsureOdbcEnvironment();

    SQLHANDLE env = SQL_NULL_HANDLE;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    m_lastResult = rc;
    if (!Succeeded(rc)) return rc;
    m_env = env;

    rc = SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    m_lastResult = rc;
    if (!Succeeded(rc)) {
        FreeEnvironment();
        return rc;
    }

    SQLHANDLE dbc = SQL_NULL_HANDLE;
    rc = SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc);
    m_lastResult = rc;
    if (!Succeeded(rc)) {
        FreeEnvironment();
        return rc;
    }
    m_dbc = dbc;

    const auto seconds =
        reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(connectTimeoutSeconds));
    // Attribute 113 bounds requests on an open connection; the login itself
    // is bounded by 103, without which a server that accepts and never
    // answers keeps the connect waiting forever. Both get the same seconds.
    SQLSetConnectAttr(m_dbc, SQL_ATTR_CONNECTION_TIMEOUT, seconds, SQL_IS_UINTEGER);
    SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, seconds, SQL_IS_UINTEGER);
    SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      SQL_IS_UINTEGER);
    rc = SQLSetConnectAttr(m_dbc, SQL_ATTR_TXN_ISOLATION,
                           reinterpret_cast<SQLPOINTER>(SQL_TXN_READ_COMMITTED), SQL_IS_UINTEGER);
    m_lastResult = rc;
    if (!Succeeded(rc)) {
        FreeConnection(false);
        FreeEnvironment();
        return rc;
    }

    std::string text = BuildConnectionString(server, database, user, password);
    SQLCHAR completed[256] = {};
    SQLSMALLINT completedLength = 0;
    rc = SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                          completed, sizeof(completed), &completedLength, SQL_DRIVER_NOPROMPT);
    Wipe(text.data(), text.size());
    Wipe(completed, sizeof(completed));
    m_lastResult = rc;
    if (!Succeeded(rc)) {
        FreeConnection(false);
        FreeEnvironment();
        return rc;
    }

    SQLHANDLE stmt = SQL_NULL_HANDLE;
    rc = SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
    m_lastResult = rc;
    if (!Succeeded(rc)) {
        FreeConnection(true);
        FreeEnvironment();
        return rc;
    }
    m_stmt = stmt;

    rc = SQLSetStmtAttr(
        m_stmt, SQL_ATTR_QUERY_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(queryTimeoutSeconds)),
        SQL_IS_UINTEGER);
    m_lastResult = rc;
    if (!Succeeded(rc)) {
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        m_stmt = nullptr;
        FreeConnection(true);
        FreeEnvironment();
        return rc;
    }

    m_connectionLost = 0;
    return 0;
}

std::int16_t SDatabase::Query(const char* sql) {
    if (!m_stmt) {
        m_lastResult = SQL_INVALID_HANDLE;
        return SQL_INVALID_HANDLE;
    }
    const SQLRETURN rc =
        SQLExecDirect(m_stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    m_lastResult = rc;
    return (Succeeded(rc) || rc == SQL_NO_DATA) ? 0 : rc;
}

std::int16_t SDatabase::Query(const char16_t* sql) {
    // Some ODBC builds define SQLWCHAR as a four-byte wchar_t; the cast below would then make the
    // driver misread the text.
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR must be UTF-16");
    if (!m_stmt) {
        m_lastResult = SQL_INVALID_HANDLE;
        return SQL_INVALID_HANDLE;
    }
    const SQLRETURN rc =
        SQLExecDirectW(m_stmt, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(sql)), SQL_NTS);
    m_lastResult = rc;
    return (Succeeded(rc) || rc == SQL_NO_DATA) ? 0 : rc;
}

// Keeps the statement handle for the next Query. Call it after a statement that returned rows,
// since ODBC rejects a new execution while a cursor is open. Without a statement it does nothing
// and still returns 0.
std::int16_t SDatabase::CloseCursor() {
    if (m_stmt) {
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        SQLFreeStmt(m_stmt, SQL_RESET_PARAMS);
        SQLFreeStmt(m_stmt, SQL_UNBIND);
    }
    return 0;
}

std::int16_t SDatabase::BeginTrans() {
    if (!m_dbc) {
        m_lastResult = SQL_INVALID_HANDLE;
        return SQL_INVALID_HANDLE;
    }
    const SQLRETURN rc =
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
    m_lastResult = rc;
    if (!Succeeded(rc)) return rc;
    m_inTransaction = 1;
    return 0;
}

namespace {

std::int16_t EndTransaction(void* dbc, SQLSMALLINT completion, std::int32_t& lastResult,
                            std::uint8_t& inTransaction) {
    if (!dbc) {
        lastResult = SQL_INVALID_HANDLE;
        return SQL_INVALID_HANDLE;
    }
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, completion);
    lastResult = rc;
    if (!Succeeded(rc)) return rc;
    inTransaction = 0;
    rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
    lastResult = rc;
    return Succeeded(rc) ? 0 : rc;
}

}  // namespace

std::int16_t SDatabase::CommitEndTrans() {
    return EndTransaction(m_dbc, SQL_COMMIT, m_lastResult, m_inTransaction);
}

std::int16_t SDatabase::RollbackEndTrans() {
    return EndTransaction(m_dbc, SQL_ROLLBACK, m_lastResult, m_inTransaction);
}

const char* SDatabase::GetErrorMsg() {
    m_message[0] = '\0';
    m_nativeError = 0;
    std::memset(m_sqlState, 0, sizeof(m_sqlState));

    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[kDriverMessageChars + 1] = {};
    SQLSMALLINT textLength = 0;
    SQLRETURN rc = SQL_NO_DATA;
    if (m_stmt)
        rc = SQLGetDiagRec(SQL_HANDLE_STMT, m_stmt, 1, state, &native, text, sizeof(text),
                           &textLength);
    if (!Succeeded(rc) && m_dbc)
        rc = SQLGetDiagRec(SQL_HANDLE_DBC, m_dbc, 1, state, &native, text, sizeof(text),
                           &textLength);
    if (!Succeeded(rc) && m_env)
        rc = SQLGetDiagRec(SQL_HANDLE_ENV, m_env, 1, state, &native, text, sizeof(text),
                           &textLength);
    if (Succeeded(rc)) {
        std::memcpy(m_sqlState, state, 5);
        m_nativeError = native;
    } else {
        text[0] = '\0';
    }

    // psqlODBC, for one, reports a terminated backend as 57P01 and only later
    // as 08S01, while the connection already reads as dead: a dead connection
    // is lost whatever its state says.
    bool lost = std::strcmp(m_sqlState, "08S01") == 0;
    if (!lost && m_dbc) {
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (Succeeded(SQLGetConnectAttr(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER,
                                        nullptr)))
            lost = dead == SQL_CD_TRUE;
    }
    if (lost) DropLostConnection();

    std::snprintf(m_message, sizeof(m_message), "%s, SQL STATE: %s, NATIVE ERROR: %li (0x%lX)",
                  reinterpret_cast<const char*>(text), m_sqlState, static_cast<long>(m_nativeError),
                  static_cast<unsigned long>(static_cast<std::uint32_t>(m_nativeError)));
    return m_message;
}

// Results are ignored, as the server may no longer answer. Unlike Disconnect it leaves m_closed
// alone and sets m_connectionLost, so callers can tell a lost connection from a deliberate close.
void SDatabase::DropLostConnection() {
    if (m_inTransaction && m_dbc) SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
    m_inTransaction = 0;
    FreeStatement();
    FreeConnection(true);
    FreeEnvironment();
    m_connectionLost = 1;
}

void SDatabase::Disconnect() {
    m_closed = 1;
    if (m_inTransaction) {
        // The rollback comes first because SQLDisconnect fails while a transaction is open, and
        // the connection handle could then not be freed.
        if (m_dbc) SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
        m_inTransaction = 0;
    }
    FreeStatement();
    FreeConnection(true);
    FreeEnvironment();
}

}  // namespace zqm
