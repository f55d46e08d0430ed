// Fuzz target: decryption and signature blocks offered to every padding decoder. Input: one
// byte choosing the decoder, then the block (its length is the modulus length). A decoder
// answers only with its own statuses, and a message it accepts fits in the block.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "base/status.h"
#include "kernel/digest.h"
#include "kernel/pk/padding/rsa_pad.h"
#include "kernel/sha/sha_methods.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

// The order matters: the fuzz target treats everything up to kOaepSha256 as a decoder that writes
// a message. The values are also the first byte of the seeds, so renumbering sends stored inputs
// to other decoders.
enum Decoder : std::uint8_t { kType1, kType2, kType2Ssl, kOaepSha1, kOaepSha256, kPssSha256, kX931Sha256, kCount };

Z_DIGEST_CTX* digest(const Z_DIGEST_METHOD* method) {
    Z_DIGEST_CTX* ctx = nullptr;
    if (zi_digest_ctx_new(&ctx, method, zel::fuzz::defaultMemory()) != ZI_ST_OK) zel::fuzz::fail("digest");
    return ctx;
}

// Created at first use and kept for the life of the process, so the runs share one context instead
// of allocating one per input.
Z_DIGEST_CTX* sha1() {
    static Z_DIGEST_CTX* const ctx = digest(zi_method_sha1_c_small32());
    return ctx;
}
Z_DIGEST_CTX* sha256() {
    static Z_DIGEST_CTX* const ctx = digest(zi_method_sha256_c_small());
    return ctx;
}

// Deterministic, so the seeds are the same on every run. Byte 83 is 83 * 37 + 1 = 3072, which is 0
// modulo 256: a fill that long contains a zero, which type 2 padding has to replace.
ZiStatus fixedRandom(void*, std::uint8_t* out, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(i * 37 + 1);
    return ZI_ST_OK;
}

// Each seed is a selector byte followed by a well-formed block, so mutation starts from input that
// gets past the first checks. A block whose encoding fails is left out.
std::vector<Seed> seeds() {
    std::vector<Seed> all;
    const Bytes message(16, 0x4D);
    const Bytes seed(32, 0x5E);
    const ZI_RSA_PAD_RANDOM random{fixedRandom, nullptr};
    for (std::uint32_t k : {64u, 128u}) {
        Bytes block(k);
        if (zi_rsa_pkcs1_encode(block.data(), k, ZI_RSA_PKCS1_TYPE_SIGN, message.data(), 16, nullptr, false) == ZI_ST_OK) {
            Seed s{kType1};
            s.insert(s.end(), block.begin(), block.end());
            all.push_back(s);
        }
        for (bool ssl : {false, true}) {
            if (zi_rsa_pkcs1_encode(block.data(), k, ZI_RSA_PKCS1_TYPE_CRYPT, message.data(), 16, &random, ssl) == ZI_ST_OK) {
                Seed s{ssl ? kType2Ssl : kType2};
                s.insert(s.end(), block.begin(), block.end());
                all.push_back(s);
            }
        }
        // With k = 64 this still fits: 16 + 2 * 20 + 2 = 58 bytes.
        if (zi_rsa_oaep_encode(block.data(), k, message.data(), 16, nullptr, 0, sha1(), sha1(), seed.data()) == ZI_ST_OK) {
            Seed s{kOaepSha1};
            s.insert(s.end(), block.begin(), block.end());
            all.push_back(s);
        }
        // The 32 bytes of 0x5E serve as the message hash and the 16-byte message as the salt. The
        // target verifies against the same hash, so this seed can reach a match.
        if (zi_rsa_pss_encode(block.data(), k, 8, seed.data(), 32, message.data(), 16, sha256()) == ZI_ST_OK) {
            Seed s{kPssSha256};
            s.insert(s.end(), block.begin(), block.end());
            all.push_back(s);
        }
    }
    // X9.31 encoding refuses blocks below 128 bytes, so it stands outside the loop over 64 and
    // 128.
    Bytes x931(128);
    if (zi_rsa_x931_encode(x931.data(), 128, ZI_X931_HASH_SHA256, seed.data(), 32) == ZI_ST_OK) {
        Seed s{kX931Sha256};
        s.insert(s.end(), x931.begin(), x931.end());
        all.push_back(s);
    }
    return all;
}

bool isOwnStatus(ZiStatus st) {
    return st == ZI_ST_OK || st == ZI_ST_BAD_DATA || st == ZI_ST_BAD_LENGTH || st == ZI_ST_BUFFER_TOO_SMALL;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // At least the selector and one block byte, at most a block of 1024 bytes.
    if (size < 2 || size > 1025) return 0;
    const std::uint8_t which = data[0] % kCount;
    // A heap copy of exactly k bytes, so that a memory checker can notice a read past the end of
    // the block.
    const Bytes block(data + 1, data + size);
    const auto k = static_cast<std::uint32_t>(block.size());
    Bytes out(k);
    // A value no decoder could report for such a block; it shows below whether a refusal wrote the
    // length.
    std::uint32_t length = 0xFFFFFFFFu;
    const ZI_RSA_PAD_OUTPUT output{out.data(), k, &length};
    const Bytes hash(32, 0x5E);
    bool valid = false;
    ZiStatus st = ZI_ST_OK;
    switch (which) {
    case kType1: st = zi_rsa_pkcs1_decode(block.data(), k, ZI_RSA_PKCS1_TYPE_SIGN, false, output, nullptr); break;
    case kType2: st = zi_rsa_pkcs1_decode(block.data(), k, ZI_RSA_PKCS1_TYPE_CRYPT, false, output, nullptr); break;
    case kType2Ssl: {
        std::uint32_t rollback = 0;
        st = zi_rsa_pkcs1_decode(block.data(), k, ZI_RSA_PKCS1_TYPE_CRYPT, true, output, &rollback);
        // The mark counts as a padding failure, so a set rollback has to come with ZI_ST_BAD_DATA.
        if (rollback != 0 && st != ZI_ST_BAD_DATA) zel::fuzz::fail("rollback seen on an accepted block");
        break;
    }
    case kOaepSha1: st = zi_rsa_oaep_decode(block.data(), k, nullptr, 0, sha1(), sha1(), output); break;
    case kOaepSha256: st = zi_rsa_oaep_decode(block.data(), k, nullptr, 0, sha256(), sha256(), output); break;
    case kPssSha256: st = zi_rsa_pss_verify(block.data(), k, 8, hash.data(), 32, sha256(), &valid); break;
    case kX931Sha256: st = zi_rsa_x931_verify(block.data(), k, ZI_X931_HASH_SHA256, hash.data(), 32, &valid); break;
    default: break;
    }
    if (!isOwnStatus(st)) zel::fuzz::fail("a decoder answered a status of no padding failure");
    // PSS and X9.31 verification take no output, so the length says nothing about them.
    if (which <= kOaepSha256) {
        // Even an equal length is wrong: the PKCS #1 blocks spend at least 11 bytes on padding and
        // OAEP 2h + 2, which is 42 for SHA-1.
        if (st == ZI_ST_OK && length >= k) zel::fuzz::fail("an accepted message does not fit its block");
        if (st != ZI_ST_OK && length != 0xFFFFFFFFu) zel::fuzz::fail("a refused block reported a length");
    }
    return 0;
}
