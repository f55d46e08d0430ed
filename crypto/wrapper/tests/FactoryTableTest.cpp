// One table of (operation, identifier): what each factory operation gives for the
// identifiers it takes and refuses, and what the objects' operations answer, including
// direction mismatches and empty inputs.

#include "WrapperOutcome.h"

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"
#include "ZEL/Crypto/Gavro_CryptoHash.h"

#include "z_global.h"
#include "lookup/lib_ctx_internal.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZEL::Crypto;
using wrapper_test::answers;
using wrapper_test::Outcome;
using wrapper_test::outcomeOf;
using wrapper_test::throwsPlain;
using wrapper_test::throwsUnsupportedAlgorithm;
using wrapper_test::throwsUnsupportedTransformation;

// These constants live at namespace scope, so the lambdas in the tables can use them without a
// capture.
const Bytes kKey16(16, 0x2b);
// AES takes keys of 16, 24 or 32 bytes, so 20 bytes must be refused when a symmetric cipher is
// made from them.
const Bytes kKey20(20, 0x2b);
const Bytes kIv(16, 0xf0);
// 128 bytes with the top bit set make a full 1024-bit number. The rows that pass it as an encoded
// key expect a refusal: 0xc5 is not the 0x30 that opens a DER SEQUENCE.
const Bytes kModulus(128, 0xc5);
// Big-endian 0x010001, the common RSA exponent 65537.
const Bytes kExponent{0x01, 0x00, 0x01};

std::shared_ptr<SecretKey> secretKey(const Bytes& bytes) {
    return Gavro_CryptoFactory().createSecretKey(CRYPTO_SECRET_KEY, bytes);
}

// Whether this build of the toolkit has the RSA key type; without it every RSA key is
// refused as an unsupported algorithm.
bool toolkitHasRsaKeys() {
    if (Z_GLOBAL_init() != 0) return false;
    Z_LIB_CTX* lib = nullptr;
    Z_PKEY_CTX* keys = nullptr;
    Z_PKEY* key = nullptr;
    // Each step needs the handle made by the one before. The chain stops at the first failure and
    // leaves the later handles null.
    bool has = Z_LIB_CTX_new(nullptr, 0, &lib) == 0 && Z_PKEY_CTX_new(lib, 0, 0, &keys) == 0 &&
               Z_PKEY_new(keys, Z_PKEY_RSA, &key) == 0;
    // Released in reverse order of creation: the key before the context it was made in, and that
    // before its library. The global cleanup comes last and pairs with the init above, so the
    // early return for a failed init skips it.
    Z_PKEY_free(key);
    Z_PKEY_CTX_free(keys);
    Z_LIB_CTX_free(lib);
    Z_GLOBAL_cleanup();
    return has;
}

// A made object counts as answer 0.
template <typename Make>
std::function<int()> makes(Make make) {
    // The lambda holds its own copy of make, so the row can run it long after the table is built.
    // The made object is dropped at once and only its presence counts. An empty pointer gives -1,
    // which no row expects, and an exception passes through to outcomeOf.
    return [make] { return make() ? 0 : -1; };
}

// The call runs only in the test's loop, not while the table is built. The name is what identifies
// a row when its outcome differs.
struct Case {
    const char* name;
    std::function<int()> call;
    Outcome expected;
};

