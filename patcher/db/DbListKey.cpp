#include "patcher/db/DbListKey.h"

#include <gmp.h>
#include <string.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "patcher/base/BaseFolder.h"
#include "platform/Path.h"
#include "platform/SecureMemory.h"

namespace zqm {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The -1 tells mpz_import that the least significant byte comes first, matching the order
// ReversedHex produces. A text of fewer than two characters yields no bytes and becomes 0.
void FromReversedHex(mpz_t number, const std::string& text) {
    const std::vector<std::uint8_t> bytes = ReversedHex(text);
    if (bytes.empty())
        mpz_set_ui(number, 0);
    else
        mpz_import(number, bytes.size(), -1, 1, 0, 0, bytes.data());
}

// The set includes "\r", so key files with Windows line ends load although the stream is opened in
// binary mode.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::uint8_t> ReversedHex(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] =
            static_cast<std::uint8_t>(HexDigit(text[2 * i]) | (HexDigit(text[2 * i + 1]) << 4));
    return bytes;
}

struct DbListKey::Numbers {
    // n, e, d, p, q, dp, dq, qinv: all eight are kept, five are used.
    mpz_t value[8];
    Numbers() {
        for (mpz_t& v : value) mpz_init(v);
    }
    ~Numbers() {
        for (mpz_t& v : value) {
            // Overwrite the limbs before GMP frees them.
            mpz_set_ui(v, 0);
            if (v->_mp_alloc > 0)
                zqm::platform::WipeMemory(v->_mp_d, sizeof(mp_limb_t) * v->_mp_alloc);
            mpz_clear(v);
        }
    }
};

// Both are defined here, where Numbers is a complete type; unique_ptr cannot delete it from the
// header's forward declaration.
DbListKey::DbListKey() = default;
DbListKey::~DbListKey() = default;

std::string DbListKey::ResolvePath(const std::string& explicitPath) {
    if (!explicitPath.empty()) return explicitPath;
    const char* fromEnvironment = std::getenv(kDbListKeyEnvironment);
    // A variable that is set but empty counts as unset and falls through to the default file.
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    return BasePath(kDbListKeyFile);
}

bool DbListKey::LoadFile(const std::string& path, std::string& error) {
    m_numbers.reset();
    std::ifstream in(platform::ResolvePath(path), std::ios::binary);
    if (!in) {
        error = "cannot open the key file \"" + path + "\"";
        return false;
    }
    std::vector<std::string> texts(8);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        // A line without "=" gives npos. The name is then the whole line, but the loop refuses to
        // match it, so the line is reported as unknown and substr(equals + 1) below is never
        // reached.
        const std::size_t equals = line.find('=');
        const std::string name = Trim(line.substr(0, equals));
        std::size_t index = 8;
        for (std::size_t i = 0; i < 8; ++i)
            if (equals != std::string::npos && strcasecmp(name.c_str(), kNames[i]) == 0) index = i;
        if (index == 8) {
            error = "unknown line in the key file \"" + path + "\"";
            return false;
        }
        // A repeated name replaces the earlier text. A name that never appears leaves its text
        // empty, which LoadTexts rejects as having 0 digits.
        texts[index] = Trim(line.substr(equals + 1));
    }
    if (!LoadTexts(texts, error)) {
        error += " in the key file \"" + path + "\"";
        return false;
    }
    return true;
}

bool DbListKey::LoadTexts(const std::vector<std::string>& texts, std::string& error) {
    m_numbers.reset();
    if (texts.size() != 8) {
        error = "a key has eight texts";
        return false;
    }
    auto numbers = std::make_unique<Numbers>();
    for (std::size_t i = 0; i < 8; ++i) {
        if (texts[i].size() != kDigits[i]) {
            error = std::string("text \"") + kNames[i] + "\" must have " +
                    std::to_string(kDigits[i]) + " digits, not " + std::to_string(texts[i].size());
            return false;
        }
        FromReversedHex(numbers->value[i], texts[i]);
    }
    // The modular exponentiation needs odd moduli above 1 and positive
    // exponents; anything else is not a key (and would make GMP abort).
    mpz_t* v = numbers->value;
    if (mpz_cmp_ui(v[3], 1) <= 0 || mpz_even_p(v[3]) || mpz_cmp_ui(v[4], 1) <= 0 ||
        mpz_even_p(v[4]) || mpz_sgn(v[5]) <= 0 || mpz_sgn(v[6]) <= 0) {
        error = "the texts do not form an RSA private key";
        return false;
    }
    m_numbers = std::move(numbers);
    return true;
}

std::string DbListKey::DecryptPassword(const std::string& cipherText) const {
    if (!m_numbers) return {};
    mpz_t* v = m_numbers->value;
    const mpz_srcptr p = v[3], q = v[4], dp = v[5], dq = v[6], qinv = v[7];
    mpz_t c, m1, m2, h;
    mpz_inits(c, m1, m2, h, nullptr);
    FromReversedHex(c, cipherText);
    mpz_powm_sec(m1, c, dp, p);
    mpz_powm_sec(m2, c, dq, q);
    mpz_sub(h, m1, m2);
    mpz_mul(h, h, qinv);
    mpz_mod(h, h, p);
    mpz_mul(h, h, q);
    mpz_add(m1, m2, h);  // m = m2 + h * q

    // m as bytes from the least significant up, padded to whole 32-bit words.
    const std::size_t count = (mpz_sizeinbase(m1, 256) + 3) / 4 * 4;
    std::vector<std::uint8_t> bytes(count + 4, 0);
    std::size_t written = 0;
    if (mpz_sgn(m1) != 0) mpz_export(bytes.data(), &written, -1, 1, 0, 0, m1);

    std::string password;
    for (std::size_t i = 16; i < count && bytes[i] != 0 && password.size() < kMaxPassword; ++i)
        password += static_cast<char>(bytes[i]);

    zqm::platform::WipeMemory(bytes.data(), bytes.size());
    for (mpz_t* t : {&c, &m1, &m2, &h}) {
        if ((*t)->_mp_alloc > 0)
            zqm::platform::WipeMemory((*t)->_mp_d, sizeof(mp_limb_t) * (*t)->_mp_alloc);
    }
    mpz_clears(c, m1, m2, h, nullptr);
    return password;
}

}  // namespace zqm
