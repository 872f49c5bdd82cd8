#pragma once
// The producer's side of the encrypted database list: key generation,
// password encryption and list lines, in the forms the patcher reads
// (patcher/db/DbListKey.h, patcher/db/DatabaseList.h).
//
// Threads: any; no shared state.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zqm::dblist {

// A key pair as its eight reversed hexadecimal texts, in the order
// n, e, d, p, q, dp, dq, qinv (n and d of 256 digits, the rest of 128).
struct KeyTexts {
    std::vector<std::string> texts;
};

// The reversed hexadecimal text of a little-endian byte string.
std::string ToReversedHex(const std::vector<std::uint8_t>& bytes);

// A fresh 1024-bit RSA key (e = 65537) from the system's random source.
// False when no random bytes can be had.
bool GenerateKey(KeyTexts& key, std::string& error);

// The key file the patcher reads (private: n, e, d, p, q, dp, dq, qinv) or
// the public part (n and e) that a producer of the list needs.
std::string FormatKeyFile(const KeyTexts& key, bool publicOnly);

// Reads n and e from a key file (private or public); false with a reason.
bool LoadPublicKey(const std::string& path, std::string& n, std::string& e, std::string& error);

// The longest password that fits the plaintext of a 1024-bit key.
inline constexpr std::size_t kMaxPassword = 110;

// Encrypts the plaintext "16 low bytes, the password, a zero byte" with the
// public key and returns the 256-digit reversed hexadecimal ciphertext. The
// low bytes are random unless given. False when the password is too long or
// holds a zero byte.
bool EncryptPassword(const std::string& n, const std::string& e, const std::string& password,
                     std::string& cipherText, std::string& error,
                     const std::array<std::uint8_t, 16>* lowBytes = nullptr);

// "server,database,user,ciphertext" (no line end).
std::string ListLine(const std::string& server, const std::string& database,
                     const std::string& user, const std::string& cipherText);

}  // namespace zqm::dblist
