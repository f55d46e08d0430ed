// Decoding certificates and requests: every DER input the outside readers accept comes back
// byte for byte, its fields read as asn1crypto reads them, and malformed input gets a code.

#include "CertFixture.h"

#include "cert/codec/cert_ber.h"
#include "cert/cert_digest.h"
#include "cert/cert_internal.h"
#include "cert/cert_time.h"
#include "z_time.h"

#include <cctype>

#include <algorithm>
#include <map>
#include <sstream>

namespace zel::test {
namespace {

// One input: its DER and, when asn1crypto could read it, the fields it reads (hex, or the
// number for the version), keyed by the info id.
struct Sample {
    // The folder and file name joined by a slash, used to label failures. The reader splits lines
    // at white space, so a name must not contain any.
    std::string name;
    // The script's kind number, 1 for certificates and 10 for requests, handed to the decoder
    // unchanged.
    std::int32_t type = Z_CERT_TYPE_X509;
    // Present for unreadable inputs too, so it may hold malformed bytes.
    Bytes der;
    bool readable = false;  // asn1crypto parsed it in full
    // Can be partly filled when readable is false, because the script keeps whatever it read
    // before asn1crypto failed. Use it only after checking readable.
    std::map<int, std::string> fields;
};

// Every certificate and request of the vectors package's folders, each made DER (PEM files
// give their first block), with the fields asn1crypto reads from it.
const char* kSampleScript = R"PY(
import base64, os, sys
from asn1crypto import x509, csr
import cryptography_vectors
root = os.path.join(os.path.dirname(cryptography_vectors.__file__), "x509")
folders = [("custom", 1), ("PKITS_data/certs", 1), ("requests", 10), ("", 1)]
def der_of(path):
    data = open(path, "rb").read()
    if b"-----BEGIN" in data:
        text = data.decode("latin-1")
        start = text.index("-----BEGIN")
        start = text.index("\n", start) + 1
        end = text.index("-----END", start)
        return base64.b64decode("".join(text[start:end].split()))
    return data
for folder, kind in folders:
    base = os.path.join(root, folder)
    for name in sorted(os.listdir(base)):
        path = os.path.join(base, name)
        if not os.path.isfile(path) or not name.endswith((".der", ".pem", ".crt")):
            continue
        try:
            der = der_of(path)
        except Exception:
            continue
        fields = {}
        readable = 0
        try:
            if kind == 1:
                c = x509.Certificate.load(der, strict=True)
                t = c["tbs_certificate"]
                fields[1] = str(int(t["version"]) + 1)
                fields[2] = t["serial_number"].contents.hex()
                fields[4] = t["issuer"].dump().hex()
                fields[5] = t["validity"]["not_before"].chosen.contents.hex()
                fields[6] = t["validity"]["not_after"].chosen.contents.hex()
                fields[7] = t["subject"].dump().hex()
                fields[9] = t["subject_public_key_info"].dump().hex()
                fields[14] = c["signature_value"].contents[1:].hex()
            else:
                r = csr.CertificationRequest.load(der, strict=True)
                i = r["certification_request_info"]
                fields[7] = i["subject"].dump().hex()
                fields[9] = i["subject_public_key_info"].dump().hex()
                fields[14] = r["signature"].contents[1:].hex()
            readable = 1
        except Exception:
            readable = 0
        print(folder + "/" + name, kind, readable, der.hex(), *[f"{k}={v}" for k, v in fields.items()])
)PY";

// Runs the script and turns each printed line into one Sample. The words are name, kind, readable
// flag and DER in hex, followed by any number of id=value pairs.
std::vector<Sample> samples() {
    std::vector<Sample> out;
    std::istringstream lines(runPython(kSampleScript));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        Sample s;
        std::string hex;
        int readable = 0;
        // These reads must follow the order of the script's print call, as nothing in the line
        // labels the first four words.
        words >> s.name >> s.type >> readable >> hex;
        s.readable = readable != 0;
        s.der = fromHex(hex);
        std::string field;
        while (words >> field) {
            const auto eq = field.find('=');
            // Splits at the first equals sign, so "1=3" becomes key 1 with the value "3". The key
            // must be a number, because std::stoi throws on anything else.
            s.fields[std::stoi(field.substr(0, eq))] = field.substr(eq + 1);
        }
        out.push_back(std::move(s));
    }
    return out;
}

