// The calling thread's cache retirer (net/framing/SPool.h).
#include "net/framing/SPool.h"

namespace zqm {

namespace {
thread_local CacheRetirer t_cacheRetirer;
}

bool CacheRetirer::Add(Retire retire, void* cache) {
    CacheRetirer& r = t_cacheRetirer;
    if (r.m_count == kMax) return false;
    r.m_retire[r.m_count] = retire;
    r.m_caches[r.m_count] = cache;
    ++r.m_count;
    return true;
}

}  // namespace zqm
