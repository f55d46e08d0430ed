#pragma once

// Records of standard HOTP and TOTP tokens as the translation layer hands them to the desktop,
// for the desktop's tests: the element the store writes into their extended attributes, the
// label and algorithm type the shared model gives them.

#include "translation/TranslationTokenInfo.h"

#include "engine/tokens/StandardOtp.h"

#include <QDate>

#include <memory>

namespace zel::test {

inline ZEL::Tavolix::StandardOtpParameters standardOtp(ZEL::Tavolix::StandardOtpKind kind,
                                                       ZEL::Tavolix::StandardOtpHash hash, int digits,
                                                       std::uint32_t period, std::uint64_t counter,
                                                       const QString& issuer, const QString& account) {
    ZEL::Tavolix::StandardOtpParameters p;
    p.kind = kind;
    p.hash = hash;
    p.digits = digits;
    p.period = period;
    p.counter = counter;
    p.issuer = issuer;
    p.account = account;
    return p;
}

// The record of a stored standard token: no dates, no PIN, the label "Issuer: account".
inline ZEL::Tavolix::TransTokenPtr standardToken(const QString& serial, const ZEL::Tavolix::StandardOtpParameters& p) {
    using namespace ZEL::Tavolix;
    return std::make_shared<TranslationTokenInfo>(
        serial, QByteArray(), 0, QDate(), QDate(), static_cast<std::int32_t>(p.period), p.digits, false, QString(),
        QString(), QString(), QString(), standardOtpLabel(p.issuer, p.account), standardOtpAlgorithmType(p.kind), 0, 0,
        standardOtpElement(p), QString());
}

}  // namespace zel::test
