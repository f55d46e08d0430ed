// The cipher filters in chains over streams that take or hand out a few bytes at a time and
// ask for retries: what the write filter passes on (the filter starts its cipher on the
// first data, so empty data gives no output), and what the read filter hands out, equal
// the openssl command's `enc` of the same data, key and IV.

#include "objects/bio_cipher.h"

#include "TestStreams.h"
#include "BuiltInListFixture.h"
#include "harness/Bytes.h"
#include "harness/Process.h"

#include "z_alg.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zel::test;

struct CipherCase {
    const char* name;
    std::int32_t algorithm;
    const char* opensslName;
    std::size_t keyLength;
    std::size_t ivLength;
    bool legacy;
    std::int32_t effectiveBits;  // RC2's setting 41001, or 0
};

const CipherCase kCiphers[] = {
    {"aes-128-cbc", Z_ALG_AES_128_CBC, "aes-128-cbc", 16, 16, false, 0},
    {"des-ede3-cbc", Z_ALG_DES_EDE3_CBC, "des-ede3-cbc", 24, 8, false, 0},
    // RC2-CBC with a 5-byte key runs as RC2-40-CBC (40 effective bits asked for by setting).
    {"rc2 with a 5-byte key", Z_ALG_RC2_CBC, "rc2-40-cbc", 5, 8, true, 40},
};

std::string opensslEnc(const CipherCase& c, const Bytes& key, const Bytes& iv, const Bytes& data, bool decrypt) {
    std::vector<std::string> args = {"enc", std::string("-") + c.opensslName, "-K", toHex(key), "-iv", toHex(iv)};
    if (decrypt) args.push_back("-d");
    if (c.legacy) {
        args.insert(args.end(), {"-provider", "legacy", "-provider", "default"});
    }
    return runOpenssl(args, std::string(data.begin(), data.end()));
}

class CipherFilters : public BuiltInListTest {
protected:

