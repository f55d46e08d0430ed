// The key printer: text of standard keys whose numbers are openssl's, the names of the third
// and later RSA primes, and the C forms written literally from their layouts.

#include "KeyFixture.h"

#include "keys/key_print.h"

#include "streams/z_bio.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace zel::test;

// The sections of a key text: heading (without its colon) to the hex digits below it.
std::map<std::string, std::string> sections(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line, heading;
    while (std::getline(in, line)) {
        // Hex lines such as "    0b:" end in a colon too, so the check for a leading blank is what
        // keeps them from being taken as headings.
        if (!line.empty() && line[0] != ' ' && line.back() == ':') {
            heading = line.substr(0, line.size() - 1);
            // Creates the entry even when no digits follow, so count() finds a heading with an
            // empty body.
            out[heading];
        } else if (!heading.empty() && line.rfind("    ", 0) == 0) {
            for (char c : line) {
                // Keeps the digits alone, in lower case, so colons, indentation and line breaks
                // cannot make two equal numbers differ.
                if (std::isxdigit(static_cast<unsigned char>(c))) out[heading] += static_cast<char>(std::tolower(c));
            }
        } else {
            // Another kind of line closes the section. openssl's "publicExponent: 65537 (0x10001)"
            // is one: its value is on the heading line, so it gets no entry and adds nothing to
            // the modulus before it.
            heading.clear();
        }
    }
    return out;
}

// Strips leading zeros, because a number whose top bit is set may be printed with a zero byte in
// front: "00c1" becomes "c1". The last digit stays, so "00" becomes "0"; an empty string stays
// empty.
std::string number(std::string hex) {
    while (hex.size() > 1 && hex[0] == '0') hex.erase(0, 1);
    return hex;
}

class KeyPrint : public KeyFixture {
protected:
    // Prints into a file and answers the file's text. Without a status pointer the call must
    // succeed; with one the code is handed back unchecked, and the text is answered even after a
    // failure, which EcListings relies on.
    std::string print(Z_PKEY* key, std::int32_t format, const char* name, int* status = nullptr) {
        const std::string path = (m_dir.path() / "key.txt").string();
        Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        const int rc = zi_pkey_print(out, key, format, name);
        // The stream is released before the file is opened for reading, so no text is still
        // waiting in it.
        Z_BIO_free(out);
        if (status != nullptr) {
            *status = rc;
        } else {
            EXPECT_EQ(rc, 0);
        }
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    TempDir m_dir;
};

// Both texts come from one generated key: ours from its decoded RSAPrivateKey, openssl's from the
// PEM, so equal numbers show that decoding and printing agree.
TEST_F(KeyPrint, NumbersOfTheTextAreOpensslsNumbers) {
    const std::string pem = runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"});
    const std::string derText = runOpenssl({"rsa", "-traditional", "-outform", "DER"}, pem);
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(decodePrivate(Z_PKEY_RSA, Bytes(derText.begin(), derText.end()), key), 0);
    const std::string ours = print(key.get(), ZI_PKEY_PRINT_TEXT, nullptr);
    const auto mine = sections(ours);
    const auto theirs = sections(runOpenssl({"pkey", "-text", "-noout"}, pem));
    // publicExponent is left out of the list because sections() finds no hex lines for it in
    // openssl's text; it is checked below against the constant 65537, which is 10001 in hex.
    for (const char* name : {"modulus", "privateExponent", "prime1", "prime2", "exponent1", "exponent2", "coefficient"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(mine.count(name));
        ASSERT_TRUE(theirs.count(name));
        EXPECT_EQ(number(mine.at(name)), number(theirs.at(name)));
    }
    EXPECT_EQ(number(mine.at("publicExponent")), "10001");
    // Headings in the order of the items in the key's tree, four-space hex lines below each.
    EXPECT_EQ(ours.rfind("modulus:\n    ", 0), 0u) << ours;
    EXPECT_NE(ours.find(":\n    "), std::string::npos);
}

TEST_F(KeyPrint, OtherPrimesAreNamedByRule) {
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_RSA, key.out()), 0);
    // Each item gets its own one-byte value, so the expected text shows which heading belongs to
    // which item: 25 is prime3, 27 is coefficient3 and 18 is privateExponent. Item 18 is set last
    // and is expected last, although its number is the lowest.
    setItem(key.get(), 25, fromHex("0b"));
    setItem(key.get(), 27, fromHex("0c"));
    setItem(key.get(), 18, fromHex("0d"));
    // Compared as literal text because the blanks before the colon count: "prime3" is padded to 10
    // characters and "coefficient3" to 15.
    EXPECT_EQ(print(key.get(), ZI_PKEY_PRINT_TEXT, nullptr),
              "prime3    :\n    0b:\ncoefficient3   :\n    0c:\nprivateExponent:\n    0d:\n");
    ZEL::UniquePtr<Z_PKEY> dsa;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_DSA, dsa.out()), 0);
    int rc = 0;
    print(dsa.get(), ZI_PKEY_PRINT_TEXT, nullptr, &rc);
    EXPECT_EQ(rc, Z_ERR_BAD_DATA);  // nothing to print
    // A single printable item is enough to turn the failure above into a success.
    setItem(dsa.get(), 37, fromHex("ab"));
    EXPECT_EQ(print(dsa.get(), ZI_PKEY_PRINT_TEXT, nullptr), "seed:\n    ab:\n");
}

