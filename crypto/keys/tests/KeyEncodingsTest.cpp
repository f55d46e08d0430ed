// The standard key-type module's DSA, DSA-parameter, DH, RSA and PKCS #8 forms against the
// openssl command and the vectors package: what openssl or the vectors write decodes and is
// written back byte for byte, Python's cryptography loads what we write, and the toolkit's
// own SEQUENCE forms read as pyasn1 reads them.

#include "KeyFixture.h"

#include "keys/pkey_envelope.h"
#include "keys/pkey_pkcs8.h"
#include "keys/pkey_services.h"

#include "harness/Process.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace zel::test;

Bytes der(const std::vector<std::string>& args, const std::string& input) {
    const std::string out = runOpenssl(args, input);
    return Bytes(out.begin(), out.end());
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Python's cryptography loads private-key DER (traditional or PKCS #8) and tells its size.
std::string pythonLoadsPrivate(const Bytes& data) {
    return runPython(
        "import sys\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "k = s.load_der_private_key(sys.stdin.buffer.read(), None)\n"
        "print(k.key_size)\n",
        text(data));
}

// The INTEGERs of a SEQUENCE of INTEGERs as pyasn1 decodes it, in hex, one a line.
std::string pyasn1Integers(const Bytes& data) {
    // The script insists that nothing follows the SEQUENCE, so trailing bytes fail the comparison
    // even where the INTEGERs are right.
    return runPython(
        "import sys\n"
        "from pyasn1.codec.der import decoder\n"
        "v, rest = decoder.decode(sys.stdin.buffer.read())\n"
        "assert not rest\n"
        "print('\\n'.join('%x' % int(x) for x in v))\n",
        text(data));
}

// Matches Python's '%x', which prints no leading zeros, while an item may carry a sign byte: 00c1
// becomes c1. The size test keeps one digit, so a lone zero byte gives 0 and not an empty string.
std::string hexNumber(const Bytes& b) {
    std::string h = toHex(b);
    while (h.size() > 1 && h[0] == '0') h.erase(0, 1);
    return h;
}

// Adds the two PKCS #8 steps to the fixture: unwrap holds an envelope and then opens it, wrapPlain
// closes a key into one. A round trip is unwrap, wrapPlain and a comparison with the input.
class KeyEncodings : public KeyFixture {
protected:
    // Holds PKCS #8 DER through the holder of an untyped key and unwraps it.
    void unwrap(const Bytes& pkcs8, ZEL::UniquePtr<Z_PKEY>& key, std::int32_t type) {
        std::uint32_t consumed = 0;
        // An untyped decode of PKCS #8 answers Z_ERR_PARTIAL_KEY, yet still hands back a key
        // object that holds the envelope. The type is checked only after zi_pkey_from_pkcs8 has
        // opened it.
        ASSERT_EQ(decodePrivate(Z_PKEY_ANY, pkcs8, key, &consumed), Z_ERR_PARTIAL_KEY);
        EXPECT_EQ(consumed, pkcs8.size());
        ASSERT_EQ(zi_pkey_from_pkcs8(key.get()), 0);
        EXPECT_EQ(Z_PKEY_get_type(key.get()), type);
    }
    Bytes wrapPlain(Z_PKEY* key) {
        // The argument 1 permits wrapping without a password; with 0 a key that has none is
        // refused, as EdgeCases shows.
        EXPECT_EQ(zi_pkey_to_pkcs8(key, 1, 0), 0);
        return encodedWith(key, Z_PKEY_to_binary);
    }
};

TEST_F(KeyEncodings, DsaFormsOpensslWritesComeBackByteForByte) {
    const std::string params = runOpenssl({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024"});
    // The key is made from the piped parameters, and own, spki and pkcs8 below all come from this
    // one PEM, so the decoded keys can be compared item by item.
    const std::string pem = runOpenssl({"genpkey", "-paramfile", "/dev/stdin"}, params);
    const Bytes own = der({"dsa", "-outform", "DER"}, pem);
    const Bytes spki = der({"dsa", "-pubout", "-outform", "DER"}, pem);
    const Bytes dssParms = der({"dsaparam", "-outform", "DER"}, params);
    const Bytes pkcs8 = der({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, pem);

    ZEL::UniquePtr<Z_PKEY> full;
    ASSERT_EQ(decodePrivate(Z_PKEY_DSA, own, full), 0);
    EXPECT_EQ(Z_PKEY_get_num_bits(full.get()), 1024);
    EXPECT_EQ(toHex(encodedWith(full.get(), Z_PKEY_to_binary)), toHex(own));
    EXPECT_EQ(toHex(spkiOf(full.get())), toHex(spki));
    EXPECT_EQ(pythonLoadsPrivate(own), "1024\n");

    ZEL::UniquePtr<Z_PKEY> pub;
    std::uint32_t consumed = 0;
    ASSERT_EQ(decodeSpki(Z_PKEY_DSA, spki, pub, &consumed), 0);
    EXPECT_EQ(consumed, spki.size());
    // Items 32 to 35 are p, q, g and y, and 36 is x; this compares y read from the
    // SubjectPublicKeyInfo with y read from the private key.
    EXPECT_EQ(toHex(item(pub.get(), 35)), toHex(item(full.get(), 35)));
    EXPECT_EQ(toHex(spkiOf(pub.get())), toHex(spki));
    // Without x the private form is the public one: version, p, q, g, y.
    const Bytes publicForm = encodedWith(pub.get(), Z_PKEY_to_binary);
    EXPECT_EQ(toHex(publicForm), toHex(encodedWith(pub.get(), Z_PKEY_to_public_binary)));
    EXPECT_EQ(pyasn1Integers(publicForm), "0\n" + hexNumber(item(full.get(), 32)) + "\n" + hexNumber(item(full.get(), 33)) +
                                              "\n" + hexNumber(item(full.get(), 34)) + "\n" + hexNumber(item(full.get(), 35)) + "\n");

    ZEL::UniquePtr<Z_PKEY> parameters;
    // Parameters alone go through a type of their own, Z_PKEY_DSA_PARAMS, whose private form is
    // the bare sequence of p, q and g without a version in front.
    ASSERT_EQ(decodePrivate(Z_PKEY_DSA_PARAMS, dssParms, parameters), 0);
    EXPECT_EQ(toHex(encodedWith(parameters.get(), Z_PKEY_to_binary)), toHex(dssParms));

    ZEL::UniquePtr<Z_PKEY> wrapped;
    unwrap(pkcs8, wrapped, Z_PKEY_DSA);
    EXPECT_EQ(toHex(item(wrapped.get(), 36)), toHex(item(full.get(), 36)));
    EXPECT_EQ(toHex(wrapPlain(wrapped.get())), toHex(pkcs8));
    EXPECT_EQ(pythonLoadsPrivate(pkcs8), "1024\n");
}

TEST_F(KeyEncodings, RsaPkcs8AndMultiPrimeKeysComeBackByteForByte) {
    // Two primes give the ordinary RSAPrivateKey and three add otherPrimeInfos; the modulus stays
    // at 1024 bits in both rounds, so Python reports the same size.
    for (const char* primes : {"2", "3"}) {
        SCOPED_TRACE(std::string(primes) + " primes");
        const std::string pem = runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-pkeyopt",
                                            std::string("rsa_keygen_primes:") + primes});
        const Bytes own = der({"rsa", "-traditional", "-outform", "DER"}, pem);
        const Bytes pkcs8 = der({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, pem);
        ZEL::UniquePtr<Z_PKEY> full;
        ASSERT_EQ(decodePrivate(Z_PKEY_RSA, own, full), 0);
        const Bytes written = encodedWith(full.get(), Z_PKEY_to_binary);
        EXPECT_EQ(toHex(written), toHex(own));
        EXPECT_EQ(pythonLoadsPrivate(written), "1024\n");

        ZEL::UniquePtr<Z_PKEY> wrapped;
        unwrap(pkcs8, wrapped, Z_PKEY_RSA);
        std::int32_t count = 0;
        ASSERT_EQ(Z_PKEY_get_info(wrapped.get(), 2008, &count), 0);
        EXPECT_EQ(count, primes[0] - '0');
        // The own form has to be compared before wrapPlain, because on a wrapped key the same
        // encoder returns PKCS #8.
        EXPECT_EQ(toHex(encodedWith(wrapped.get(), Z_PKEY_to_binary)), toHex(own));
        EXPECT_EQ(toHex(wrapPlain(wrapped.get())), toHex(pkcs8));
    }
}

TEST_F(KeyEncodings, DhParametersAndOwnFormsReadBack) {
    const Bytes dhparam = der({"dhparam", "-outform", "DER", "512"}, "");
    ZEL::UniquePtr<Z_PKEY> parameters;
    // In a DH key items 1 and 2 are p and g, 3 is y, 4 is x, 5 the private value length and 6 is
    // q. Which of them are set decides the form that is written.
    ASSERT_EQ(decodePrivate(Z_PKEY_DH, dhparam, parameters), 0);
    EXPECT_EQ(Z_PKEY_get_num_bits(parameters.get()), 512);
    // Without q both forms are DHParameter.
    EXPECT_EQ(toHex(encodedWith(parameters.get(), Z_PKEY_to_binary)), toHex(dhparam));
    EXPECT_EQ(toHex(encodedWith(parameters.get(), Z_PKEY_to_public_binary)), toHex(dhparam));

    // The own forms of a key with q, y and x, as pyasn1 reads them and as we read them back.
    const Bytes q = fromHex("00c1"), y = fromHex("7f01"), x = fromHex("0203");
    // The leading zero keeps q positive as an INTEGER, since c1 has its top bit set; pyasn1 prints
    // it as c1, which is what head expects.
    setItem(parameters.get(), 6, q);
    setItem(parameters.get(), 3, y);
    const Bytes p = item(parameters.get(), 1), g = item(parameters.get(), 2);
    const std::string head = "0\n" + hexNumber(p) + "\n" + hexNumber(g) + "\nc1\n7f01\n";
    const Bytes publicForm = encodedWith(parameters.get(), Z_PKEY_to_public_binary);
    EXPECT_EQ(pyasn1Integers(publicForm), head);
    // p, g, q and y without x: the private form is DHParameter.
    EXPECT_EQ(toHex(encodedWith(parameters.get(), Z_PKEY_to_binary)), toHex(dhparam));
    // Setting x turns the private form from DHParameter into a sequence of six INTEGERs: those of
    // head, then x, where 0203 prints as 203.
    setItem(parameters.get(), 4, x);
    const Bytes privateForm = encodedWith(parameters.get(), Z_PKEY_to_binary);
    EXPECT_EQ(pyasn1Integers(privateForm), head + "203\n");

    ZEL::UniquePtr<Z_PKEY> back;
    ASSERT_EQ(decodePrivate(Z_PKEY_DH, privateForm, back), 0);
    EXPECT_EQ(toHex(item(back.get(), 4)), "0203");
    EXPECT_EQ(toHex(encodedWith(back.get(), Z_PKEY_to_binary)), toHex(privateForm));
    ZEL::UniquePtr<Z_PKEY> backPublic;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_DH, backPublic.out()), 0);
    ASSERT_EQ(decodePublic(Z_PKEY_DH, publicForm, backPublic), 0);
    EXPECT_EQ(toHex(item(backPublic.get(), 3)), "7f01");

    // DHParameter with privateValueLength 160 keeps it as item 18/5.
    const Bytes withLength = fromHex("300a02010b020102020200a0");
    ZEL::UniquePtr<Z_PKEY> lengthKey;
    ASSERT_EQ(decodePrivate(Z_PKEY_DH, withLength, lengthKey), 0);
    Z_DATA bits{};
    ASSERT_EQ(Z_PKEY_get_info(lengthKey.get(), 5, &bits), 0);
    // The number comes back in the length member itself; it is not a count of bytes at data.
    EXPECT_EQ(bits.length, 160u);
    EXPECT_EQ(toHex(encodedWith(lengthKey.get(), Z_PKEY_to_binary)), toHex(withLength));
}

TEST_F(KeyEncodings, VectorFilesComeBackByteForByte) {
    const struct {
        const char* file;
        std::int32_t type;
        bool pkcs8;
    } files[] = {
        {"asymmetric/DER_Serialization/dsa.1024.der", Z_PKEY_DSA, false},
        {"asymmetric/DER_Serialization/dsa.2048.der", Z_PKEY_DSA, false},
        {"asymmetric/DER_Serialization/testrsa.der", Z_PKEY_RSA, false},
        {"asymmetric/DER_Serialization/unenc-dsa-pkcs8.der", Z_PKEY_DSA, true},
        {"asymmetric/DER_Serialization/unenc-rsa-pkcs8.der", Z_PKEY_RSA, true},
    };
    // The pkcs8 flag picks the route: an envelope goes through unwrap and wrapPlain, an own form
    // is decoded by its type and encoded again.
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const Bytes data = vectorBytes(f.file);
        ZEL::UniquePtr<Z_PKEY> key;
        if (f.pkcs8) {
            unwrap(data, key, f.type);
            EXPECT_EQ(toHex(wrapPlain(key.get())), toHex(data));
        } else {
            ASSERT_EQ(decodePrivate(f.type, data, key), 0);
            EXPECT_EQ(toHex(encodedWith(key.get(), Z_PKEY_to_binary)), toHex(data));
        }
    }
    for (const char* file : {"asymmetric/DER_Serialization/dsa_public_key.der",
                             "asymmetric/DER_Serialization/unenc-dsa-pkcs8.pub.der"}) {
        SCOPED_TRACE(file);
        const Bytes data = vectorBytes(file);
        ZEL::UniquePtr<Z_PKEY> key;
        ASSERT_EQ(decodeSpki(Z_PKEY_DSA, data, key), 0);
        EXPECT_EQ(toHex(spkiOf(key.get())), toHex(data));
    }
    // A DH PKCS #8 is held, then refused as an algorithm the module does not unwrap.
    ZEL::UniquePtr<Z_PKEY> dh;
    ASSERT_EQ(decodePrivate(Z_PKEY_ANY, vectorBytes("asymmetric/DH/dhkey.der"), dh), Z_ERR_PARTIAL_KEY);
    EXPECT_EQ(zi_pkey_from_pkcs8(dh.get()), Z_ERR_NOT_SUPPORTED);
    Z_DATA held{};
    // The refusal leaves the held envelope in place, so it can still be read from the key.
    EXPECT_EQ(Z_PKEY_get_info(dh.get(), ZI_PKEY_INFO_HELD, &held), 0);
}

