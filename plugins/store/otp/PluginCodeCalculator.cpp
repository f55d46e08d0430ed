#include "otp/PluginCodeCalculator.h"

#include "otp/OtpCalendar.h"
#include "platform/SecretQtText.h"
#include "tokendb/CompactDate.h"
#include "z_err.h"
#include "z_fresh_random.h"

#include <ZEL/SecretMemory.h>

#include <cstring>
#include <string>

using ZEL::Tavolix::Passcode;
using ZEL::Tavolix::Token;
using ZEL::Tavolix::TokenAttributes;
using ZEL::Tavolix::ZtpBytes;

namespace {

// A token keeps its seed zero-extended to whole blocks of this size.
constexpr std::size_t kSeedBlockBytes = 16;

// The token's serial number as a terminated text; the copy is wiped by its owner.
std::string serialText(const ZtpBytes& serial) {
    if (serial.data() == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(serial.data()), serial.length());
}

// A date without any character (eight zero bytes) sets no limit; an impossible date (30
// February) cannot say where the life ends, so no time lies inside it.
bool isOutsideLife(const TknDateTime& now, const ZEL::Tavolix::ZtpCompactDate& birth,
                   const ZEL::Tavolix::ZtpCompactDate& death) {
    for (const ZEL::Tavolix::ZtpCompactDate* date : {&birth, &death})
        if (!date->isEmpty() && !isPossibleCompactDate(date->text)) return true;
    TknDateTime limit{};
    int order = 0;
    if (!birth.isEmpty()) {
        parseCompactDate(&limit, birth.text);
        if (otp_date_compare(&now, &limit, &order) != 0 || order < 0) return true;
    }
    if (!death.isEmpty()) {
        parseCompactDate(&limit, death.text);
        if (otp_date_compare(&now, &limit, &order) != 0 || order > 0) return true;
    }
    return false;
}

}  // namespace

// Initialising a context that exists cannot fail.
PluginCodeCalculator::PluginCodeCalculator() { static_cast<void>(otp_init(&m_context)); }

PluginCodeCalculator::~PluginCodeCalculator() { ZEL::secureWipe(&m_context, sizeof m_context); }

CalcStatus PluginCodeCalculator::load(std::shared_ptr<Token> token) {
    // A failed load leaves nothing of an earlier one behind: calculate then answers 1.
    m_ready = false;
    m_token.reset();
    m_clearSeed = ZEL::SecretBytes();
    m_hasClearSeed = false;
    std::shared_ptr<TokenAttributes> attributes = token ? token->attributes() : nullptr;
    if (!attributes) return kCalcNotReady;

    static_cast<void>(otp_init(&m_context));  // cannot fail on a context that exists
    std::string serial = serialText(attributes->serialNumber());
    OtpStatus rc = otp_set_serial(&m_context, serial.c_str());
    ZEL::secureWipe(serial.data(), serial.size());
    if (rc == kOtpOk) rc = otp_set_algorithm(&m_context, attributes->algorithmType());
    if (rc == kOtpOk) rc = otp_set_digits(&m_context, static_cast<unsigned>(attributes->digits()));
    if (rc == kOtpOk) rc = otp_set_interval(&m_context, static_cast<unsigned>(attributes->interval()));
    if (rc == kOtpOk) rc = otp_set_mode(&m_context, attributes->mode());
    if (rc == kOtpOk) rc = otp_set_time_derived_seed(&m_context, attributes->timeDerivedSeed() ? 1 : 0);
    if (rc == kOtpOk) rc = otp_set_app_derived_seed(&m_context, attributes->appDerivedSeed() ? 1 : 0);
    if (rc != kOtpOk) return kCalcFailed;

    m_ready = true;
    m_token = std::move(token);
    return kCalcOk;
}

CalcStatus PluginCodeCalculator::load(std::shared_ptr<Token> token, ZEL::SecretBytes clearSeed) {
    const CalcStatus result = load(std::move(token));
    if (result == kCalcOk) {
        m_clearSeed = std::move(clearSeed);
        m_hasClearSeed = true;
    }
    return result;
}

