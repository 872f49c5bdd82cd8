#pragma once
// SAdoQuery: the extension's database helper: one connection to the game
// database and one command bound to it, and the last query's result read
// completely into memory (column names, then every row's values as text).
// It stands where the ADO connection and command objects stood and runs over
// ODBC; the driver manager is loaded at run time.
//
// Threads: the extension's own thread creates and uses it, for the life of
// the process.
// Owns: the ODBC environment, connection and statement handles, the loaded
// driver manager, and the rows read.
#include <string>
#include <vector>

#include "extension/db/OdbcApi.h"
#include "extension/db/SQuery.h"

namespace zqm {

class SAdoQuery : public SQuery {
public:
    // Driver manager loaded when no other file is named.
    static constexpr const char* kDriverManager = "libodbc.so.2";
    // Seconds a connection attempt may take (the time-out ADO uses by default).
    static constexpr long kLoginTimeoutSeconds = 15;

    SAdoQuery() = default;
    ~SAdoQuery() override;
    SAdoQuery(const SAdoQuery&) = delete;
    SAdoQuery& operator=(const SAdoQuery&) = delete;

    // Loads the driver manager, connects with the connection string and
    // prepares the command. False when any step fails; LastError() then says
    // which step and why, and never holds the connection string.
    bool Open(const std::string& connectionString, const char* driverManager = kDriverManager);
    bool IsOpen() const { return m_statement != SQL_NULL_HANDLE; }
    const std::string& LastError() const { return m_error; }

    bool Execute(const char* sql) override;
    std::size_t RowCount() const override { return m_rowCount; }
    std::string FieldText(std::size_t row, const char* column) const override;
    void ReleaseRows() override;

    const std::vector<std::string>& ColumnNames() const { return m_columns; }

private:
    void Close();
    bool ReadResult();
    bool ReadValue(SQLUSMALLINT column, std::string* value);

    OdbcApi m_api;
    bool m_loaded = false;
    SQLHENV m_environment = SQL_NULL_HANDLE;
    SQLHDBC m_connection = SQL_NULL_HANDLE;
    bool m_connected = false;
    SQLHSTMT m_statement = SQL_NULL_HANDLE;

    std::vector<std::string> m_columns;              // names, in result order
    std::vector<std::vector<std::string>> m_values;  // per column: every row's value
    std::size_t m_rowCount = 0;
    std::string m_error;
};

}  // namespace zqm
