#include "tests/patcher/db/OdbcTestSupport.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "patcher/db/OdbcEnvironment.h"
#include "platform/Environment.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace zqm::test {

namespace {

// The folder of the private odbcinst.ini, removed when the process ends.
struct DriverFolder {
    std::unique_ptr<ScratchFolder> folder;
    std::string driver;
};

DriverFolder& TheDriverFolder() {
    static DriverFolder folder;
    return folder;
}

}  // namespace

void RegisterSqlServerDriver(const char* driverPath) {
    DriverFolder& folder = TheDriverFolder();
    if (folder.folder != nullptr) {
        if (folder.driver != driverPath) throw std::logic_error("one ODBC driver per test process");
        return;
    }
    folder.folder = std::make_unique<ScratchFolder>("odbc");
    folder.driver = driverPath;
    WriteFile(folder.folder->Path() / "odbcinst.ini",
              std::string("[SQL Server]\nDescription=Test driver\nDriver=") + driverPath + "\n");
    zqm::platform::RemoveEnvironmentValue("ODBCSYSINI");
    zqm::platform::RemoveEnvironmentValue("ODBCINSTINI");
    PrepareOdbcEnvironment(folder.folder->Text());
}

}  // namespace zqm::test

#include "patcher/db/ConnectionString.h"
#include "platform/OdbcApi.h"

namespace zqm::test {

namespace {

// Reads the first diagnostic record only and must run before the handle is freed; the zeroed
// buffers give empty texts when there is no record.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512] = {};
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof(text), &length);
    return "<error: " + std::string(reinterpret_cast<char*>(state)) + " " +
           std::string(reinterpret_cast<char*>(text)) + ">";
}

}  // namespace

std::string QueryScalar(const char* server, const char* database, const char* user,
                        const char* password, const char* sql) {
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    std::string result;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5),
                      SQL_IS_UINTEGER);
    std::string text = BuildConnectionString(server, database, user, password);
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        result = Diagnostic(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return result;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        result = Diagnostic(SQL_HANDLE_STMT, stmt);
    } else if (SQLFetch(stmt) != SQL_SUCCESS) {
        result = "<none>";
    } else {
        char value[1024] = {};
        SQLLEN length = 0;
        rc = SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof(value), &length);
        if (!SQL_SUCCEEDED(rc))
            result = Diagnostic(SQL_HANDLE_STMT, stmt);
        else
            result = length == SQL_NULL_DATA ? "<null>" : value;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return result;
}

}  // namespace zqm::test
