#pragma once

// The conversion between the current record of a token batch file context and the engine's
// Token: PIN usage, dates as compact dates, the seed, the CryptoChecksum and Nickname record
// attributes, and every other record attribute as the token's extended attributes.

#include "engine/tokens/Token.h"

#include <QString>

#include <memory>

struct TknContext;

namespace ZEL::Tavolix {

// The record attributes with a meaning of their own.
inline constexpr const char* kCryptoChecksumAttribute = "CryptoChecksum";
inline constexpr const char* kNicknameAttribute = "Nickname";
inline constexpr const char* kSiteUrlAttribute = "TOOLBAR_SITEURL1";
// A label travels as base64 of this prefix followed by the label's UTF-8 bytes.
inline constexpr const char* kLabelPrefix = "Base64_";
// The seed password's check value travels as 8 bytes: 12 six-bit characters.
inline constexpr int kCryptoChecksumBytes = 8;
inline constexpr int kCryptoChecksumCharacters = 12;
// Bit 29 of a form factor marks a software token.
inline constexpr std::uint32_t kSoftwareTokenFormFactor = 0x20000000u;

// The current record into `token` (a new Token when the pointer is empty). 0; the code of the
// first record getter that failed, or -1 for a token without attributes, with the pointer
// reset.
int tokenFromRecord(TknContext* context, std::shared_ptr<Token>& token);

// The current record from the token; 0 or the code of the first setter that failed. The
// header must be set first: record values equal to its defaults are not stored.
int recordFromToken(TknContext* context, const Token& token);

// The record's attributes, less the first Nickname and the first CryptoChecksum element, as
// the "<TokenAttributes>" block the token keeps.
void extendedAttributesFromRecord(TknContext* context, Token& token);
// Every element of the token's extended attributes as a record attribute, its value's
// entities decoded; false when the record refuses one.
bool recordAttributesFromExtended(TknContext* context, const Token& token);
// `text` without the first element of that name, start tag to end tag.
QString removeElement(const QString& name, const QString& text);

}  // namespace ZEL::Tavolix
