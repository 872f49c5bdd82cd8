/*
 * Reuses one malloc block between requests; growing it frees the old bytes without copying them,
 * so earlier Data() pointers dangle.
 */
#include "patcher/zip/UnzipBuffer.h"

#include <cstdlib>

namespace zqm {

bool UnzipBuffer::Request(std::size_t n) {
    if (n > kMaxRequest) {
        Release();
        return false;
    }
    // Without the null test a first request of 0 bytes would skip allocation, since 0 > 0 is
    // false.
    if (m_data == nullptr || n > m_capacity) {
        Release();
        m_data = static_cast<unsigned char*>(std::malloc(n + 2));
        if (m_data == nullptr) return false;
        m_capacity = n;
    }
    m_size = n;
    m_data[n] = 0;
    m_data[n + 1] = 0;
    return true;
}

void UnzipBuffer::Release() {
    std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

UnzipBuffer& TheUnzipBuffer() {
    static UnzipBuffer buffer;
    return buffer;
}

}  // namespace zqm
