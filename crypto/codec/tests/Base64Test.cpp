// Base64 against RFC 4648 section 10, OpenSSL's encoder on random data, the documented line
// layout and edge cases, and Debian's Python strict decoder (base64.b64decode(validate=True))
// on a table of malformed texts: each one Python refuses is refused here too.

#include "codec/base64.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "z_err.h"
#include "z_global.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using zel::test::Bytes;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The toolkit's default memory object lives between Z_GLOBAL_init and Z_GLOBAL_cleanup.
class Global : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(Z_GLOBAL_init(), 0); }
    void TearDown() override { Z_GLOBAL_cleanup(); }
};
const auto* const kGlobal = ::testing::AddGlobalTestEnvironment(new Global);

std::string encode(const Bytes& in, std::int32_t mode) {
    static const std::uint8_t kNothing = 0;  // a buffer even for no bytes
    const std::uint8_t* data = in.empty() ? &kNothing : in.data();
    std::int32_t size = 0;
    EXPECT_EQ(Z_BASE64_encode(data, static_cast<std::int32_t>(in.size()), mode, nullptr, 0, &size), 0);
    Bytes out(static_cast<std::size_t>(size), 0xA5);
    std::int32_t written = -1;
    EXPECT_EQ(Z_BASE64_encode(data, static_cast<std::int32_t>(in.size()), mode, out.data(), size, &written), 0);
    if (written < 0 || written >= size) {
        ADD_FAILURE() << "written " << written << " of room " << size;
        return {};
    }
    EXPECT_EQ(out[static_cast<std::size_t>(written)], 0) << "a terminating zero";
    return std::string(out.begin(), out.begin() + written);
}

struct Decoded {
    int rc;
    Bytes bytes;
    std::int32_t flags;
};

Decoded decode(const std::string& text) {
    Decoded d{0, {}, -1};
    std::int32_t size = 0;
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());  // may be replaced below
    const auto length = static_cast<std::int32_t>(text.size());
    static const std::uint8_t kNothing = 0;
    if (text.empty()) in = &kNothing;
    d.rc = Z_BASE64_decode(in, length, nullptr, nullptr, 0, &size);
    if (d.rc != 0) return d;
    Bytes out(static_cast<std::size_t>(size) + 1);
    std::int32_t written = 0;
    d.rc = Z_BASE64_decode(in, length, &d.flags, out.data(), size, &written);
    out.resize(static_cast<std::size_t>(written));
    d.bytes = out;
    return d;
}

TEST(Base64, Rfc4648Section10) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(encode(bytesOf(plain), 0), coded) << plain;
        Decoded d = decode(coded);
        EXPECT_EQ(d.rc, 0) << coded;
        EXPECT_EQ(textOf(d.bytes), plain) << coded;
    }
}

// OpenSSL's EVP encoder writes the same 64-character lines with LF; both decoders agree.
TEST(Base64, RandomDataEqualsOpenssl) {
    for (std::size_t n : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 95u, 96u, 97u, 200u, 1000u, 4099u}) {
        const Bytes data = zel::test::randomBytes(n, n + 7);
        EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
        EVP_EncodeInit(ctx);
        std::string theirs(n * 2 + 80, '\0');
        int a = 0, b = 0;
        EVP_EncodeUpdate(ctx, reinterpret_cast<unsigned char*>(theirs.data()), &a, data.data(), static_cast<int>(n));
        EVP_EncodeFinal(ctx, reinterpret_cast<unsigned char*>(theirs.data()) + a, &b);
        EVP_ENCODE_CTX_free(ctx);
        theirs.resize(static_cast<std::size_t>(a + b));
        const std::string ours = encode(data, 2);
        EXPECT_EQ(ours, theirs) << n;
        Decoded d = decode(ours);
        EXPECT_EQ(d.rc, 0) << n;
        EXPECT_EQ(d.bytes, data) << n;
        // No line ends: one line, as OpenSSL's block encoder writes it.
        std::string block(n * 2 + 8, '\0');
        const int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(block.data()), data.data(), static_cast<int>(n));
        block.resize(static_cast<std::size_t>(m));
        EXPECT_EQ(encode(data, 0), block) << n;
    }
}

