#pragma once
// Accepts management-protocol peers (see FrameClient) on a chosen address
// and port, for tests that play the manager an agent connects back to. Used
// from one thread at a time.
#include <cstdint>
#include <string>

namespace zqm::test {

class FrameListener {
public:
    FrameListener() = default;
    ~FrameListener();
    FrameListener(const FrameListener&) = delete;
    FrameListener& operator=(const FrameListener&) = delete;

    bool Listen(const std::string& ip, std::uint16_t port);
    // An accepted connection's descriptor, or -1 after timeoutMs.
    int Accept(int timeoutMs = 10000);

private:
    int m_fd = -1;
};

}  // namespace zqm::test
