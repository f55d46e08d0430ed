// Bytes copied between counted strings, byte vectors and standard strings keep every byte,
// NUL and bytes of 0x80 and above included, and no bytes stay no bytes.

#include "ctkip/ByteText.h"

#include <gtest/gtest.h>

#include <string>

namespace ZEL::Tavolix::CTKIP {
namespace {

TEST(ByteText, RoundTripsKeepEveryByte) {
    const std::string samples[] = {std::string(), std::string("a"), std::string("\0x\0", 3),
                                   std::string("\xff\x80\x7f serial", 10)};
    for (const std::string& text : samples) {
        EXPECT_EQ(ctkipTextFromBytes(ctkipBytesFromText(text)), text);
        const ZtpString<unsigned char> ztp = ctkipZtpFromText(text);
        EXPECT_EQ(ztp.length(), text.size());
        EXPECT_EQ(ctkipTextFromZtp(ztp), text);
        EXPECT_EQ(ctkipTextFromBytes(ctkipBytesFromZtp(ctkipZtpFromBytes(ctkipBytesFromText(text)))), text);
    }
}

TEST(ByteText, Base64OfNothingIsNothing) {
    std::string text = "old";
    ASSERT_TRUE(ctkipBase64Encode({}, text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(ctkipBase64Encode(ZEL::SecretBytes{0x00, 0xff}, text));
    EXPECT_EQ(text, "AP8=");
}

}  // namespace
}  // namespace ZEL::Tavolix::CTKIP
