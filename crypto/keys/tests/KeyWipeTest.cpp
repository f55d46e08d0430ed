// Decoded private keys leave nothing behind: this program replaces the C library's free() and,
// while a key is decoded, used and freed, searches every block handed back for slices of the
// key's secret numbers (as Python's cryptography reads them from the same file). A block that
// still holds one was released without being wiped.

#include "KeyFixture.h"

#include "keys/key_pem.h"
#include "keys/pkey_envelope.h"
#include "keys/pkey_pkcs8.h"

#include "harness/Process.h"

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern "C" void __libc_free(void* block);

namespace {

// Fixed storage: the replacement free() may neither allocate nor free.
constexpr std::size_t kSliceBytes = 16;
constexpr std::size_t kMaxSlices = 64;
unsigned char gSlices[kMaxSlices][kSliceBytes];
int gSliceOwner[kMaxSlices];
std::size_t gSliceCount = 0;
std::atomic<bool> gWatching{false};
std::atomic<int> gHits[kMaxSlices];

void scan(const void* block, std::size_t size) {
    for (std::size_t i = 0; i < gSliceCount; ++i) {
        if (size >= kSliceBytes && memmem(block, size, gSlices[i], kSliceBytes) != nullptr) gHits[i].fetch_add(1);
    }
}

}  // namespace

extern "C" void free(void* block) {
    if (block != nullptr && gWatching.load(std::memory_order_relaxed)) scan(block, malloc_usable_size(block));
    __libc_free(block);
}

namespace {

using namespace zel::test;

// The secret numbers of a key file, big-endian, as Python's cryptography reads them.
struct Secret {
    std::string name;
    Bytes value;
};

std::vector<Secret> secretsOf(const std::string& relative, const std::string& password) {
    const std::string script =
        "import sys\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "from cryptography.hazmat.primitives.asymmetric import rsa, dsa\n"
        "k = s.load_der_private_key(open(sys.argv[1], 'rb').read(), sys.argv[2].encode() or None)\n"
        "n = k.private_numbers()\n"
        "if isinstance(k, rsa.RSAPrivateKey):\n"
        "    values = [('d', n.d), ('p', n.p), ('q', n.q), ('dP', n.dmp1), ('dQ', n.dmq1), ('qInv', n.iqmp)]\n"
        "else:\n"
        "    values = [('x', n.x)]\n"
        "for name, v in values:\n"
        "    print(name, v.to_bytes((v.bit_length() + 7) // 8, 'big').hex())\n";
    const ProcessResult r = runProcess({kSystemPython, "-c", script, (vectorsRoot() / relative).string(), password});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Secret> out;
    std::istringstream lines(r.out);
    for (std::string name, hex; lines >> name >> hex;) out.push_back({name, fromHex(hex)});
    EXPECT_FALSE(out.empty()) << "no numbers read from " << relative;
    return out;
}

class KeyWipe : public KeyFixture {
protected:
    // Unwrapping and wrapping encrypted PKCS #8 need ciphers and digests: the whole default list.
    Z_RES_LIST itemList() const override { return nullptr; }

    // Slices at the start, the middle and the end of each number.
    void watchFor(const std::vector<Secret>& secrets) {
        gSliceCount = 0;
        m_names.clear();
        for (const Secret& secret : secrets) {
            ASSERT_GE(secret.value.size(), kSliceBytes) << secret.name;
            const std::size_t last = secret.value.size() - kSliceBytes;
            for (std::size_t at : {std::size_t{0}, last / 2, last}) {
                ASSERT_LT(gSliceCount, kMaxSlices);
                std::memcpy(gSlices[gSliceCount], secret.value.data() + at, kSliceBytes);
                gSliceOwner[gSliceCount] = static_cast<int>(m_names.size());
                gHits[gSliceCount] = 0;
                ++gSliceCount;
            }
            m_names.push_back(secret.name);
        }
    }

    // The numbers found in freed blocks, each once.
    std::vector<std::string> leaked() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < gSliceCount; ++i) {
            const std::string& name = m_names[static_cast<std::size_t>(gSliceOwner[i])];
            if (gHits[i].load() != 0 && (out.empty() || out.back() != name)) out.push_back(name);
        }
        return out;
    }

    static void setPassword(Z_PKEY* key, const std::string& password) {
        ZI_PKEY_PASSWORD record{ZI_PASSWORD_TEXT, static_cast<std::uint32_t>(password.size()),
                                reinterpret_cast<const std::uint8_t*>(password.data())};
        ASSERT_EQ(Z_PKEY_set_info(key, ZI_PKEY_INFO_PASSWORD, &record), 0);
    }

private:
    std::vector<std::string> m_names;
};

// The key's own form, decoded and freed: RSAPrivateKey and DSA's private key.
TEST_F(KeyWipe, DecodedPrivateKeysAreWipedWhenFreed) {
    struct Case {
        const char* file;
        std::int32_t type;
    };
    for (const Case& c : {Case{"asymmetric/DER_Serialization/testrsa.der", Z_PKEY_RSA},
                          Case{"asymmetric/DER_Serialization/dsa.1024.der", Z_PKEY_DSA},
                          Case{"asymmetric/DER_Serialization/dsa.2048.der", Z_PKEY_DSA}}) {
        SCOPED_TRACE(c.file);
        const Bytes data = vectorBytes(c.file);
        watchFor(secretsOf(c.file, ""));
        gWatching = true;
        {
            ZEL::UniquePtr<Z_PKEY> key;
            EXPECT_EQ(decodePrivate(c.type, data, key), 0);
            // A copy is a second tree holding the same numbers.
            ZEL::UniquePtr<Z_PKEY> copy;
            EXPECT_EQ(Z_PKEY_dup(key.get(), nullptr, 0, copy.out()), 0);
        }
        gWatching = false;
        EXPECT_EQ(leaked(), std::vector<std::string>{});
    }
}

// A key unwrapped from encrypted PKCS #8 with its password, wrapped again and freed.
TEST_F(KeyWipe, UnwrappedAndRewrappedKeyIsWipedWhenFreed) {
    const char* file = "asymmetric/DER_Serialization/enc-rsa-pkcs8.der";
    const Bytes data = vectorBytes(file);
    watchFor(secretsOf(file, "foobar"));
    gWatching = true;
    {
        ZEL::UniquePtr<Z_PKEY> key;
        EXPECT_EQ(decodePrivate(Z_PKEY_ANY, data, key), Z_ERR_PARTIAL_KEY);
        setPassword(key.get(), "foobar");
        EXPECT_EQ(zi_pkey_from_pkcs8(key.get()), 0);
        setPassword(key.get(), "again");
        EXPECT_EQ(zi_pkey_to_pkcs8(key.get(), 0, 0), 0);
    }
    gWatching = false;
    EXPECT_EQ(leaked(), std::vector<std::string>{});
}

}  // namespace
