#pragma once
// The engine's global pools, one per element kind. Built on first use (the
// engine object touches them at construction so they outlive it) and
// destroyed at exit with all their blocks.
// Threads: every pool has its own lock. Owns: the pools.
#include <string>

#include "net/framing/SIoContext.h"
#include "net/framing/SPacket.h"
#include "net/framing/SPool.h"
#include "net/framing/SRecvHint.h"

namespace zqm {

struct SSendLink {
    SPacket* packet = nullptr;
    SSendLink* m_next = nullptr;  // free-list link; also the send queue's link
};

struct SPools {
    SPool<SSmallPacket> small;
    SPool<SMediumPacket> medium;
    SPool<SLargePacket> large;
    SPool<SSendLink> links;
    SPool<SIoContext> ioContexts;
    SPool<SSendContext> sendContexts;
    SPool<SAcceptContext> acceptContexts;
    SPool<SRecvHint> hints;

    // Turns the thread caches of all pools on.
    SPools();

    static SPools& Instance() {
        static SPools pools;
        return pools;
    }

    // True when every pool's free count equals its total (nothing taken,
    // leaked or given back twice); otherwise describes the first mismatch.
    bool AllReturned(std::string* report = nullptr);
};

}  // namespace zqm
