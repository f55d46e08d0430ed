// DES, triple DES, Camellia, RC2 and RC5 against their published answers: the NIST CAVP triple-
// DES files (whose single-key cases are DES's known-answer tests of SP 800-17), RFC 3713 and the
// Camellia vector files, RFC 2268 and the RC5-32/12/16 examples of the RC5 paper.

#include "CipherOracles.h"
#include "KernelTestSupport.h"

#include "harness/Vectors.h"
#include "kernel/camellia/camellia.h"
#include "kernel/des/des.h"
#include "kernel/rc2/rc2.h"
#include "kernel/rc5/rc5.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace zel::test {
namespace {

// Runs a case whole and again cut in two at a block boundary, in a fresh context each time.
Bytes runSplit(const Z_CIPHER_METHOD* method, const Bytes& key, bool encrypt, const Bytes& iv, const Bytes& in,
               std::size_t cut, std::uint32_t aux = 0) {
    CipherCtx ctx(method);
    // 0 leaves the auxiliary number unset, so the cipher's default applies: 12 rounds for RC5.
    // Another value has to be set before start, because the key set-up in it uses the number.
    if (aux != 0) {
        Z_DATA item{aux, nullptr};
        EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_AUX, &item, nullptr), ZI_ST_OK);
    }
    ctx.start(key, encrypt, iv);
    // The same context handles both pieces, so the chain has to carry over from the first call to
    // the second. cut may not be larger than the input, and for ECB and CBC it must be a multiple
    // of the block size.
    Bytes first = ctx.update(Bytes(in.begin(), in.begin() + static_cast<long>(cut)));
    Bytes second = ctx.update(Bytes(in.begin() + static_cast<long>(cut), in.end()));
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// With a cut of 0 the first update gets an empty piece and the second gets the whole input, so an
// empty update must leave the context unchanged.
Bytes runWhole(const Z_CIPHER_METHOD* method, const Bytes& key, bool encrypt, const Bytes& iv, const Bytes& in,
               std::uint32_t aux = 0) {
    return runSplit(method, key, encrypt, iv, in, 0, aux);
}

// ---- triple DES and DES: NIST CAVP ------------------------------------------------------

struct TdesMode {
    // Directory below ciphers/3DES/. With the prefix and a kind it makes the path: CFB, TCFB64 and
    // varkey give ciphers/3DES/CFB/TCFB64varkey.rsp.
    const char* folder;
    const char* prefix;  // file name start of the mode's files
    // Functions that return the record of this mode, the first for 24-byte keys and the second for
    // 8-byte keys. Both must be of the same mode, since one file's answers are checked against
    // both.
    const Z_CIPHER_METHOD* (*des3)();
    const Z_CIPHER_METHOD* (*des)();
};

const TdesMode kTdesModes[] = {
    {"ECB", "TECB", zi_method_des3_ecb_c_small, zi_method_des_ecb_c_small},
    {"CBC", "TCBC", zi_method_des3_cbc_c_small, zi_method_des_cbc_c_small},
    {"CFB", "TCFB64", zi_method_des3_cfb64_c_small, zi_method_des_cfb64_c_small},
    {"OFB", "TOFB", zi_method_des3_ofb64_c_small, zi_method_des_ofb64_c_small},
};

// Each kind exists for each mode, so four modes and eight kinds make 32 files. A new entry here
// needs a file in all four folders.
const char* const kTdesKinds[] = {"MMT1", "MMT2", "MMT3", "invperm", "permop", "subtab", "varkey", "vartext"};

