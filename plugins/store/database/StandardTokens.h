#pragma once

// Standard HOTP and TOTP tokens in the store, beside the system's own. Such a token comes to
// the provider with no algorithm flag set and the standard-token element in its extended
// attributes; it is stored as a row like any other (its secret enciphered and the row MAC-
// protected as the system's seeds are), with the standard algorithm type of its kind. Its
// codes come from otp/StandardCodes; an HOTP code request takes one counter value from the
// store and commits the next before the code is handed out.

#include "database/SQLTokenDatabase.h"
#include "engine/codes/Passcode.h"
#include "engine/tokens/StandardOtp.h"
#include "protection/DatabaseKey.h"

#include <ZEL/SecretMemory.h>

#include <QString>

#include <cstdint>
#include <memory>

namespace ZEL::Store {

// True when the import data is a standard token: no algorithm flag, the element present (read
// or not: a malformed element is a refused standard token, never one of the system's own).
[[nodiscard]] bool isStandardImport(const ZEL::Tavolix::ZelTokenImportData& data);

enum class StandardImportStatus : int { Ok = 0, BadElement, BadSecret };

// The token to store for standard import data: its parameters from the element, the exact
// secret (1 to 128 bytes, the trailing zero bytes of a masked seed's padding left out), the
// algorithm type of its kind, no PIN, the digits of the element and the period as its interval
// (HOTP: the default period, nominal). Its seed is the framed secret (frameStandardSecret), still
// in the clear.
struct StandardImport {
    std::shared_ptr<ZEL::Tavolix::Token> token;
    ZEL::Tavolix::StandardOtpParameters parameters;
    ZEL::SecretBytes secret;
};
[[nodiscard]] StandardImportStatus prepareStandardImport(const ZEL::Tavolix::ZelTokenImportData& data,
                                                         StandardImport& out);
// The refusal's text, for the provider's last error.
QString standardImportMessage(StandardImportStatus status);

// The plain form of a standard token's secret that the store enciphers: its length in one byte,
// then the secret. The masked holder and the cipher extend a seed to whole blocks with zero
// bytes; the length keeps the secret's own, its trailing zero bytes included.
[[nodiscard]] ZEL::SecretBytes frameStandardSecret(const ZEL::SecretBytes& secret);
// The secret of a deciphered framed seed; false when the length or the zero extension after the
// secret does not add up.
[[nodiscard]] bool unframeStandardSecret(const ZEL::SecretBytes& deciphered, ZEL::SecretBytes& secret);

enum class DuplicateStatus : int { Unique = 0, Duplicate, Failure };

// Whether the map holds a standard token with the same issuer, account and secret (the stored
// secrets deciphered one at a time, compared in constant time, and wiped); Failure when a stored
// secret with the same issuer and account could not be deciphered.
[[nodiscard]] DuplicateStatus findStandardDuplicate(const TokenMap& tokens,
                                                    const ZEL::Tavolix::StandardOtpParameters& parameters,
                                                    const ZEL::SecretBytes& secret, const SecureBuffer& password,
                                                    KeyCache* keys, QString* existingSerial = nullptr);

// The extended attributes with the standard-token element replaced by one for the parameters.
[[nodiscard]] QString withStandardOtpElement(const QString& extendedAttributes,
                                             const ZEL::Tavolix::StandardOtpParameters& parameters);

// What an HOTP token's kept calculation is matched by in place of the time: a number of the
// calling thread's own, so that the codes one thread's request made are never taken by a call
// of another thread's request.
[[nodiscard]] std::uint32_t hotpRequestKey();

// The codes of one request for a standard token. TOTP: the current code at `now` and the next
// at now + period. HOTP: the counter is read from the token's row inside a write transaction
// (another process may have moved it on), the counter after it written with the row's MAC and
// committed, and only then is HOTP(counter) handed out as both codes; the listed token takes the
// new counter. Null with the reason in `error` on failure (nothing handed out).
struct StandardPasscode {
    std::shared_ptr<ZEL::Tavolix::Passcode> passcode;
    QString error;
};
[[nodiscard]] StandardPasscode standardPasscode(SQLTokenDatabase& database,
                                                const std::shared_ptr<ZEL::Tavolix::Token>& token, std::uint32_t now,
                                                const ZEL::SecretBytes& decipheredSeed);

}  // namespace ZEL::Store