class CertDecodeTest : public CertTest {};
}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// Runs the whole sample set through decode and encode. Samples asn1crypto could read must decode
// and agree field by field; for the others only the round trip of accepted input is checked.
TEST_F(CertDecodeTest, EveryReadableInputRoundTripsWithItsFields) {
    const std::vector<Sample> all = samples();
    // Guards against an empty or shortened sample list, with which the loop would pass having
    // checked little or nothing.
    ASSERT_GT(all.size(), 400u);
    int decoded = 0;
    for (const Sample& s : all) {
        SCOPED_TRACE(s.name);
        ZEL::UniquePtr<Z_CERT> holder;
        std::uint32_t consumed = 0;
        const int rc = decode(s.der, holder, s.type, &consumed);
        if (!s.readable) {
            // Malformed input may be refused; what is accepted must still come back whole.
            if (rc == 0) {
                // Only the consumed prefix is compared, since a malformed sample may carry bytes
                // after its value.
                EXPECT_EQ(encoded(holder.get()), Bytes(s.der.begin(), s.der.begin() + consumed));
            }
            continue;
        }
        ASSERT_EQ(rc, 0);
        ++decoded;
        // The script loads with strict=True, which refuses trailing data, so a readable sample is
        // a single value and must be consumed to its end.
        EXPECT_EQ(consumed, s.der.size());
        EXPECT_EQ(encoded(holder.get()), s.der);
        // The keys are the info ids themselves. Certificates bring eight fields and requests
        // three, with no version or serial among the latter.
        for (const auto& [id, expected] : s.fields) {
            if (id == Z_CERT_INFO_VERSION) {
                std::int32_t version = 0;
                // The status is kept and not asserted at once because it depends on the value. The
                // script adds one to the stored number, so a stored 2 is expected as "3" and
                // succeeds, while a stored 3 arrives as "4" and must give 10001.
                const int status = Z_CERT_get_info(holder.get(), id, &version);
                // Stored values above 2 (v3) are no version this system knows.
                if (std::stoi(expected) > 3) {
                    EXPECT_EQ(status, 10001);
                    continue;
                }
                EXPECT_EQ(status, 0);
                EXPECT_EQ(std::to_string(version), expected) << "version";
            } else if (id == Z_CERT_INFO_SERIAL) {
                // The serial is returned as Z_DATA and not as a typed item. It is compared with
                // the content octets alone, without tag and length, so a leading zero octet
                // counts.
                Z_DATA serial{};
                ASSERT_EQ(Z_CERT_get_info(holder.get(), id, &serial), 0);
                EXPECT_EQ(toHex(serial.data, serial.length), expected) << "serial";
            } else {
                int status = 0;
                // Names and key info are compared as complete elements and the two times as their
                // content. For the signature, the script has dropped the first octet of the BIT
                // STRING, which counts unused bits, so the value here must come without it.
                EXPECT_EQ(toHex(typedInfo(holder.get(), id, &status)), expected) << "info " << id;
                EXPECT_EQ(status, 0) << "info " << id;
            }
        }
    }
    // The earlier bound counts all samples. This one counts the readable ones that decoded, so it
    // also fails if asn1crypto stops reading most of the inputs.
    EXPECT_GT(decoded, 400);
}

// Cut, padded and bit-flipped copies of a real certificate: each gets a code or decodes to
// exactly the bytes it consumed; none crashes (the sanitizer build watches the reads).
TEST_F(CertDecodeTest, DamagedInputGetsACode) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    const Bytes good = fileBytes(dir / "cert.der");
    // The cuts keep 0, 7, 14 and so on octets, starting with empty input. Each is shorter than the
    // length its outer header declares, so none may decode.
    for (std::size_t cut = 0; cut < good.size(); cut += 7) {
        ZEL::UniquePtr<Z_CERT> holder;
        EXPECT_NE(decode(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), holder), 0) << cut;
    }
    for (std::size_t at = 0; at < 64; ++at) {
        Bytes flipped = good;
        // Flips the top bit of one of the first 64 octets, where the headers and early fields lie.
        // At index 1, for example, 0x82 becomes 0x02, and the outer value shrinks to two content
        // octets. Some flips may still leave a decodable value, so success is allowed if it writes
        // back the consumed bytes.
        flipped[at] ^= 0x80;
        ZEL::UniquePtr<Z_CERT> holder;
        std::uint32_t consumed = 0;
        if (decode(flipped, holder, Z_CERT_TYPE_X509, &consumed) == 0) {
            EXPECT_EQ(encoded(holder.get()), Bytes(flipped.begin(), flipped.begin() + consumed)) << at;
        }
    }
    // An indefinite length is not DER.
    Bytes indefinite = good;
    // 0x80 as the first length octet announces an indefinite length, which BER allows and DER
    // forbids.
    indefinite[1] = 0x80;
    ZEL::UniquePtr<Z_CERT> holder;
    EXPECT_NE(decode(indefinite, holder), 0);
    // Nor is a length in more octets than it needs: 30 82 hh ll written as 30 83 00 hh ll.
    ASSERT_EQ(good[1], 0x82);
    // The assertion above makes sure that two length octets follow, which the edit relies on. The
    // extra zero leaves the declared length and the content as they were, so 10022 can only come
    // from the longer form.
    Bytes longer = good;
    longer[1] = 0x83;
    longer.insert(longer.begin() + 2, 0x00);
    ZEL::UniquePtr<Z_CERT> refused;
    EXPECT_EQ(decode(longer, refused), 10022);
}

