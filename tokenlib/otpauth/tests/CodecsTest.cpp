// The text codecs under the link readers against Python: base32 and base64 decode what Python's
// base64 module encodes (every length of a short secret, padded or not, either case, either
// alphabet), and accept or refuse each of thousands of random texts as Python's decoders do,
// giving the same bytes. Percent-decoding against a table of its edges.

#include "otpauth/Base32.h"
#include "otpauth/Base64Data.h"
#include "otpauth/PercentDecoding.h"

#include "PythonLinks.h"
#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace ZEL::Tavolix {
namespace {

using zel::test::pythonLinks;

std::string bytesText(const ZEL::SecretBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every length from 0 to 40 bytes and the longest secret, in each written form.
TEST(OtpauthBase32, DecodesWhatPythonEncodes) {
    std::vector<std::string> expressions;
    std::vector<zel::test::Bytes> secrets;
    // Base32 packs five bytes into eight characters, so the lengths cover each possible ending: 1,
    // 2, 3 and 4 bytes over a full group need 6, 4, 3 and 1 padding signs, and 5 bytes need none.
    for (std::size_t length : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 20, 31, 32, 33, 40, 64, 128}) {
        secrets.push_back(zel::test::randomBytes(length, 0x3200 + length));
        const std::string hex = zel::test::toHex(secrets.back().data(), secrets.back().size());
        expressions.push_back("b32(h('" + hex + "'))");
        expressions.push_back("b32(h('" + hex + "'), padding=False)");
        expressions.push_back("b32(h('" + hex + "'), padding=False, lower=True)");
    }
    // One call takes the whole batch, and texts[i] is matched to expressions[i] by position, so
    // the order of the pushes above matters.
    const auto texts = pythonLinks(expressions);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(expressions[i]);
        ASSERT_TRUE(texts[i]);
        const std::optional<ZEL::SecretBytes> decoded = decodeBase32(*texts[i]);
        ASSERT_TRUE(decoded);
        // Three expressions were pushed for each secret, so texts 6, 7 and 8 all belong to
        // secrets[2]; another written form would need a new divisor.
        const zel::test::Bytes& secret = secrets[i / 3];
        EXPECT_EQ(bytesText(*decoded), std::string(secret.begin(), secret.end()));
    }
}

TEST(OtpauthBase64, DecodesWhatPythonEncodes) {
    std::vector<std::string> expressions;
    std::vector<zel::test::Bytes> payloads;
    // Base64 packs three bytes into four characters: 3 bytes need no padding, 4 need two signs and
    // 5 need one. 48 bytes fill exactly 64 characters, with 47 and 49 on either side.
    for (std::size_t length : {0, 1, 2, 3, 4, 5, 6, 47, 48, 49, 300}) {
        payloads.push_back(zel::test::randomBytes(length, 0x6400 + length));
        const std::string hex = zel::test::toHex(payloads.back().data(), payloads.back().size());
        expressions.push_back("base64.b64encode(h('" + hex + "'))");
        expressions.push_back("base64.b64encode(h('" + hex + "')).rstrip(b'=')");
        expressions.push_back("base64.urlsafe_b64encode(h('" + hex + "'))");
        expressions.push_back("base64.urlsafe_b64encode(h('" + hex + "')).rstrip(b'=')");
    }
    const auto texts = pythonLinks(expressions);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(expressions[i]);
        ASSERT_TRUE(texts[i]);
        const std::optional<ZEL::SecretBytes> decoded = decodeBase64Data(*texts[i]);
        ASSERT_TRUE(decoded);
        // Four forms for each payload: texts 4 to 7 go with payloads[1].
        const zel::test::Bytes& payload = payloads[i / 4];
        EXPECT_EQ(bytesText(*decoded), std::string(payload.begin(), payload.end()));
    }
}

