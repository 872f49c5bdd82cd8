#include "tools/dblist/DbListMaker.h"

#include <gmp.h>
#include <string.h>
#include <strings.h>

#include <fstream>

#include "patcher/db/DbListKey.h"
#include "platform/RandomBytes.h"
#include "platform/SecureMemory.h"

namespace zqm::dblist {

namespace {

constexpr std::size_t kModulusBytes = 128;
constexpr std::size_t kPrimeBytes = 64;

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() {
        if (v->_mp_alloc > 0) zqm::platform::WipeMemory(v->_mp_d, sizeof(mp_limb_t) * v->_mp_alloc);
        mpz_clear(v);
    }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
};

bool RandomBytes(std::uint8_t* data, std::size_t size) {
    return zqm::platform::SystemRandomBytes(data, size);
}

// Little-endian bytes of a number, zero-padded to the given count.
std::vector<std::uint8_t> Bytes(const mpz_t number, std::size_t count) {
    // mpz_export takes no buffer limit, so the buffer must hold the whole number even if that
    // exceeds count. With count 64, 65537 becomes 01 00 01 and 61 zero bytes.
    std::vector<std::uint8_t> bytes(std::max(count, mpz_sizeinbase(number, 256)), 0);
    std::size_t written = 0;
    if (mpz_sgn(number) != 0) mpz_export(bytes.data(), &written, -1, 1, 0, 0, number);
    bytes.resize(count);
    return bytes;
}

// Text that yields no bytes leaves the number 0, which EncryptPassword then refuses as a modulus
// or exponent.
void FromText(mpz_t number, const std::string& text) {
    const std::vector<std::uint8_t> bytes = ReversedHex(text);
    mpz_set_ui(number, 0);
    if (!bytes.empty()) mpz_import(number, bytes.size(), -1, 1, 0, 0, bytes.data());
}

std::string Text(const mpz_t number, std::size_t digits) {
    return ToReversedHex(Bytes(number, digits / 2));
}

bool RandomPrime(mpz_t prime, const mpz_t e) {
    std::uint8_t bytes[kPrimeBytes];
    Mpz pMinus1, g;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (!RandomBytes(bytes, sizeof(bytes))) return false;
        bytes[kPrimeBytes - 1] |= 0xC0;  // two top bits: the product has 1024 bits
        bytes[0] |= 1;
        mpz_import(prime, sizeof(bytes), -1, 1, 0, 0, bytes);
        mpz_nextprime(prime, prime);
        if (mpz_sizeinbase(prime, 2) != kPrimeBytes * 8) continue;
        mpz_sub_ui(pMinus1.v, prime, 1);
        mpz_gcd(g.v, pMinus1.v, e);
        if (mpz_cmp_ui(g.v, 1) == 0) {
            zqm::platform::WipeMemory(bytes, sizeof(bytes));
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ToReversedHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // Low half first: the byte 0x3a becomes "a3".
        text += digits[b & 0x0F];
        text += digits[b >> 4];
    }
    return text;
}

bool GenerateKey(KeyTexts& key, std::string& error) {
    Mpz e, p, q, n, d, phi, pm1, qm1, dp, dq, qinv;
    mpz_set_ui(e.v, 65537);
    do {
        if (!RandomPrime(p.v, e.v) || !RandomPrime(q.v, e.v)) {
            error = "no random bytes from the system";
            return false;
        }
    } while (mpz_cmp(p.v, q.v) == 0);
    if (mpz_cmp(p.v, q.v) < 0) mpz_swap(p.v, q.v);
    mpz_mul(n.v, p.v, q.v);
    mpz_sub_ui(pm1.v, p.v, 1);
    mpz_sub_ui(qm1.v, q.v, 1);
    mpz_mul(phi.v, pm1.v, qm1.v);
    mpz_invert(d.v, e.v, phi.v);
    mpz_mod(dp.v, d.v, pm1.v);
    mpz_mod(dq.v, d.v, qm1.v);
    mpz_invert(qinv.v, q.v, p.v);
    key.texts = {Text(n.v, 256), Text(e.v, 128),  Text(d.v, 256),  Text(p.v, 128),
                 Text(q.v, 128), Text(dp.v, 128), Text(dq.v, 128), Text(qinv.v, 128)};
    return true;
}

std::string FormatKeyFile(const KeyTexts& key, bool publicOnly) {
    std::string text =
        publicOnly ? "# Public key of the database list: encrypts the passwords of its lines.\n"
                   : "# Private key of the database list of ZQMServer_Patch. Keep it secret:\n"
                     "# readable by the patcher's account only.\n";
    const std::size_t count = publicOnly ? 2 : 8;
    for (std::size_t i = 0; i < count && i < key.texts.size(); ++i)
        text += std::string(DbListKey::kNames[i]) + "=" + key.texts[i] + "\n";
    return text;
}

bool LoadPublicKey(const std::string& path, std::string& n, std::string& e, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the key file \"" + path + "\"";
        return false;
    }
    n.clear();
    e.clear();
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Matches at the start of the line only, so comments and names such as dp are passed over
        // and a private key file serves as well. A repeated name keeps its last value.
        if (line.rfind("n=", 0) == 0) n = line.substr(2);
        if (line.rfind("e=", 0) == 0) e = line.substr(2);
    }
    if (n.size() != 256 || e.size() != 128) {
        error = "the key file \"" + path + "\" holds no n of 256 and e of 128 digits";
        return false;
    }
    return true;
}

bool EncryptPassword(const std::string& n, const std::string& e, const std::string& password,
                     std::string& cipherText, std::string& error,
                     const std::array<std::uint8_t, 16>* lowBytes) {
    if (password.size() > kMaxPassword) {
        error = "a password holds at most " + std::to_string(kMaxPassword) + " characters";
        return false;
    }
    if (password.find('\0') != std::string::npos) {
        error = "a password cannot hold a zero byte";
        return false;
    }
    std::vector<std::uint8_t> plain(16 + password.size() + 1, 0);
    if (lowBytes != nullptr) {
        std::copy(lowBytes->begin(), lowBytes->end(), plain.begin());
    } else if (!RandomBytes(plain.data(), 16)) {
        error = "no random bytes from the system";
        return false;
    }
    std::copy(password.begin(), password.end(), plain.begin() + 16);

    Mpz m, nn, ee, c;
    mpz_import(m.v, plain.size(), -1, 1, 0, 0, plain.data());
    zqm::platform::WipeMemory(plain.data(), plain.size());
    FromText(nn.v, n);
    FromText(ee.v, e);
    if (mpz_cmp(m.v, nn.v) >= 0 || mpz_sgn(ee.v) <= 0) {
        error = "the key cannot encrypt this password";
        return false;
    }
    mpz_powm(c.v, m.v, ee.v, nn.v);
    cipherText = ToReversedHex(Bytes(c.v, kModulusBytes));
    return true;
}

std::string ListLine(const std::string& server, const std::string& database,
                     const std::string& user, const std::string& cipherText) {
    return server + "," + database + "," + user + "," + cipherText;
}

}  // namespace zqm::dblist
