#include "tests/patcher/db/PgServer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/patcher/db/OdbcTestSupport.h"
#include "tests/support/Files.h"
#include "tests/support/FreePort.h"

namespace fs = std::filesystem;

namespace zqm::test {

namespace {

std::string FindServerBinaries() {
    std::error_code ec;
    std::string best;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && bin.string() > best)
            best = bin.string();
    }
    return best;
}

// Makes one shell word. A quote inside the text closes the quoted part, adds an escaped quote and
// opens a new part: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

PgServer& PgServer::Instance() {
    static PgServer server;
    return server;
}

PgServer::~PgServer() { Stop(); }

void PgServer::Stop() {
    if (m_started)
        Run(AsServerUser() + m_bin + "/pg_ctl -D " + m_folder + "/data -m immediate -w stop",
            nullptr);
    m_started = false;
    m_scratch.reset();
    m_folder.clear();
}

std::string PgServer::AsServerUser() const {
    return ::geteuid() == 0 ? "runuser -u postgres -- " : "";
}

bool PgServer::Run(const std::string& command, std::string* output) {
    const std::string logFile = m_folder + "/command.log";
    // The command may run as postgres, which may have no access to the current folder, hence /tmp.
    // The redirection belongs to the outer shell, so the calling user opens the log.
    const std::string full = "cd /tmp && " + command + " >" + logFile + " 2>&1";
    const int status = std::system(full.c_str());
    const std::string text = ReadFile(logFile);
    if (output) *output = text;
    if (status != 0) m_error = "command failed: " + command + "\n" + text;
    return status == 0;
}

bool PgServer::Start() {
    if (m_started) return true;
    if (!m_error.empty()) return false;
    m_bin = FindServerBinaries();
    if (m_bin.empty()) {
        m_error =
            "no PostgreSQL server binaries under /usr/lib/postgresql (install the postgresql "
            "package)";
        return false;
    }
    m_scratch = std::make_unique<ScratchFolder>("pg");
    m_folder = m_scratch->Text();
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (user == nullptr) {
            m_error = "running as root needs the system user \"postgres\" (package postgresql)";
            return false;
        }
        if (::chown(m_folder.c_str(), user->pw_uid, user->pw_gid) != 0) {
            m_error = "cannot hand " + m_folder + " to the postgres user";
            return false;
        }
    }
    ::chmod(m_folder.c_str(), 0700);
    if (!Run(AsServerUser() + m_bin + "/initdb -D " + m_folder +
                 "/data -U postgres -A trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 -N",
             nullptr))
        return false;
    // The free port may be taken by another test before the server binds it:
    // a few tries with fresh ports.
    bool up = false;
    for (int attempt = 0; attempt < 5 && !up; ++attempt) {
        m_port = FreePort();
        up = Run(AsServerUser() + m_bin + "/pg_ctl -D " + m_folder + "/data -l " + m_folder +
                     "/server.log -w -t 30 -o " +
                     Quote("-p " + std::to_string(m_port) + " -k " + m_folder +
                           " -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off"
                           " -c max_connections=30 -c shared_buffers=16MB") +
                     " start",
                 nullptr);
    }
    if (!up) {
        m_error += "\n" + ReadFile(m_folder + "/server.log");
        return false;
    }
    m_started = true;
    m_error.clear();
    setenv("PGPORT", std::to_string(m_port).c_str(), 1);
    return Psql("postgres", std::string("CREATE ROLE zqm LOGIN PASSWORD '") + kZqmPassword +
                                "'; CREATE ROLE victim LOGIN PASSWORD '" + kVictimPassword +
                                "';") &&
           Psql("postgres", std::string("CREATE DATABASE ") + kPatchDb + " OWNER zqm");
}

bool PgServer::Psql(const std::string& database, const std::string& sql, std::string* output) {
    const std::string command =
        AsServerUser() + m_bin + "/psql -X -q -A -t -v ON_ERROR_STOP=1 -h " + m_folder + " -p " +
        std::to_string(m_port) + " -U postgres -d " + database + " -c " + Quote(sql);
    std::string text;
    const bool ok = Run(command, &text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (output) *output = text;
    return ok;
}

}  // namespace zqm::test