TEST_F(CertDecodeTest, TrailingBytesAreNotPartOfTheEncoding) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    const Bytes good = fileBytes(dir / "cert.der");
    Bytes padded = good;
    // The first two added octets are a complete empty SEQUENCE, so the decoder must stop because
    // its own value has ended, not because what follows is unreadable.
    padded.insert(padded.end(), {0x30, 0x00, 0xFF});
    ZEL::UniquePtr<Z_CERT> holder;
    std::uint32_t consumed = 0;
    ASSERT_EQ(decode(padded, holder, Z_CERT_TYPE_X509, &consumed), 0);
    EXPECT_EQ(consumed, good.size());
    std::uint32_t length = 0;
    // A null buffer of size 0 asks for the length: the call succeeds and writes only the size.
    ASSERT_EQ(Z_CERT_to_binary(holder.get(), 0, nullptr, &length), 0);
    EXPECT_EQ(length, good.size());
    EXPECT_EQ(encoded(holder.get()), good);
    // The encoding read as an info item must leave out the trailing bytes too, just like the
    // binary output.
    EXPECT_EQ(typedInfo(holder.get(), Z_CERT_INFO_ENCODING), good);
}

TEST_F(CertDecodeTest, ShortBufferAndNullArguments) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    const Bytes good = fileBytes(dir / "cert.der");
    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(good, holder), 0);
    std::uint32_t length = 0;
    // One octet too few is the tightest case. Unlike the null buffer that asks for the size, a
    // real buffer that is too small is an error.
    Bytes small(good.size() - 1);
    EXPECT_EQ(Z_CERT_to_binary(holder.get(), static_cast<std::uint32_t>(small.size()), small.data(), &length),
              10016);
    // The length pointer is required even when only the size is asked for, since the answer would
    // have nowhere to go.
    EXPECT_EQ(Z_CERT_to_binary(holder.get(), 0, nullptr, nullptr), 10017);
    EXPECT_EQ(Z_CERT_to_binary(nullptr, 0, nullptr, &length), 10017);
    Z_CERT* none = nullptr;
    // Each call leaves out one required pointer, first the context and then the data, and both
    // give 10017.
    EXPECT_EQ(Z_CERT_from_binary(nullptr, 0, 1, 4, good.data(), &length, &none), 10017);
    EXPECT_EQ(Z_CERT_from_binary(ctx, 0, 1, 4, nullptr, &length, &none), 10017);
    // Kinds outside 1, 4 and 10 have no items.
    for (std::int32_t type : {0, 2, 3, 5, 11}) {
        // The data is a whole valid certificate, so the type is the only reason for the refusal.
        EXPECT_EQ(Z_CERT_from_binary(ctx, 0, type, static_cast<std::uint32_t>(good.size()), good.data(), &length,
                                     &none),
                  10011)
            << type;
    }
}