TEST_F(KeyPrint, CFormsAreWrittenAsTheirLayouts) {
    ZEL::UniquePtr<Z_PKEY> key;
    ASSERT_EQ(Z_PKEY_new(m_ctx, Z_PKEY_RSA, key.out()), 0);
    // Both values are one byte below 0x80, so neither INTEGER needs a leading zero: 2 header bytes
    // and twice 3 make the 8 bytes that the array sizes below repeat.
    setItem(key.get(), 16, fromHex("0b"));
    setItem(key.get(), 17, fromHex("03"));
    // The private form of a key without private numbers is its RSAPublicKey, 30 06 02 01 0b 02 01 03.
    const std::string bytes8 = "        0x30,0x06,0x02,0x01,0x0b,0x02,0x01,0x03,\n";
    EXPECT_EQ(print(key.get(), ZI_PKEY_PRINT_C_BYTES, nullptr), bytes8);
    // Without a name the array is called pkey_data; its data lines are those of the plain byte
    // form.
    EXPECT_EQ(print(key.get(), ZI_PKEY_PRINT_C_ARRAY, nullptr), "static unsigned char pkey_data[8]={\n" + bytes8 + "\t};\n");
    // The function form derives the array's name from the function's, get_pkey and get_pkey_data,
    // and indents the bytes by 16 blanks instead of 8, so bytes8 cannot be reused here.
    EXPECT_EQ(print(key.get(), ZI_PKEY_PRINT_C_FUNCTION, nullptr),
              "Z_PKEY *get_pkey(lib_ctx)\n"
              "Z_LIB_CTX *lib_ctx;\n"
              "\t{\n"
              "\tstatic unsigned char get_pkey_data[8]={\n"
              "                0x30,0x06,0x02,0x01,0x0b,0x02,0x01,0x03,\n"
              "\t};\n"
              "\tunsigned char *p;\n"
              "\tZ_PKEY *pkey=NULL;\n"
              "\tunsigned int consumed_len;\n"
              "\tZ_PKEY_CTX *ctx=NULL;\n\n"
              "\tp=get_pkey_data;\n"
              "\tif (Z_PKEY_CTX_new(lib_ctx,&ctx,Z_PKEY_TYPE_RSA,0)==Z_ERROR_NONE)\n"
              "\t\tif (Z_PKEY_from_binary(ctx,Z_PKEY_FL_DEFAULT,Z_PKEY_TYPE_RSA,sizeof(get_pkey_data),&p,\n"
              "\t\t&consumed_len,pkey)!=Z_ERROR_NONE) pkey=NULL;\n"
              "\tif (ctx!=NULL) Z_PKEY_CTX_free(ctx);\n"
              "\treturn(pkey);\n"
              "\t}\n\n");
    // A given name replaces pkey_data.
    EXPECT_EQ(print(key.get(), ZI_PKEY_PRINT_C_ARRAY, "k").rfind("static unsigned char k[8]={\n", 0), 0u);
    int rc = 0;
    // The status pointer keeps print() from insisting on success for a format that the printer
    // does not know.
    print(key.get(), 4098, nullptr, &rc);
    EXPECT_EQ(rc, Z_ERR_NOT_IMPLEMENTED);
    // Called directly, since print() passes a stream that it has opened itself.
    EXPECT_EQ(zi_pkey_print(nullptr, key.get(), ZI_PKEY_PRINT_TEXT, nullptr), Z_ERR_NULL_ARG);

    // "ECCPARAMS" has 9 characters and needs a tenth byte for the terminator, so size 9 must fail
    // and size 10 must do.
    char name[10];
    EXPECT_EQ(zi_pkey_type_name(1002, 9, name), Z_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(zi_pkey_type_name(1002, 10, name), 0);
    EXPECT_STREQ(name, "ECCPARAMS");
    // An unknown type is no error here: the call answers 0 and the name UNKNOWN.
    ASSERT_EQ(zi_pkey_type_name(7, 10, name), 0);
    EXPECT_STREQ(name, "UNKNOWN");
    EXPECT_EQ(zi_pkey_type_name(6, 0, name), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(zi_pkey_type_name(6, 4, nullptr), Z_ERR_NULL_ARG);
}

TEST_F(KeyPrint, EcListings) {
    Z_LIB_CTX* lib = nullptr;
    Z_PKEY_CTX* ctx = nullptr;
    // This test builds its own contexts over a null item list instead of using the fixture's
    // m_ctx, and has to free them itself at the end.
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
    ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_EC, &ctx), 0);
    ZEL::UniquePtr<Z_PKEY> params, bare;
    ASSERT_EQ(Z_PKEY_new(ctx, Z_PKEY_EC_PARAMS, params.out()), 0);
    ASSERT_EQ(Z_PKEY_new(ctx, Z_PKEY_EC, bare.out()), 0);
    // A named curve without a table entry: its id, and UNKNOWN for every field.
    std::int32_t curve = 4156;
    ASSERT_EQ(Z_PKEY_set_info(params.get(), 2031, &curve), 0);
    int rc = 0;
    // The eight field lines are the same for a curve that is not in the table and for a key with
    // no curve at all; the two listings differ in what follows them.
    const std::string unknownFields =
        "field type: UNKNOWN\nfield info: UNKNOWN\ncoefficient A: UNKNOWN\ncoefficient B: UNKNOWN\n"
        "base: UNKNOWN\norder: UNKNOWN\ncofactor: UNKNOWN\nfield element bits: UNKNOWN\n";
    EXPECT_EQ(print(params.get(), ZI_PKEY_PRINT_TEXT, nullptr, &rc), unknownFields + "named curve type: 4156\n");
    EXPECT_EQ(rc, Z_ERR_NOT_FOUND);
    // An ECC key without public point and private value: both UNKNOWN lines, the private read's code.
    EXPECT_EQ(print(bare.get(), ZI_PKEY_PRINT_TEXT, nullptr, &rc),
              unknownFields + "public key: UNKNOWN\nprivate key: UNKNOWN\nnamed curve type: UNKNOWN\n");
    EXPECT_EQ(rc, Z_ERR_NOT_FOUND);
    // A named curve of the table: its fields; no key lines for parameters.
    curve = 4122;
    // The same object is given another curve, so the listing must follow the present id and keep
    // nothing of the unknown one.
    ASSERT_EQ(Z_PKEY_set_info(params.get(), 2031, &curve), 0);
    const std::string text = print(params.get(), ZI_PKEY_PRINT_TEXT, nullptr, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(text.rfind("field type: 0\nfield info:\n    ff:ff:ff:ff:00:00:00:01:", 0), 0u) << text;
    EXPECT_NE(text.find("field element bits: 256\nnamed curve type: 4122\n"), std::string::npos) << text;
    // No field heading contains the word "key", so its absence shows that neither the public nor
    // the private line was written.
    EXPECT_EQ(text.find("key"), std::string::npos);
    static_cast<void>(Z_PKEY_CTX_free(ctx));
    static_cast<void>(Z_LIB_CTX_free(lib));
}

}  // namespace
