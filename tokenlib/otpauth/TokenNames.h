#pragma once

// The issuer and account of a standard token, from the names a link gives: a label
// "Issuer:account" (the issuer prefix optional) and an issuer of its own, which wins.

#include <QString>

#include <cstddef>
#include <string_view>

namespace ZEL::Tavolix {

// The most UTF-8 bytes an issuer or an account may hold.
inline constexpr std::size_t kMostTokenNameBytes = 255;

// The text of a name's bytes (`what` names it in an error: "the label", "the issuer"). Throws
// OtpauthError when they are not UTF-8 or hold a control character (a zero byte included).
[[nodiscard]] QString readableName(std::string_view bytes, std::string_view what);

struct IssuerAndAccount {
    QString issuer;
    QString account;
};

// The issuer and account of a label and an issuer given apart (either may be empty): the label
// is "Issuer:account" split at its first ':', or the account alone; spaces around each part are
// dropped; the issuer given apart, when not empty, wins over the label's. Throws OtpauthError
// when a part is longer than kMostTokenNameBytes, or when both are empty.
[[nodiscard]] IssuerAndAccount issuerAndAccount(const QString& label, const QString& issuer);

}  // namespace ZEL::Tavolix
