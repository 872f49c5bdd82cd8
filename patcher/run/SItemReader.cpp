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
    try {
        read->data = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(size));
    } catch (const std::bad_alloc&) {
        return read;  // not held: the step extracts it itself
    }
    read->buffered = true;
    read->size = std::size_t(size);
    read->dataResult = UnzipItemToMemory(m_package, index, read->data.get(), read->size);
    if (read->dataResult != kPackageOk) {
        read->data.reset();
        read->size = 0;
    }
    return read;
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

void SItemReader::ReadAll() {
    for (int index = 0; index < m_count; ++index) {
        {
            // Wait for room: the one item the step waits for always fits.
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [this] {
                return m_stop || m_ready.empty() ||
                       (m_ready.size() < m_limits.items && m_readyBytes < m_limits.bytes);
            });
            if (m_stop) return;
        }
        std::unique_ptr<ReadItem> read = Read(index);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_readyBytes += read->size;
            m_ready.push_back(std::move(read));
        }
        m_changed.notify_all();
    }
}

std::unique_ptr<ReadItem> SItemReader::Next() {
    if (m_taken >= m_count) return nullptr;
    ++m_taken;
    if (!m_thread.joinable()) return Read(m_taken - 1);
    std::unique_ptr<ReadItem> read;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty()) {
            // The thread ended early and no longer uses the package.
            hold.unlock();
            return Read(m_taken - 1);
        }
        read = std::move(m_ready.front());
        m_ready.pop_front();
        m_readyBytes -= read->size;
    }
    m_changed.notify_all();
    return read;
}

}  // namespace zqm
