#include "ctkip/ByteText.h"

#include "ZEL/Crypto/CryptoFunctions.h"

#include <limits>

namespace ZEL::Tavolix::CTKIP {

namespace {

// A counted string holds at most 2^32 - 1 bytes; a longer source gives an empty one.
template <typename Source>
ZtpString<unsigned char> ztpFrom(const Source& source) {
    ZtpString<unsigned char> out;
    if (source.size() < std::numeric_limits<std::uint32_t>::max()) {
        out.assign(reinterpret_cast<const unsigned char*>(source.data()), static_cast<unsigned>(source.size()));
    }
    return out;
}

}  // namespace

ZEL::SecretBytes ctkipBytesFromText(std::string_view text) { return ZEL::SecretBytes(text.begin(), text.end()); }

std::string ctkipTextFromBytes(const ZEL::SecretBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

ZtpString<unsigned char> ctkipZtpFromText(const std::string& text) { return ztpFrom(text); }

std::string ctkipTextFromZtp(const ZtpString<unsigned char>& text) {
    if (text.data() == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text.data()), text.length());
}

ZtpString<unsigned char> ctkipZtpFromBytes(const ZEL::SecretBytes& bytes) { return ztpFrom(bytes); }

ZEL::SecretBytes ctkipBytesFromZtp(const ZtpString<unsigned char>& text) {
    if (text.data() == nullptr) return {};
    return ZEL::SecretBytes(text.data(), text.data() + text.length());
}

bool ctkipBase64Encode(const ZEL::SecretBytes& bytes, std::string& text) {
    text.clear();
    // The base64 of nothing is nothing; the encoder itself refuses an empty input.
    if (bytes.empty()) return true;
    return ZEL::Crypto::base64EncodeToString(bytes, text);
}

}  // namespace ZEL::Tavolix::CTKIP
