#pragma once

// The text of the QR code in a PNG or JPEG picture, as the links that carry standard tokens
// arrive in. The picture's bytes are judged before any decoding (PictureHeader.h): a file that
// is not a PNG or JPEG, is cut short or states more than kMostQrPicturePixels is refused
// without a pixel decoded. The decoded pixels and the code's text are wiped after use, since
// the code carries a token's secret.

#include "ZEL/SecretMemory.h"

#include <cstdint>
#include <span>
#include <stdexcept>

namespace ZEL::Tavolix {

// 40 megapixels: beyond any photograph or screenshot of a code.
inline constexpr std::uint64_t kMostQrPicturePixels = 40'000'000;

// A picture that gives no code: what() names what is wrong, in English, for the user.
class QrPictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of the first QR code found in the picture. Throws QrPictureError.
[[nodiscard]] ZEL::SecretBytes readQrPicture(std::span<const std::uint8_t> picture);

}  // namespace ZEL::Tavolix