    Z_SKEY* keyOf(const Bytes& bytes) {
        Z_DATA data{static_cast<std::uint32_t>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
        Z_SKEY* key = nullptr;
        EXPECT_EQ(Z_SKEY_new(lib, 0, &data, &key), 0);
        return key;
    }

    Z_BIO* filter(const Z_BIO_METHOD* method, ZI_BIO_CIPHER_DESCRIPTION* description, std::int32_t effectiveBits = 0) {
        Z_BIO* stream = Z_BIO_new(method, testMemory());
        EXPECT_NE(stream, nullptr);
        ZI_BIO_FILTER_INIT init{lib, 0, description};
        EXPECT_EQ(Z_BIO_ctrl(stream, Z_BIO_CTRL_FILTER_INIT, 0, &init), 1);
        // PKCS #5 padding on (setting 41002), as the callers of the filters ask for it.
        EXPECT_EQ(Z_BIO_ctrl(stream, ZI_BIO_CTRL_SETTING_41002, 1, nullptr), 1);
        if (effectiveBits != 0) {
            EXPECT_EQ(Z_BIO_ctrl(stream, ZI_BIO_CTRL_SETTING_41001, effectiveBits, nullptr), 1);
        }
        return stream;
    }

    // Writes `data` in pieces, offering the rest of a piece again after a short answer (what
    // the filter asks of its callers), then finishes.
    static void writeAll(Z_BIO* top, const Bytes& data, std::size_t piece) {
        std::size_t offset = 0;
        std::size_t pieceEnd = 0;
        int guard = 0;
        while (offset < data.size() && ++guard < 100000) {
            if (offset == pieceEnd) pieceEnd = std::min(offset + piece, data.size());
            const std::size_t n = pieceEnd - offset;
            const int written = Z_BIO_write(top, data.data() + offset, static_cast<std::int32_t>(n));
            if (written > 0) {
                ASSERT_LE(static_cast<std::size_t>(written), n);
                offset += static_cast<std::size_t>(written);
            } else {
                ASSERT_NE(Z_BIO_should_retry(top), 0) << "a write failed";
            }
        }
        while (Z_BIO_ctrl(top, ZI_BIO_CTRL_FINISH, 0, nullptr) != 1 && ++guard < 100000) {
            ASSERT_NE(Z_BIO_should_retry(top) | Z_BIO_should_retry(top->next), 0) << "finishing failed";
        }
    }

    static Bytes readAll(Z_BIO* top, std::size_t piece) {
        Bytes out;
        std::vector<std::uint8_t> buffer(piece);
        for (int guard = 0; guard < 100000; ++guard) {
            const int n = Z_BIO_read(top, buffer.data(), static_cast<std::int32_t>(piece));
            if (n == 0) break;
            if (n < 0) {
                if (Z_BIO_should_retry(top) == 0) {
                    ADD_FAILURE() << "a read failed";
                    break;
                }
                continue;
            }
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
        return out;
    }

};

TEST_F(CipherFilters, WriteAndReadChainsEqualOpensslEnc) {
    int round = 0;
    for (const CipherCase& c : kCiphers) {
        for (std::size_t length : {1u, 15u, 16u, 17u, 100u, 1000u}) {
            ++round;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes");
            const Bytes key = randomBytes(c.keyLength, 100 + round);
            const Bytes iv = randomBytes(c.ivLength, 200 + round);
            const Bytes plain = randomBytes(length, 300 + round);
            const std::string expected = opensslEnc(c, key, iv, plain, false);
            Z_SKEY* skey = keyOf(key);
            Z_DATA ivData{static_cast<std::uint32_t>(iv.size()), const_cast<std::uint8_t*>(iv.data())};
            ZI_BIO_CIPHER_DESCRIPTION description{c.algorithm, skey, &ivData, nullptr};

            SinkState sink;
            sink.chunk = 1 + round % 7;
            sink.stall = round % 2 == 0;
            Z_BIO* below = newSink(&sink);
            Z_BIO* writer = filter(zi_bio_cipher_write_method(), &description, c.effectiveBits);
            chain(writer, below);
            writeAll(writer, plain, 1 + round % 17);
            EXPECT_EQ(toHex(sink.data), toHex(Bytes(expected.begin(), expected.end())));
            Z_BIO_free(writer);
            Z_BIO_free(below);

            SourceState source;
            source.data.assign(expected.begin(), expected.end());
            source.chunk = 1 + round % 5;
            source.stall = round % 3 == 0;
            Z_BIO* from = newSource(&source);
            Z_BIO* reader = filter(zi_bio_cipher_read_method(), &description, c.effectiveBits);
            chain(reader, from);
            EXPECT_EQ(toHex(readAll(reader, 1 + round % 19)), toHex(plain));
            Z_BIO_free(reader);
            Z_BIO_free(from);
            Z_SKEY_free(skey);
        }
    }
}

TEST_F(CipherFilters, AFreshIvTravelsInTheEncodedParameters) {
    const Bytes key = randomBytes(16, 7);
    Z_SKEY* skey = keyOf(key);
    ZI_BIO_CIPHER_DESCRIPTION description{Z_ALG_AES_128_CBC, skey, nullptr, nullptr};
    SinkState sink;
    sink.chunk = 64;
    Z_BIO* below = newSink(&sink);
    Z_BIO* writer = filter(zi_bio_cipher_write_method(), &description);
    chain(writer, below);
    Z_DATA params{0, nullptr};
    ASSERT_EQ(Z_BIO_ctrl(writer, ZI_BIO_CTRL_CIPHER_PARAMS, 0, &params), 1);
    ASSERT_EQ(params.length, 18u);  // OCTET STRING of the 16-byte IV
    const Bytes encoded(params.data, params.data + params.length);
    EXPECT_EQ(encoded[0], 0x04);
    const Bytes iv(encoded.begin() + 2, encoded.end());
    const Bytes plain = randomBytes(50, 8);
    writeAll(writer, plain, 50);
    const std::string expected = opensslEnc(kCiphers[0], key, iv, plain, false);
    EXPECT_EQ(toHex(sink.data), toHex(Bytes(expected.begin(), expected.end())));
    Z_BIO_free(writer);
    Z_BIO_free(below);

    Z_SKEY_free(skey);
}

TEST_F(CipherFilters, AShortWriteAnswersTheAcceptedCountAndCompletesOnTheNextCall) {
    const Bytes key = randomBytes(16, 9);
    const Bytes iv = randomBytes(16, 10);
    Z_SKEY* skey = keyOf(key);
    Z_DATA ivData{16, const_cast<std::uint8_t*>(iv.data())};
    ZI_BIO_CIPHER_DESCRIPTION description{Z_ALG_AES_128_CBC, skey, &ivData, nullptr};
    SinkState sink;
    sink.chunk = 10;
    Z_BIO* below = newSink(&sink);
    Z_BIO* writer = filter(zi_bio_cipher_write_method(), &description);
    chain(writer, below);
    const Bytes plain = randomBytes(32, 11);
    EXPECT_EQ(Z_BIO_write(writer, plain.data(), 32), 10);  // 32 bytes of output, 10 taken
    EXPECT_EQ(sink.data.size(), 10u);
    EXPECT_EQ(Z_BIO_write(writer, plain.data() + 10, 22), 10);
    EXPECT_EQ(Z_BIO_write(writer, plain.data() + 20, 12), 10);
    EXPECT_EQ(Z_BIO_write(writer, plain.data() + 30, 2), 2);  // the last 2 bytes of output
    // 11 bytes give no output yet; 5 more give a block, of which the next takes 10: the
    // answer stays below the 5 offered bytes until the output is complete.
    EXPECT_EQ(Z_BIO_write(writer, plain.data(), 11), 11);
    EXPECT_EQ(Z_BIO_write(writer, plain.data() + 11, 5), 4);
    EXPECT_EQ(Z_BIO_write(writer, plain.data() + 15, 1), 1);
    // A block that the next stream cannot take at once: a retry, then the same data again.
    sink.chunk = 64;
    sink.stall = true;
    sink.writes = 0;
    EXPECT_EQ(Z_BIO_write(writer, plain.data(), 16), -1);
    EXPECT_NE(Z_BIO_should_retry(writer), 0);
    EXPECT_EQ(Z_BIO_write(writer, plain.data(), 16), 16);
    EXPECT_EQ(sink.data.size(), 64u);
    Z_BIO_free(writer);
    Z_BIO_free(below);
    Z_SKEY_free(skey);
}

}  // namespace

namespace {

using namespace zel::test;

// The read filter decrypts into its own buffer: bytes of the caller's buffer past what a
// read hands out stay as they were, and a read that hands out nothing (a retry) leaves the
// whole buffer alone, ciphertext never passing through it.
TEST_F(CipherFilters, AReadLeavesTheCallersBufferBeyondWhatItHandsOutUnchanged) {
    const Bytes key = randomBytes(16, 21);
    const Bytes iv = randomBytes(16, 22);
    const Bytes plain = randomBytes(100, 23);
    const std::string cipherText = opensslEnc(kCiphers[0], key, iv, plain, false);
    Z_SKEY* skey = keyOf(key);
    Z_DATA ivData{16, const_cast<std::uint8_t*>(iv.data())};
    ZI_BIO_CIPHER_DESCRIPTION description{Z_ALG_AES_128_CBC, skey, &ivData, nullptr};
    for (std::size_t room : {1u, 7u, 16u, 40u, 64u}) {
        for (std::size_t chunk : {3u, 16u, 50u}) {
            SCOPED_TRACE("room " + std::to_string(room) + ", source chunk " + std::to_string(chunk));
            SourceState source;
            source.data.assign(cipherText.begin(), cipherText.end());
            source.chunk = chunk;
            Z_BIO* from = newSource(&source);
            Z_BIO* reader = filter(zi_bio_cipher_read_method(), &description);
            chain(reader, from);
            Bytes out;
            std::vector<std::uint8_t> buffer(room + 8);
            for (int guard = 0; guard < 10000; ++guard) {
                std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xA5});
                const int n = Z_BIO_read(reader, buffer.data(), static_cast<std::int32_t>(room));
                const std::size_t handed = n > 0 ? static_cast<std::size_t>(n) : 0;
                ASSERT_LE(handed, room);
                for (std::size_t i = handed; i < buffer.size(); ++i) {
                    ASSERT_EQ(buffer[i], 0xA5) << "byte " << i << " after a read that answered " << n;
                }
                if (n == 0) break;
                if (n < 0) {
                    ASSERT_NE(Z_BIO_should_retry(reader), 0);
                    continue;
                }
                out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            }
            EXPECT_EQ(toHex(out), toHex(plain));
            Z_BIO_free(reader);
            Z_BIO_free(from);
        }
    }
    Z_SKEY_free(skey);
}

}  // namespace
