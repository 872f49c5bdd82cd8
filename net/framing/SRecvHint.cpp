/*
 * Recycles address records; old addresses stay in the slots, so only the first count entries are
 * valid.
 */
#include "net/framing/SRecvHint.h"

#include "net/framing/SPools.h"

namespace zqm {

SRecvHint* TakeRecvHint() {
    SRecvHint* h = SPools::Instance().hints.Take();
    if (h == nullptr) return nullptr;
    h->first = 0;
    h->count = 0;
    return h;
}

void GiveBackRecvHints(SRecvHint* hints) {
    SPools& pools = SPools::Instance();
    while (hints != nullptr) {
        // Read before GiveBack, which may overwrite the link.
        SRecvHint* next = hints->m_next;
        pools.hints.GiveBack(hints);
        hints = next;
    }
}

}  // namespace zqm