// The edge cases of the key objects and their encodings, one row each.
TEST_F(KeyEncodings, EdgeCases) {
    std::uint32_t bit = 0;
    // Type -1 maps to the lowest bit of the mask, so the answer is 1; type 7 has no bit.
    EXPECT_EQ(zi_pkey_type_to_flag(-1, &bit), 0);
    EXPECT_EQ(bit, 1u);
    EXPECT_EQ(zi_pkey_type_to_flag(7, &bit), Z_ERR_BAD_TYPE);

    ZEL::UniquePtr<Z_PKEY> dsa, params, rsa;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_DSA, dsa.out()), 0);
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_DSA_PARAMS, params.out()), 0);
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_RSA, rsa.out()), 0);
    std::int32_t value = 0;
    ASSERT_EQ(Z_PKEY_get_info(dsa.get(), 2008, &value), 0);
    EXPECT_EQ(value, 0);
    // Item 16 is the RSA modulus. The value 008000 takes three bytes, but 2007 counts from the
    // highest set bit: 0x8000 is 2 to the 15th, so 16 bits.
    setItem(rsa.get(), 16, fromHex("008000"));
    ASSERT_EQ(Z_PKEY_get_info(rsa.get(), 2007, &value), 0);
    EXPECT_EQ(value, 16);

    // Item 38 is a plain number: it is set through the length member with no data pointer and read
    // back into an int32.
    Z_DATA seven{7, nullptr};
    ASSERT_EQ(Z_PKEY_set_info(dsa.get(), 38, &seven), 0);
    ASSERT_EQ(Z_PKEY_get_info(dsa.get(), 38, &value), 0);
    EXPECT_EQ(value, 7);
    Z_DATA got{};
    EXPECT_EQ(Z_PKEY_get_info(rsa.get(), 38, &got), Z_ERR_NOT_FOUND);  // looked for in class 16
    setItem(params.get(), 39, fromHex("01"));
    Bytes y = fromHex("05");
    Z_DATA yd{1, y.data()};
    EXPECT_EQ(Z_PKEY_set_info(params.get(), 35, &yd), Z_ERR_BAD_VALUE);

    ZI_PKEY_PASSWORD bad{3, 3, reinterpret_cast<const std::uint8_t*>("abc")};
    EXPECT_EQ(Z_PKEY_set_info(rsa.get(), ZI_PKEY_INFO_PASSWORD, &bad), Z_ERR_FAILED);
    // The refused password must not stay behind: the query still succeeds, with length 0.
    ZI_PKEY_PASSWORD none{};
    ASSERT_EQ(Z_PKEY_get_info(rsa.get(), ZI_PKEY_INFO_PASSWORD, &none), 0);
    EXPECT_EQ(none.length, 0u);
    // Four bytes: the byte order mark fe ff, then 00 61 for the letter a. The escape \0 ends
    // before the a, which is no octal digit, and the length must be given because the text
    // contains a zero byte.
    ZI_PKEY_PASSWORD bmp{ZI_PASSWORD_BMP, 4, reinterpret_cast<const std::uint8_t*>("\xfe\xff\0a")};
    ASSERT_EQ(Z_PKEY_set_info(rsa.get(), ZI_PKEY_INFO_PASSWORD, &bmp), 0);
    ZI_PKEY_PASSWORD back{};
    ASSERT_EQ(Z_PKEY_get_info(rsa.get(), ZI_PKEY_INFO_PASSWORD, &back), 0);
    EXPECT_EQ(back.type, ZI_PASSWORD_BMP);
    EXPECT_EQ(back.length, 4u);

    // Wrapping without a password adds nothing.
    ZEL::UniquePtr<Z_PKEY> bare;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_DSA, bare.out()), 0);
    EXPECT_EQ(zi_pkey_to_pkcs8(bare.get(), 0, 0), Z_ERR_PASSWORD_REQUIRED);
    EXPECT_EQ(Z_PKEY_get_info(bare.get(), ZI_PKEY_INFO_HELD, &got), Z_ERR_NOT_FOUND);

    // A DSA key holding x but no y has no private own form; wrapping writes x alone.
    for (int id : {32, 33, 34}) setItem(bare.get(), id, fromHex("0b"));
    setItem(bare.get(), 36, fromHex("03"));
    int rc = 0;
    static_cast<void>(encodedWith(bare.get(), Z_PKEY_to_binary, &rc));
    EXPECT_EQ(rc, Z_ERR_BAD_DATA);
    ASSERT_EQ(zi_pkey_to_pkcs8(bare.get(), 1, 0), 0);
    const Bytes wrapped = encodedWith(bare.get(), Z_PKEY_to_binary);
    // 04 03 is an OCTET STRING of three bytes, and 02 01 03 inside it is the INTEGER x = 3.
    EXPECT_NE(toHex(wrapped).find("0403020103"), std::string::npos) << toHex(wrapped);

    // RSAPrivateKey of version 0 followed by one more element does not decode.
    const std::string nine = "020100" + std::string("020101020101020101020101020101020101020101020101");
    // nine is the version and eight INTEGERs, 27 bytes or 1b; one more element makes 30 or 1e. The
    // outer length covers the addition, so it is the element that is refused and not trailing
    // bytes. The plain form decoding afterwards shows that the small values are no obstacle.
    const Bytes extra = fromHex("301e" + nine + "020101");
    ZEL::UniquePtr<Z_PKEY> refused;
    EXPECT_NE(decodePrivate(Z_PKEY_RSA, extra, refused), 0);
    const Bytes plain = fromHex("301b" + nine);
    ZEL::UniquePtr<Z_PKEY> accepted;
    EXPECT_EQ(decodePrivate(Z_PKEY_RSA, plain, accepted), 0);

    // A PKCS #8 of X9.42 DH (1.2.840.10046.2.1) is held and then refused.
    const Bytes x942 = fromHex("301a020100300b06072a8648ce3e020105000408300602010102010a");
    ZEL::UniquePtr<Z_PKEY> dh;
    ASSERT_EQ(decodePrivate(Z_PKEY_ANY, x942, dh), Z_ERR_PARTIAL_KEY);
    EXPECT_EQ(zi_pkey_from_pkcs8(dh.get()), Z_ERR_NOT_SUPPORTED);
}

