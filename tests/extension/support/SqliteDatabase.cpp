#include "tests/extension/support/SqliteDatabase.h"

#include <sql.h>
#include <sqlext.h>

namespace zqm::test {

namespace {

// Reads only the first diagnostic record and returns "state message"; the state is five characters
// and a terminator. It has to run before the handle is freed.
std::string Diag(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {};
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

}  // namespace

bool RunSqlite(const std::string& driver, const std::string& file,
               const std::vector<std::string>& statements, std::string* error) {
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC wants the version set before a connection handle is allocated from the environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = "Driver=" + driver + ";Database=" + file + ";";
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS,
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    bool ok = SQL_SUCCEEDED(rc);
    if (!ok) *error = "connect: " + Diag(SQL_HANDLE_DBC, dbc);
    if (ok) {
        SQLHSTMT stmt = SQL_NULL_HANDLE;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        for (const std::string& s : statements) {
            // A copy, since SQLExecDirect takes a pointer to non-const text.
            std::string text = s;
            rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
            // ODBC 3 answers SQL_NO_DATA for an update or delete that touched no row, which is no
            // failure here.
            if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
                *error = s + ": " + Diag(SQL_HANDLE_STMT, stmt);
                ok = false;
                break;
            }
            // Closes any open cursor so the same handle can run the next statement.
            SQLFreeStmt(stmt, SQL_CLOSE);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return ok;
}

std::vector<std::string> CharsTable(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::vector<std::string> out = {"create table chars(charid int, color int, name text)",
                                    "begin"};
    for (const auto& [id, colour] : rows) {
        out.push_back("insert into chars(charid, color, name) values(" +
                      (id.empty() ? std::string("NULL") : id) + ", " +
                      (colour.empty() ? std::string("NULL") : colour) + ", 'n" + id + "')");
    }
    out.push_back("commit");
    return out;
}

}  // namespace zqm::test
