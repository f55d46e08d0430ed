// The SHA digest method records: each joins a block framing to a core.

#include "kernel/sha/sha_methods.h"

#include "kernel/digest.h"
#include "kernel/sha/block_framing.h"
#include "kernel/sha/sha_cores.h"

namespace {

// Passed as the same argument to every record below, so the SHA digests here all report one family
// number.
constexpr std::uint32_t kFamilySha = 2;
// Every record carries both flags, whichever core or framing it uses.
constexpr std::uint32_t kDigestFlags = ZI_DIGEST_EXPORTABLE | ZI_DIGEST_RAW_COPY;

// DER object identifiers, tag and length included.
const std::uint8_t kOidSha1[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A};  // 1.3.14.3.2.26
// Tag 06 and length 09 come first, then nine content bytes: 60 is 2*40+16 for 2.16, 86 48 is
// 6*128+72 = 840, and 01 65 03 04 02 04 finish 2.16.840.1.101.3.4.2.4. The three arrays below
// differ only in the last arc.
const std::uint8_t kOidSha224[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04};
const std::uint8_t kOidSha256[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const std::uint8_t kOidSha384[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
const std::uint8_t kOidSha512[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};

// Fills the record by position, so the order here must match the members of Z_DIGEST_METHOD. The
// oid argument must be the array itself, because sizeof of a pointer would give the pointer's size
// instead of 7 or 11. Lengths are in bytes.
#define SHA_RECORD(var, name, oid, digestLength, blockLength, framing, core)                    \
    const Z_DIGEST_METHOD var = {name,          sizeof(oid), oid,     digestLength, 0,          \
                                 blockLength,   &framing,    &core,   nullptr,      kFamilySha, \
                                 kDigestFlags}

SHA_RECORD(kSha1CSmall32, "sha1 C small32", kOidSha1, 20, 64, zi_framing_block64_be,
           zi_core_sha1_small32);
// From here on the unrolled and SHA-instruction cores are joined to zi_framing_block64_be_words,
// while the portable 64-byte-block cores keep zi_framing_block64_be.
SHA_RECORD(kSha1786p64, "sha1 786p 64", kOidSha1, 20, 64, zi_framing_block64_be_words,
           zi_core_sha1_786p_64);
SHA_RECORD(kSha1K864, "sha1 k8 64", kOidSha1, 20, 64, zi_framing_block64_be_words,
           zi_core_sha1_k8_64);
SHA_RECORD(kSha1Shani64, "sha1 shani 64", kOidSha1, 20, 64, zi_framing_block64_be_words, zi_core_sha1_shani);
// SHA-224 keeps the 64-byte block of SHA-256 but has its own identifier, a 28-byte digest and its
// own core record.
SHA_RECORD(kSha224CSmall, "sha224 C small", kOidSha224, 28, 64, zi_framing_block64_be,
           zi_core_sha224_small);
SHA_RECORD(kSha256CSmall, "sha256 C small", kOidSha256, 32, 64, zi_framing_block64_be,
           zi_core_sha256_small);
SHA_RECORD(kSha224K864Fast, "sha224 k8 64 fast", kOidSha224, 28, 64,
           zi_framing_block64_be_words, zi_core_sha224_k8_fast);
SHA_RECORD(kSha256K864Fast, "sha256 k8 64 fast", kOidSha256, 32, 64,
           zi_framing_block64_be_words, zi_core_sha256_k8_fast);
SHA_RECORD(kSha224Shani64, "sha224 shani 64", kOidSha224, 28, 64, zi_framing_block64_be_words, zi_core_sha224_shani);
SHA_RECORD(kSha256Shani64, "sha256 shani 64", kOidSha256, 32, 64, zi_framing_block64_be_words, zi_core_sha256_shani);
// SHA-384 and SHA-512 work on 128-byte blocks, hence the separate framing.
SHA_RECORD(kSha384CSmall, "sha384 C small", kOidSha384, 48, 128, zi_framing_block128,
           zi_core_sha384_small);
SHA_RECORD(kSha512CSmall, "sha512 C small", kOidSha512, 64, 128, zi_framing_block128,
           zi_core_sha512_small);

#undef SHA_RECORD

}  // namespace

// The records are private to this source, so these accessors are the way to reach them. Each
// returns the address of a constant with static lifetime: callers free nothing and get the same
// pointer on every call.
const Z_DIGEST_METHOD* zi_method_sha1_c_small32() { return &kSha1CSmall32; }
const Z_DIGEST_METHOD* zi_method_sha1_786p_64() { return &kSha1786p64; }
const Z_DIGEST_METHOD* zi_method_sha1_k8_64() { return &kSha1K864; }
const Z_DIGEST_METHOD* zi_method_sha1_shani_64() { return &kSha1Shani64; }
const Z_DIGEST_METHOD* zi_method_sha224_c_small() { return &kSha224CSmall; }
const Z_DIGEST_METHOD* zi_method_sha256_c_small() { return &kSha256CSmall; }
const Z_DIGEST_METHOD* zi_method_sha224_k8_64_fast() { return &kSha224K864Fast; }
const Z_DIGEST_METHOD* zi_method_sha256_k8_64_fast() { return &kSha256K864Fast; }
const Z_DIGEST_METHOD* zi_method_sha224_shani_64() { return &kSha224Shani64; }
const Z_DIGEST_METHOD* zi_method_sha256_shani_64() { return &kSha256Shani64; }
const Z_DIGEST_METHOD* zi_method_sha384_c_small() { return &kSha384CSmall; }
const Z_DIGEST_METHOD* zi_method_sha512_c_small() { return &kSha512CSmall; }
