#include "patcher/sql/QueryToDB.h"

#include <cstring>
#include <string>

#include "common/text/AsciiCase.h"
#include "patcher/db/SDatabase.h"
#include "patcher/log/PatchLog.h"
#include "patcher/sql/SqlText.h"

namespace zqm {

namespace {

// The group of the script's database, or nullptr after logging why not.
const DatabaseGroup* TargetGroup(const DatabaseTable& table, const char* database) {
    const DatabaseGroup* group = FindDatabaseGroup(table, database);
    if (group == nullptr) {
        LogError("QueryToDB::!dbinfo");
        return nullptr;
    }
    if (group->servers.empty()) {
        LogError("QueryToDB::dbinfo count 0");
        return nullptr;
    }
    return group;
}

// Connects and opens the transaction; false (after logging) when the server
// gets nothing.
bool OpenServer(SDatabase& db, const DatabaseServer& server, const char* database) {
    LogInfo("\tPPatchSql::queryto %s,%s,%s", server.server.c_str(), database, server.user.c_str());
    if (db.Connect(server.server.c_str(), database, server.user.c_str(), server.password.c_str(),
                   kSqlConnectTimeoutSeconds, kSqlQueryTimeoutSeconds) != 0) {
        LogError("QueryToDB::db.Connect");
        return false;
    }
    // Without the transaction a failure could not be undone: nothing runs.
    const std::int16_t rc = db.BeginTrans();
    if (rc != 0) {
        LogError("QueryToDB::db.BeginTrans err=%d, %s", rc, db.GetErrorMsg());
        db.Disconnect();
        return false;
    }
    return true;
}

// A failed commit loses the whole script on that server: it is an error.
void Commit(SDatabase& db) {
    const std::int16_t rc = db.CommitEndTrans();
    if (rc != 0) LogError("QueryToDB::db.CommitEndTrans err=%d, %s", rc, db.GetErrorMsg());
}

void Rollback(SDatabase& db) {
    db.RollbackEndTrans();
    LogInfo("QueryToDB::db.RollbackEndTrans");
}

template <typename Char>
std::size_t Length(const Char* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

template <typename Char>
void RunBatches(SDatabase& db, Char* start, int batchCount, const char* failureFormat) {
    Char* batch = start;
    for (int i = 0; i < batchCount; ++i) {
        const std::int16_t rc = db.Query(batch);
        if (rc != 0) {
            LogError(failureFormat, i, rc, db.GetErrorMsg());
            Rollback(db);
            return;
        }
        db.CloseCursor();
        batch += Length(batch) + 2;  // past the zeros of the GO line's letters
    }
    Commit(db);
}

// Reads data statements from a script, one line at a time.
template <typename Char>
class LineReader {
public:
    LineReader(const Char* text, std::size_t units) : m_cursor(text), m_end(text + units) {}

    // Appends the next line (up to and including its LF) to out; false at
    // the end of the text.
    bool Next(std::basic_string<Char>& out) {
        if (m_cursor >= m_end || *m_cursor == 0) return false;
        const Char* start = m_cursor;
        while (m_cursor < m_end && *m_cursor != 0 && *m_cursor != '\n') ++m_cursor;
        if (m_cursor < m_end && *m_cursor == '\n') ++m_cursor;
        out.append(start, m_cursor);
        return true;
    }

private:
    const Char* m_cursor;
    const Char* m_end;
};

template <typename Char>
bool IsOneOf(Char c, const char* set) {
    for (; *set; ++set)
        if (c == static_cast<Char>(*set)) return true;
    return false;
}

// Where "values" ends when the line, its trailing blanks and line end
// dropped, ends with that word (any case); npos otherwise.
template <typename Char>
std::size_t EndOfValues(const std::basic_string<Char>& line) {
    std::size_t end = line.size();
    while (end > 0 && IsOneOf(line[end - 1], " \r\n\t")) --end;
    static const char word[] = "values";
    if (end < 6) return std::basic_string<Char>::npos;
    for (std::size_t i = 0; i < 6; ++i) {
        if (LowerAscii(line[end - 6 + i]) != static_cast<Char>(word[i]))
            return std::basic_string<Char>::npos;
    }
    return end;
}

template <typename Char>
void TrimStatement(std::basic_string<Char>& statement) {
    std::size_t first = 0;
    while (first < statement.size() && IsOneOf(statement[first], " =\r\n\t")) ++first;
    std::size_t last = statement.size();
    while (last > first && IsOneOf(statement[last - 1], "/\\ \r\n\t")) --last;
    statement.erase(last);
    statement.erase(0, first);
}

// The by-line failure texts of the two encodings.
void LogLineFailure(int line, int rc, const char* message, const std::string& statement) {
    LogError("QueryToDB::ansi db.Query by line line=%d,err=%d, %s", line, rc, message);
    LogError("QueryToDB::ansi db.Query by line qeury=%s", statement.c_str());
}
void LogLineFailure(int line, int rc, const char* message, const std::u16string&) {
    LogError("QueryToDB::unicode db.Query by line line=%d,err=%d, %s", line, rc, message);
}
void LogTooLong(int line, const std::string&) {
    LogError(
        "QueryToDB::ansi db.Query by line line=%d, statement longer than %zu characters refused",
        line, kMaxDataStatement);
}
void LogTooLong(int line, const std::u16string&) {
    LogError(
        "QueryToDB::unicode db.Query by line line=%d, statement longer than %zu characters refused",
        line, kMaxDataStatement);
}

// Runs the data statements of one script on one open server. True when the
// script ran to its end (commit), false after a failure (rolled back).
template <typename Char>
bool RunLines(SDatabase& db, const Char* text, std::size_t units) {
    LineReader<Char> reader(text, units);
    std::basic_string<Char> statement;
    statement.reserve(kMaxDataStatement + 1);
    int lineNumber = 0;
    for (;;) {
        statement.clear();
        if (!reader.Next(statement)) break;
        ++lineNumber;
        if (statement.size() < 5) continue;
        const std::size_t values = EndOfValues(statement);
        if (values != std::basic_string<Char>::npos) {
            // The value list stands on the next line: joined with nothing
            // between. A script that ends here never runs this statement.
            statement.erase(values);
            if (!reader.Next(statement)) break;
            ++lineNumber;
        }
        TrimStatement(statement);
        if (statement.size() < 5) continue;
        if (statement.size() > kMaxDataStatement) {
            // Cutting it would run a different statement: refused, and the
            // script fails on this server like a failing statement.
            LogTooLong(lineNumber, statement);
            Rollback(db);
            return false;
        }
        const std::int16_t rc = db.Query(statement.c_str());
        if (rc != 0) {
            LogLineFailure(lineNumber, rc, db.GetErrorMsg(), statement);
            Rollback(db);
            return false;
        }
        db.CloseCursor();
    }
    Commit(db);
    return true;
}

}  // namespace

void QueryToDB(const DatabaseTable& table, const SqlScript& script, const char* database) {
    const DatabaseGroup* group = TargetGroup(table, database);
    if (group == nullptr) return;
    for (const DatabaseServer& server : group->servers) {
        SDatabase db;
        if (!OpenServer(db, server, database)) continue;
        if (script.batchCount == 0) {
            Commit(db);
        } else if (script.encoding == kTextUtf16Le) {
            RunBatches(db, reinterpret_cast<char16_t*>(script.data) + script.startOffset,
                       script.batchCount, "QueryToDB::unicode db.Query schema num=%d, %d, %s");
        } else {
            RunBatches(db, reinterpret_cast<char*>(script.data), script.batchCount,
                       "QueryToDB::ansi db.Query schema num=%d, %d, %s");
        }
        db.Disconnect();
    }
}

void QueryToDBByLine(const DatabaseTable& table, const SqlScript& script, const char* database) {
    const DatabaseGroup* group = TargetGroup(table, database);
    if (group == nullptr) return;
    for (const DatabaseServer& server : group->servers) {
        SDatabase db;
        if (!OpenServer(db, server, database)) continue;
        if (script.encoding == kTextUtf16Le) {
            const std::size_t skip = script.startOffset * 2;
            const std::size_t units = script.size > skip ? (script.size - skip + 1) / 2 : 0;
            RunLines(db, reinterpret_cast<const char16_t*>(script.data) + script.startOffset,
                     units);
        } else {
            RunLines(db, reinterpret_cast<const char*>(script.data), script.size);
        }
        db.Disconnect();
    }
}

}  // namespace zqm
