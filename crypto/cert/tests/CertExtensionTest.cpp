// Extensions, extension lists, general names and request extensions, against Python's
// cryptography and the openssl command on the same bytes.

#include "CertFixture.h"

#include "streams/z_bio.h"
#include "cert/extensions/cert_ext.h"
#include "cert/extensions/cert_general_names.h"
#include "z_oid.h"

#include <algorithm>
#include <sstream>

namespace zel::test {
namespace {

using ExtHolder = ZEL::UniquePtr<Z_EXT>;

using GeneralNamesHolder = ZEL::UniquePtr<Zi_GENERAL_NAMES>;

// Copies the bytes out, so the result does not depend on how long the extension keeps its own. A
// failed query and a null pointer both give an empty vector. A caller that must tell a refusal
// from an empty value has to pass status, which takes the return code unchanged.
Bytes bytesInfo(Z_EXT* extension, std::int32_t id, int* status = nullptr) {
    Z_DATA out{};
    const int rc = Z_EXT_get_info(extension, id, &out);
    if (status != nullptr) *status = rc;
    if (rc != 0 || out.data == nullptr) return {};
    return Bytes(out.data, out.data + out.length);
}

// Adds two helpers to the shared fixture: one makes an empty extension for the getters to fill,
// the other flattens a general-names record to strings, so that a whole list can be compared at
// once and a mismatch prints readably.
class CertExtensionTest : public CertTest {
protected:
    // ASSERT_EQ may stand only in a function returning void, so the extension comes back through
    // the holder and not as a return value.
    void newExtension(ExtHolder& holder) { ASSERT_EQ(Z_EXT_new(lib, nullptr, 0, holder.out()), 0); }