// The public key info agrees with what openssl prints for each key type it makes.
TEST_F(CertDecodeTest, PublicKeyInfoEqualsOpenssl) {
    // "ec:" and "dsa:" are only markers: their branches write a parameter file first and append
    // its path. The RSA string is already complete and goes through as it is.
    for (const std::string& keyKind : {std::string("rsa:2048"), std::string("ec:") , std::string("dsa:")}) {
        // A new directory for every key type keeps the files of one round from being read in the
        // next.
        TempDir dir;
        if (keyKind == "ec:") {
            runOpenssl({"ecparam", "-name", "prime256v1", "-out", (dir / "p.pem").string()});
            makeSelfSigned(dir, "ec:" + (dir / "p.pem").string(), "sha256");
        } else if (keyKind == "dsa:") {
            runOpenssl({"dsaparam", "-out", (dir / "p.pem").string(), "2048"});
            makeSelfSigned(dir, "dsa:" + (dir / "p.pem").string(), "sha256");
        } else {
            makeSelfSigned(dir, keyKind, "sha256");
        }
        SCOPED_TRACE(keyKind);
        const Bytes der = fileBytes(dir / "cert.der");
        // This is still PEM text, despite the variable's name. The pkey call below reads it from
        // standard input and turns it into the DER used for comparison.
        const Bytes spki = asBytes(runOpenssl({"x509", "-in", (dir / "cert.pem").string(), "-noout", "-pubkey"}));
        const Bytes spkiDer = asBytes(runOpenssl({"pkey", "-pubin", "-outform", "DER"}, asText(spki)));
        ZEL::UniquePtr<Z_CERT> holder;
        ASSERT_EQ(decode(der, holder), 0);
        Z_CERT_ITEM item{};
        ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_PUBLIC_KEY_INFO, &item), 0);
        // 16 is the universal tag number of SEQUENCE. The data is the whole element with its
        // header, as it equals the complete DER from openssl.
        EXPECT_EQ(item.type, 16);
        EXPECT_EQ(Bytes(item.data, item.data + item.length), spkiDer);
        EXPECT_EQ(encoded(holder.get()), der);
    }
}

TEST_F(CertDecodeTest, VersionsAndVersionTexts) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    // A version 1 certificate: openssl x509 -req with a signing key writes none.
    runOpenssl({"req", "-new", "-key", (dir / "key.pem").string(), "-subj", "/CN=v1", "-out",
                (dir / "req.pem").string()});
    // The request is signed with its own key and no extensions are asked for, which gives the
    // version 1 form.
    runOpenssl({"x509", "-req", "-in", (dir / "req.pem").string(), "-signkey", (dir / "key.pem").string(), "-days",
                "2", "-outform", "DER", "-out", (dir / "v1.der").string()});
    struct Case {
        std::string file;
        std::int32_t version;
        std::string text;
    };
    // The number counts from one and the text shows the stored value in hex: a stored 2 reads as 3
    // and "0x2". A version 1 certificate omits the field, and its default of 0 reads as 1 and
    // "0x0".
    for (const Case& c : {Case{"cert.der", 3, "0x2"}, Case{"v1.der", 1, "0x0"}}) {
        SCOPED_TRACE(c.file);
        const Bytes der = fileBytes(dir / c.file);
        ZEL::UniquePtr<Z_CERT> holder;
        ASSERT_EQ(decode(der, holder), 0);
        std::int32_t version = 0;
        ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_VERSION, &version), 0);
        EXPECT_EQ(version, c.version);
        const char* text = nullptr;
        ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_VERSION_TEXT, &text), 0);
        EXPECT_STREQ(text, c.text.c_str());
        // DER leaves out a field that equals its default, so encoding the version 1 certificate
        // must not add a version that was not there.
        EXPECT_EQ(encoded(holder.get()), der);
        std::int32_t digest = 0;
        EXPECT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_DIGEST_ALG, &digest), 0);
        // 64 is the id that the fingerprint test below pairs with SHA-1. It is expected here
        // although the first certificate was made with sha256, so this item does not follow the
        // signature's digest.
        EXPECT_EQ(digest, 64);
    }
}

