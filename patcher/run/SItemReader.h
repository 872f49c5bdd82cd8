#pragma once
// SItemReader: reads the items of an open package in index order on a
// thread of its own, so that the file step inflates the next items while it
// writes and renames the current one. For every index it hands over the
// item's information and, for an item the step claims, its content read
// whole into a buffer sized to it. It writes no file and logs nothing: the
// file step takes the items in order and does all of that itself, so the
// log and the files are as without the reader.
//
// What it holds ahead is bounded (item count and bytes); an item larger
// than the per-item bound is not read at all (the step extracts it itself).
// When no thread can be started, or it ends early, the remaining items are
// read on the caller's thread, one per Next.
//
// Threads: made, asked (Next) and destroyed on the patch run's thread; its
// own thread runs Run. The claim test runs on its thread and may use only
// what it captured.
// Owns: its thread and the items read but not taken yet; it uses the
// package handle alone from construction to destruction.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "patcher/run/ReadItem.h"

namespace zqm {

class SItemReader {
public:
    using Claim = std::function<bool(const PackageItem&)>;
    struct Limits {
        std::size_t items = 128;                // items held ahead at most
        std::uint64_t bytes = 64ull << 20;      // content held ahead at most (one item always)
        std::uint64_t itemBytes = 32ull << 20;  // larger items are not read whole
    };

    SItemReader(PackageHandle package, int count, Claim claims, Limits limits);
    SItemReader(PackageHandle package, int count, Claim claims)
        : SItemReader(package, count, std::move(claims), Limits{}) {}
    // Stops the reading (what was not taken is dropped) and waits for its thread.
    ~SItemReader();
    SItemReader(const SItemReader&) = delete;
    SItemReader& operator=(const SItemReader&) = delete;

    // The item at the next index, waiting for it; nullptr after the last.
    std::unique_ptr<ReadItem> Next();
    // Gives back an item taken and written, so that its buffer serves a
    // later item (fewer allocations, and no heap growing and shrinking
    // under the reader at every item).
    void Recycle(std::unique_ptr<ReadItem> read);

private:
    void Run();
    void ReadAll();
    bool Full() const;       // under m_lock
    bool HalfEmpty() const;  // under m_lock
    std::unique_ptr<ReadItem> Read(int index);
    // A buffer of at least size bytes: a spare one or a new one.
    bool TakeBuffer(std::size_t size, ReadItem& read);

    PackageHandle m_package;
    const int m_count;
    const Claim m_claims;
    const Limits m_limits;
    int m_taken = 0;  // items handed out (run thread)

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<ReadItem>> m_ready;  // under m_lock
    std::uint64_t m_readyBytes = 0;                 // under m_lock
    bool m_readerWaits = false;                     // for room (under m_lock)
    bool m_stepWaits = false;                       // for an item (under m_lock)
    bool m_stop = false;                            // under m_lock
    bool m_done = false;                            // the thread ended (under m_lock)
    struct Spare {
        std::unique_ptr<unsigned char[]> data;
        std::size_t capacity = 0;
    };
    std::vector<Spare> m_spares;     // buffers given back (under m_lock)
    std::uint64_t m_spareBytes = 0;  // their capacity (under m_lock)
    std::thread m_thread;
};

}  // namespace zqm