    // Each entry of a general-names record as "type:hex".
    std::vector<std::string> entriesOf(Zi_GENERAL_NAMES* record) {
        std::vector<std::string> out;
        // Starts at zero so that a failed count query leaves the loop with nothing to do and the
        // result empty. The checks are EXPECT_EQ because this function returns a value, which
        // rules out the ASSERT forms.
        std::int32_t count = 0;
        EXPECT_EQ(zi_general_name_get_info(record, ZI_GN_INFO_COUNT, &count), 0);
        for (std::int32_t i = 0; i < count; ++i) {
            // The entry is both request and answer: index goes in, while data, length and type
            // come back. Type is one more than the GeneralName tag number, so a dNSName, tag [2],
            // appears as "3:..." in the strings built here.
            ZI_GN_ENTRY_RECORD entry{i, nullptr, 0, 0};
            EXPECT_EQ(zi_general_name_get_info(record, ZI_GN_INFO_ENTRY, &entry), 0);
            out.push_back(std::to_string(entry.type) + ":" + toHex(entry.data, entry.length));
        }
        return out;
    }
};

// Sets a mask, checks the exact DER it produces, reads the mask back, then has Python decode the
// same BIT STRING. The last step catches a bit order that is wrong in the same way in both the
// setter and the getter.
TEST_F(CertExtensionTest, KeyUsageMasks) {
    struct Case {
        std::int32_t mask;
        std::string der;
    };
    // The low byte of the mask is the first octet of the BIT STRING and the high byte is the
    // second. For 0x80A0 the DER is 03 03 07 a0 80: two content octets, a0 then 80, after a count
    // of 7 unused bits. A mask with no high byte, such as 0x86, takes the form with one content
    // octet.
    for (const Case& c : {Case{0x80A0, "030307a080"}, Case{0x86, "03020086"}, Case{0x180, "0303008001"},
                         Case{0x8000 | 0x01, "0303070180"}}) {
        SCOPED_TRACE(c.der);
        ExtHolder holder;
        newExtension(holder);
        std::int32_t mask = c.mask;
        ASSERT_EQ(Z_EXT_set_info(holder.get(), ZI_EXT_INFO_KEY_USAGE, &mask), 0);
        EXPECT_EQ(toHex(bytesInfo(holder.get(), ZI_EXT_INFO_VALUE)), c.der);
        std::int32_t back = 0;
        ASSERT_EQ(Z_EXT_get_info(holder.get(), ZI_EXT_INFO_KEY_USAGE, &back), 0);
        EXPECT_EQ(back, c.mask);
        // Python reads the same bits from the same BIT STRING.
        const std::string script = "import sys\nfrom pyasn1.codec.der import decoder\nfrom pyasn1.type import univ\n"
                                   "b = decoder.decode(bytes.fromhex(sys.argv[1]), asn1Spec=univ.BitString())[0]\n"
                                   "print(''.join(str(x) for x in b))\n";
        const ProcessResult r = runProcess({kSystemPython, "-c", script, c.der});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::int32_t fromPython = 0;
        // Python prints one digit for each bit and then a newline, which bit + 1 leaves out;
        // written this way the test also cannot wrap round on empty output. For a080 with 7 unused
        // bits the digits are 101000001: bits 0 and 2 give 0x80 and 0x20, and bit 8 gives 0x8000,
        // together 0x80A0.
        for (std::size_t bit = 0; bit + 1 < r.out.size(); ++bit) {
            if (r.out[bit] == '1') fromPython |= bit < 8 ? (0x80 >> bit) : (0x8000 >> (bit - 8));
        }
        EXPECT_EQ(fromPython, c.mask);
    }
}

// Takes one list through adding, replacing, removing, encoding and decoding. The steps build on
// each other: the bytes expected from the encoder are right only after the replacement of the
// first entry and the removal of the second.
TEST_F(CertExtensionTest, ListOperations) {
    Z_NODE_TREE list{};
    ASSERT_EQ(zi_node_tree_init(&list, nullptr), 0);
    const Bytes values[3] = {fromHex("0401aa"), fromHex("0401bb"), fromHex("0401cc")};
    const Bytes oids[3] = {fromHex("2a0301"), fromHex("2a0302"), fromHex("2a0303")};
    for (int i = 0; i < 3; ++i) {
        Z_EXT extension{};
        extension.kind = ZI_EXT_KIND_NONE;
        // Z_DATA holds a pointer to non-const bytes, hence the const_cast on data that the test
        // itself keeps const.
        Z_DATA oid{3, const_cast<std::uint8_t*>(oids[i].data())};
        Z_DATA value{3, const_cast<std::uint8_t*>(values[i].data())};
        ASSERT_EQ(zi_ext_set_field(&extension, ZI_EXT_FIELD_OID, 1, &oid), 0);
        ASSERT_EQ(zi_ext_set_field(&extension, ZI_EXT_FIELD_VALUE, 1, &value), 0);
        // Just the middle entry is critical here. The entry that later moves into its place must
        // then read as 0, which shows that the flag travels with its own extension and does not
        // stay with the position.
        extension.critical = i == 1 ? 1 : 0;
        ASSERT_EQ(zi_ext_list_add(&list, 0, &extension), 0);
        std::int32_t count = 0;
        ASSERT_EQ(zi_ext_list_count(&list, &count), 0);
        EXPECT_EQ(count, i + 1);
        // The local extension is released on each pass while the list goes on being used, so the
        // entries in the list must not depend on it.
        static_cast<void>(Z_EXT_free(&extension));
    }
    // The same OID again replaces value and flag in place.
    {
        Z_EXT again{};
        again.kind = ZI_EXT_KIND_NONE;
        // These bytes go out of scope at the end of the block, yet the encoding made after it
        // still has to contain 0401dd. The test thus counts on the list having bytes of its own.
        const Bytes newValue = fromHex("0401dd");
        Z_DATA oid{3, const_cast<std::uint8_t*>(oids[0].data())};
        Z_DATA value{3, const_cast<std::uint8_t*>(newValue.data())};
        ASSERT_EQ(zi_ext_set_field(&again, ZI_EXT_FIELD_OID, 1, &oid), 0);
        ASSERT_EQ(zi_ext_set_field(&again, ZI_EXT_FIELD_VALUE, 1, &value), 0);
        again.critical = 1;
        ASSERT_EQ(zi_ext_list_add(&list, 0, &again), 0);
        std::int32_t count = 0;
        ASSERT_EQ(zi_ext_list_count(&list, &count), 0);
        // A count still at 3 tells replacement from appending; the lookup of entry 0 below then
        // shows that the new value took the old place and did not move to the end.
        EXPECT_EQ(count, 3);
        Z_EXT read{};
        read.kind = ZI_EXT_KIND_NONE;
        // The index field, counted from 0, picks the entry. The literal 1 in the call is the same
        // for the lookups of entry 0 and entry 1, so it is not the position.
        read.index = 0;
        ASSERT_EQ(zi_ext_list_get(&list, 1, &read), 0);
        EXPECT_EQ(Bytes(read.value.data, read.value.data + read.value.length), newValue);
        EXPECT_EQ(read.critical, 1);
        static_cast<void>(Z_EXT_free(&read));
        // Remove the middle one: the third moves to position 1.
        Z_EXT middle{};
        middle.kind = ZI_EXT_KIND_NONE;
        // Removal finds its entry by OID: neither a value nor an index is filled in on this
        // extension.
        Z_DATA middleOid{3, const_cast<std::uint8_t*>(oids[1].data())};
        ASSERT_EQ(zi_ext_set_field(&middle, ZI_EXT_FIELD_OID, 1, &middleOid), 0);
        ASSERT_EQ(zi_ext_list_remove(&list, &middle), 0);
        ASSERT_EQ(zi_ext_list_count(&list, &count), 0);
        EXPECT_EQ(count, 2);
        Z_EXT moved{};
        moved.kind = ZI_EXT_KIND_NONE;
        moved.index = 1;
        ASSERT_EQ(zi_ext_list_get(&list, 1, &moved), 0);
        EXPECT_EQ(Bytes(moved.value.data, moved.value.data + moved.value.length), values[2]);
        EXPECT_EQ(moved.critical, 0);
        static_cast<void>(Z_EXT_free(&moved));
    }
    // The encoding reads back in Python as the same two extensions.
    std::uint32_t length = 0;
    // The first call has no buffer and asks for the length; the second writes into a buffer of
    // that size.
    ASSERT_EQ(zi_ext_list_encode(&list, 0, nullptr, &length), 0);
    Bytes der(length);
    ASSERT_EQ(zi_ext_list_encode(&list, length, der.data(), &length), 0);
    // The outer 30 1b holds 27 bytes: an entry of 15 and one of 12. The first carries 01 01 ff for
    // critical; the second has no BOOLEAN, since DER leaves out a value equal to its default, here
    // FALSE. Each value is wrapped in an OCTET STRING, so 0401dd appears as 0403 0401dd.
    EXPECT_EQ(toHex(der), "301b300d06032a03010101ff04030401dd300a06032a030304030401cc");
    // The list can go at this point because der has the encoded bytes in its own storage, and the
    // decoding below reads from there.
    zi_node_tree_free(&list);
    // Decoded again into a tree made for it, packed: the same two extensions.
    Z_NODE_TREE* decoded = nullptr;
    std::uint32_t consumed = 0;
    // The tree pointer starts null and the decoder supplies the tree. Comparing consumed with the
    // full size shows that the outer SEQUENCE was read to its end, with nothing left over.
    ASSERT_EQ(zi_node_tree_decode(&decoded, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), &consumed), 0);
    EXPECT_EQ(consumed, der.size());
    std::int32_t count = 0;
    ASSERT_EQ(zi_ext_list_count(decoded, &count), 0);
    EXPECT_EQ(count, 2);
    Z_EXT first{};
    first.kind = ZI_EXT_KIND_NONE;
    ASSERT_EQ(zi_ext_list_get(decoded, 1, &first), 0);
    EXPECT_EQ(first.critical, 1);
    EXPECT_EQ(Bytes(first.value.data, first.value.data + first.value.length), fromHex("0401dd"));
    zi_node_tree_free(decoded);
    Z_NODE_TREE* none = nullptr;
    // The outer SEQUENCE is well formed with 3 bytes of content, but the inner one has a single
    // byte, the OID tag 06 with no length after it. Decoding must fail and leave the caller's
    // pointer null, so there is nothing to free.
    const Bytes broken = fromHex("3003300106");
    EXPECT_NE(zi_node_tree_decode(&none, nullptr, 0, static_cast<std::uint32_t>(broken.size()), broken.data(), nullptr), 0);
    EXPECT_EQ(none, nullptr);
}

// A certificate with extensions of every kind Python can write: the readers agree with it.
TEST_F(CertExtensionTest, TypedReadersAgreeWithPython) {
    // The script prints five lines in a fixed order: certificate, extension count, alternative
    // names, subject key identifier, authority key identifier. The getline calls below read them
    // in that order, so a print added or moved here needs the same change there. The function gn
    // writes each name with the type number that the general-names record uses.
    const char* script = R"PY(
import datetime, ipaddress, sys
from cryptography import x509
from cryptography.x509.oid import NameOID, ObjectIdentifier
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import hashes, serialization
key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "ext")])
san = [x509.DNSName("a.example"), x509.RFC822Name("joe@example.com"),
       x509.UniformResourceIdentifier("https://example.com/x"),
       x509.IPAddress(ipaddress.ip_address("192.0.2.7")), x509.IPAddress(ipaddress.ip_address("2001:db8::1")),
       x509.RegisteredID(ObjectIdentifier("1.2.3.4")), x509.DirectoryName(name),
       x509.OtherName(ObjectIdentifier("1.2.3.5"), bytes.fromhex("0c026869")), x509.DNSName("b.example")]