// The rows use bare numbers, so they pin the identifiers' values and not just their names. The
// asymmetric rows also pin the order of checks: with no key at all, a refused identifier still
// gives the unsupported transformation, while an accepted one gives the plain failure.
std::vector<Case> creationCases() {
    // Only identifiers 1000 and 1002 with a modulus and exponent depend on the build. The other
    // identifiers are refused as unsupported whether or not RSA keys exist, so their rows state
    // that outright.
    Outcome rsaKey = toolkitHasRsaKeys() ? answers(0) : throwsUnsupportedAlgorithm();
    return {
        {"secret key 1013", makes([] { return Gavro_CryptoFactory().createSecretKey(1013, kKey16); }), answers(0)},
        {"secret key 1012", makes([] { return Gavro_CryptoFactory().createSecretKey(1012, kKey16); }), throwsPlain()},
        {"secret key 1014", makes([] { return Gavro_CryptoFactory().createSecretKey(1014, kKey16); }), throwsPlain()},
        {"secret key 1000", makes([] { return Gavro_CryptoFactory().createSecretKey(1000, kKey16); }), throwsPlain()},

        {"public key from encoding 1000", makes([] { return Gavro_CryptoFactory().createPublicKey(1000, kModulus); }),
         throwsUnsupportedAlgorithm()},
        {"public key from encoding 1002", makes([] { return Gavro_CryptoFactory().createPublicKey(1002, kModulus); }),
         throwsUnsupportedAlgorithm()},
        {"public key from numbers 1000", makes([] { return Gavro_CryptoFactory().createPublicKey(1000, kModulus, kExponent); }),
         rsaKey},
        {"public key from numbers 1002", makes([] { return Gavro_CryptoFactory().createPublicKey(1002, kModulus, kExponent); }),
         rsaKey},
        {"private key 1000", makes([] { return Gavro_CryptoFactory().createPrivateKey(1000, kModulus, kExponent); }), rsaKey},
        {"private key 1002", makes([] { return Gavro_CryptoFactory().createPrivateKey(1002, kModulus, kExponent); }), rsaKey},
        {"public key from numbers 1001",
         makes([] { return Gavro_CryptoFactory().createPublicKey(1001, kModulus, kExponent); }), throwsUnsupportedAlgorithm()},
        {"public key from numbers 1003",
         makes([] { return Gavro_CryptoFactory().createPublicKey(1003, kModulus, kExponent); }), throwsUnsupportedAlgorithm()},
        {"private key 1001", makes([] { return Gavro_CryptoFactory().createPrivateKey(1001, kModulus, kExponent); }),
         throwsUnsupportedAlgorithm()},
        {"private key 1013", makes([] { return Gavro_CryptoFactory().createPrivateKey(1013, kModulus, kExponent); }),
         throwsUnsupportedAlgorithm()},

        {"encryption cipher 1005",
         makes([] { return Gavro_CryptoFactory().createAsymmetricCipher(1005, std::shared_ptr<PublicKey>(), std::shared_ptr<SecureRandom>()); }),
         throwsUnsupportedTransformation()},
        {"encryption cipher 1012",
         makes([] { return Gavro_CryptoFactory().createAsymmetricCipher(1012, std::shared_ptr<PublicKey>(), std::shared_ptr<SecureRandom>()); }),
         throwsUnsupportedTransformation()},
        {"decryption cipher 1003", makes([] { return Gavro_CryptoFactory().createAsymmetricCipher(1003, std::shared_ptr<PrivateKey>()); }),
         throwsUnsupportedTransformation()},
        {"decryption cipher 1004", makes([] { return Gavro_CryptoFactory().createAsymmetricCipher(1004, std::shared_ptr<PrivateKey>()); }),
         throwsUnsupportedTransformation()},
        {"encryption cipher 1003 without a key",
         makes([] { return Gavro_CryptoFactory().createAsymmetricCipher(1003, std::shared_ptr<PublicKey>(), std::shared_ptr<SecureRandom>()); }), throwsPlain()},
        {"decryption cipher 1005 without a key",
         makes([] { return Gavro_CryptoFactory().createAsymmetricCipher(1005, std::shared_ptr<PrivateKey>()); }), throwsPlain()},

        {"symmetric cipher 1013",
         makes([] { return Gavro_CryptoFactory().createSymmetricCipher(0, 1013, secretKey(kKey16), kIv); }), throwsPlain()},
        {"symmetric cipher 1011",
         makes([] { return Gavro_CryptoFactory().createSymmetricCipher(1, 1011, secretKey(kKey16), kIv); }), throwsPlain()},
        {"symmetric cipher 1012, 20-byte key",
         makes([] { return Gavro_CryptoFactory().createSymmetricCipher(0, 1012, secretKey(kKey20), kIv); }), throwsPlain()},
        {"symmetric cipher 1014, 20-byte key",
         makes([] { return Gavro_CryptoFactory().createSymmetricCipher(1, 1014, secretKey(kKey20), kIv); }), throwsPlain()},
        {"symmetric cipher 1012, empty key",
         makes([] { return Gavro_CryptoFactory().createSymmetricCipher(0, 1012, secretKey({}), kIv); }), throwsPlain()},
        {"symmetric cipher 1012 without a key",
         makes([] { return Gavro_CryptoFactory().createSymmetricCipher(0, 1012, nullptr, kIv); }), throwsPlain()},

        {"secure random 1009", makes([] { return Gavro_CryptoFactory().createSecureRandom(1009, kKey16); }), throwsPlain()},
        {"secure random 1011", makes([] { return Gavro_CryptoFactory().createSecureRandom(1011, kKey16); }), throwsPlain()},

        {"recode 1013", makes([] { return Gavro_CryptoFactory().createRecode(0, 1013); }), throwsPlain()},
        {"recode 1012, decode direction", makes([] { return Gavro_CryptoFactory().createRecode(1, 1012); }), throwsPlain()},

        {"hash 1005", makes([] { return Gavro_CryptoHash::create(1005); }), throwsPlain()},
        {"hash 1010", makes([] { return Gavro_CryptoHash::create(1010); }), throwsPlain()},
        {"hash 0", makes([] { return Gavro_CryptoHash::create(0); }), throwsPlain()},

        {"aesEncryptBuffer, 15-byte key",
         [] {
             // One byte short of the smallest AES key. The 1 or 0 is reached only if nothing is
             // thrown, and then the row fails either way.
             Bytes out;
             return aesEncryptBuffer(kIv, Bytes(15, 1), Bytes(16, 0), out, true) ? 1 : 0;
         },
         throwsPlain()},
        {"aesDecryptBuffer, 33-byte key",
         [] {
             // One byte more than the largest AES key, the other end of the range.
             Bytes out;
             return aesDecryptBuffer(kIv, Bytes(33, 1), Bytes(16, 0), out, false) ? 1 : 0;
         },
         throwsPlain()},
    };
}

