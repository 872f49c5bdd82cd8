// The completion port's read-ahead buffers: a pool of 64 KiB buffers that
// busy sockets read ahead into, the count of those sockets hold, and the
// loan of a socket's read-ahead bytes to the owner of its receive chain.
#include <algorithm>
#include <atomic>
#include <new>

#include "platform/src/posix/CompletionPortInternal.h"

namespace zqm::platform {

using detail::kAheadBytes;
using detail::LockedState;
using detail::OpenState;
using detail::ReleaseHeldAhead;
using detail::StateLock;

namespace {

// Read-ahead buffers: one per busy socket, kept in a small spare list so
// that a socket draining and filling again does not allocate each time.
constexpr std::size_t kSpareAhead = 64;
std::mutex g_spareLock;
std::vector<std::unique_ptr<char[]>>* g_spare = new std::vector<std::unique_ptr<char[]>>;

std::unique_ptr<char[]> TakeAhead() {
    {
        std::lock_guard<std::mutex> guard(g_spareLock);
        if (!g_spare->empty()) {
            std::unique_ptr<char[]> b = std::move(g_spare->back());
            g_spare->pop_back();
            return b;
        }
    }
    return std::unique_ptr<char[]>(new (std::nothrow) char[kAheadBytes]);
}

void GiveAhead(std::unique_ptr<char[]> b) {
    if (b == nullptr) return;
    std::lock_guard<std::mutex> guard(g_spareLock);
    if (g_spare->size() < kSpareAhead) g_spare->push_back(std::move(b));
}

// Read-ahead buffers held by sockets (not the spares).
std::atomic<std::size_t> g_aheadHeld{0};

}  // namespace

namespace detail {

void TakeAheadFor(SocketState& s) {
    s.ahead = TakeAhead();
    if (s.ahead != nullptr) g_aheadHeld.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseHeldAhead(std::unique_ptr<char[]> b) {
    if (b == nullptr) return;
    g_aheadHeld.fetch_sub(1, std::memory_order_relaxed);
    GiveAhead(std::move(b));
}

}  // namespace detail

std::size_t ReadAheadBuffersHeld() { return g_aheadHeld.load(); }

std::uint32_t ReadAheadLeft(const Overlapped* overlapped) { return overlapped->internalOffset; }

bool ReadAheadLoan::Take(SocketHandle s) {
    GiveBack(0, nullptr);
    LockedState state = OpenState(s);
    if (!state || state->aheadEnd == state->aheadBegin || !state->receives.Empty()) return false;
    // The buffer itself moves to the loan (still counted as held by a
    // socket); the socket gets it back with what is left.
    m_buffer = std::move(state->ahead);
    m_begin = state->aheadBegin;
    m_end = state->aheadEnd;
    state->aheadBegin = state->aheadEnd = 0;
    m_state = state.state;
    return true;
}

void ReadAheadLoan::GiveBack(std::uint32_t taken, Overlapped* overlapped) {
    if (m_state == nullptr) return;
    std::shared_ptr<SocketState> state = std::move(m_state);
    m_begin += std::min(taken, m_end - m_begin);
    std::uint32_t left = m_end - m_begin;
    {
        StateLock guard(*state);
        if (state->closed || state->ahead != nullptr) {
            // Closed meanwhile (its bytes no longer matter), or a buffer taken
            // by a receive posted against the rules: this one goes.
            ReleaseHeldAhead(std::move(m_buffer));
            left = 0;
        } else {
            state->ahead = std::move(m_buffer);
            state->aheadBegin = left > 0 ? m_begin : 0;
            state->aheadEnd = left > 0 ? m_end : 0;
        }
    }
    m_begin = m_end = 0;
    if (overlapped != nullptr) overlapped->internalOffset = left;
}

}  // namespace zqm::platform
