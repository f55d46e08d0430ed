// The wrapper's base64 coder (base64EncodeBuffer and the rest over Recode, id 1011) against the
// openssl command's base64 on one line ("-A"): random inputs of every length from 1 to 100 bytes
// and a few longer ones encode to openssl's text and decode back; and the coder's own edges.

#include "harness/Bytes.h"
#include "harness/Process.h"

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::test::randomBytes;
using Bytes = ZEL::Crypto::Bytes;

std::string opensslBase64(const Bytes& input) {
    // -A puts the text on one line, as the wrapper's coder does; the loop below drops a line end
    // after it.
    std::string text = zel::test::runOpenssl({"base64", "-A"}, std::string(input.begin(), input.end()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The lengths 1 to 100 meet all three remainders modulo 3, so text with no, one and two padding
// characters is compared.
TEST(Base64Oracle, EncodesAsOpensslAndDecodesBack) {
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= 100; ++n) sizes.push_back(n);
    // 255 is a multiple of 3 and needs no padding; 256, 1000 and 4099 each leave one byte over and
    // end in two padding characters.
    for (std::size_t n : {255, 256, 1000, 4099}) sizes.push_back(n);
    for (std::size_t n : sizes) {
        SCOPED_TRACE(std::to_string(n) + " bytes");
        // The seed depends on the length, so a failing size can be run again with the same bytes.
        const auto plain = randomBytes(n, 900 + n);
        const Bytes input(plain.begin(), plain.end());
        const std::string expected = opensslBase64(input);
        std::string text;
        ASSERT_TRUE(ZEL::Crypto::base64EncodeToString(input, text));
        EXPECT_EQ(text, expected);
        Bytes buffer;
        ASSERT_TRUE(ZEL::Crypto::base64EncodeBuffer(input, buffer));
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected) << "no line break, no terminating zero";
        Bytes decoded;
        // Decodes openssl's text rather than the wrapper's own, so a mistake shared by encoder and
        // decoder cannot cancel out.
        ASSERT_TRUE(ZEL::Crypto::base64DecodeString(expected, decoded));
        EXPECT_EQ(decoded, input);
    }
}

TEST(Base64Coder, TheCodersEdges) {
    // Old content shows whether a call replaces the string or adds to it.
    std::string text = "left over";
    EXPECT_TRUE(ZEL::Crypto::base64EncodeString("abc", text));
    EXPECT_EQ(text, opensslBase64(Bytes{'a', 'b', 'c'}));
    Bytes bytes;
    EXPECT_TRUE(ZEL::Crypto::base64DecodeString(text, bytes));
    EXPECT_EQ(bytes, (Bytes{'a', 'b', 'c'}));
    text = "left over";
    // Empty input is refused, yet the string is expected to be emptied and not left with its old
    // text.
    EXPECT_FALSE(ZEL::Crypto::base64EncodeString("", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(ZEL::Crypto::base64DecodeString("YWJ", bytes)) << "not whole groups of four";
    EXPECT_FALSE(ZEL::Crypto::base64DecodeBuffer({}, bytes));
    // This text and the next are four characters long, so the group length is right and only the
    // content can cause the refusal.
    EXPECT_FALSE(ZEL::Crypto::base64DecodeString("YW\x80j", bytes)) << "outside the alphabet";
    EXPECT_FALSE(ZEL::Crypto::base64DecodeString("Y=Jj", bytes)) << "padding inside the data";

    auto recode = ZEL::Crypto::Gavro_CryptoFactory().createRecode(ZEL::Crypto::CRYPTO_ENCRYPT, ZEL::Crypto::CRYPTO_BASE64);
    ASSERT_TRUE(recode);
    Bytes out{1, 2, 3};
    // The coder itself answers with a code, not a bool; with nothing to code it fails at the size
    // query, before out is resized.
    EXPECT_EQ(recode->encode({}, out), ZEL::Crypto::CRYPTO_FAILED);
    EXPECT_EQ(recode->decode({'Y', 'W', 'J', 'j'}, out), ZEL::Crypto::CRYPTO_OK) << "either direction codes both ways";
    // out must hold the decoded bytes alone, with nothing left of 1, 2, 3.
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
}

}  // namespace
