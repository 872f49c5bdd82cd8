#pragma once
// Scratch trees for the transfer tests: a server folder with a share file,
// files with chosen sizes and times, and a reader of listings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/protocol/TransferMessages.h"
#include "tests/support/Files.h"
#include "tests/support/FrameClient.h"
#include "tests/support/FrameListener.h"
#include "tests/support/ScratchFolder.h"

namespace zqm::test {

namespace fs = std::filesystem;

// A file of n bytes whose content depends on its name and offset.
inline std::string Content(const std::string& seed, std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 2166136261u;
    for (char c : seed) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// Sets a file's modification time to now minus secondsAgo (whole seconds).
inline void SetAge(const std::string& path, int secondsAgo) {
    const auto now = fs::file_time_type::clock::now();
    const auto t =
        std::chrono::time_point_cast<std::chrono::seconds>(now) - std::chrono::seconds(secondsAgo);
    fs::last_write_time(path, t);
}

struct Listing {
    std::string header;
    std::vector<wire::FileListEntry> entries;
    int error = 0;  // the 0x301 code when refused
    bool ended = false;

    const wire::FileListEntry* Find(const std::string& name) const {
        for (const auto& e : entries) {
            if (e.name == name) return &e;
        }
        return nullptr;
    }
};

// Asks for a listing and reads it up to 0x306 or 0x301.
inline Listing List(FrameClient& client, const std::string& path) {
    Listing out;
    client.Send(wire::PathMessage(wire::kListRequest, path));
    for (;;) {
        const Body b = client.Read();
        if (b.empty()) return out;
        const wire::MessageBody m(b.data(), b.size());
        switch (m.Type()) {
            case wire::kListHeader:
                wire::ReadPathMessage(m, out.header);
                break;
            case wire::kListEntries:
                wire::ReadListEntries(
                    m, [&](const wire::FileListEntry& e) { out.entries.push_back(e); });
                break;
            case wire::kListEnd:
                out.ended = true;
                return out;
            case wire::kTransferError:
                out.error = m.U8(2);
                return out;
            default:
                break;
        }
    }
}

struct Transfer {
    std::string announced;
    std::string data;
    std::vector<std::size_t> chunks;
    int error = 0;
    bool ended = false;
};

// Asks for a file and reads it up to 0x30A or 0x301.
inline Transfer Get(FrameClient& client, const std::string& path) {
    Transfer out;
    client.Send(wire::FileMessage(wire::kFileRequest, path));
    for (;;) {
        const Body b = client.Read();
        if (b.empty()) return out;
        const wire::MessageBody m(b.data(), b.size());
        switch (m.Type()) {
            case wire::kFileAnnounce:
                wire::ReadFileMessage(m, out.announced);
                break;
            case wire::kFileData:
                out.data.append(reinterpret_cast<const char*>(b.data()) + 2, b.size() - 2);
                out.chunks.push_back(b.size() - 2);
                break;
            case wire::kFileEnd:
                out.ended = true;
                return out;
            case wire::kTransferError:
                out.error = m.U8(2);
                return out;
            default:
                break;
        }
    }
}

}  // namespace zqm::test