// An RSA key of three primes set by hand writes version 1 with one otherPrimeInfos entry.
TEST_F(KeyEncodings, ThreePrimeKeyWritesOneOtherPrimeInfo) {
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_RSA, key.out()), 0);
    std::int32_t three = 3;
    ASSERT_EQ(Z_PKEY_set_info(key.get(), 2008, &three), 0);
    // Each item holds its own id as its single byte, so the output shows the order of writing: 16,
    // 17, 18, 22, 19, 23, 20, 24, then the triple 25, 26, 27. In RSAPrivateKey terms the first
    // prime is item 22 and the second item 19, not the order of the ids.
    for (int id : {16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27}) setItem(key.get(), id, Bytes{static_cast<std::uint8_t>(id)});
    const Bytes written = encodedWith(key.get(), Z_PKEY_to_binary);
    // The content length 28 is 40 bytes: nine INTEGERs of 3 bytes make 27, and otherPrimeInfos
    // adds its 2 byte header and an 11 byte entry.
    EXPECT_EQ(toHex(written), "3028020101020110020111020112020116020113020117020114020118300b3009020119" "02011a02011b");
    ZEL::UniquePtr<Z_PKEY> back;
    ASSERT_EQ(decodePrivate(Z_PKEY_RSA, written, back), 0);
    std::int32_t count = 0;
    ASSERT_EQ(Z_PKEY_get_info(back.get(), 2008, &count), 0);
    EXPECT_EQ(count, 3);
    // An RSAPrivateKey with more other primes than item ids (6051 of them) is refused.
    std::string others;
    // One entry is 11 bytes or 22 hex digits, so the list comes to 66561 bytes.
    for (int i = 0; i < 6051; ++i) others += "3009020101020101020101";
    auto sequence = [](const std::string& contentHex) {
        const std::size_t n = contentHex.size() / 2;
        char header[32];
        // 83 announces three length bytes, needed because the list is longer than 65535 bytes;
        // %06zx pads to exactly six digits, so the list starts 3083010401.
        std::snprintf(header, sizeof header, "3083%06zx", n);
        return std::string(header) + contentHex;
    };
    const std::string nine = "020101" + std::string("020101020101020101020101020101020101020101020101");
    ZEL::UniquePtr<Z_PKEY> tooMany;
    EXPECT_EQ(decodePrivate(Z_PKEY_RSA, fromHex(sequence(nine + sequence(others))), tooMany), Z_ERR_BAD_DATA);
    // A refused decode hands back no key, unlike the partial result for PKCS #8.
    EXPECT_EQ(tooMany.get(), nullptr);
    ZEL::UniquePtr<Z_PKEY> justEnough;
    // Dropping the first 22 digits removes one entry; 6050 are accepted, so the two calls pin the
    // limit from both sides.
    EXPECT_EQ(decodePrivate(Z_PKEY_RSA, fromHex(sequence(nine + sequence(others.substr(22)))), justEnough), 0);

    // A count that the triples do not match cannot be written.
    std::int32_t four = 4;
    // Four primes need two triples and the key holds one, so the encoder reports bad data instead
    // of writing a shorter list.
    ASSERT_EQ(Z_PKEY_set_info(key.get(), 2008, &four), 0);
    int rc = 0;
    static_cast<void>(encodedWith(key.get(), Z_PKEY_to_binary, &rc));
    EXPECT_EQ(rc, Z_ERR_BAD_DATA);
}

}  // namespace