ian = [x509.DNSName("issuer.example"), x509.IPAddress(ipaddress.ip_address("198.51.100.1"))]
now = datetime.datetime(2026, 1, 1)
ski = x509.SubjectKeyIdentifier.from_public_key(key.public_key())
cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
        .serial_number(7).not_valid_before(now).not_valid_after(now + datetime.timedelta(days=1))
        .add_extension(x509.SubjectAlternativeName(san), critical=False)
        .add_extension(x509.IssuerAlternativeName(ian), critical=False)
        .add_extension(x509.BasicConstraints(ca=True, path_length=3), critical=True)
        .add_extension(ski, critical=False)
        .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(key.public_key()), critical=False)
        .add_extension(x509.KeyUsage(True, False, True, False, False, True, True, False, False), critical=True)
        .sign(key, hashes.SHA256()))
der = cert.public_bytes(serialization.Encoding.DER)
print(der.hex())
print(len(cert.extensions))
def gn(g):
    from cryptography.x509 import general_name as G
    if isinstance(g, x509.DNSName): return "3:" + g.value.encode().hex()
    if isinstance(g, x509.RFC822Name): return "2:" + g.value.encode().hex()
    if isinstance(g, x509.UniformResourceIdentifier): return "7:" + g.value.encode().hex()
    if isinstance(g, x509.IPAddress): return "8:" + g.value.packed.hex()
    if isinstance(g, x509.RegisteredID): return "9:" + g.value.dotted_string
    if isinstance(g, x509.DirectoryName): return "5:" + g.value.public_bytes().hex()
    if isinstance(g, x509.OtherName): return "1:" + g.type_id.dotted_string + ":" + g.value.hex()
