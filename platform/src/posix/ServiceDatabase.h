#pragma once
// The files of the local service manager's database folder:
//   <root>/.lock                      serialises changes between processes
//   <root>/services/<key>/config      name, display name, description, path, start type
//   <root>/services/<key>/run         identity of the running process, stop requested
//   <root>/services/<key>/status      the record the service reports through
//   <root>/services/<key>/deleted     present once the service is marked for delete
//   <root>/logs/<key>.log             the service's output
// <key> is the service name in ASCII lower case (names compare without case);
// a name longer than 200 bytes keeps 160 of them and adds a hash of the rest.
// Every file is replaced as a whole (temporary file, then rename).
// Internal to the platform layer; any thread; owns only its lock descriptor.
#include <cstdint>
#include <string>

#include "platform/ServiceManager.h"
#include "platform/src/posix/ServiceProcess.h"

namespace zqm::platform::service {

// Holds the database lock (exclusive) for its lifetime.
class DatabaseLock {
public:
    explicit DatabaseLock(const std::string& root);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

struct RunRecord {
    ProcessIdentity process;
    bool stopRequested = false;
};

bool IsValidServiceName(const std::string& name);
std::string ServiceKey(const std::string& name);
std::string ServiceFolder(const std::string& root, const std::string& name);
std::string ServiceLogPath(const std::string& root, const std::string& name);
std::string StatusFilePath(const std::string& root, const std::string& name);

bool ServiceFolderExists(const std::string& root, const std::string& name);
bool WriteConfig(const std::string& root, const ServiceConfig& config);
bool ReadConfig(const std::string& root, const std::string& name, ServiceConfig* config);

bool ReadRunRecord(const std::string& root, const std::string& name, RunRecord* record);
bool WriteRunRecord(const std::string& root, const std::string& name, const RunRecord& record);
void RemoveRunRecord(const std::string& root, const std::string& name);

bool IsMarkedForDelete(const std::string& root, const std::string& name);
bool MarkForDelete(const std::string& root, const std::string& name);
bool RemoveServiceFolder(const std::string& root, const std::string& name);

// The record last reported by the service; false when there is none.
bool ReadStatusRecord(const std::string& root, const std::string& name,
                      ServiceStatusRecord* record);
void RemoveStatusRecord(const std::string& root, const std::string& name);

}  // namespace zqm::platform::service