TEST(Base64, LineLayoutAndSizes) {
    EXPECT_EQ(encode(bytesOf("abc"), 0), "YWJj");
    EXPECT_EQ(encode(Bytes{0}, 0), "AA==");
    const Bytes data = zel::test::randomBytes(49, 1);
    const std::string one = encode(Bytes(data.begin(), data.begin() + 48), 2);
    EXPECT_EQ(one.size(), 65u);
    EXPECT_EQ(one[64], '\n');
    const std::string two = encode(data, 2);
    ASSERT_EQ(two.size(), 70u);
    EXPECT_EQ(two[64], '\n');
    EXPECT_EQ(two[69], '\n');
    const std::string crlf = encode(data, 3);
    EXPECT_EQ(crlf.substr(64, 2), "\r\n");
    EXPECT_EQ(encode(data, 1)[64], '\r');
    std::int32_t size = 0;
    EXPECT_EQ(Z_BASE64_encode(data.data(), 0, 3, nullptr, 0, &size), 0);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(Z_BASE64_encode(data.data(), 48, 2, nullptr, 0, &size), 0);
    EXPECT_EQ(size, 64 + 2 + 1);
    Bytes out(10);
    EXPECT_EQ(Z_BASE64_encode(data.data(), 48, 2, out.data(), 10, &size), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(Z_BASE64_encode(data.data(), 3, 2, nullptr, 0, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_BASE64_encode(nullptr, 3, 2, out.data(), 10, &size), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_BASE64_encode(data.data(), 3, 4, out.data(), 10, &size), Z_ERR_BAD_VALUE) << "no such line mode";
    EXPECT_EQ(Z_BASE64_encode(data.data(), -1, 2, out.data(), 10, &size), Z_ERR_BAD_LENGTH);
}

TEST(Base64, DecodeEdgeCases) {
    EXPECT_EQ(decode("YWJjZA").rc, Z_ERR_BAD_LENGTH);
    Decoded d = decode("YWJj\r\n");
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(textOf(d.bytes), "abc");
    EXPECT_EQ(d.flags, 3);
    // 100 characters on one line: one block of 64 by the update, the rest by the final.
    const Bytes data = zel::test::randomBytes(75, 3);
    const std::string text = encode(data, 0);
    ASSERT_EQ(text.size(), 100u);
    ZI_B64_CTX* ctx = zi_b64_ctx_new(nullptr);
    ASSERT_NE(ctx, nullptr);
    zi_b64_decode_init(ctx);
    Bytes out(80);
    std::int32_t count = 0;
    EXPECT_EQ(zi_b64_decode_update(ctx, out.data(), &count, reinterpret_cast<const std::uint8_t*>(text.data()), 100), 1);
    EXPECT_EQ(count, 48);
    std::int32_t last = 0;
    EXPECT_EQ(zi_b64_decode_final(ctx, out.data() + count, &last), 1);
    EXPECT_EQ(last, 27);
    out.resize(75);
    EXPECT_EQ(out, data);
    // A text that starts with "-" holds no data.
    zi_b64_decode_init(ctx);
    const std::string marker = "-----END-----";
    EXPECT_EQ(zi_b64_decode_update(ctx, out.data(), &count, reinterpret_cast<const std::uint8_t*>(marker.data()),
                                   static_cast<std::int32_t>(marker.size())),
              0);
    EXPECT_EQ(count, 0);
    zi_b64_ctx_free(ctx);
    // Lines of PEM body: blanks and line ends skipped, the end mark ends the data.
    const std::string body = encode(data, 2) + "-----END X-----\n";
    ctx = zi_b64_ctx_new(nullptr);
    zi_b64_decode_init(ctx);
    Bytes pem(80);
    EXPECT_EQ(zi_b64_decode_update(ctx, pem.data(), &count, reinterpret_cast<const std::uint8_t*>(body.data()),
                                   static_cast<std::int32_t>(body.size())),
              0);
    EXPECT_EQ(zi_b64_decode_final(ctx, pem.data() + count, &last), 1);
    pem.resize(static_cast<std::size_t>(count + last));
    EXPECT_EQ(pem, data);
    zi_b64_ctx_free(ctx);
}

// Bytes of 0x80 and above are refused wherever they stand: taken modulo 128 they would read
// as alphabet characters ("\xE1" as "a").
TEST(Base64, HighBytesAreRefused) {
    for (int high : {0x80, 0xAB, 0xC1, 0xE1, 0xFF}) {
        for (std::size_t at = 0; at < 8; ++at) {
            std::string text = "YWJjZGVm";
            text[at] = static_cast<char>(high);
            EXPECT_EQ(decode(text).rc, Z_ERR_BAD_FORMAT) << std::hex << high << " at " << at;
        }
    }
    EXPECT_EQ(zi_b64_decode_block(Bytes(4).data(), reinterpret_cast<const std::uint8_t*>("YW\xe1j"), 4), -1);
}

// Python's strict decoder is the judge: every text it refuses is refused here, and every text
// it accepts decodes to the same bytes. The texts hold no blanks, line ends or "-", which this
// decoder skips or reads as the end of a PEM body by design.
TEST(Base64, MalformedTextsAgreeWithPythonsStrictDecoder) {
    const std::vector<std::string> texts = {
        "YW=j",     "Y===",     "YQ=",      "YQ",       "YQ==YQ==", "=YWJ",     "YWJj\x80", "YWJ=YQ==",
        "YQ===",    "YQ==Y",    "YWJjZA=",  "YWJjZA",   "YWJj!",    "YW*j",     "====",     "Y=Jj",
        "YWJjZA==", "YWJjZGU=", "YWJj",     "YR==",     "AA==",     "YWJjYWJjYWJj", "YWJ\xe1", "Zg==Zg==",
        "Zm9v\x7f", "Z\x01m9",  "=",    "==",       "Zm9vY===",
    };
    std::ostringstream script;
    script << "import base64, binascii, sys\n"
              "for line in sys.stdin.read().split():\n"
              "    try:\n"
              "        print(base64.b64decode(bytes.fromhex(line), validate=True).hex() or '-')\n"
              "    except (binascii.Error, ValueError):\n"
              "        print('refused')\n";
    std::string input;
    for (const std::string& t : texts) input += zel::test::toHex(bytesOf(t)) + "\n";
    std::istringstream answers(zel::test::runPython(script.str(), input));
    std::size_t refused = 0;
    for (const std::string& t : texts) {
        std::string answer;
        ASSERT_TRUE(std::getline(answers, answer)) << "Python answered fewer texts";
        Decoded d = decode(t);
        if (answer == "refused") {
            ++refused;
            EXPECT_NE(d.rc, 0) << zel::test::toHex(bytesOf(t));
        } else {
            EXPECT_EQ(d.rc, 0) << zel::test::toHex(bytesOf(t));
            EXPECT_EQ(zel::test::toHex(d.bytes), answer == "-" ? "" : answer) << zel::test::toHex(bytesOf(t));
        }
    }
    EXPECT_GE(refused, 20u) << "the table is mostly malformed texts";
}

// Padding only completes the last group of data (RFC 4648 section 4): a whole group of "=",
// which Python's decoder lets pass after complete data, is refused.
TEST(Base64, AGroupOfPaddingAloneIsRefused) {
    EXPECT_EQ(decode("Zm9vYmFy====").rc, Z_ERR_BAD_FORMAT);
    EXPECT_EQ(decode("====").rc, Z_ERR_BAD_FORMAT);
}

}  // namespace
