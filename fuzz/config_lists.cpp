// The agent's "|" list loaders on arbitrary files: the service list, the
// update list, the update-server list, the share list and the install list
// all read the same bytes. What must hold: counts within the capacities,
// every text field NUL-terminated inside its buffer with zeros after it and
// no field separator in it, unique keys, servers with a short host and a
// port, never more entries than lines; and a list that is saved and loaded
// again reads back as itself.
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "agent/config/ConfigText.h"
#include "agent/config/SInstallList.h"
#include "agent/config/SServiceList.h"
#include "agent/config/SShareList.h"
#include "agent/config/SUpdateList.h"
#include "fuzz/FuzzCheck.h"

// The checks themselves are left out of the coverage instrumentation: they
// walk every byte of every field of up to 256 entries per list, and traced
// they took most of each execution without telling the fuzzer anything.
#define ZQM_NOT_TRACED __attribute__((no_sanitize("coverage")))

namespace {

int g_lines = 0;  // lines of the current input

ZQM_NOT_TRACED void CheckCount(int count, const char* what) {
    ZQM_FUZZ_CHECK(count <= g_lines, "%d %s from %d lines", count, what, g_lines);
}

// Reads only inside the field, so ASan's checks of every byte are left out too.
template <std::size_t N>
ZQM_NOT_TRACED __attribute__((no_sanitize("address"))) void CheckField(const char (&field)[N],
                                                                       bool separatorsRefused,
                                                                       const char* what) {
    const std::size_t n = strnlen(field, N);
    ZQM_FUZZ_CHECK(n < N, "%s: no NUL in its %zu bytes", what, N);
    // The bytes after the NUL are or-ed together first (a loop the compiler
    // turns into vector code); only a field that fails is walked for its byte.
    unsigned char tail = 0;
    for (std::size_t i = n; i < N; ++i) tail |= static_cast<unsigned char>(field[i]);
    for (std::size_t i = n; tail != 0 && i < N; ++i)
        ZQM_FUZZ_CHECK(field[i] == 0, "%s: byte %zu after the NUL is not zero", what, i);
    if (separatorsRefused) {
        const std::string_view text(field, n);
        ZQM_FUZZ_CHECK(text.find_first_of(zqm::kFieldSeparators) == std::string_view::npos,
                       "%s \"%s\" holds a field separator", what, field);
    }
}

ZQM_NOT_TRACED bool SameService(const zqm::SServiceInfo& a, const zqm::SServiceInfo& b) {
    return std::memcmp(a.name, b.name, sizeof a.name) == 0 &&
           std::memcmp(a.displayName, b.displayName, sizeof a.displayName) == 0 &&
           std::memcmp(a.description, b.description, sizeof a.description) == 0 &&
           std::memcmp(a.executablePath, b.executablePath, sizeof a.executablePath) == 0;
}

ZQM_NOT_TRACED void CheckServices(const std::string& path) {
    zqm::SServiceList list;
    ZQM_FUZZ_CHECK(list.Load(path.c_str()), "service list not read");
    ZQM_FUZZ_CHECK(list.Count() >= 0 && list.Count() <= zqm::SServiceList::kCapacity, "%d services",
                   list.Count());
    CheckCount(list.Count(), "services");
    std::unordered_set<std::string_view> names;
    for (int i = 0; i < list.Count(); ++i) {
        const zqm::SServiceInfo& e = list.At(i);
        CheckField(e.name, true, "service name");
        CheckField(e.displayName, true, "display name");
        CheckField(e.description, true, "description");
        CheckField(e.executablePath, true, "executable path");
        ZQM_FUZZ_CHECK(e.channel == nullptr, "a loaded entry has a channel");
        ZQM_FUZZ_CHECK(e.name[0] == 0 || names.insert(e.name).second, "service %s listed twice",
                       e.name);
    }
    const std::string saved = zqm::fuzz::ScratchFolder() + "/services-saved.ini";
    ZQM_FUZZ_CHECK(list.Save(saved.c_str()), "service list not saved");
    zqm::SServiceList again;
    ZQM_FUZZ_CHECK(again.Load(saved.c_str()), "saved service list not read");
    ZQM_FUZZ_CHECK(again.Count() == list.Count(), "saved %d services, read back %d", list.Count(),
                   again.Count());
    for (int i = 0; i < list.Count(); ++i)
        ZQM_FUZZ_CHECK(SameService(list.At(i), again.At(i)), "service %d (%s) reads back otherwise",
                       i, list.At(i).name);
}

ZQM_NOT_TRACED void CheckUpdates(const std::string& path) {
    zqm::SUpdateList list;
    ZQM_FUZZ_CHECK(list.LoadUpdateList(path.c_str()), "update list not read");
    ZQM_FUZZ_CHECK(list.UpdateCount() >= 0 && list.UpdateCount() <= zqm::SUpdateList::kCapacity,
                   "%d items", list.UpdateCount());
    CheckCount(list.UpdateCount(), "update items");
    std::unordered_set<std::string_view> keys;
    for (int i = 0; i < list.UpdateCount(); ++i) {
        const zqm::SUpdateInfo& item = list.UpdateItem(i);
        CheckField(item.key, true, "update key");
        CheckField(item.localFolder, true, "local folder");
        CheckField(item.remotePath, true, "remote path");
        ZQM_FUZZ_CHECK(item.key[0] == 0 || keys.insert(item.key).second,
                       "update key %s listed twice", item.key);
    }
    const std::string saved = zqm::fuzz::ScratchFolder() + "/update-saved.ini";
    ZQM_FUZZ_CHECK(list.SaveUpdateList(saved.c_str()), "update list not saved");
    zqm::SUpdateList again;
    ZQM_FUZZ_CHECK(again.LoadUpdateList(saved.c_str()), "saved update list not read");
    ZQM_FUZZ_CHECK(again.UpdateCount() == list.UpdateCount(), "saved %d items, read back %d",
                   list.UpdateCount(), again.UpdateCount());
    for (int i = 0; i < list.UpdateCount(); ++i)
        ZQM_FUZZ_CHECK(
            std::memcmp(&list.UpdateItem(i), &again.UpdateItem(i), sizeof(zqm::SUpdateInfo)) == 0,
            "update item %d (%s) reads back otherwise", i, list.UpdateItem(i).key);

    ZQM_FUZZ_CHECK(list.LoadUpdateServers(path.c_str()), "update-server list not read");
    ZQM_FUZZ_CHECK(
        list.ServerCount() >= 0 && list.ServerCount() <= zqm::SUpdateList::kServerCapacity,
        "%d servers", list.ServerCount());
    CheckCount(list.ServerCount(), "servers");
    for (int i = 0; i < list.ServerCount(); ++i) {
        const zqm::SUpdateServerInfo& server = list.Server(i);
        CheckField(server.host, false, "host");
        ZQM_FUZZ_CHECK(std::strpbrk(server.host, " \r\n:") == nullptr,
                       "host \"%s\" holds a space, line end or colon", server.host);
        ZQM_FUZZ_CHECK(server.port != 0, "server %s without a port", server.host);
    }
}

ZQM_NOT_TRACED void CheckShares(const std::string& path) {
    zqm::SShareList list;
    ZQM_FUZZ_CHECK(list.LoadShares(path.c_str()), "share list not read");
    ZQM_FUZZ_CHECK(list.Count() >= 0 && list.Count() <= zqm::SShareList::kCapacity, "%d shares",
                   list.Count());
    CheckCount(list.Count(), "shares");
    std::unordered_set<std::string_view> names;
    for (int i = 0; i < list.Count(); ++i) {
        const zqm::SShareInfo& share = list.At(i);
        CheckField(share.name, true, "share name");
        CheckField(share.folder, true, "share folder");
        ZQM_FUZZ_CHECK(share.name[0] == 0 || names.insert(share.name).second,
                       "share %s listed twice", share.name);
    }
}

ZQM_NOT_TRACED void CheckInstall(const std::string& path) {
    zqm::SInstallList list;
    ZQM_FUZZ_CHECK(list.LoadInstallList(path.c_str()), "install list not read");
    ZQM_FUZZ_CHECK(list.Count() >= 0 && list.Count() <= zqm::SInstallList::kCapacity, "%d entries",
                   list.Count());
    CheckCount(list.Count(), "install entries");
    for (int i = 0; i < list.Count(); ++i)
        for (const auto& field : list.At(i).fields) CheckField(field, true, "install field");
}

}  // namespace

// Lines end at LF only; the tail of an over-long line is no line of its own.
int LinesIn(const std::uint8_t* data, std::size_t size) {
    int lines = 1;
    for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = zqm::fuzz::WriteScratchFile("list.ini", data, size);
    g_lines = LinesIn(data, size);
    CheckServices(path);
    CheckUpdates(path);
    CheckShares(path);
    CheckInstall(path);
    return 0;
}
