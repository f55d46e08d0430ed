#pragma once

// Elements of a token's extended attributes (an XML text), found by their marks alone.

#include <QString>

#include <memory>

namespace ZEL::Tavolix {

class TokenAttributes;

// The text between the first "<tag>" and the first "</tag>" (case-sensitive); empty when
// either mark is missing. A closing mark before the opening one yields everything after the
// opening mark.
QString extractXmlElement(const QString& tag, const QString& xml);

// The element of the token's extended attributes; empty for a null token.
QString extendedAttributeOf(const std::shared_ptr<TokenAttributes>& token, const QString& tag);
// The "DeviceSerialNumber" element.
QString deviceSerialNumberOf(const std::shared_ptr<TokenAttributes>& token);

}  // namespace ZEL::Tavolix