TEST(TdesCavp, EveryFileOfEveryModeMatchesWithTripleAndSingleDes) {
    int tripleCases = 0, singleCases = 0;
    for (const TdesMode& mode : kTdesModes) {
        for (const char* kind : kTdesKinds) {
            std::string path = std::string("ciphers/3DES/") + mode.folder + "/" + mode.prefix + kind + ".rsp";
            for (const VectorRecord& v : loadVectors(path)) {
                SCOPED_TRACE(path + " line " + std::to_string(v.line));
                // The direction comes from the section of the file that the record stands in, and
                // it also decides which of the two texts is the input and which the answer.
                bool encrypt = v.section == "ENCRYPT";
                // A record gives either KEYs, one 8-byte key that stands for all three, or KEY1,
                // KEY2 and KEY3 separately.
                Bytes key = v.has("KEYs") ? v.bytes("KEYs") : v.bytes("KEY1");
                Bytes key2 = v.has("KEYs") ? key : v.bytes("KEY2");
                Bytes key3 = v.has("KEYs") ? key : v.bytes("KEY3");
                // The key is always written out to 24 bytes, even when all three parts are equal,
                // because the triple-DES records refuse shorter ones.
                Bytes full = key;
                full.insert(full.end(), key2.begin(), key2.end());
                full.insert(full.end(), key3.begin(), key3.end());
                Bytes iv = v.has("IV") ? v.bytes("IV") : Bytes{};
                Bytes in = v.bytes(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
                Bytes expected = v.bytes(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
                // Half the input, rounded down to a whole 8-byte block: 80 bytes are cut at 40, 24
                // at 8, and a single block at 0, which leaves the first piece empty.
                std::size_t cut = (in.size() / 16) * 8;
                ASSERT_EQ(toHex(runSplit(mode.des3(), full, encrypt, iv, in, cut)), toHex(expected));
                ++tripleCases;
                // With three equal keys triple DES is DES.
                if (key == key2 && key2 == key3) {
                    ASSERT_EQ(toHex(runSplit(mode.des(), key, encrypt, iv, in, cut)), toHex(expected));
                    ++singleCases;
                }
            }
        }
    }
    // Guards against a run that passes because few or no records were read. The second limit also
    // shows that the equal-key branch was really taken.
    EXPECT_GT(tripleCases, 2000);
    EXPECT_GT(singleCases, 1000);
}

// ---- Camellia -----------------------------------------------------------------------------

struct Rfc3713Case {
    // The number of hex digits sets the key size: 32, 48 and 64 digits are 128, 192 and 256 bits.
    const char* key;
    const char* ciphertext;
};

// RFC 3713 Appendix A: plaintext 0123456789abcdeffedcba9876543210.
constexpr Rfc3713Case kRfc3713[] = {
    {"0123456789abcdeffedcba9876543210", "67673138549669730857065648eabe43"},
    {"0123456789abcdeffedcba98765432100011223344556677", "b4993401b3e996f84ee5cee7d79b09b9"},
    {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "9acc237dff16d76c20ef7c919e3a7509"},
};

// Each case is run in both directions, each in its own context, so a decryption schedule that
// merely undid a wrong encryption would not pass.
TEST(CamelliaVectors, Rfc3713AppendixAEncryptsAndDecrypts) {
    Bytes plain = fromHex("0123456789abcdeffedcba9876543210");
    for (const Rfc3713Case& c : kRfc3713) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(toHex(runWhole(zi_method_cam_ecb_c_tiny(), fromHex(c.key), true, {}, plain)), c.ciphertext);
        EXPECT_EQ(toHex(runWhole(zi_method_cam_ecb_c_tiny(), fromHex(c.key), false, {}, fromHex(c.ciphertext))),
                  toHex(plain));
    }
}

// The ECB files keep NTT's layout: "K No.001 : <hex>" sets the key, "P No.nnn" and "C No.nnn"
// pair plaintext and ciphertext under it.
TEST(CamelliaVectors, NttEcbFilesForEveryKeyLength) {
    // The hex part may contain spaces, as the digits can be written in groups. Lines of another
    // form, such as headings, do not match and are skipped.
    const std::regex line(R"(^([KPC]) No\.\d+ : ([0-9A-Fa-f ]+)$)");
    int checked = 0;
    for (const char* bits : {"128", "192", "256"}) {
        std::string name = std::string("ciphers/Camellia/camellia-") + bits + "-ecb.txt";
        std::ifstream file(vectorsRoot() / name);
        // A file that fails to open would simply yield no lines, and the count at the end might
        // still be reached by the other two.
        ASSERT_TRUE(file) << name;
        // Both outlive the loop over the lines: a C line is checked with the latest K and the
        // latest P, so the order of lines in the file matters.
        Bytes key, plain;
        std::string text;
        while (std::getline(file, text)) {
            // Files with CRLF line ends keep the carriage return after getline. It is not in the
            // pattern's hex class, so without this step such lines would be skipped without a
            // word.
            if (!text.empty() && text.back() == '\r') text.pop_back();
            std::smatch m;
            if (!std::regex_match(text, m, line)) continue;
            Bytes value = fromHex(m[2].str());
            if (m[1] == "K") {
                key = value;
            } else if (m[1] == "P") {
                plain = value;
            } else {
                SCOPED_TRACE(name + " key " + toHex(key) + " plaintext " + toHex(plain));
                // Ties the key to the file's name: in the 192 file a key must have 24 bytes, as 24
                // * 8 = 192. It also fails if a C line comes before any K line.
                ASSERT_EQ(key.size() * 8, std::stoul(bits));
                ASSERT_EQ(toHex(runWhole(zi_method_cam_ecb_c_tiny(), key, true, {}, plain)), toHex(value));
                ASSERT_EQ(toHex(runWhole(zi_method_cam_ecb_c_tiny(), key, false, {}, value)), toHex(plain));
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(CamelliaVectors, ChainingModeFiles) {
    // Pairs each file with the function that returns its record. CFB and OFB here feed back the
    // full 128-bit block.
    const std::pair<const char*, const Z_CIPHER_METHOD* (*)()> files[] = {
        {"ciphers/Camellia/camellia-cbc.txt", zi_method_cam_cbc_c_tiny},
        {"ciphers/Camellia/camellia-cfb.txt", zi_method_cam_cfb128_c_tiny},
        {"ciphers/Camellia/camellia-ofb.txt", zi_method_cam_ofb128_c_tiny},
    };
    for (const auto& [path, record] : files) {
        int checked = 0;
        for (const VectorRecord& v : loadVectors(path)) {
            SCOPED_TRACE(std::string(path) + " line " + std::to_string(v.line));
            // A record outside a DECRYPT section counts as encryption, so files without sections
            // work too. The triple-DES test does the reverse and looks for ENCRYPT.
            bool encrypt = v.section != "DECRYPT";
            Bytes in = v.bytes(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
            Bytes expected = v.bytes(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
            EXPECT_EQ(toHex(runWhole(record(), v.bytes("KEY"), encrypt, v.bytes("IV"), in)), toHex(expected));
            ++checked;
        }
        // The count starts again for each file, so one that yields too few records cannot hide
        // behind the others.
        EXPECT_GE(checked, 12) << path;
    }
}

// ---- RC2: RFC 2268 section 5 ------------------------------------------------------------

struct Rc2Case {
    const char* key;
    // Passed on as the auxiliary number. It is independent of the key's length: the one-byte key
    // 88 is used with 64 bits, and the same 16-byte key gives different ciphertexts at 64 and at
    // 128.
    std::uint32_t effectiveBits;
    const char* plaintext;
    const char* ciphertext;
};

// 63 and 129 are not multiples of 8, so these rows reach the part of the key expansion that masks
// a partial byte.
constexpr Rc2Case kRfc2268[] = {
    {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
    {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
    {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
    {"88", 64, "0000000000000000", "61a8a244adacccf0"},
    {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
    {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
    {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
    {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
     "5b78d3a43dfff1f1"},
};

TEST(Rc2Vectors, Rfc2268SectionFiveInEveryMode) {
    for (const Rc2Case& c : kRfc2268) {
        SCOPED_TRACE(std::string(c.key) + " bits " + std::to_string(c.effectiveBits));
        Bytes key = fromHex(c.key), plain = fromHex(c.plaintext), cipher = fromHex(c.ciphertext);
        EXPECT_EQ(toHex(runWhole(zi_method_rc2_ecb_c_small(), key, true, {}, plain, c.effectiveBits)), c.ciphertext);
        EXPECT_EQ(toHex(runWhole(zi_method_rc2_ecb_c_small(), key, false, {}, cipher, c.effectiveBits)),
                  c.plaintext);
        // One block under a zero IV is ECB in CBC, CFB and OFB alike.
        Bytes zeroIv(8, 0);
        EXPECT_EQ(toHex(runWhole(zi_method_rc2_cbc_c_small(), key, true, zeroIv, plain, c.effectiveBits)),
                  c.ciphertext);
        // In CFB and OFB the first block is the plaintext XORed with the encrypted IV, so
        // encrypting the zero IV in ECB gives the keystream. In the first row the plaintext is
        // zero too, and the expected stream is the ciphertext ebb773f993278eff itself.
        Bytes keystream = runWhole(zi_method_rc2_ecb_c_small(), key, true, {}, zeroIv, c.effectiveBits);
        Bytes expectedStream(8);
        for (int i = 0; i < 8; ++i) expectedStream[i] = plain[i] ^ keystream[i];
        EXPECT_EQ(runWhole(zi_method_rc2_cfb64_c_small(), key, true, zeroIv, plain, c.effectiveBits), expectedStream);
        EXPECT_EQ(runWhole(zi_method_rc2_ofb64_c_small(), key, true, zeroIv, plain, c.effectiveBits), expectedStream);
    }
}

// ---- RC5-32/12/16: the examples of the RC5 paper, each ciphertext the next plaintext -----

TEST(Rc5Vectors, PublishedTwelveRoundExamples) {
    // The order of the rows matters. The first encrypts a zero block to 21a5dbee154b8f6d, and that
    // value is the plaintext of the second row under its own key.
    const std::pair<const char*, const char*> chain[] = {
        {"00000000000000000000000000000000", "21a5dbee154b8f6d"},
        {"915f4619be41b2516355a50110a9ce91", "f7c013ac5b2b8952"},
        {"783348e75aeb0f2fd7b169bb8dc16787", "2f42b3b70369fc92"},
        {"dc49db1375a5584f6485b413b5f12baf", "65c178b284d197cc"},
        {"5269f149d41ba0152497574d7f153125", "eb44e415da319824"},
    };
    Bytes plain(8, 0);
    for (const auto& [key, ciphertext] : chain) {
        SCOPED_TRACE(key);
        // Auxiliary length 0 means the default of 12 rounds; 12 given explicitly is the same.
        for (std::uint32_t aux : {0u, 12u}) {
            EXPECT_EQ(toHex(runWhole(zi_method_rc5_32_ecb_k8_64(), fromHex(key), true, {}, plain, aux)), ciphertext);
            EXPECT_EQ(toHex(runWhole(zi_method_rc5_32_ecb_k8_64(), fromHex(key), false, {}, fromHex(ciphertext), aux)),
                      toHex(plain));
        }
        // Moves the chain on only after both auxiliary values have used the same plaintext. It
        // takes the published ciphertext and not the computed one, so one failing row does not
        // make the later ones fail.
        plain = fromHex(ciphertext);
    }
}

}  // namespace
}  // namespace zel::test