// Direction 0 encrypts and 1 decrypts. Any failure while making the cipher throws from here and
// becomes the row's outcome, so an expected answer also shows that creation succeeded.
std::shared_ptr<SymmetricCipher> aesCipher(int direction, int id, std::size_t keyLength = 16) {
    return Gavro_CryptoFactory().createSymmetricCipher(direction, id, secretKey(Bytes(keyLength, 0x2b)), kIv);
}

// An operation that refuses for the wrong direction leaves its output vector alone.
const Bytes kMarker{0xde, 0xad};

// Answer 0 is success, 1 a failed operation and 2 an operation that does not match the cipher's
// direction. The lambdas return -1 when the output is wrong, so a good code with bad output still
// fails its row.
std::vector<Case> operationCases() {
    return {
        {"1012 encrypt, 16 bytes",
         [] {
             Bytes out;
             // 1012 gives 32 bytes for 16, one block more than went in, while 1014 below gives
             // exactly 16.
             int rc = aesCipher(0, 1012)->encrypt(Bytes(16, 1), out);
             return rc == 0 && out.size() != 32 ? -1 : rc;
         },
         answers(0)},
        {"1014 encrypt, 16 bytes",
         [] {
             Bytes out;
             int rc = aesCipher(0, 1014)->encrypt(Bytes(16, 1), out);
             return rc == 0 && out.size() != 16 ? -1 : rc;
         },
         answers(0)},
        {"1014 encrypt, 17 bytes", [] {
             Bytes out;
             // 17 bytes do not fill whole 16-byte blocks and 1014 does not fill them up, so the
             // operation fails rather than the creation.
             return aesCipher(0, 1014)->encrypt(Bytes(17, 1), out);
         },
         answers(1)},
        {"1012 encrypt, empty input", [] {
             Bytes out;
             // Empty input is a failure even for 1012, although it adds a block to input that is
             // already whole.
             return aesCipher(0, 1012)->encrypt({}, out);
         },
         answers(1)},
        {"1014 decrypt, empty input", [] {
             Bytes out;
             return aesCipher(1, 1014, 32)->decrypt({}, out);
         },
         answers(1)},
        {"1012 decrypt on an encryption cipher",
         [] {
             Bytes out = kMarker;
             // 32 bytes are two whole blocks, so the length gives no reason to refuse and only the
             // direction is left. The marker shows that the output was not touched.
             int rc = aesCipher(0, 1012)->decrypt(Bytes(32, 1), out);
             return out == kMarker ? rc : -1;
         },
         answers(2)},
        {"1014 encrypt on a decryption cipher",
         [] {
             Bytes out = kMarker;
             // The same check the other way round, with a 24-byte key.
             int rc = aesCipher(1, 1014, 24)->encrypt(Bytes(32, 1), out);
             return out == kMarker ? rc : -1;
         },
         answers(2)},
        {"direction 2, encrypt", [] {
             Bytes out;
             // A direction that is neither 0 nor 1 is accepted at creation. It shows only here and
             // in the next row, where both operations answer as mismatched.
             return aesCipher(2, 1012)->encrypt(Bytes(16, 1), out);
         },
         answers(2)},
        {"direction 2, decrypt", [] {
             Bytes out;
             return aesCipher(2, 1012)->decrypt(Bytes(16, 1), out);
         },
         answers(2)},
        {"1012 encrypt twice on one object",
         [] {
             auto cipher = aesCipher(0, 1012);
             Bytes out;
             // The first call must succeed, or the row gives -1. The second then fails with 1: an
             // encryption cipher serves one message, and the next one needs a new object.
             if (cipher->encrypt(Bytes(16, 1), out) != 0) return -1;
             return cipher->encrypt(Bytes(16, 1), out);
         },
         answers(1)},
        {"symmetric cipher 1012, 15-byte IV",
         makes([] { return Gavro_CryptoFactory().createSymmetricCipher(0, 1012, secretKey(kKey16), Bytes(15, 1)); }),
         throwsPlain()},
        {"hash 1006", makes([] { return Gavro_CryptoHash::create(1006); }), answers(0)},
        {"hash 1007", makes([] { return Gavro_CryptoHash::create(1007); }), answers(0)},
        {"hash 1008", makes([] { return Gavro_CryptoHash::create(1008); }), answers(0)},
        {"hash 1009", makes([] { return Gavro_CryptoHash::create(1009); }), answers(0)},
        {"hash 1007, empty prefix and input", [] {
             Bytes out;
             // No prefix was set, so there is nothing to hash and the call fails instead of giving
             // the digest of empty input.
             return Gavro_CryptoHash::create(1007)->digest({}, out);
         },
         answers(1)},
        {"hash 1009, 3 bytes",
         [] {
             Bytes out;
             int rc = Gavro_CryptoHash::create(1009)->digest(Bytes(3, 1), out);
             // 16 bytes is the length of an MD5 digest; any other size turns the success into -1.
             return rc == 0 && out.size() != 16 ? -1 : rc;
         },
         answers(0)},
    };
}

TEST(FactoryTable, EachOperationAndIdentifierGivesItsResultOrException) {
    std::vector<Case> cases = creationCases();
    // The temporary vector lives until the loop ends, so its rows can be moved out instead of
    // copied.
    for (Case& c : operationCases()) cases.push_back(std::move(c));
    for (const Case& c : cases) {
        // EXPECT lets the loop go on after a mismatch, so one run reports every row that differs.
        EXPECT_EQ(outcomeOf(c.call), c.expected) << c.name;
    }
}

TEST(FactoryTable, ThePlainFailureCarriesAnEmptyMessage) {
    try {
        // Should this return, the FAIL below records the failure and leaves the test. It throws
        // nothing, so the handler cannot hide a missing exception.
        Gavro_CryptoFactory().createRecode(0, 1013);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "");
    }
}

}  // namespace
