#include "tools/manager/ManagerConnection.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/text/SocketErrorText.h"
#include "platform/SocketError.h"

namespace zqm {

namespace {

std::string Reason(const char* what, const std::string& peer) {
    const std::uint32_t code = platform::LastSocketError();
    std::string text = std::string(what) + " " + peer + ": " + SocketErrorText(code);
    if (code == platform::syserr::kWsaEconnrefused) text += " — is ZQM_Agent running there?";
    return text;
}

}  // namespace

bool ManagerConnection::Open(const std::string& host, std::uint16_t port, int timeoutMs,
                             std::string* error, const std::string& localAddress) {
    Close();
    m_peer = host + ":" + std::to_string(port);
    std::uint32_t address = 0;
    if (!platform::ResolveIPv4(host.c_str(), &address)) {
        if (error != nullptr) *error = "cannot resolve the host name " + host;
        return false;
    }
    const platform::SocketHandle s = platform::CreateTcpSocket();
    if (s == platform::kInvalidSocket) {
        if (error != nullptr) *error = Reason("cannot create a socket for", m_peer);
        return false;
    }
    std::uint32_t local = 0;
    if (!localAddress.empty() && (!platform::ParseIPv4(localAddress.c_str(), &local) ||
                                  platform::Bind(s, platform::MakeAddress(local, 0)) != 0)) {
        if (error != nullptr)
            *error = Reason(("cannot connect from " + localAddress + " to").c_str(), m_peer);
        platform::CloseSocket(s);
        return false;
    }
    platform::SetNonBlocking(s, true);
    if (platform::Connect(s, platform::MakeAddress(address, port)) != 0) {
        if (platform::LastSocketError() != 10035 || platform::WaitWritable(s, timeoutMs) != 1) {
            if (platform::LastSocketError() == 10035) platform::SetLastSocketError(10060);
            if (error != nullptr) *error = Reason("cannot connect to", m_peer);
            platform::CloseSocket(s);
            return false;
        }
    }
    platform::SetNonBlocking(s, false);
    platform::SetNoDelay(s, 1);
    m_socket = s;
    m_buffer.clear();
    m_nextKeepAlive = std::chrono::steady_clock::now() + m_keepAliveInterval;
    return true;
}

std::string ManagerConnection::LocalAddressText() const {
    platform::SocketAddressV4 a;
    if (!IsOpen() || platform::GetSockName(m_socket, &a) != 0) return "";
    return platform::FormatIPv4(a.address);
}

std::string ManagerConnection::PeerAddressText() const {
    platform::SocketAddressV4 a;
    if (!IsOpen() || platform::GetPeerName(m_socket, &a) != 0) return "";
    return platform::FormatIPv4(a.address);
}

void ManagerConnection::Close() {
    if (m_socket != platform::kInvalidSocket) platform::CloseSocket(m_socket);
    m_socket = platform::kInvalidSocket;
}

bool ManagerConnection::SendRaw(const void* bytes, std::size_t size, std::string* error) {
    if (!IsOpen() || platform::SendAll(m_socket, bytes, size) != 0) {
        if (error != nullptr) *error = Reason("cannot send to", m_peer);
        return false;
    }
    return true;
}

void ManagerConnection::SetKeepAliveInterval(int ms) {
    if (ms < 1 || ms > kKeepAliveIntervalMs) ms = kKeepAliveIntervalMs;
    m_keepAliveInterval = std::chrono::milliseconds(ms);
    m_nextKeepAlive = std::chrono::steady_clock::now() + m_keepAliveInterval;
}

bool ManagerConnection::KeepAlive(std::string* error) {
    const auto now = std::chrono::steady_clock::now();
    if (!IsOpen() || now < m_nextKeepAlive) return true;
    // The next one is due an interval from now, not from when this one was
    // due: a caller that came late sends one, not a burst.
    m_nextKeepAlive = now + m_keepAliveInterval;
    static const std::uint8_t frame[] = {4, 0, 3, 0};
    return SendRaw(frame, sizeof frame, error);
}

bool ManagerConnection::Send(const void* body, std::size_t size, std::string* error) {
    if (size > 2046) {
        if (error != nullptr)
            *error = "a message of " + std::to_string(size) + " bytes does not fit one frame";
        return false;
    }
    std::vector<std::uint8_t> frame(size + 2);
    const auto length = static_cast<std::uint16_t>(size + 2);
    frame[0] = static_cast<std::uint8_t>(length);
    frame[1] = static_cast<std::uint8_t>(length >> 8);
    if (size > 0) std::memcpy(frame.data() + 2, body, size);
    return SendRaw(frame.data(), frame.size(), error);
}

bool ManagerConnection::TakeBody(std::vector<std::uint8_t>* body) {
    for (;;) {
        if (m_buffer.size() < 2) return false;
        const std::size_t length = m_buffer[0] | (m_buffer[1] << 8);
        if (length < 2) {
            // Not a frame the agent sends; drop the two bytes and go on.
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + 2);
            body->clear();
            return true;
        }
        if (m_buffer.size() < length) return false;
        // The agent's network layer sends every connection a keep-alive (the
        // bare type 3) on its idle check; it is no answer to anything.
        const bool keepAlive = length == 4 && m_buffer[2] == 3 && m_buffer[3] == 0;
        if (!keepAlive)
            body->assign(m_buffer.begin() + 2,
                         m_buffer.begin() + static_cast<std::ptrdiff_t>(length));
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(length));
        if (!keepAlive) return true;
    }
}

ReceiveResult ManagerConnection::Receive(std::vector<std::uint8_t>* body, int timeoutMs,
                                         std::string* error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (TakeBody(body)) return ReceiveResult::Body;
        if (!IsOpen()) return ReceiveResult::Closed;
        if (!KeepAlive(error)) {
            Close();
            return ReceiveResult::Failed;
        }
        const auto now = Clock::now();
        // Waits no longer than until the next keep-alive is due (rounded up,
        // so that the wait does not end just before it).
        long long wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_nextKeepAlive - now).count() +
            1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            if (left <= 0) return ReceiveResult::Timeout;
            wait = std::min<long long>(wait, left);
        }
        std::uint8_t chunk[16384];
        const int waitMs = static_cast<int>(std::max<long long>(wait, 1));
        const long got = platform::ReceiveWithin(m_socket, chunk, sizeof chunk, waitMs);
        if (got == -2) continue;  // the deadline or a keep-alive is due: looked at above
        if (got == 0) {
            Close();
            if (error != nullptr) *error = "the agent at " + m_peer + " closed the connection";
            return ReceiveResult::Closed;
        }
        if (got < 0) {
            if (error != nullptr) *error = Reason("cannot receive from", m_peer);
            Close();
            return ReceiveResult::Failed;
        }
        m_buffer.insert(m_buffer.end(), chunk, chunk + got);
    }
}

}  // namespace zqm
