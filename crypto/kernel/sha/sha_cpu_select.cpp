// Processor-dependent choice of the x64 SHA records. Kept apart from the records so that
// code using a record directly does not pull in the processor probe.

#include "kernel/digest.h"
#include "kernel/sha/sha_methods.h"
#include "base/cpu_features.h"

namespace {

// Intel family-15 processors of model 3 and later get their own SHA-1 schedule.
constexpr std::uint32_t kCpuClassFamily15Late = 8;

}  // namespace

bool zi_sha1_shani_available() { return zi_cpu_has_feature(ZI_CPU_SHA | ZI_CPU_SSSE3 | ZI_CPU_SSE41) != 0; }

// One CPUID bit reports the SHA-1 and the SHA-256 instructions together.
bool zi_sha256_shani_available() { return zi_sha1_shani_available(); }

const Z_DIGEST_METHOD* zi_digest_sha1_cpu_method() {
    if (zi_sha1_shani_available()) return zi_method_sha1_shani_64();
    return zi_cpu_class() == kCpuClassFamily15Late ? zi_method_sha1_786p_64() : zi_method_sha1_k8_64();
}

const Z_DIGEST_METHOD* zi_digest_sha224_cpu_method() {
    if (zi_sha256_shani_available()) return zi_method_sha224_shani_64();
    return zi_method_sha224_k8_64_fast();
}

const Z_DIGEST_METHOD* zi_digest_sha256_cpu_method() {
    if (zi_sha256_shani_available()) return zi_method_sha256_shani_64();
    return zi_method_sha256_k8_64_fast();
}
