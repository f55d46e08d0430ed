// Tokencodes per second: the current and the next code of one request, with a fresh engine
// context per request (as the store plug-in calculates) and with one context reused across
// requests, for each algorithm; and the whole calculation over a stored token.

#include <ZEL/SecretMemory.h>

#include "otp/OtpEngine.h"
#include "otp/PluginCodeCalculator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr std::int64_t kStart = 1715076000;  // 2024-05-07 10:00:00 UTC
constexpr int kInterval = 60;
const std::uint8_t kKey[16] = {0x3a, 0x91, 0x5e, 0x07, 0xc2, 0x44, 0xd8, 0x1f,
                               0x66, 0xb3, 0x20, 0xef, 0x8d, 0x75, 0x19, 0xa4};

struct Variant {
    int algorithm;
    bool timeDerived;
    bool appDerived;
};

// Benchmark arguments pick the variant.
constexpr Variant kVariants[] = {
    {kOtpLegacy64, false, false},
    {kOtpAesTime, false, false},
    {kOtpAesTime, true, true},
    {kOtpAesEvent, false, false},
};

// False when the engine refused a step: a benchmark of refusals would measure nothing.
bool fill(OtpContext* ctx, const Variant& v) {
    const OtpStatus steps[] = {
        otp_init(ctx),
        otp_set_serial(ctx, "000123456789"),
        otp_set_algorithm(ctx, v.algorithm),
        otp_set_digits(ctx, 8),
        otp_set_interval(ctx, kInterval),
        otp_set_mode(ctx, 0),
        otp_set_time_derived_seed(ctx, v.timeDerived),
        otp_set_app_derived_seed(ctx, v.appDerived),
        otp_set_key(ctx, kKey, 128),
    };
    for (OtpStatus rc : steps) {
        if (rc != kOtpOk) return false;
    }
    return true;
}

// Requests one interval apart, like a display refreshed by its countdown; event tokens count up.
bool currentAndNext(OtpContext* ctx, const Variant& v, std::int64_t request, char* out) {
    TknDateTime t{};
    if (TknDateFromTime64(&t, kStart + request * kInterval) != 0 || otp_set_time(ctx, &t) != kOtpOk) return false;
    int current = v.algorithm == kOtpAesEvent ? static_cast<int>(request) : 0;
    return otp_get_code(ctx, out, current) == kOtpOk && otp_get_code(ctx, out + kOtpCodeBuffer, current + 1) == kOtpOk;
}

void setLabel(benchmark::State& state, const Variant& v) {
    const char* names[] = {"legacy", "aes-time", "", "aes-event"};
    state.SetLabel(v.algorithm == kOtpAesTime && v.timeDerived ? "aes-time derived keys" : names[v.algorithm]);
}

void otp_current_next_fresh_context(benchmark::State& state) {
    const Variant& v = kVariants[state.range(0)];
    char out[2 * kOtpCodeBuffer];
    std::int64_t request = 0;
    for (auto _ : state) {
        OtpContext ctx;
        if (!fill(&ctx, v) || !currentAndNext(&ctx, v, request++, out)) {
            state.SkipWithError("the engine refused a step");
            break;
        }
        benchmark::DoNotOptimize(out);
        ZEL::secureWipe(&ctx, sizeof ctx);
    }
    state.SetItemsProcessed(2 * state.iterations());
    setLabel(state, v);
}

void otp_current_next_reused_context(benchmark::State& state) {
    const Variant& v = kVariants[state.range(0)];
    char out[2 * kOtpCodeBuffer];
    OtpContext ctx;
    if (!fill(&ctx, v)) {
        state.SkipWithError("the engine refused a step");
        return;
    }
    std::int64_t request = 0;
    for (auto _ : state) {
        if (!currentAndNext(&ctx, v, request++, out)) {
            state.SkipWithError("the engine refused a step");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    ZEL::secureWipe(&ctx, sizeof ctx);
    state.SetItemsProcessed(2 * state.iterations());
    setLabel(state, v);
}

// The plug-in's road: a calculator per request over a token whose seed is kept masked.
void otp_current_next_calculator(benchmark::State& state) {
    const Variant& v = kVariants[state.range(0)];
    auto attributes = std::make_shared<ZEL::Tavolix::TokenAttributes>();
    attributes->setSerialNumber(ZEL::Tavolix::ZtpBytes(reinterpret_cast<const unsigned char*>("000123456789"), 12));
    attributes->setAlgorithmType(v.algorithm);
    attributes->setDigits(8);
    attributes->setInterval(kInterval);
    attributes->setTimeDerivedSeed(v.timeDerived);
    attributes->setAppDerivedSeed(v.appDerived);
    auto token = std::make_shared<ZEL::Tavolix::Token>();
    token->setAttributes(attributes);
    token->setSeed(ZEL::Tavolix::ZtpBytes(kKey, sizeof kKey));
    unsigned now = static_cast<unsigned>(kStart);
    for (auto _ : state) {
        PluginCodeCalculator calculator;
        if (calculator.load(token) != kCalcOk || calculator.calculate(&now) != kCalcOk) {
            state.SkipWithError("the calculator refused the token");
            break;
        }
        benchmark::DoNotOptimize(calculator.passcode());
        now += kInterval;
    }
    state.SetItemsProcessed(2 * state.iterations());
    setLabel(state, v);
}

}  // namespace

BENCHMARK(otp_current_next_fresh_context)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(otp_current_next_reused_context)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(otp_current_next_calculator)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