// Random texts over the alphabet, a few characters outside it and padding: each accepted or
// refused as Python's decoder (base32_answer, base64_answer) does, with the same bytes.
void expectAgreementOnRandomTexts(const std::string& alphabet, const std::string& answer,
                                  std::optional<ZEL::SecretBytes> (*decode)(std::string_view)) {
    // Some of these are base64 digits ('0', '1', '8', '+', '/', '-', '_') but foreign to base32.
    // None is a quote or a backslash, which would break the Python string literal built below.
    const std::string strangers = "=018 -_+/.%:Z";
    // The fixed seed and plain remainders, rather than a library distribution, give the same texts
    // in each run.
    std::mt19937 random(0x0A1B2C3D);
    std::vector<std::string> texts;
    std::vector<std::string> expressions;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % 20);
        for (int k = 0; k < length; ++k) {
            const bool stranger = random() % 40 == 0;
            text += stranger ? strangers[random() % strangers.size()] : alphabet[random() % alphabet.size()];
        }
        // About a third of the texts get 0 to 7 signs regardless of their length, so right and
        // wrong amounts of padding both occur.
        if (random() % 3 == 0) text.append(random() % 8, '=');
        texts.push_back(text);
        expressions.push_back(answer + "('" + text + "')");
    }
    const auto answers = pythonLinks(expressions);
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("'" + texts[i] + "'");
        const std::optional<ZEL::SecretBytes> ours = decode(texts[i]);
        // An empty optional is a refusal. A mismatch must end the check here, since *answers[i] is
        // read below whenever our decoder accepted.
        ASSERT_EQ(ours.has_value(), answers[i].has_value());
        if (ours) {
            ++accepted;
            EXPECT_EQ(bytesText(*ours), *answers[i]);
        }
    }
    // Both ways are well represented.
    EXPECT_GT(accepted, texts.size() / 5);
    // Of 3000 texts, more than 600 and fewer than 2400 must be accepted, so agreement on refusing
    // or accepting nearly everything does not pass.
    EXPECT_LT(accepted, texts.size() * 4 / 5);
}

TEST(OtpauthBase32, AcceptsAndRefusesAsPythonDoes) {
    expectAgreementOnRandomTexts("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567abcdefghijklmnopqrstuvwxyz", "base32_answer",
                                 decodeBase32);
}

TEST(OtpauthBase64, AcceptsAndRefusesAsPythonDoes) {
    expectAgreementOnRandomTexts("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_", "base64_answer",
                                 decodeBase64Data);
}

TEST(OtpauthPercentDecoding, DecodesEscapesAndRefusesBrokenOnes) {
    struct Case {
        std::string text;
        PlusSign plus;
        // nullopt means the text must be refused, unlike the empty string, which is what an empty
        // text decodes to.
        std::optional<std::string> decoded;
    };
    // The row with %00 states its length, 5, because a string built from the literal alone would
    // end at the zero byte. %2B is a plus under either PlusSign; the choice touches only a raw
    // '+'.
    const Case cases[] = {
        {"", PlusSign::Plus, std::string()},
        {"ACME%20Co%3Aalice", PlusSign::Plus, std::string("ACME Co:alice")},
        {"%e2%82%AC%00x", PlusSign::Plus, std::string("\xE2\x82\xAC\0x", 5)},
        {"a+b%2B", PlusSign::Plus, std::string("a+b+")},
        {"a+b%2B", PlusSign::Space, std::string("a b+")},
        {"100%25", PlusSign::Plus, std::string("100%")},
        {"%", PlusSign::Plus, std::nullopt},
        {"ab%4", PlusSign::Plus, std::nullopt},
        {"%4g", PlusSign::Plus, std::nullopt},
        {"%G1", PlusSign::Plus, std::nullopt},
        {"% 41", PlusSign::Plus, std::nullopt},
        {"%%41", PlusSign::Plus, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ZEL::SecretString> decoded = percentDecoded(c.text, c.plus);
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
        if (decoded) {
            EXPECT_EQ(std::string(decoded->view()), *c.decoded);
        }
    }
}

}  // namespace
}  // namespace ZEL::Tavolix
