#pragma once
// SQuery: what a name-colour round needs from a database helper: run one
// text command and read its whole result into memory, then look values up
// by row and column name.
//
// Threads: one object is used by one thread (the extension's thread).
#include <cstddef>
#include <string>

namespace zqm {

class SQuery {
public:
    virtual ~SQuery() = default;
    // Runs the command and reads its result completely. On an error while
    // running or reading, keeps the rows read up to then and returns false.
    virtual bool Execute(const char* sql) = 0;
    virtual std::size_t RowCount() const = 0;
    // The value of the named column (names compared without regard to case)
    // in the given row, as text; empty for NULL, for a column that is not in
    // the result and for a row past the end.
    virtual std::string FieldText(std::size_t row, const char* column) const = 0;
    // Drops the rows read.
    virtual void ReleaseRows() = 0;
};

}  // namespace zqm