print(" ".join(gn(g) for g in cert.extensions.get_extension_for_class(x509.SubjectAlternativeName).value))
print(ski.digest.hex())
print(cert.extensions.get_extension_for_class(x509.AuthorityKeyIdentifier).value.key_identifier.hex())
)PY";
    std::istringstream out(runPython(script));
    std::string derHex, countText, sanLine, skiHex, akiHex;
    std::getline(out, derHex);
    std::getline(out, countText);
    std::getline(out, sanLine);
    std::getline(out, skiHex);
    std::getline(out, akiHex);
    const Bytes der = fromHex(derHex);
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(decode(der, cert), 0);
    std::int32_t count = 0;
    ASSERT_EQ(Z_CERT_get_info(cert.get(), Z_CERT_INFO_EXTENSION_COUNT, &count), 0);
    EXPECT_EQ(count, std::stoi(countText));

    // First rfc822Name, dNSName and iPAddress of each alternative name.
    Z_DATA first{};
    // In these ids the low digits are the GeneralName tag itself: 1 for rfc822Name, 2 for dNSName,
    // 7 for iPAddress. The 0x42 group reads the subject's names and the 0x44 group the issuer's.
    // The record further down numbers its types one higher, so the two must not be mixed.
    ASSERT_EQ(Z_CERT_get_info(cert.get(), 0x4201, &first), 0);
    EXPECT_EQ(std::string(first.data, first.data + first.length), "joe@example.com");
    // The certificate has two dNSNames, a.example and b.example, and this id must give the earlier
    // one.
    ASSERT_EQ(Z_CERT_get_info(cert.get(), 0x4202, &first), 0);
    EXPECT_EQ(std::string(first.data, first.data + first.length), "a.example");
    ASSERT_EQ(Z_CERT_get_info(cert.get(), 0x4207, &first), 0);
    EXPECT_EQ(toHex(first.data, first.length), "c0000207");
    ASSERT_EQ(Z_CERT_get_info(cert.get(), 0x4402, &first), 0);
    EXPECT_EQ(std::string(first.data, first.data + first.length), "issuer.example");
    ASSERT_EQ(Z_CERT_get_info(cert.get(), 0x4407, &first), 0);
    EXPECT_EQ(toHex(first.data, first.length), "c6336401");
    // The issuer alternative name has a DNS name and an address but no rfc822Name; the expected
    // 10008 is the answer for a part that is absent.
    EXPECT_EQ(Z_CERT_get_info(cert.get(), 0x4401, &first), 10008);

    // The whole subject alternative name as a general-names record.
    ExtHolder san;
    newExtension(san);
    ASSERT_EQ(Z_CERT_get_info(cert.get(), ZI_EXT_SUBJECT_ALT_NAME, san.get()), 0);
    GeneralNamesHolder names;
    ASSERT_EQ(zi_general_names_new(lib, nullptr, names.out()), 0);
    ASSERT_EQ(Z_EXT_get_info(san.get(), ZI_EXT_INFO_SAN_RECORD, names.get()), 0);
    std::istringstream expected(sanLine);
    std::vector<std::string> wanted;
    // Splitting on spaces works because each entry is made of digits, hex, dots and colons, with
    // no space inside.
    for (std::string word; expected >> word;) wanted.push_back(word);
    const std::vector<std::string> ours = entriesOf(names.get());
    ASSERT_EQ(ours.size(), wanted.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(wanted[i]);
        const std::string type = wanted[i].substr(0, wanted[i].find(':'));
        EXPECT_EQ(ours[i].substr(0, ours[i].find(':')), type);
        if (type == "9") {
            const std::string hex = ours[i].substr(2);
            const Bytes oid = fromHex(hex);
            char dotted[64];
            ASSERT_EQ(Z_OID_to_string(oid.data(), static_cast<std::int32_t>(oid.size()), sizeof dotted, dotted), 0);
            EXPECT_EQ("9:" + std::string(dotted), wanted[i]);
        } else if (type != "1") {
            EXPECT_EQ(ours[i], wanted[i]);
        }
    }

    // Basic constraints, key identifiers, key usage.
    std::int32_t ca = 0;
    ASSERT_EQ(Z_CERT_is_ca(cert.get(), &ca), 0);
    // True is reported as 255, the octet DER uses for a BOOLEAN TRUE, so a comparison with 1 would
    // fail.
    EXPECT_EQ(ca, 255);
    ExtHolder basic;
    newExtension(basic);
    ASSERT_EQ(Z_CERT_get_info(cert.get(), ZI_EXT_BASIC_CONSTRAINTS, basic.get()), 0);
    std::int32_t critical = 0;
    ASSERT_EQ(Z_EXT_get_info(basic.get(), ZI_EXT_INFO_CRITICAL, &critical), 0);
    EXPECT_EQ(critical, 1);
    std::int32_t pathLength = 0;
    ASSERT_EQ(Z_EXT_get_info(basic.get(), ZI_EXT_INFO_PATH_LENGTH, &pathLength), 0);
    EXPECT_EQ(pathLength, 3);
    ExtHolder ski;
    newExtension(ski);
    ASSERT_EQ(Z_CERT_get_info(cert.get(), ZI_EXT_SUBJECT_KEY_ID, ski.get()), 0);
    EXPECT_EQ(toHex(bytesInfo(ski.get(), ZI_EXT_INFO_KEY_ID)), skiHex);
    ExtHolder aki;
    newExtension(aki);
    ASSERT_EQ(Z_CERT_get_info(cert.get(), ZI_EXT_AUTHORITY_KEY_ID, aki.get()), 0);
    EXPECT_EQ(toHex(bytesInfo(aki.get(), ZI_EXT_INFO_AKI_KEY_ID)), akiHex);
    int status = 0;
    // Python built this authority key identifier from a public key alone, so it has a key id but
    // no serial number. The returned bytes would be empty in any case; the status is what carries
    // the check.
    bytesInfo(aki.get(), ZI_EXT_INFO_AKI_SERIAL, &status);
    EXPECT_EQ(status, 10008);
    std::int32_t usage = 0;
    ASSERT_EQ(Z_CERT_get_info(cert.get(), Z_CERT_INFO_KEY_USAGE, &usage), 0);
    // digitalSignature, keyEncipherment, keyCertSign, cRLSign.
    EXPECT_EQ(usage, 0x80 | 0x20 | 0x04 | 0x02);
    // Comes after all the queries on purpose: reading extensions out of the certificate must leave
    // its encoding byte for byte the same.
    EXPECT_EQ(encoded(cert.get()), der);
}

