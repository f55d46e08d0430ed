/*
 * Copies a message's text into a self-wiping byte vector and returns the base64 of it.
 */
#include "ctkip/CtkipPDU.h"

#include "ctkip/ByteText.h"

namespace ZEL::Tavolix::CTKIP {

std::string ctkipMessageBase64(std::string_view text) {
    std::string encoded;
    if (!ctkipBase64Encode(ctkipBytesFromText(text), encoded)) return {};
    return encoded;
}

}  // namespace ZEL::Tavolix::CTKIP
