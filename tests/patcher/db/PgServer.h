#pragma once
// A PostgreSQL server of the test's own: initdb and pg_ctl in a temporary
// folder, listening on 127.0.0.1 on a free port, run as the "postgres"
// system user when the test runs as root (initdb refuses root). The port
// reaches psqlODBC through PGPORT, which Start sets for the process.
//
// Roles and databases made by Start:
//   zqm     password kZqmPassword (holds ";", "{" and "}"), owns "patchdb"
//   victim  password kVictimPassword, may use "patchdb" as granted by tests
// The server stops and its folder goes when the process ends.
#include <memory>
#include <string>

#include "tests/support/ScratchFolder.h"

namespace zqm::test {

inline constexpr const char* kZqmPassword = "Zq;m{p}w";
inline constexpr const char* kVictimPassword = "victim1";
inline constexpr const char* kPatchDb = "patchdb";

class PgServer {
public:
    static PgServer& Instance();
    ~PgServer();

    // Starts the server once per process; false with Error() when it cannot
    // run (no server binaries is a failure, never a skip).
    bool Start();
    const std::string& Error() const { return m_error; }
    // Stops the server and removes its folder (also done at process end).
    void Stop();
    int Port() const { return m_port; }
    // The folder of the server's programs (initdb, pg_ctl, psql).
    const std::string& BinFolder() const { return m_bin; }

    // Runs SQL through psql as the superuser over the server's socket; the
    // output (unaligned, tuples only) goes to output. False on any error.
    bool Psql(const std::string& database, const std::string& sql, std::string* output = nullptr);

private:
    PgServer() = default;
    bool Run(const std::string& command, std::string* output);
    std::string AsServerUser() const;

    bool m_started = false;
    std::string m_error;
    std::string m_bin;
    std::unique_ptr<ScratchFolder> m_scratch;
    std::string m_folder;  // m_scratch's path while the server has one
    int m_port = 0;
};

}  // namespace zqm::test