// Over the vectors package's custom certificates: basic constraints, key usage, key identifiers
// and the first dNSName read as Python's cryptography reads them.
TEST_F(CertExtensionTest, TypedReadersAgreeWithPythonOverTheVectors) {
    // Each printed line is a file name, the DER in hex and then key=value fields, split on spaces.
    // Each extension has its own try, so one that is missing drops its field and not the
    // certificate. The two "only" bits are read under key_agreement because cryptography raises an
    // error for them otherwise, and that would lose the whole mask.
    const char* script = R"PY(
import os
import cryptography_vectors
from cryptography import x509
root = os.path.join(os.path.dirname(cryptography_vectors.__file__), "x509", "custom")
for name in sorted(os.listdir(root)):
    path = os.path.join(root, name)
    if not os.path.isfile(path):
        continue
    data = open(path, "rb").read()
    try:
        cert = x509.load_pem_x509_certificate(data) if b"-----BEGIN" in data else x509.load_der_x509_certificate(data)
        from cryptography.hazmat.primitives.serialization import Encoding
        der = cert.public_bytes(Encoding.DER)
        exts = cert.extensions
    except Exception:
        continue
    out = {}
    try:
        bc = exts.get_extension_for_class(x509.BasicConstraints).value
        out["ca"] = 255 if bc.ca else 0
        out["path"] = -1 if bc.path_length is None else bc.path_length
    except Exception:
        pass
    try:
        ku = exts.get_extension_for_class(x509.KeyUsage).value
        bits = [ku.digital_signature, ku.content_commitment, ku.key_encipherment, ku.data_encipherment,
                ku.key_agreement, ku.key_cert_sign, ku.crl_sign]
        mask = sum(0x80 >> i for i, b in enumerate(bits) if b)
        if ku.key_agreement:
            mask |= 0x01 if ku.encipher_only else 0
            mask |= 0x8000 if ku.decipher_only else 0
        out["ku"] = mask
    except Exception:
        pass
    try:
        out["ski"] = exts.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest.hex()
    except Exception:
        pass
    try:
        dns = exts.get_extension_for_class(x509.SubjectAlternativeName).value.get_values_for_type(x509.DNSName)
        if dns:
            out["dns"] = dns[0].encode("utf-8").hex()
    except Exception:
        pass
    if out:
        print(name, der.hex(), " ".join(k + "=" + str(v) for k, v in out.items()))
)PY";
    std::istringstream lines(runPython(script));
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, derHex, field;
        words >> name >> derHex;
        SCOPED_TRACE(name);
        ZEL::UniquePtr<Z_CERT> cert;
        // A certificate that fails to decode is recorded and skipped, so one bad file does not
        // hide the results for the rest.
        if (decode(fromHex(derHex), cert) != 0) {
            ADD_FAILURE() << "Python reads it, we do not";
            continue;
        }
        ++checked;
        while (words >> field) {
            const std::string key = field.substr(0, field.find('='));
            const std::string value = field.substr(field.find('=') + 1);
            SCOPED_TRACE(key);
            ExtHolder extension;
            newExtension(extension);
            // One extension holds both numbers, so the same lookup serves both keys and just the
            // id of the field differs.
            if (key == "ca" || key == "path") {
                ASSERT_EQ(Z_CERT_get_info(cert.get(), ZI_EXT_BASIC_CONSTRAINTS, extension.get()), 0);
                std::int32_t number = 0;
                const int rc =
                    Z_EXT_get_info(extension.get(), key == "ca" ? ZI_EXT_INFO_CA : ZI_EXT_INFO_PATH_LENGTH, &number);
                // The script writes -1 where Python finds no path length. The reader reports that
                // case through the code 10009 and not through a number, so the value is left alone
                // there.
                if (key == "path" && value == "-1") {
                    EXPECT_EQ(rc, 10009);
                } else {
                    EXPECT_EQ(rc, 0);
                    EXPECT_EQ(std::to_string(number), value);
                }
            } else if (key == "ku") {
                // The reader takes the two short DER forms only; a longer BIT STRING (trailing
                // zero octets) is refused as a bad length.
                ASSERT_EQ(Z_CERT_get_info(cert.get(), ZI_EXT_KEY_USAGE, extension.get()), 0);
                // This is the size of the whole DER value, tag and length included: 03 02, an
                // unused-bits count and one octet make 4 bytes, and a second octet makes 5.
                const std::size_t length = bytesInfo(extension.get(), ZI_EXT_INFO_VALUE).size();
                std::int32_t mask = 0;
                const int rc = Z_CERT_get_info(cert.get(), Z_CERT_INFO_KEY_USAGE, &mask);
                if (length != 4 && length != 5) {
                    EXPECT_EQ(rc, 10023);
                    // Goes on to the next field of the same certificate; its other extensions are
                    // still compared.
                    continue;
                }
                ASSERT_EQ(rc, 0);
                EXPECT_EQ(std::to_string(mask), value);
            } else if (key == "ski") {
                ASSERT_EQ(Z_CERT_get_info(cert.get(), ZI_EXT_SUBJECT_KEY_ID, extension.get()), 0);
                EXPECT_EQ(toHex(bytesInfo(extension.get(), ZI_EXT_INFO_KEY_ID)), value);
            } else if (key == "dns") {
                Z_DATA first{};
                ASSERT_EQ(Z_CERT_get_info(cert.get(), 0x4202, &first), 0);
                EXPECT_EQ(toHex(first.data, first.length), value);
            }
        }
    }
    EXPECT_GE(checked, 10);  // the script found the package's certificates
}

