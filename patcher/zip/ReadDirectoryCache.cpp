#include "patcher/zip/ReadDirectoryCache.h"

#include <mutex>
#include <new>

namespace zqm {

namespace {

struct Kept {
    std::mutex lock;
    std::string path;
    platform::NativeFileVersion version;
    ReadDirectory directory;
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

}  // namespace

bool FindReadDirectory(const std::string& path, const platform::NativeFileVersion& version,
                       ReadDirectory& out) {
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.path.empty() || kept.path != path || !(kept.version == version)) return false;
    try {
        out = kept.directory;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void KeepReadDirectory(const std::string& path, const platform::NativeFileVersion& version,
                       const ReadDirectory& directory) {
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> hold(kept.lock);
    try {
        kept.path = path;
        kept.version = version;
        kept.directory = directory;
    } catch (const std::bad_alloc&) {
        kept.path.clear();
        kept.directory = {};
    }
}

}  // namespace zqm
