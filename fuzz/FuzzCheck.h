#pragma once
// What every fuzz target uses: a check that stops the run with a message
// when a property of the reader does not hold (libFuzzer then keeps the
// input as a crash), a small split generator, and a scratch folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define ZQM_FUZZ_CHECK(condition, ...)                                                     \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n  ", __FILE__, __LINE__, \
                         #condition);                                                      \
            std::fprintf(stderr, __VA_ARGS__);                                             \
            std::fputc('\n', stderr);                                                      \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

namespace zqm::fuzz {

// A small deterministic generator (xorshift) for splits drawn from input bytes.
class Splitter {
public:
    explicit Splitter(std::uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
    // A number from 1 to limit (limit >= 1).
    std::uint32_t Next(std::uint32_t limit) {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return 1 + m_state % limit;
    }

private:
    std::uint32_t m_state;
};

// Cuts an input into message bodies as a peer sends them: a 2-byte
// little-endian length, then that many bytes (fewer at the input's end, at
// most maxBody). Each body is a copy of exactly its bytes, in a buffer of
// its own, so that a reader going past it is caught.
class BodyReader {
public:
    BodyReader(const std::uint8_t* data, std::size_t size, std::size_t maxBody)
        : m_data(data), m_size(size), m_maxBody(maxBody) {}
    // False when fewer than the 2 length bytes are left.
    bool Next(std::vector<std::uint8_t>* body) {
        if (m_size - m_at < 2) return false;
        std::size_t n = m_data[m_at] | m_data[m_at + 1] << 8;
        m_at += 2;
        if (n > m_size - m_at) n = m_size - m_at;
        if (n > m_maxBody) n = m_maxBody;
        *body = std::vector<std::uint8_t>(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_maxBody;
    std::size_t m_at = 0;
};

// A folder of this process under /dev/shm (else the system's temporary
// folder), made on first use and removed at exit. Every target that reads
// files writes its input there.
const std::string& ScratchFolder();

// Writes bytes to a file in the scratch folder (replacing it); its path.
std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size);

}  // namespace zqm::fuzz
