#include "tests/support/ScratchFolder.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace fs = std::filesystem;

namespace zqm::test {

// As mkdtemp does: a random name, tried until one is new.
ScratchFolder::ScratchFolder(const std::string& tag) {
    std::random_device random;
    const std::string stem = "zqm-" + tag + "-" + std::to_string(::GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%06x", random() & 0xFFFFFFu);
        const fs::path candidate = fs::temp_directory_path() / (stem + suffix);
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            m_path = candidate;
            m_text = candidate.string();
            return;
        }
    }
    std::fprintf(stderr, "cannot make a scratch folder under %s\n",
                 fs::temp_directory_path().string().c_str());
    std::abort();
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

}  // namespace zqm::test