namespace {

using namespace zel::test;

// An attached object that counts what is done to it: release, add reference, duplicate.
struct Attached;
int g_released = 0, g_referenced = 0, g_duplicated = 0;
[[nodiscard]] int attachedRelease(void*) {
    ++g_released;
    return 0;
}
[[nodiscard]] int attachedReference(void*, std::int32_t, std::int32_t, void*) {
    ++g_referenced;
    return 0;
}
// Gives back the same object as its duplicate, so source and target share one Attached. That works
// because release only counts and frees nothing.
[[nodiscard]] int attachedDuplicate(void* object, void** out) {
    ++g_duplicated;
    *out = object;
    return 0;
}
struct AttachedTable {
    Z_METHOD_HEADER header;
    ZI_SLOT slots[3];
};
// Slots are found by position and called after a cast back to the right signature, so reordering
// them would send a call into a function with other parameters.
const AttachedTable kAttachedTable = {ZI_METHOD_HEADER_V1,
                                      {reinterpret_cast<ZI_SLOT>(attachedRelease), reinterpret_cast<ZI_SLOT>(attachedReference),
                                       reinterpret_cast<ZI_SLOT>(attachedDuplicate)}};
// The table pointer comes first so that code given only a void pointer can reach the methods
// through it.
struct Attached {
    const AttachedTable* table = &kAttachedTable;
};

TEST_F(KeyEncodings, CopiesDuplicateTheAttachedObjectAndKeepTheirItems) {
    // Declared before the keys so that it is destroyed after them and the pointer they hold stays
    // valid while they are torn down.
    Attached attached;
    ZEL::UniquePtr<Z_PKEY> source, target;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_RSA, source.out()), 0);
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_ANY, target.out()), 0);
    setItem(source.get(), 16, fromHex("0b"));
    g_released = g_referenced = g_duplicated = 0;
    ASSERT_EQ(Z_PKEY_set_info(source.get(), 18401, &attached), 0);
    EXPECT_EQ(g_referenced, 1);
    ASSERT_EQ(Z_PKEY_copy(source.get(), target.get(), 0), 0);
    EXPECT_EQ(g_duplicated, 1);
    EXPECT_EQ(Z_PKEY_get_type(target.get()), Z_PKEY_RSA);
    EXPECT_EQ(toHex(item(target.get(), 16)), "0b");
    // Goes through the method table directly, so the null target reaches the type's own copy
    // method.
    EXPECT_EQ(source.get()->method->copy(source.get(), nullptr, 0), Z_ERR_NULL_ARG);
}

}  // namespace