// The x400Address and ediPartyName forms Python cannot write, from the vectors package.
TEST_F(CertExtensionTest, OtherGeneralNameFormsFromTheVectors) {
    struct Case {
        std::string file;
        std::int32_t type;
    };
    // Just the first entry of each file is checked, and by its type alone, as there is no Python
    // reading to compare the content with. The encoding at the end is compared with the file, so a
    // form that is read but not written back exactly would still be caught.
    for (const Case& c : {Case{"x509/san_x400address.der", ZI_GN_X400}, Case{"x509/san_edipartyname.der", ZI_GN_EDI_PARTY}}) {
        SCOPED_TRACE(c.file);
        ZEL::UniquePtr<Z_CERT> cert;
        ASSERT_EQ(decode(fileBytes(vectorsRoot() / c.file), cert), 0);
        ExtHolder san;
        newExtension(san);
        ASSERT_EQ(Z_CERT_get_info(cert.get(), ZI_EXT_SUBJECT_ALT_NAME, san.get()), 0);
        GeneralNamesHolder names;
        ASSERT_EQ(zi_general_names_new(lib, nullptr, names.out()), 0);
        ASSERT_EQ(Z_EXT_get_info(san.get(), ZI_EXT_INFO_SAN_RECORD, names.get()), 0);
        const std::vector<std::string> ours = entriesOf(names.get());
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(ours[0].substr(0, ours[0].find(':')), std::to_string(c.type));
        EXPECT_EQ(encoded(cert.get()), fileBytes(vectorsRoot() / c.file));
    }
}

