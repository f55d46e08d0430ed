#pragma once

// Reads the OTP value out of what C_Sign wrote with the device's OTP mechanism: a
// CK_OTP_SIGNATURE_INFO at the start of the output, whose parameter array and values the
// module places inside the same output. The output is the module's answer and so outside
// input: the parameter array and the value must lie wholly inside it.

#include "ZEL/SecretMemory.h"

#include <cstddef>

namespace ZEL::Brandle {

// The longest signature output taken from a module: a few parameters and a code fit many
// times over.
inline constexpr std::size_t kMaxOtpSignatureBytes = 4096;

// The value of the first parameter of type CK_OTP_VALUE into `value`. False (and `value`
// empty) when the output is shorter than the signature record, the parameter array or that
// value leaves the output, no parameter has that type, or the value is longer than
// `maxLength` characters.
[[nodiscard]] bool readOtpSignatureValue(const unsigned char* signature, std::size_t length, std::size_t maxLength,
                                         ZEL::SecretString* value);

}  // namespace ZEL::Brandle
