/*
 * Computes codes straight on the engine, so that tests have values to compare with. freshCodes
 * drives the path: fill loads a new context, setTime gives it the time, and code then reads one
 * offset after another from that same context. The cipher and word helpers work on blocks without
 * the engine, and secondsOf supplies the times.
 */
#include "OtpTestSupport.h"

#include <openssl/evp.h>

#include <ctime>
#include <stdexcept>

namespace otp_test {

void fill(OtpContext* ctx, const TokenSettings& s) {
    auto check = [](OtpStatus rc, const char* what) {
        if (rc != kOtpOk) throw std::runtime_error(std::string(what) + " refused: " + std::to_string(static_cast<int>(rc)));
    };
    check(otp_init(ctx), "init");
    check(otp_set_serial(ctx, s.serial.c_str()), "serial");
    check(otp_set_algorithm(ctx, s.algorithm), "algorithm");
    check(otp_set_digits(ctx, static_cast<unsigned>(s.digits)), "digits");
    check(otp_set_interval(ctx, static_cast<unsigned>(s.interval)), "interval");
    check(otp_set_mode(ctx, s.mode), "mode");
    check(otp_set_time_derived_seed(ctx, s.timeDerived), "time-derived");
    check(otp_set_app_derived_seed(ctx, s.appDerived), "app-derived");
    std::vector<std::uint8_t> key = s.key;
    // The engine is handed a full buffer of kOtpKeyBytes, zero-filled behind a shorter key, while
    // keyBits still states the length the settings claim.
    key.resize(kOtpKeyBytes, 0);
    check(otp_set_key(ctx, key.data(), s.keyBits), "key");
}

void setTime(OtpContext* ctx, std::int64_t seconds) {
    TknDateTime t{};
    TknDateFromTime64(&t, seconds);
    if (otp_set_time(ctx, &t) != kOtpOk) throw std::runtime_error("time refused");
}

std::string code(OtpContext* ctx, int offset) {
    char out[kOtpCodeBuffer] = {};
    const OtpStatus rc = otp_get_code(ctx, out, offset);
    return rc == kOtpOk ? std::string(out) : "!" + std::to_string(static_cast<int>(rc));
}

std::vector<std::string> freshCodes(const TokenSettings& s, std::int64_t seconds, const std::vector<int>& offsets) {
    OtpContext ctx;
    fill(&ctx, s);
    setTime(&ctx, seconds);
    std::vector<std::string> codes;
    for (int offset : offsets) codes.push_back(code(&ctx, offset));
    return codes;
}

std::vector<std::uint8_t> opensslAes128(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& block) {
    std::vector<std::uint8_t> out(32);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    int m = 0;
    EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    // With padding on, a 16-byte input would gain a second block; with it off, one block in gives
    // one block out.
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, out.data(), &n, block.data(), 16);
    EVP_EncryptFinal_ex(c, out.data() + n, &m);
    EVP_CIPHER_CTX_free(c);
    out.resize(16);
    return out;
}

std::string wordCode(const std::vector<std::uint8_t>& block, int i, int digits) {
    std::uint32_t w = static_cast<std::uint32_t>(block[4 * i]) << 24 | static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
                      static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    char text[16];
    std::snprintf(text, sizeof text, "%08u", w % 100000000u);
    // Drops the leading digits. The word 123456789 gives "23456789" after the modulo, and with 6
    // digits the substring from position 2 is "456789".
    return std::string(text).substr(static_cast<std::size_t>(8 - digits));
}

std::int64_t secondsOf(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC, so the result does not depend on the machine's time zone.
    return static_cast<std::int64_t>(timegm(&t));
}

}  // namespace otp_test