// Whatever the name suggests, a version is reported: a request made by openssl reads as 1 with the
// text "0x0", the same pair as a version 1 certificate.
TEST_F(CertDecodeTest, RequestWithoutVersionFieldHasNoVersion) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    runOpenssl({"req", "-new", "-key", (dir / "key.pem").string(), "-subj", "/CN=r", "-outform", "DER", "-out",
                (dir / "req.der").string()});
    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(fileBytes(dir / "req.der"), holder, Z_CERT_TYPE_REQUEST), 0);
    std::int32_t version = 0;
    EXPECT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_VERSION, &version), 0);
    EXPECT_EQ(version, 1);
    const char* text = nullptr;
    ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_VERSION_TEXT, &text), 0);
    EXPECT_STREQ(text, "0x0");
    std::int32_t type = 0;
    // The object reports the type it was decoded as, so a request can be told from a certificate
    // later.
    ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_TYPE, &type), 0);
    EXPECT_EQ(type, Z_CERT_TYPE_REQUEST);
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// The digest certificate stores compare by, against openssl's fingerprints.
TEST_F(CertDecodeTest, DigestEqualsOpensslFingerprint) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(fileBytes(dir / "cert.der"), holder), 0);
    struct Case {
        std::int32_t digest;
        std::string option;
    };
    // Pairs the library's digest ids with openssl's options: 64 is SHA-1 and 4 is MD5.
    for (const Case& c : {Case{64, "-sha1"}, Case{4, "-md5"}}) {
        SCOPED_TRACE(c.option);
        std::uint32_t length = 0;
        // The first call, with no buffer, gives the digest's size, and the second fills a buffer
        // of exactly that size.
        ASSERT_EQ(zi_cert_digest(holder.get(), c.digest, 0, nullptr, &length), 0);
        Bytes digest(length);
        ASSERT_EQ(zi_cert_digest(holder.get(), c.digest, length, digest.data(), &length), 0);
        std::string printed = runOpenssl({"x509", "-in", (dir / "cert.pem").string(), "-noout", "-fingerprint", c.option});
        // Drops the label up to the equals sign. Without one, find returns npos, adding one wraps
        // to 0, and the whole text stays and fails the comparison.
        printed = printed.substr(printed.find('=') + 1);
        std::string hex;
        for (char ch : printed) {
            // Brings openssl's form to that of toHex: "4D:0A" and a newline become "4d0a". The
            // cast to unsigned char is needed because tolower is undefined for negative values.
            if (ch != ':' && ch != '\n') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        EXPECT_EQ(toHex(digest), hex);
    }
    std::uint32_t length = 0;
    // An id that is not accepted is refused even when only the size is asked for, so a caller
    // learns of it before allocating anything.
    EXPECT_EQ(zi_cert_digest(holder.get(), 162, 0, nullptr, &length), 10018);
    ASSERT_EQ(zi_cert_digest(holder.get(), 64, 0, nullptr, &length), 0);
    // A SHA-1 digest has 20 octets.
    EXPECT_EQ(length, 20u);
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// A certificate whose notAfter lies in 2051 (GeneralizedTime) from Python: the validity fields
// read into time objects and back, and the serial and dates agree with certtool's listing.
TEST_F(CertDecodeTest, ValidityBeyond2049AndCerttool) {
    TempDir dir;
    // X.509 writes dates through 2049 as UTCTime and later ones as GeneralizedTime, so the 2026
    // and 2051 dates put both forms in one certificate.
    const char* script = R"PY(
import datetime, sys
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import hashes, serialization
key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "long")])
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
        .serial_number(0x1234567890abcdef).not_valid_before(datetime.datetime(2026, 1, 1, 8, 30, 15))
        .not_valid_after(datetime.datetime(2051, 6, 1, 12, 0, 0)).sign(key, hashes.SHA256()))
