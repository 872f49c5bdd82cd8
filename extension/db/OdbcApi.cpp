#include "extension/db/OdbcApi.h"

namespace zqm {

namespace {

// F is deduced from the slot, so each address is cast to exactly the signature declared for it in
// the struct.
template <typename F>
bool Take(platform::SharedLibrary& library, const char* name, F* slot, std::string* error) {
    void* address = library.Symbol(name);
    if (address == nullptr) {
        *error = std::string("the ODBC driver manager has no ") + name;
        return false;
    }
    *slot = reinterpret_cast<F>(address);
    return true;
}

}  // namespace

bool OdbcApi::Load(const char* library, std::string* error) {
    if (!m_library.Open(library)) {
        *error = std::string("cannot load the ODBC driver manager ") + library + " (" +
                 m_library.LastError() + ")";
        return false;
    }
    return Take(m_library, "SQLAllocHandle", &AllocHandle, error) &&
           Take(m_library, "SQLFreeHandle", &FreeHandle, error) &&
           Take(m_library, "SQLSetEnvAttr", &SetEnvAttr, error) &&
           Take(m_library, "SQLSetConnectAttr", &SetConnectAttr, error) &&
           Take(m_library, "SQLDriverConnect", &DriverConnect, error) &&
           Take(m_library, "SQLDisconnect", &Disconnect, error) &&
           Take(m_library, "SQLExecDirect", &ExecDirect, error) &&
           Take(m_library, "SQLNumResultCols", &NumResultCols, error) &&
           Take(m_library, "SQLDescribeCol", &DescribeCol, error) &&
           Take(m_library, "SQLFetch", &Fetch, error) &&
           Take(m_library, "SQLGetData", &GetData, error) &&
           Take(m_library, "SQLFreeStmt", &FreeStmt, error) &&
           Take(m_library, "SQLGetDiagRec", &GetDiagRec, error);
}

std::string OdbcApi::Diagnostics(SQLSMALLINT type, SQLHANDLE handle) const {
    std::string text;
    // GetDiagRec is the last pointer taken, so it is still null after a failed first load; the
    // text is then empty.
    if (GetDiagRec == nullptr || handle == SQL_NULL_HANDLE) return text;
    // ODBC numbers the records from 1. The loop ends at the first number without a record, and
    // after 8 records at the latest.
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        // An SQLSTATE is five characters, plus the NUL.
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[512] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = GetDiagRec(type, handle, record, state, &native, message,
                                        static_cast<SQLSMALLINT>(sizeof message), &length);
        // A message longer than 511 characters comes back cut with SQL_SUCCESS_WITH_INFO, and the
        // shortened text is still used.
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
        if (!text.empty()) text += "; ";
        text += reinterpret_cast<const char*>(state);
        text += ": ";
        text += reinterpret_cast<const char*>(message);
    }
    return text;
}

}  // namespace zqm
