#pragma once

// A resource list of fake implementation items (type 601) for every crypto-object kind, and
// fake key-type modules (type 1600) and key sources (type 5000), for testing the dispatch
// and binding machinery before real algorithms exist. The fakes record what is done to
// them in one event log and answer the item requests the glue asks.

#include "objects/cr_internal.h"
#include "keys/key_internal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

// Providers of the fake items; ALPHA's items come first in the list.
extern const Z_PROVIDER kAlpha;  // "ALPHA", 5 bytes
extern const Z_PROVIDER kBeta;   // "BETA", 4 bytes

// Algorithm ids. Every kind has a full implementation under two providers (alpha first,
// then beta) and a hollow one whose operation slots are all empty.
std::int32_t fullAlgorithm(std::int32_t kind);
std::int32_t hollowAlgorithm(std::int32_t kind);  // 9000 + kind
inline constexpr std::int32_t kEntropy = Z_ALG_RANDOM_ENTROPY;
inline constexpr std::int32_t kDecryptOnlyCipher = 9105;  // only a decrypting item, in no other list
inline constexpr std::int32_t kPbes2 = Z_ALG_PBES2;
inline constexpr std::int32_t kAes256 = Z_ALG_AES_256_CBC, kDes3 = Z_ALG_DES_EDE3_CBC, kDes = Z_ALG_DES_CBC;
inline constexpr std::int32_t kRc2 = Z_ALG_RC2_CBC, kRc2_40 = Z_ALG_RC2_40_CBC, kRc5 = Z_ALG_RC5_CBC;
inline constexpr std::int32_t kHardwareDigest = 9100;  // a hardware item
inline constexpr std::int32_t kMarkedDigest = 9101;    // carries a mode mark: asked request 1050
inline constexpr std::int32_t kWrongKindDigest = 9102; // its record is a cipher's
inline constexpr std::int32_t kVersion2Digest = 9103;  // its record has version 2
inline constexpr std::int32_t kNoDuplicateCipher = 9104;  // bound record without a copy slot

// The fake list, ending with a null entry; tests add the built-in list behind it.
Z_RES_LIST list();
// A fake item by algorithm (the first one listed).
const Z_RES_ITEM* item(std::int32_t algorithm);

// The event log: "attach alpha", "init beta", "set alpha 41003 1", "update alpha", ...
std::vector<std::string>& events();
void clearEvents();

// Request 1050: its answer, and what the last one was given.
extern int startupAnswer;
extern ZI_CR_STARTUP_REQUEST lastStartup;
// What the next attach answers (reset to 0 after use).
extern int attachAnswer;

// An asymmetric key object without a filter pair, for the key-taking inits.
Z_PKEY* publicKey();

// Fake key-type modules: RSA (type 6) with every operation, DSA (116) with a key module
// whose table has no copy slot, an encoder without a function and no decoder. Live fake
// keys are counted.
int liveKeys();
// Key sources (5000/100): each makes an iterator that yields `count` elements.
const Z_RES_ITEM* keySource(int index);

// A reference-counted object in the callback shape (slot 1 release, slot 2 reference).
struct CallbackObject {
    const void* method;
    int references;
    int released;  // times the count reached 0
};
CallbackObject makeCallbackObject();

}  // namespace fake
