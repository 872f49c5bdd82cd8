#include "tests/support/ScratchFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace zqm::test {

ScratchFolder::ScratchFolder(const std::string& tag) {
    const std::string pattern =
        (fs::temp_directory_path() / ("zqm-" + tag + "-" + std::to_string(::getpid()) + "-XXXXXX"))
            .string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        // Nothing sensible can run without it; say which folder failed.
        std::perror(("cannot make the scratch folder " + pattern).c_str());
        std::abort();
    }
    m_text = name.data();
    m_path = m_text;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

}  // namespace zqm::test
