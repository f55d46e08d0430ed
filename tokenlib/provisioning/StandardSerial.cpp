/*
 * Turns an issuer and an account into the text of a serial: one function hashes the pair to a
 * 64-bit number, the callers reduce it modulo kSerialModulus, and another prints the result behind
 * the lead digit. Nothing is kept between calls, so a caller that needs several free serials must
 * add each one to `taken` before asking for the next.
 */
#include "provisioning/StandardSerial.h"

#include "z_alg.h"
#include "z_direct.h"

#include <QByteArray>

#include <cstdint>
#include <stdexcept>

namespace ZEL::Tavolix {
namespace {

constexpr std::uint32_t kSha256Bytes = 32;
constexpr std::uint64_t kSerialModulus = 100'000'000'000ull;  // 10^11: the eleven digits after the "9"
constexpr int kSerialNumberDigits = kStandardSerialDigits - 1;
constexpr char kSerialLead = '9';
constexpr int kDigestPrefixBytes = 8;  // read as one big-endian number

std::uint64_t digestNumber(const QString& issuer, const QString& account) {
    QByteArray input = issuer.toUtf8();
    // The zero byte marks where the issuer ends: without it "ab" with "c" and "a" with "bc" would
    // hash alike.
    input.append('\0');
    input.append(account.toUtf8());
    ZEL::UniquePtr<Z_DIRECT_DIGEST> digest;
    int rc = Z_DIRECT_DIGEST_new(Z_ALG_SHA256, digest.out());
    std::uint8_t out[kSha256Bytes] = {};
    // Each step runs only while rc is still 0, so the first failure reaches the throw below
    // unchanged.
    if (rc == 0) rc = Z_DIRECT_DIGEST_init(digest.get());
    if (rc == 0)
        rc = Z_DIRECT_DIGEST_update(digest.get(), reinterpret_cast<const std::uint8_t*>(input.constData()),
                                    static_cast<std::uint32_t>(input.size()));
    if (rc == 0) rc = Z_DIRECT_DIGEST_final(digest.get(), out);
    if (rc != 0) throw std::runtime_error("the serial's digest failed");
    std::uint64_t number = 0;
    // out[0] ends up in the top byte: bytes 01 02 as a pair would give 0x0102. Changing the order
    // or the count changes every serial.
    for (int i = 0; i < kDigestPrefixBytes; ++i) number = number << 8 | out[i];
    return number;
}

QString serialText(std::uint64_t number) {
    // Padding with zeros keeps the length fixed: 42 becomes "900000000042".
    return QLatin1Char(kSerialLead) +
           QStringLiteral("%1").arg(static_cast<qulonglong>(number), kSerialNumberDigits, 10, QLatin1Char('0'));
}

}  // namespace

QString standardSerialOf(const QString& issuer, const QString& account) {
    return serialText(digestNumber(issuer, account) % kSerialModulus);
}

QString freeStandardSerial(const QString& issuer, const QString& account, const QSet<QString>& taken) {
    std::uint64_t number = digestNumber(issuer, account) % kSerialModulus;
    // At most every taken serial is passed over before a free one comes.
    for (qsizetype tries = 0; tries <= taken.size(); ++tries) {
        const QString serial = serialText(number);
        if (!taken.contains(serial)) return serial;
        // After 99999999999 comes 0, so "999999999999" is followed by "900000000000" and the lead
        // digit never changes.
        number = (number + 1) % kSerialModulus;
    }
    throw std::runtime_error("no free serial");
}

}  // namespace ZEL::Tavolix
