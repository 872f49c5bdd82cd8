#pragma once
// DbListKey: the RSA private key (1024 bits) that decrypts the passwords of
// the database list. It is a setting of the deployment, never built in: a key
// file, by default "Config/ZQMServer_Patch_DBList.key" under the base folder
// (the environment variable ZQM_DBLIST_KEY names another file).
//
// Key file: eight lines "name=text", in any order, blank lines and lines
// starting with "#" ignored. The texts are numbers in reversed hexadecimal
// (see ReversedHex): n and d of 256 digits; e, p, q, dp, dq and qinv of 128
// digits. Decryption uses the Chinese-remainder form with p, q, dp, dq, qinv.
//
// Threads: the patcher's one thread; a loaded key is only read.
// Owns: its eight numbers (GMP integers), wiped when the key goes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zqm {

inline constexpr const char* kDbListKeyFile = "Config/ZQMServer_Patch_DBList.key";
inline constexpr const char* kDbListKeyEnvironment = "ZQM_DBLIST_KEY";

// The bytes of a reversed hexadecimal text: each pair of characters is one
// byte, the first character giving its low four bits and the second its high
// four bits; bytes run from the least significant up. A character other than
// 0-9, a-f, A-F counts as 0; a lone last character is ignored.
std::vector<std::uint8_t> ReversedHex(const std::string& text);

class DbListKey {
public:
    static constexpr std::size_t kMaxPassword = 1008;
    // The names of the eight texts in the key file, and their digit counts.
    static constexpr const char* kNames[8] = {"n", "e", "d", "p", "q", "dp", "dq", "qinv"};
    static constexpr std::size_t kDigits[8] = {256, 128, 256, 128, 128, 128, 128, 128};

    DbListKey();
    ~DbListKey();
    DbListKey(const DbListKey&) = delete;
    DbListKey& operator=(const DbListKey&) = delete;

    // The key file's path: the explicit one, else ZQM_DBLIST_KEY, else the
    // default under the base folder.
    static std::string ResolvePath(const std::string& explicitPath);

    // Reads a key file; on failure says why in error (the key stays unloaded).
    bool LoadFile(const std::string& path, std::string& error);
    // Takes the eight texts in the order of kNames.
    bool LoadTexts(const std::vector<std::string>& texts, std::string& error);
    bool IsLoaded() const { return m_numbers != nullptr; }

    // m = c^d mod n for the ciphertext text; the password is the text from
    // byte 16 of m up to its first zero byte (at most 1008 characters). An
    // unloaded key gives an empty text.
    std::string DecryptPassword(const std::string& cipherText) const;

private:
    struct Numbers;
    std::unique_ptr<Numbers> m_numbers;
};

}  // namespace zqm
