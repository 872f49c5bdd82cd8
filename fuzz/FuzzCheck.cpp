#include "fuzz/FuzzCheck.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace zqm::fuzz {

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec))
            base = std::filesystem::temp_directory_path(ec);
        path = (base / ("zqm-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::remove_all(path, ec);
        std::filesystem::create_directories(path, ec);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::string& ScratchFolder() {
    static Scratch scratch;
    return scratch.path;
}

std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ZQM_FUZZ_CHECK(f != nullptr, "cannot write %s", path.c_str());
    if (size > 0)
        ZQM_FUZZ_CHECK(std::fwrite(data, 1, size, f) == size, "short write of %s", path.c_str());
    std::fclose(f);
    return path;
}

}  // namespace zqm::fuzz
