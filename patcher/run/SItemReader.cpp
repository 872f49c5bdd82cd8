#include "patcher/run/SItemReader.h"

#include <new>
#include <system_error>
#include <utility>

namespace zqm {

SItemReader::SItemReader(PackageHandle package, int count, Claim claims, Limits limits)
    : m_package(package), m_count(count), m_claims(std::move(claims)), m_limits(limits) {
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread: Next reads each item itself.
    }
}

SItemReader::~SItemReader() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

std::unique_ptr<ReadItem> SItemReader::Read(int index) {
    auto read = std::make_unique<ReadItem>();
    read->index = index;
    read->itemResult = GetPackageItem(m_package, index, &read->item);
    if (read->itemResult != kPackageOk) return read;
    read->claimed = m_claims(read->item);
    const std::uint64_t size = read->item.uncompressedSize;
    if (!read->claimed || size > m_limits.itemBytes) return read;
    if (!TakeBuffer(std::size_t(size), *read)) return read;  // not held: the step extracts it
    read->buffered = true;
    read->size = std::size_t(size);
    read->dataResult = UnzipItemToMemory(m_package, index, read->data.get(), read->size);
    if (read->dataResult != kPackageOk) {
        read->data.reset();
        read->size = 0;
        read->capacity = 0;
    }
    return read;
}

namespace {

constexpr std::size_t kMaxSpares = 256;

// Sizes are rounded up to a power of two (at least 4 KiB), so that a
// buffer serves items of similar sizes.
std::size_t Rounded(std::size_t size) {
    std::size_t capacity = 4096;
    while (capacity < size && capacity <= (std::size_t(-1) >> 1)) capacity <<= 1;
    return capacity < size ? size : capacity;
}

}  // namespace

bool SItemReader::TakeBuffer(std::size_t size, ReadItem& read) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (Spare& spare : m_spares) {
            if (spare.capacity < size) continue;
            read.data = std::move(spare.data);
            read.capacity = spare.capacity;
            m_spareBytes -= spare.capacity;
            spare = std::move(m_spares.back());
            m_spares.pop_back();
            return true;
        }
    }
    const std::size_t capacity = Rounded(size);
    try {
        read.data = std::make_unique_for_overwrite<unsigned char[]>(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    read.capacity = capacity;
    return true;
}

void SItemReader::Recycle(std::unique_ptr<ReadItem> read) {
    if (read == nullptr || read->data == nullptr) return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_spares.size() >= kMaxSpares || m_spareBytes + read->capacity > m_limits.bytes) return;
    try {
        m_spares.push_back({std::move(read->data), read->capacity});
    } catch (const std::bad_alloc&) {
        return;
    }
    m_spareBytes += read->capacity;
}

void SItemReader::Run() {
    try {
        ReadAll();
    } catch (const std::bad_alloc&) {
        // Out of memory for an item's record: Next reads the rest itself.
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_done = true;
    }
    m_changed.notify_all();
}

bool SItemReader::Full() const {
    return m_ready.size() >= m_limits.items || m_readyBytes >= m_limits.bytes;
}

bool SItemReader::HalfEmpty() const {
    return m_ready.size() <= m_limits.items / 2 && m_readyBytes <= m_limits.bytes / 2;
}

// Each side wakes the other only when it waits: the reader when the queue
// is full, until it is half empty again; the step when the queue is empty.
// So the two hand over in batches, not with a wake-up per item.
void SItemReader::ReadAll() {
    for (int index = 0; index < m_count; ++index) {
        {
            // Wait for room: the one item the step waits for always fits.
            std::unique_lock<std::mutex> hold(m_lock);
            if (!m_ready.empty() && Full()) {
                m_readerWaits = true;
                m_changed.wait(hold, [this] { return m_stop || m_ready.empty() || HalfEmpty(); });
                m_readerWaits = false;
            }
            if (m_stop) return;
        }
        std::unique_ptr<ReadItem> read = Read(index);
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_readyBytes += read->size;
            m_ready.push_back(std::move(read));
            wake = m_stepWaits;
        }
        if (wake) m_changed.notify_all();
    }
}

std::unique_ptr<ReadItem> SItemReader::Next() {
    if (m_taken >= m_count) return nullptr;
    ++m_taken;
    if (!m_thread.joinable()) return Read(m_taken - 1);
    std::unique_ptr<ReadItem> read;
    bool wake = false;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_ready.empty() && !m_done) {
            m_stepWaits = true;
            m_changed.wait(hold, [this] { return !m_ready.empty() || m_done; });
            m_stepWaits = false;
        }
        if (m_ready.empty()) {
            // The thread ended early and no longer uses the package.
            hold.unlock();
            return Read(m_taken - 1);
        }
        read = std::move(m_ready.front());
        m_ready.pop_front();
        m_readyBytes -= read->size;
        wake = m_readerWaits && (m_ready.empty() || HalfEmpty());
    }
    if (wake) m_changed.notify_all();
    return read;
}

}  // namespace zqm