// Follows one record from raw bytes to entries, to printed text and to a rebuilt encoding, then
// tries a record with a tag that does not belong.
TEST_F(CertExtensionTest, GeneralNamesRecordCases) {
    GeneralNamesHolder names;
    ASSERT_EQ(zi_general_names_new(lib, nullptr, names.out()), 0);
    // dNSName "a.b" and URI "u:x".
    const Bytes encoding = fromHex("8203612e62" "8603753a78");
    Z_DATA bytes{static_cast<std::uint32_t>(encoding.size()), const_cast<std::uint8_t*>(encoding.data())};
    ASSERT_EQ(zi_general_names_set_info(names.get(), ZI_GN_INFO_ENCODING, &bytes), 0);
    std::int32_t state = ZI_GN_STATE_NAMES;
    ASSERT_EQ(zi_general_names_set_info(names.get(), ZI_GN_INFO_STATE, &state), 0);
    EXPECT_EQ(entriesOf(names.get()), (std::vector<std::string>{"3:612e62", "7:753a78"}));
    TempDir dir;
    Z_BIO* stream = Z_BIO_new_file(nullptr, (dir / "printed.txt").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(zi_general_names_print(names.get(), stream, 8), 0);
    // The stream is released before the file is read back; otherwise text still held in a buffer
    // could be missing from the comparison.
    static_cast<void>(Z_BIO_free(stream));
    EXPECT_EQ(readFile(dir / "printed.txt"), "        DNS: a.b\n        URI: u:x\n");
    // Appending keeps the earlier entries and writes the encoding afresh from all three.
    const Bytes ip = fromHex("20010db8000000000000000000000001");
    // An index of -1 asks for a new entry at the end, and the call writes the position it gave
    // back into the record: 2, counted from 0, after the two names already there.
    ZI_GN_ENTRY_RECORD entry{-1, const_cast<std::uint8_t*>(ip.data()), static_cast<std::uint32_t>(ip.size()), ZI_GN_IP};
    ASSERT_EQ(zi_general_names_set_info(names.get(), ZI_GN_INFO_ENTRY, &entry), 0);
    EXPECT_EQ(entry.index, 2);
    Z_DATA rebuilt{};
    ASSERT_EQ(zi_general_name_get_info(names.get(), ZI_GN_INFO_ENCODING, &rebuilt), 0);
    // The first two entries keep their bytes and order. The new one follows as 87 10: tag [7] and
    // a length of 16 for the IPv6 address.
    EXPECT_EQ(toHex(rebuilt.data, rebuilt.length), "8203612e628603753a788710" + toHex(ip));
    // A tag [9] is no GeneralName.
    GeneralNamesHolder bad;
    ASSERT_EQ(zi_general_names_new(lib, nullptr, bad.out()), 0);
    const Bytes wrong = fromHex("8901aa");
    Z_DATA wrongBytes{3, const_cast<std::uint8_t*>(wrong.data())};
    // Setting the bytes and the state both succeed even though the tag is wrong. The error, 10022,
    // appears at the count query, so a caller cannot take a successful set as proof that the names
    // are well formed.
    ASSERT_EQ(zi_general_names_set_info(bad.get(), ZI_GN_INFO_ENCODING, &wrongBytes), 0);
    ASSERT_EQ(zi_general_names_set_info(bad.get(), ZI_GN_INFO_STATE, &state), 0);
    std::int32_t count = 0;
    EXPECT_EQ(zi_general_name_get_info(bad.get(), ZI_GN_INFO_COUNT, &count), 10022);
    Z_DATA attribute{};
    ASSERT_EQ(zi_name_attr_oid(&attribute, 13), 0);
    EXPECT_EQ(toHex(attribute.data, attribute.length), "550403");
}

// Each entry type prints in its own layout.
TEST_F(CertExtensionTest, GeneralNamesPrintEveryType) {
    GeneralNamesHolder names;
    ASSERT_EQ(zi_general_names_new(lib, nullptr, names.out()), 0);
    struct Entry {
        std::int32_t type;
        std::string hex;
    };
    // The four addresses take four different paths: 4 bytes print in dotted form and 16 as eight
    // full groups with their zeros kept. Of the two with 5 bytes, 0102030405 prints as hex, while
    // 6162636400, letters ended by a zero byte, prints as the text abcd.
    const std::vector<Entry> entries = {
        {ZI_GN_IP, "c0000207"},
        {ZI_GN_IP, "20010db8000000000000000000000001"},
        {ZI_GN_IP, "0102030405"},
        {ZI_GN_IP, "6162636400"},
        {ZI_GN_REGISTERED_ID, "2a0304"},
        {ZI_GN_RFC822, "6a6f65406578"},
        {ZI_GN_OTHER_NAME, "060129a0030c0178"},
        {ZI_GN_DIRECTORY, "300e310c300a06035504030c036a6f65"},
    };
    for (const Entry& e : entries) {
        // These bytes last for one pass, but printing comes after the loop, so the record has to
        // hold them itself by then.
        const Bytes data = fromHex(e.hex);
        ZI_GN_ENTRY_RECORD record{-1, const_cast<std::uint8_t*>(data.data()), static_cast<std::uint32_t>(data.size()),
                                  e.type};
        ASSERT_EQ(zi_general_names_set_info(names.get(), ZI_GN_INFO_ENTRY, &record), 0);
    }
    TempDir dir;
    Z_BIO* stream = Z_BIO_new_file(nullptr, (dir / "printed.txt").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(zi_general_names_print(names.get(), stream, 2), 0);
    static_cast<void>(Z_BIO_free(stream));
    // The text is compared exactly, with the trailing colon after hex bytes and the blank line
    // after the other name included. With an indent of 2, the hex of the other name stands on its
    // own line at 6 spaces.
    EXPECT_EQ(readFile(dir / "printed.txt"),
              "  IP Address: 192.0.2.7\n"
              "  IP Address: 2001:0db8:0000:0000:0000:0000:0000:0001\n"
              "  IP Address: 01:02:03:04:05:\n"
              "  IP Address: abcd\n"
              "  OID: 2a:03:04:\n"
              "  EMAIL: joe@ex\n"
              "  Other Name:\n      06:01:29:a0:03:0c:01:78:\n\n"
              "  Directory: CN=joe\n");
}

// A request with challengePassword and a subject alternative name: its extension shows; with a
// 30-name alternative name in its place and signed again, openssl verifies it and Python reads
// both attributes.
TEST_F(CertExtensionTest, RequestExtensionsWhereverTheAttributeStands) {
    TempDir dir;
    // Called for its key.pem; the certificate it also makes plays no part in this test.
    makeSelfSigned(dir, "rsa:2048", "sha256");
    writeFile(dir / "req.cnf", "[req]\ndistinguished_name=dn\nattributes=attrs\nprompt=no\n[dn]\nCN=req\n"
                                "[attrs]\nchallengePassword=secret-word\n");
    runOpenssl({"req", "-new", "-key", (dir / "key.pem").string(), "-config", (dir / "req.cnf").string(), "-addext",
                "subjectAltName=DNS:first.example", "-outform", "DER", "-out", (dir / "req.der").string()});
    Bytes der = fileBytes(dir / "req.der");
    Bytes padded = der;
    // Three stray bytes after the request show that decoding stops at the end of the outer
    // SEQUENCE: consumed must be the original size, and the encoding must not contain them.
    padded.insert(padded.end(), {0x00, 0x01, 0x02});
    ZEL::UniquePtr<Z_CERT> request;
    std::uint32_t consumed = 0;
    ASSERT_EQ(decode(padded, request, Z_CERT_TYPE_REQUEST, &consumed), 0);
    EXPECT_EQ(consumed, der.size());
    EXPECT_EQ(encoded(request.get()), der);
    Z_DATA first{};
    ASSERT_EQ(Z_CERT_get_info(request.get(), 0x4202, &first), 0);
    EXPECT_EQ(std::string(first.data, first.data + first.length), "first.example");

    // Thirty dNSNames in place of the one.
    Bytes names;
    for (int i = 0; i < 30; ++i) {
        const std::string dns = "host" + std::to_string(i) + ".example.com";
        // 0x82 is tag [2], dNSName. One length byte is enough, as the names are 17 or 18
        // characters long, well below the 128 where DER needs a longer form.
        names.push_back(0x82);
        names.push_back(static_cast<std::uint8_t>(dns.size()));
        names.insert(names.end(), dns.begin(), dns.end());
    }
    // Four bytes are kept for the SEQUENCE header 30 82 and a length in two bytes. Ten names take
    // 19 bytes each and twenty take 20, so the content is 590 bytes, 0x024e, and the header reads
    // 30 82 02 4e. With 255 bytes or fewer this form would no longer be valid DER.
    Bytes value(4 + names.size());
    value[0] = 0x30;
    value[1] = 0x82;
    value[2] = static_cast<std::uint8_t>(names.size() >> 8);
    value[3] = static_cast<std::uint8_t>(names.size());
    std::copy(names.begin(), names.end(), value.begin() + 4);
    ExtHolder san;
    newExtension(san);
    std::int32_t kind = ZI_EXT_SUBJECT_ALT_NAME;
    ASSERT_EQ(Z_EXT_set_info(san.get(), ZI_EXT_INFO_KIND, &kind), 0);
    Z_DATA valueBytes{static_cast<std::uint32_t>(value.size()), value.data()};
    ASSERT_EQ(Z_EXT_set_info(san.get(), ZI_EXT_INFO_VALUE, &valueBytes), 0);
    ASSERT_EQ(Z_CERT_set_info(request.get(), Z_CERT_INFO_EXTENSION_AT, san.get()), 0);
    ZEL::UniquePtr<Z_PKEY> key;
    privateKey(dir / "key.pem", key);
    // The new names are part of what the signature covers, so the request has to be signed again
    // before openssl or Python can accept it.
    ASSERT_EQ(Z_CERT_sign(request.get(), key.get(), 130), 0);
    std::uint32_t length = 0;
    ASSERT_EQ(Z_CERT_to_binary(request.get(), 0, nullptr, &length), 0);
    const Bytes resigned = encoded(request.get());
    EXPECT_EQ(length, resigned.size());
    writeFile(dir / "resigned.der", asText(resigned));
    const ProcessResult verified =
        runProcess({"openssl", "req", "-verify", "-noout", "-inform", "DER", "-in", (dir / "resigned.der").string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    const char* script = R"PY(
import sys
from cryptography import x509
from cryptography.x509.oid import AttributeOID
csr = x509.load_der_x509_csr(open(sys.argv[1], "rb").read())
print(csr.is_signature_valid)
print(csr.attributes.get_attribute_for_oid(AttributeOID.CHALLENGE_PASSWORD).value.decode())
san = csr.extensions.get_extension_for_class(x509.SubjectAlternativeName).value
print(len(san), san[0].value, san[29].value)
)PY";
    const ProcessResult r = runProcess({kSystemPython, "-c", script, (dir / "resigned.der").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The surviving password shows that the other attribute was left alone. A count of 30 with the
    // first and last names in place shows that the new extension replaced the old one and kept its
    // order.
    EXPECT_EQ(r.out, "True\nsecret-word\n30 host0.example.com host29.example.com\n");
}

}  // namespace
}  // namespace zel::test
