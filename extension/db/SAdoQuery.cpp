#include "extension/db/SAdoQuery.h"

#include <cstdint>

#include "common/text/AsciiCase.h"

namespace zqm {

namespace {

// SQL_SUCCESS_WITH_INFO has to count as success: ReadValue gets it for each piece of a value
// longer than its buffer.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

bool SameName(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return i == a.size() && b[i] == '\0';
}

}  // namespace

SAdoQuery::~SAdoQuery() { Close(); }

// Goes from the inside out, as ODBC requires: statement, disconnect, connection, environment. Each
// step is tested, so this also cleans up an Open that stopped halfway, and the resets make a
// second call harmless. m_loaded stays true, so a later Open does not load the driver manager
// again.
void SAdoQuery::Close() {
    // Before a successful load the function pointers may be null, and no handle can exist yet.
    if (!m_loaded) return;
    if (m_statement != SQL_NULL_HANDLE) m_api.FreeHandle(SQL_HANDLE_STMT, m_statement);
    if (m_connected) m_api.Disconnect(m_connection);
    if (m_connection != SQL_NULL_HANDLE) m_api.FreeHandle(SQL_HANDLE_DBC, m_connection);
    if (m_environment != SQL_NULL_HANDLE) m_api.FreeHandle(SQL_HANDLE_ENV, m_environment);
    m_statement = SQL_NULL_HANDLE;
    m_connected = false;
    m_connection = SQL_NULL_HANDLE;
    m_environment = SQL_NULL_HANDLE;
}

bool SAdoQuery::Open(const std::string& connectionString, const char* driverManager) {
    m_error.clear();
    if (IsOpen()) return true;
    if (!m_loaded) {
        std::string why;
        if (!m_api.Load(driverManager, &why)) {
            m_error = "SAdoQuery::Open: " + why;
            return false;
        }
        m_loaded = true;
    }
    if (!Ok(m_api.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment))) {
        m_environment = SQL_NULL_HANDLE;
        m_error = "SAdoQuery::Open: cannot create the ODBC environment";
        return false;
    }
    m_api.SetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                     reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0);
    if (!Ok(m_api.AllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection))) {
        m_error = "SAdoQuery::Open: cannot create the connection: " +
                  m_api.Diagnostics(SQL_HANDLE_ENV, m_environment);
        m_connection = SQL_NULL_HANDLE;
        Close();
        return false;
    }
    m_api.SetConnectAttr(
        m_connection, SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(kLoginTimeoutSeconds)), 0);
    std::string text = connectionString;
    const SQLRETURN rc = m_api.DriverConnect(
        m_connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
        static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!Ok(rc)) {
        // The diagnostics name the failure; the connection string may hold a
        // password and is left out.
        m_error = "SAdoQuery::Open: cannot connect to the game database: " +
                  m_api.Diagnostics(SQL_HANDLE_DBC, m_connection);
        Close();
        return false;
    }
    m_connected = true;
    if (!Ok(m_api.AllocHandle(SQL_HANDLE_STMT, m_connection, &m_statement))) {
        m_error = "SAdoQuery::Open: cannot create the command: " +
                  m_api.Diagnostics(SQL_HANDLE_DBC, m_connection);
        m_statement = SQL_NULL_HANDLE;
        Close();
        return false;
    }
    return true;
}

void SAdoQuery::ReleaseRows() {
    m_columns.clear();
    m_values.clear();
    m_rowCount = 0;
}

// The old rows go first, so a failed command never leaves the previous result behind. If fetching
// fails partway, the rows read so far remain, and only the return value tells that the result is
// incomplete.
bool SAdoQuery::Execute(const char* sql) {
    ReleaseRows();
    m_error.clear();
    if (!IsOpen()) {
        m_error = "SAdoQuery::Execute: no open connection";
        return false;
    }
    std::string text = sql;
    const SQLRETURN rc = m_api.ExecDirect(m_statement, reinterpret_cast<SQLCHAR*>(text.data()),
                                          static_cast<SQLINTEGER>(text.size()));
    bool ok = true;
    // ODBC reports SQL_NO_DATA for an UPDATE or DELETE that changed no row; this counts as
    // success.
    if (rc == SQL_NO_DATA) {
        // A command without rows.
    } else if (!Ok(rc)) {
        m_error = "SAdoQuery::Execute: " + m_api.Diagnostics(SQL_HANDLE_STMT, m_statement);
        ok = false;
    } else {
        ok = ReadResult();
    }
    // Closes the cursor on every path but keeps the statement. With a cursor still open, the next
    // ExecDirect on it would fail.
    m_api.FreeStmt(m_statement, SQL_CLOSE);
    return ok;
}

// Repeated GetData calls continue where the last one stopped. A value of 600 characters arrives as
// 255, 255 and 90, with the indicator giving what was left before each call: 600, 345, 90.
bool SAdoQuery::ReadValue(SQLUSMALLINT column, std::string* value) {
    value->clear();
    char buffer[256];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            m_api.GetData(m_statement, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA) return true;
        if (!Ok(rc)) {
            m_error = "SAdoQuery::Execute: " + m_api.Diagnostics(SQL_HANDLE_STMT, m_statement);
            return false;
        }
        if (indicator == SQL_NULL_DATA) return true;  // NULL reads as empty text
        // The indicator does not count the NUL, so 255 characters still fit the buffer and 256 do
        // not. SQL_NO_TOTAL means the length is unknown, and the piece is then taken as a full
        // one.
        if (indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof buffer)) {
            value->append(buffer, static_cast<std::size_t>(indicator));
            return true;
        }
        // Truncated: the buffer is full but for its NUL; more follows.
        value->append(buffer, sizeof buffer - 1);
    }
}

bool SAdoQuery::ReadResult() {
    SQLSMALLINT count = 0;
    if (!Ok(m_api.NumResultCols(m_statement, &count)) || count <= 0) return true;  // no open result
    for (SQLSMALLINT c = 1; c <= count; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        m_api.DescribeCol(m_statement, static_cast<SQLUSMALLINT>(c), name,
                          static_cast<SQLSMALLINT>(sizeof name), &nameLength, &type, &size, &digits,
                          &nullable);
        m_columns.emplace_back(reinterpret_cast<const char*>(name));
    }
    m_values.assign(m_columns.size(), std::vector<std::string>());
    for (;;) {
        const SQLRETURN rc = m_api.Fetch(m_statement);
        if (rc == SQL_NO_DATA) return true;
        if (!Ok(rc)) {
            m_error = "SAdoQuery::Execute: " + m_api.Diagnostics(SQL_HANDLE_STMT, m_statement);
            return false;
        }
        std::vector<std::string> row(m_columns.size());
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            if (!ReadValue(static_cast<SQLUSMALLINT>(c + 1), &row[c])) return false;
        }
        // A row is kept only whole, so the values of one row stay together.
        for (std::size_t c = 0; c < m_columns.size(); ++c) m_values[c].push_back(std::move(row[c]));
        ++m_rowCount;
    }
}

// The first column whose name matches is used, without regard to ASCII case. An unknown column, a
// row past the end and a database NULL all give the same empty text, so a caller cannot tell them
// apart here.
std::string SAdoQuery::FieldText(std::size_t row, const char* column) const {
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        if (SameName(m_columns[c], column)) {
            return row < m_values[c].size() ? m_values[c][row] : std::string();
        }
    }
    return std::string();
}

}  // namespace zqm
