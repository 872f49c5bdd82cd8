#include "agent/config/ConfigText.h"

#include <cstring>
#include <string>

#include "platform/FileStream.h"
#include "platform/NativePaths.h"
#include "platform/Path.h"

namespace zqm {

std::FILE* OpenConfigFile(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0') return nullptr;
    const std::string native = platform::ResolvePath(path);
    return std::fopen(native.c_str(), mode);
}

bool ReplaceConfigFile(const char* path, std::string_view text) {
    if (path == nullptr || *path == '\0') return false;
    const std::string native = platform::ResolvePath(path);
    const std::string temporary = native + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    ok = platform::SyncStreamToDisk(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    // Over the old file in one step (std::rename refuses an existing target
    // on Windows, so every save after the first failed there).
    if (ok) ok = platform::RenameReplacing(temporary, native);
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

bool FitsConfigField(std::string_view text) {
    return !text.empty() && text.size() < kTextFieldSize &&
           text.find_first_of(kFieldSeparators) == std::string_view::npos;
}

ConfigLineReader::~ConfigLineReader() { Close(); }

bool ConfigLineReader::Open(const char* path) {
    Close();
    m_file = OpenConfigFile(path, "rb");
    return m_file != nullptr;
}

void ConfigLineReader::Close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool ConfigLineReader::Next(const char** line) {
    if (m_file == nullptr) return false;
    std::size_t length = 0;
    bool any = false;
    int c;
    while ((c = std::getc(m_file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (length < kMaxLineChars) m_line[length++] = static_cast<char>(c);
    }
    // An empty line has read its line end and is returned as ""; only an end of file with nothing
    // read gives false. A last line without a line end is therefore still delivered.
    if (!any) return false;
    m_line[length] = '\0';
    *line = m_line;
    return true;
}

int SplitFields(const char* line, std::string_view* fields, int maxFields) {
    int count = 0;
    const char* p = line;
    auto isSeparator = [](char c) {
        return c != '\0' && kFieldSeparators.find(c) != std::string_view::npos;
    };
    while (*p != '\0') {
        while (isSeparator(*p)) ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && !isSeparator(*p)) ++p;
        if (count < maxFields)
            fields[count] = std::string_view(start, static_cast<std::size_t>(p - start));
        ++count;
    }
    return count;
}

bool FieldsFit(const std::string_view* fields, int count, std::size_t maxChars) {
    for (int i = 0; i < count; ++i) {
        if (fields[i].size() > maxChars) return false;
    }
    return true;
}

void CopyTextField(char* destination, std::size_t size, std::string_view text) {
    if (size == 0) return;
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(destination, text.data(), n);
    std::memset(destination + n, 0, size - n);
}

}  // namespace zqm