// Steps 2 to 7 of a calculation: key, time, life check, codes. The codes are written only
// when both were computed.
CalcStatus PluginCodeCalculator::computeCodes(const unsigned* time, char* code, char* next) {
    if (!m_ready || !m_token || !m_token->attributes()) return kCalcNotReady;
    std::shared_ptr<TokenAttributes> attributes = m_token->attributes();

    // The seed is judged on its own length; the stored copy is zero-extended to 16 bytes, so
    // its length would pass a seed of 1 to 7 bytes.
    const std::uint32_t seedBytes =
        m_hasClearSeed ? static_cast<std::uint32_t>(m_clearSeed.size()) : m_token->seedLength();
    if (seedBytes * 8 < static_cast<std::uint32_t>(kOtpMinKeyBits) || seedBytes * 8 > static_cast<std::uint32_t>(kOtpMaxKeyBits))
        return kCalcFailed;
    OtpStatus rc = kOtpOk;
    if (m_hasClearSeed) {
        // Zero-extended to whole cipher blocks, as a token keeps its seed.
        ZEL::SecretBytes key(m_clearSeed);
        key.resize((key.size() + kSeedBlockBytes - 1) / kSeedBlockBytes * kSeedBlockBytes, 0);
        rc = otp_set_key(&m_context, key.data(), static_cast<int>(8 * key.size()));
    } else {
        ZtpBytes seed = m_token->seed();
        rc = otp_set_key(&m_context, seed.data(), static_cast<int>(8 * seed.length()));
        seed.wipe();
    }
    if (rc != kOtpOk) return kCalcFailed;

    if (time == nullptr) return kCalcOutsideLife;
    TknDateTime now{};
    if (TknDateFromTime64(&now, *time) != 0) return kCalcOutsideLife;
    if (isOutsideLife(now, attributes->birthDate(), attributes->deathDate())) return kCalcOutsideLife;
    if (otp_date_round_down(&now, m_context.interval) != 0) return kCalcOutsideLife;
    if (otp_set_time(&m_context, &now) != kOtpOk) return kCalcFailed;

    // Event tokens: the stored count gives the current code and the count plus one the next.
    int current = 0;
    int following = 1;
    if (m_context.algorithm == kOtpAesEvent) {
        std::uint32_t count = static_cast<std::uint32_t>(attributes->eventCount());
        current = static_cast<int>(count);
        following = static_cast<int>(count + 1);
    }
    char first[kOtpCodeBuffer] = {};
    char second[kOtpCodeBuffer] = {};
    rc = otp_get_code(&m_context, first, current);
    if (rc == kOtpOk) rc = otp_get_code(&m_context, second, following);
    if (rc == kOtpOk) {
        std::memcpy(code, first, sizeof first);
        std::memcpy(next, second, sizeof second);
    }
    ZEL::secureWipe(first, sizeof first);
    ZEL::secureWipe(second, sizeof second);
    return rc == kOtpOk ? kCalcOk : kCalcFailed;
}

CalcStatus PluginCodeCalculator::calculate(const unsigned* time) {
    unsigned interval = m_token && m_token->attributes() ? static_cast<unsigned>(m_token->attributes()->interval()) : 0;
    char code[kOtpCodeBuffer] = {};
    char next[kOtpCodeBuffer] = {};
    const CalcStatus result = computeCodes(time, code, next);

    // The key leaves the context whatever happened: random bytes over it, and the keys made
    // from it wiped with it.
    // A failed draw leaves zeros, which overwrite the key all the same.
    ZEL::FixedSecret<std::uint8_t[kOtpKeyBytes]> noise;
    static_cast<void>(Z_RAND_fresh_bytes(noise.data(), noise.size()));
    static_cast<void>(otp_set_key(&m_context, noise.data(), 128));  // a full-length key is always taken

    unsigned now = time != nullptr ? *time : 0;
    int remaining = interval != 0 ? static_cast<int>(interval - now % interval) : 0;
    const ZEL::Platform::SecretQString current = QString::fromLatin1(code);
    const ZEL::Platform::SecretQString following = QString::fromLatin1(next);
    m_result = std::make_shared<Passcode>(current, following, current, following, remaining);
    ZEL::secureWipe(code, sizeof code);
    ZEL::secureWipe(next, sizeof next);
    return result;
}
