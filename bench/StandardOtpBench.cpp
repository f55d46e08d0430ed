// A standard TOTP code (RFC 6238) computed alone, from the secret and the time to the digits,
// against liboath's oath_totp_generate2 on the same secret, time and parameters in the same
// run: each call keys its HMAC afresh, as one code request does. bench/compare prints our
// throughput over liboath's ("liboath" is the counterpart's name). Without liboath-dev the
// counterpart ends with an error, so the comparison fails rather than vanishes.

#include "otp/StandardCodes.h"

#include <benchmark/benchmark.h>

#ifdef ZEL_BENCH_LIBOATH
#include <liboath/oath.h>
#endif

#include <cstdint>
#include <cstring>

namespace {

using ZEL::Tavolix::StandardOtpHash;

// RFC 6238 Appendix B: each hash's ASCII seed, its time 1111111109 and 8 digits.
constexpr char kSeed64[] = "1234567890123456789012345678901234567890123456789012345678901234";
constexpr std::uint64_t kTime = 1111111109;
constexpr std::uint32_t kPeriod = 30;
constexpr int kDigits = 8;

std::size_t seedLength(StandardOtpHash hash) {
    switch (hash) {
    case StandardOtpHash::Sha1: return 20;
    case StandardOtpHash::Sha256: return 32;
    case StandardOtpHash::Sha512: return 64;
    }
    return 0;
}

template <StandardOtpHash Hash>
void ours(benchmark::State& state) {
    const ZEL::SecretBytes secret(kSeed64, kSeed64 + seedLength(Hash));
    ZEL::Store::StandardCodeText code;
    for (auto _ : state) {
        if (ZEL::Store::totpCode(Hash, secret, kTime, kPeriod, kDigits, code) != ZEL::Store::StandardCodeStatus::Ok) {
            state.SkipWithError("totpCode failed");
            break;
        }
        benchmark::DoNotOptimize(code.data());
    }
    state.SetLabel(code.data());  // the same digits on both sides
}

template <StandardOtpHash Hash>
void liboath(benchmark::State& state) {
#ifdef ZEL_BENCH_LIBOATH
    if (oath_init() != OATH_OK) {
        state.SkipWithError("oath_init failed");
        return;
    }
    int flags = 0;
    if (Hash == StandardOtpHash::Sha256) flags = OATH_TOTP_HMAC_SHA256;
    if (Hash == StandardOtpHash::Sha512) flags = OATH_TOTP_HMAC_SHA512;
    char code[kDigits + 1] = {};
    for (auto _ : state) {
        if (oath_totp_generate2(kSeed64, seedLength(Hash), static_cast<time_t>(kTime), kPeriod, 0, kDigits, flags,
                                code) != OATH_OK) {
            state.SkipWithError("oath_totp_generate2 failed");
            break;
        }
        benchmark::DoNotOptimize(code);
    }
    state.SetLabel(code);
    static_cast<void>(oath_done());
#else
    state.SkipWithError("liboath-dev is missing: run scripts/setup");
#endif
}

}  // namespace

BENCHMARK(ours<StandardOtpHash::Sha1>)->Name("standard_totp/ours/sha1");
BENCHMARK(liboath<StandardOtpHash::Sha1>)->Name("standard_totp/liboath/sha1");
BENCHMARK(ours<StandardOtpHash::Sha256>)->Name("standard_totp/ours/sha256");
BENCHMARK(liboath<StandardOtpHash::Sha256>)->Name("standard_totp/liboath/sha256");
BENCHMARK(ours<StandardOtpHash::Sha512>)->Name("standard_totp/ours/sha512");
BENCHMARK(liboath<StandardOtpHash::Sha512>)->Name("standard_totp/liboath/sha512");
