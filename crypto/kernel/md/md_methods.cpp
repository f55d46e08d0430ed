// The MD2, MD4 and MD5 digest method records.

#include "kernel/md/md_methods.h"

#include "kernel/digest.h"
#include "kernel/md/md_cores.h"
#include "kernel/sha/block_framing.h"

namespace {

constexpr std::uint32_t kFamilyMd = 1;
// Every record built below carries both flags.
constexpr std::uint32_t kDigestFlags = ZI_DIGEST_EXPORTABLE | ZI_DIGEST_RAW_COPY;

// DER object identifiers 1.2.840.113549.2.2, .4 and .5, tag and length included.
const std::uint8_t kOidMd2[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x02};
const std::uint8_t kOidMd4[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x04};
const std::uint8_t kOidMd5[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05};

// The identifier must be passed as the array itself: sizeof then counts all 10 bytes, tag and
// length included, where a pointer would give the pointer's size. The 16 is the digest length all
// three algorithms share.
#define MD_RECORD(var, name, oid, blockLength, framing, core)                                  \
    const Z_DIGEST_METHOD var = {name,        sizeof(oid), oid,     16,      0,         \
                                 blockLength, &framing,    &core,   nullptr, kFamilyMd, \
                                 kDigestFlags}

// MD2 works on 16-byte blocks and has a framing of its own; the other records use 64-byte blocks.
MD_RECORD(kMd2CSmall, "md2 C small", kOidMd2, 16, zi_framing_md2, zi_core_md2_small);
MD_RECORD(kMd4CSmall, "md4 C small", kOidMd4, 64, zi_framing_block64_le, zi_core_md4_small);
MD_RECORD(kMd5CSmall, "md5 C small", kOidMd5, 64, zi_framing_block64_le, zi_core_md5_small);
// Same identifier and block length as the portable MD5 record, but a different framing goes with
// the unrolled core.
MD_RECORD(kMd5K864, "md5 k8 64", kOidMd5, 64, zi_framing_block64_le_words, zi_core_md5_k8_64);

#undef MD_RECORD

}  // namespace

// The records have internal linkage, so these functions are the way to reach them. The pointers
// refer to static constants and must not be freed.
const Z_DIGEST_METHOD* zi_method_md2_c_small() { return &kMd2CSmall; }
const Z_DIGEST_METHOD* zi_method_md4_c_small() { return &kMd4CSmall; }
const Z_DIGEST_METHOD* zi_method_md5_c_small() { return &kMd5CSmall; }
const Z_DIGEST_METHOD* zi_method_md5_k8_64() { return &kMd5K864; }