open(sys.argv[1], "wb").write(cert.public_bytes(serialization.Encoding.PEM))
open(sys.argv[2], "wb").write(cert.public_bytes(serialization.Encoding.DER))
)PY";
    const ProcessResult made = runProcess({kSystemPython, "-c", script, (dir / "c.pem").string(), (dir / "c.der").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ZEL::UniquePtr<Z_CERT> holder;
    ASSERT_EQ(decode(fileBytes(dir / "c.der"), holder), 0);
    Z_CERT_ITEM notBefore{};
    Z_CERT_ITEM notAfter{};
    ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_NOT_BEFORE, &notBefore), 0);
    ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_NOT_AFTER, &notAfter), 0);
    // 23 and 24 are the universal tag numbers of UTCTime and GeneralizedTime. The item's data is
    // the text alone, without a header.
    EXPECT_EQ(notBefore.type, 23);
    EXPECT_EQ(notAfter.type, 24);
    EXPECT_EQ(std::string(notAfter.data, notAfter.data + notAfter.length), "20510601120000Z");

    // certtool's listing of the same certificate.
    const ProcessResult listed = runProcess({"certtool", "-i", "--infile", (dir / "c.pem").string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    Z_DATA serial{};
    ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_SERIAL, &serial), 0);
    // The serial's top bit is clear, so DER puts no zero octet in front and the hex can be
    // searched for as it is.
    EXPECT_NE(listed.out.find("Serial Number (hex): " + toHex(serial.data, serial.length)), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("Not After: Thu Jun 01 12:00:00 UTC 2051"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Not Before: Thu Jan 01 08:30:15 UTC 2026"), std::string::npos) << listed.out;
    // openssl prints the same dates.
    EXPECT_EQ(runOpenssl({"x509", "-in", (dir / "c.pem").string(), "-noout", "-enddate"}),
              "notAfter=Jun  1 12:00:00 2051 GMT\n");

    // The fields through time objects and back (methods 8 and 7).
    const void* toTime = nullptr;
    const void* toField = nullptr;
    // The context hands out both conversions as untyped pointers. The function types given to
    // zi_cert_op below must match the real signatures, because the compiler cannot check them.
    ASSERT_EQ(zi_cert_ctx_get_method(ctx, ZI_CERT_M_FIELD_TO_TIME, 0, &toTime), 0);
    ASSERT_EQ(zi_cert_ctx_get_method(ctx, ZI_CERT_M_TIME_TO_FIELD, 0, &toField), 0);
    Z_TIME_CTX* times = nullptr;
    ASSERT_EQ(Z_TIME_CTX_new(lib, nullptr, &times), 0);
    // Covers both encodings: the first field is a UTCTime and the second a GeneralizedTime.
    for (const Z_CERT_ITEM& field : {notBefore, notAfter}) {
        Z_TIME* time = nullptr;
        ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &time), 0);
        ASSERT_EQ(zi_cert_op<int (*)(void*, const Z_CERT_ITEM*, Z_TIME*)>(toTime, 0)(nullptr, &field, time), 0);
        std::uint8_t text[ZI_CERT_TIME_TEXT] = {};
        // Tag and length start at 0, so the values checked below must have been set by the
        // conversion, which writes its characters into text.
        ZI_CERT_TIME_FIELD out{0, 0, text};
        ASSERT_EQ(zi_cert_op<int (*)(void*, const Z_TIME*, ZI_CERT_TIME_FIELD*)>(toField, 0)(nullptr, time, &out), 0);
        // The conversion back is given only the time object, so it has to choose the tag from the
        // date: 23 for 2026 and 24 for 2051.
        EXPECT_EQ(out.tag, field.type);
        EXPECT_EQ(std::string(text, text + out.length), std::string(field.data, field.data + field.length));
        Z_TIME_free(time);
    }
    // The time objects were made from this context, so it is freed after the loop has released
    // each of them.
    static_cast<void>(Z_TIME_CTX_free(times));
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

TEST_F(CertDecodeTest, ElementLengthAndTagChecks) {
    Z_BER_NODE header{};
    std::uint32_t total = 0;
    // A SEQUENCE holding one INTEGER: two header octets and three of content make the total of 5.
    const Bytes sequence = fromHex("3003020101");
    ASSERT_EQ(zi_ber_element_length(&header, static_cast<std::uint32_t>(sequence.size()), sequence.data(), &total), 0);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(zi_ber_node_check_universal(&header, 16), 0);
    // The two codes tell the mismatches apart: 10032 means the class differs, and 10033 that the
    // class fits but the number does not, as with 17 against 16 below.
    EXPECT_EQ(zi_ber_node_check_tag(&header, 0x80, 16), 10032);
    EXPECT_EQ(zi_ber_node_check_tag(&header, 0x00, 17), 10033);
    // A declared length that would wrap the sum is no element.
    const Bytes huge = fromHex("0484ffffffff00");
    // Six header octets plus 0xFFFFFFFF would wrap to 5 in 32 bits, less than the seven octets
    // supplied, so a check made on the wrapped sum would let it through.
    EXPECT_EQ(zi_ber_element_length(&header, static_cast<std::uint32_t>(huge.size()), huge.data(), &total), 10001);
    EXPECT_EQ(zi_ber_element_length(nullptr, 1, huge.data(), &total), 10017);
    const Bytes context = fromHex("a100");
    // An empty element with context tag 1. Its class fits the first check but its number does not.
    // In the second the number 1 fits but the class is not universal, so a matching number alone
    // is not enough.
    ASSERT_EQ(zi_ber_element_length(&header, 2, context.data(), &total), 0);
    EXPECT_EQ(zi_ber_node_check_tag(&header, 0x80, 0), 10033);
    EXPECT_EQ(zi_ber_node_check_universal(&header, 1), 10032);
}

}  // namespace
}  // namespace zel::test
