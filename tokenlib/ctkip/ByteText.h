#pragma once

// Bytes copied unchanged between the plug-in interface's counted strings, self-wiping byte
// vectors and standard strings (no character set is applied), and the base64 text of bytes.

#include "plugin/ZtpString.h"

#include "ZEL/SecretMemory.h"

#include <string>
#include <string_view>

namespace ZEL::Tavolix::CTKIP {

ZEL::SecretBytes ctkipBytesFromText(std::string_view text);
std::string ctkipTextFromBytes(const ZEL::SecretBytes& bytes);
ZtpString<unsigned char> ctkipZtpFromText(const std::string& text);
std::string ctkipTextFromZtp(const ZtpString<unsigned char>& text);
ZtpString<unsigned char> ctkipZtpFromBytes(const ZEL::SecretBytes& bytes);
ZEL::SecretBytes ctkipBytesFromZtp(const ZtpString<unsigned char>& text);

// The base64 text of `bytes`; no bytes give an empty text. False (and an empty text) when
// the encoder fails.
[[nodiscard]] bool ctkipBase64Encode(const ZEL::SecretBytes& bytes, std::string& text);

}  // namespace ZEL::Tavolix::CTKIP
