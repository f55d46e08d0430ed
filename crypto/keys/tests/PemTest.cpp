// The PEM module against the openssl command and the vectors package: clear blocks are
// openssl's bytes, encrypted blocks of every cipher of the table read both ways, the
// published encrypted keys decrypt to openssl's DER, and the label, malformed-block and
// passphrase tables of the module.

#include "keys/key_pem.h"
#include "keys/pem_internal.h"

#include "streams/z_bio.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"
#include "harness/Vectors.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace zel::test;

// The callback has no argument for user data, so the passphrase it answers and the record of its
// calls are globals; SetUp resets them for each test.
std::string g_passphrase;
int g_calls = 0;
std::vector<int> g_verifyFlags;

// Stands in for the user: counts the request, notes its verify flag and answers g_passphrase. A
// nonzero answer means failure.
int passphraseFromTest(char* buffer, std::int32_t size, const char*, std::int32_t verify) {
    ++g_calls;
    g_verifyFlags.push_back(verify);
    // The terminator must fit as well: "correct horse" has 13 characters and needs a size of at
    // least 14.
    if (g_passphrase.size() + 1 > static_cast<std::size_t>(size)) return 1;
    std::memcpy(buffer, g_passphrase.c_str(), g_passphrase.size() + 1);
    return 0;
}

// A file that cannot be opened gives an empty string and no error, so callers that need the file
// must check for that.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the function returns. Binary mode keeps the CR LF of the test texts unchanged.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Gives each test a library context, a PEM context and the test's passphrase callback. write() and
// read() pass blocks through files and use whatever m_pem points to at the time, so a test can
// swap in another context.
class Pem : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &m_lib), 0);
        ASSERT_EQ(Z_PEM_CTX_new(m_lib, nullptr, 0, &m_pem), 0);
        // The callback is process-wide, so the one it replaces is kept and put back in TearDown;
        // otherwise later tests would inherit this one.
        m_previous = zi_pem_set_passphrase_callback(passphraseFromTest);
        g_passphrase = "correct horse";
        g_calls = 0;
        g_verifyFlags.clear();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the PEM context was made from the library context and goes
        // before it, and the global cleanup comes last.
        static_cast<void>(zi_pem_set_passphrase_callback(m_previous));
        static_cast<void>(Z_PEM_CTX_free(m_pem));
        static_cast<void>(Z_LIB_CTX_free(m_lib));
        Z_GLOBAL_cleanup();
    }

    // Writes one block to a file and answers the file's text (empty when the write failed).
    std::string write(const std::string& label, const Bytes& der, const char* cipher, int* status = nullptr) {
        const std::string path = (m_dir.path() / "out.pem").string();
        Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
        EXPECT_NE(out, nullptr);
        // A null cipher name writes a clear block; otherwise the name selects the encryption and a
        // passphrase is requested.
        const int rc = zi_pem_write_block(m_pem, out, label.c_str(), der.data(), static_cast<std::int32_t>(der.size()), cipher);
        // Released before readFile() so that the whole block is in the file.
        Z_BIO_free(out);
        if (status != nullptr) *status = rc;
        else EXPECT_EQ(rc, 0);
        return rc == 0 ? readFile(path) : std::string();
    }

    // Reads the first block of the text that matches the label.
    [[nodiscard]] int read(const std::string& text, const std::string& label, Bytes* der) {
        const std::string path = (m_dir.path() / "in.pem").string();
        writeFile(path, text);
        Z_BIO* in = Z_BIO_new_file(nullptr, path.c_str(), "rb");
        EXPECT_NE(in, nullptr);
        std::uint8_t* data = nullptr;
        std::int32_t length = 0;
        const int rc = zi_pem_read_block(m_pem, in, label.c_str(), &data, &length);
        Z_BIO_free(in);
        // Emptied before the status is looked at, so a failed read never leaves the bytes of an
        // earlier one for the caller to compare.
        der->clear();
        if (rc == 0) {
            // The module hands out a buffer that the caller must release, so the bytes are copied
            // first.
            der->assign(data, data + length);
            Z_MEM* mem = nullptr;
            // The buffer goes back through the memory object of the same PEM context that read the
            // block, not through free() or delete.
            EXPECT_EQ(m_pem->method->getInfo(m_pem, ZI_PEM_INFO_MEM, &mem), 0);
            zi_mem_free(mem, data);
        }
        return rc;
    }

    Z_LIB_CTX* m_lib = nullptr;
    Z_PEM_CTX* m_pem = nullptr;
    ZI_PEM_PASSPHRASE_FN m_previous = nullptr;
    TempDir m_dir;
};

// Runs openssl and answers its output as bytes, for commands that write DER.
Bytes der(const std::vector<std::string>& args, const std::string& input) {
    const std::string out = runOpenssl(args, input);
    return Bytes(out.begin(), out.end());
}

// The body of a clear block depends only on its bytes and label, so whole texts can be compared
// with openssl's for the same DER.
TEST_F(Pem, ClearBlocksAreOpensslsBytes) {
    const std::string key = runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"});
    const Bytes pkcs8 = der({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, key);
    EXPECT_EQ(write("PRIVATE KEY", pkcs8, nullptr), runOpenssl({"pkcs8", "-topk8", "-nocrypt"}, key));
    const Bytes traditional = der({"rsa", "-traditional", "-outform", "DER"}, key);
    EXPECT_EQ(write("RSA PRIVATE KEY", traditional, nullptr), runOpenssl({"rsa", "-traditional"}, key));
    const Bytes spki = der({"pkey", "-pubout", "-outform", "DER"}, key);
    // openssl is given the DER of the public key and writes it as PEM, so both sides encode the
    // same bytes.
    EXPECT_EQ(write("PUBLIC KEY", spki, nullptr), runOpenssl({"pkey", "-pubin", "-inform", "DER"}, std::string(spki.begin(), spki.end())));
    // 48 bytes make one line of 64 characters, 49 a second line of 4.
    const std::string one = write("X", Bytes(48, 0x41), nullptr);
    EXPECT_EQ(one, "-----BEGIN X-----\n" + [] {
        std::string line;
        for (int i = 0; i < 16; ++i) line += "QUFB";
        return line;
    }() + "\n-----END X-----\n");
    // The 49th byte stands alone on the second line: one 0x41 encodes as "QQ==".
    const std::string two = write("X", Bytes(49, 0x41), nullptr);
    EXPECT_NE(two.find("\nQQ==\n-----END X-----\n"), std::string::npos) << two;
    // An empty label is accepted, and the blank after BEGIN and END stays.
    EXPECT_EQ(write("", Bytes{1}, nullptr), "-----BEGIN -----\nAQ==\n-----END -----\n");
    Bytes back;
    ASSERT_EQ(read(write("PRIVATE KEY", pkcs8, nullptr), "PRIVATE KEY", &back), 0);
    EXPECT_EQ(back, pkcs8);
    // Neither writing nor reading clear blocks may ask for a passphrase.
    EXPECT_EQ(g_calls, 0);
}

// openssl draws a fresh IV for each encryption, so encrypted texts cannot be compared. Instead
// each side decrypts what the other wrote, and the DER must come out equal.
TEST_F(Pem, EncryptedKeysReadBothWaysWithOpenssl) {
    const std::string key = runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"});
    const Bytes traditional = der({"rsa", "-traditional", "-outform", "DER"}, key);
    const struct {
        const char* option;
        const char* cipher;
    } ciphers[] = {{"-des", "DES-CBC"}, {"-des3", "DES-EDE3-CBC"}, {"-aes256", "AES-256-CBC"}};
    for (const auto& c : ciphers) {
        SCOPED_TRACE(c.cipher);
        std::vector<std::string> args = {"rsa", "-traditional", c.option, "-passout", "pass:" + g_passphrase};
        // Single DES is in OpenSSL's legacy provider. Naming a provider turns off the automatic
        // loading of the default one, so both are named. They go in at index 1, right after the
        // subcommand.
        if (std::string(c.option) == "-des") args.insert(args.begin() + 1, {"-provider", "legacy", "-provider", "default"});
        const std::string theirs = runOpenssl(args, key);
        EXPECT_NE(theirs.find(std::string("DEK-Info: ") + c.cipher + ","), std::string::npos);
        Bytes back;
        g_verifyFlags.clear();
        ASSERT_EQ(read(theirs, "RSA PRIVATE KEY", &back), 0);
        EXPECT_EQ(toHex(back), toHex(traditional));
        // Reading asks exactly once, with verify 0, as an existing passphrase need not be typed
        // twice.
        EXPECT_EQ(g_verifyFlags, std::vector<int>{0});

        g_verifyFlags.clear();
        const std::string ours = write("RSA PRIVATE KEY", traditional, c.cipher);
        // Writing also asks once, but with verify 1, since a mistyped new passphrase would lock
        // the key.
        EXPECT_EQ(g_verifyFlags, std::vector<int>{1});
        std::vector<std::string> in = {"rsa", "-passin", "pass:" + g_passphrase, "-traditional", "-outform", "DER"};
        if (std::string(c.option) == "-des") in.insert(in.begin() + 1, {"-provider", "legacy", "-provider", "default"});
        EXPECT_EQ(toHex(der(in, ours)), toHex(traditional));
        ASSERT_EQ(read(ours, "RSA PRIVATE KEY", &back), 0);
        EXPECT_EQ(back, traditional);
    }
    // The header lines of an AES-256 block: upper-case IV of 32 digits, a blank line after them.
    const std::string ours = write("K", traditional, "AES-256-CBC");
    const auto dek = ours.find("DEK-Info: AES-256-CBC,");
    ASSERT_NE(dek, std::string::npos);
    // "DEK-Info: AES-256-CBC," is 22 characters long, so the 16-byte IV takes the 32 digits from
    // dek + 22 and ends at dek + 54, where the two line ends must follow.
    const std::string iv = ours.substr(dek + 22, 32);
    EXPECT_EQ(iv.find_first_not_of("0123456789ABCDEF"), std::string::npos) << iv;
    EXPECT_EQ(ours.substr(dek + 54, 2), "\n\n");
    // Proc-Type must come directly after the BEGIN line and before DEK-Info.
    EXPECT_EQ(ours.rfind("-----BEGIN K-----\nProc-Type: 4,ENCRYPTED\n", 0), 0u);
    // A lower-case IV reads too; another passphrase fails in the padding check.
    std::string lower = ours;
    // Only the IV digits are changed; base64 is case-sensitive, so lowering the body would alter
    // the data.
    for (std::size_t i = dek + 22; i < dek + 54; ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
    Bytes back;
    EXPECT_EQ(read(lower, "K", &back), 0);
    g_passphrase = "wrong";
    EXPECT_NE(read(ours, "K", &back), 0);
    int rc = 0;
    // Cipher names are matched with their case: the lower-case form of a known name is refused.
    write("K", traditional, "aes-256-cbc", &rc);
    EXPECT_EQ(rc, Z_ERR_BAD_PARAMETER);
}

TEST_F(Pem, PublishedEncryptedKeysDecryptToOpensslsDer) {
    // One passphrase opens all three files; the callback answers it here and openssl gets the same
    // one through -passin.
    g_passphrase = "123456";
    const struct {
        const char* file;
        const char* label;
        std::vector<std::string> opensslDer;
    } keys[] = {
        {"asymmetric/PEM_Serialization/rsa_private_key.pem", "RSA PRIVATE KEY", {"rsa", "-traditional", "-outform", "DER"}},
        {"asymmetric/PEM_Serialization/dsa_private_key.pem", "DSA PRIVATE KEY", {"dsa", "-outform", "DER"}},
        {"asymmetric/PEM_Serialization/ec_private_key_encrypted.pem", "EC PRIVATE KEY", {"ec", "-outform", "DER"}},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.file);
        const std::string text = readFile((vectorsRoot() / k.file).string());
        // Catches a missing vector file here, since readFile() would just answer an empty text.
        ASSERT_FALSE(text.empty());
        std::vector<std::string> args = k.opensslDer;
        args.insert(args.end(), {"-passin", "pass:123456"});
        Bytes back;
        ASSERT_EQ(read(text, k.label, &back), 0);
        // openssl decrypts the same file text from its standard input, so no expected DER has to
        // be stored.
        EXPECT_EQ(toHex(back), toHex(der(args, text)));
    }
    Bytes back;
    const std::string aes128 =
        readFile((vectorsRoot() / "asymmetric/Traditional_OpenSSL_Serialization/testrsa-encrypted.pem").string());
    // This is the code that an unknown DEK-Info cipher gets in the table of
    // LabelsAndMalformedBlocks, so the file is refused for its cipher and not for the passphrase.
    EXPECT_EQ(read(aes128, "RSA PRIVATE KEY", &back), Z_ERR_BAD_PARAMETER);
}

TEST_F(Pem, LabelsAndMalformedBlocks) {
    const std::string body = "AQID\n";
    // Builds a block with the same label at both ends. The default body AQID decodes to 01 02 03,
    // and BAUG, used to tell a second block apart, to 04 05 06.
    auto block = [&](const std::string& label, const std::string& inner = "AQID\n") {
        return "-----BEGIN " + label + "-----\n" + inner + "-----END " + label + "-----\n";
    };
    // 76 characters exceed the usual 64 of a PEM line and decode to 57 zero bytes.
    const std::string line76(76, 'A');
    // Label aliases work in one direction: a request for PRIVATE KEY takes an RSA PRIVATE KEY
    // block, but neither an EC nor an encrypted one. Blocks with other labels are skipped, whereas
    // a malformed block ends the search even if a match follows. A text without a match gives the
    // same code as a malformed block; an unknown cipher has its own.
    const struct {
        const char* name;
        std::string text;
        const char* label;
        int status;
        const char* hex;
    } cases[] = {
        {"a certificate skipped before the key", block("CERTIFICATE") + block("RSA PRIVATE KEY", "BAUG\n"), "PRIVATE KEY", 0, "040506"},
        {"X509 CERTIFICATE for CERTIFICATE", block("X509 CERTIFICATE"), "CERTIFICATE", 0, "010203"},
        {"CERTIFICATE is no X509 CERTIFICATE", block("CERTIFICATE"), "X509 CERTIFICATE", Z_ERR_BAD_DATA, ""},
        {"PRIVATE KEY for ENCRYPTED PRIVATE KEY", block("PRIVATE KEY"), "ENCRYPTED PRIVATE KEY", 0, "010203"},
        {"ENCRYPTED PRIVATE KEY is no PRIVATE KEY", block("ENCRYPTED PRIVATE KEY"), "PRIVATE KEY", Z_ERR_BAD_DATA, ""},
        {"EC PRIVATE KEY has no alias", block("EC PRIVATE KEY"), "PRIVATE KEY", Z_ERR_BAD_DATA, ""},
        {"DSA and certificate request aliases", block("DSA PRIVATE KEY") + block("NEW CERTIFICATE REQUEST"), "CERTIFICATE REQUEST", 0, "010203"},
        {"a malformed block before the match", "-----BEGIN A-----\nAQID\n-----END B-----\n" + block("K"), "K", Z_ERR_BAD_DATA, ""},
        {"76-character lines without headers", block("K", line76 + "\n" + line76 + "\n"), "K", 0, nullptr},
        {"a blank line, then a 76-character line", block("K", "\n" + line76 + "\n"), "K", Z_ERR_BAD_DATA, ""},
        {"CR LF and trailing blanks", "-----BEGIN K-----  \r\nAQID \t\r\n-----END K-----\r\n", "K", 0, "010203"},
        {"END label differs", "-----BEGIN K-----\nAQID\n-----END L-----\n", "K", Z_ERR_BAD_DATA, ""},
        {"a comment header", block("K", "Comment: x\n\nAQID\n"), "K", Z_ERR_BAD_DATA, ""},
        {"another Proc-Type", block("K", "Proc-Type: 3,ENCRYPTED\nDEK-Info: DES-CBC,0001020304050607\n\nAQID\n"), "K", Z_ERR_BAD_DATA, ""},
        {"4, without ENCRYPTED", block("K", "Proc-Type: 4,MIC-ONLY\nDEK-Info: DES-CBC,0001020304050607\n\nAQID\n"), "K", Z_ERR_BAD_DATA, ""},
        {"no DEK-Info after Proc-Type", block("K", "Proc-Type: 4,ENCRYPTED\n\nAQID\n"), "K", Z_ERR_BAD_DATA, ""},
        {"a bad IV digit", block("K", "Proc-Type: 4,ENCRYPTED\nDEK-Info: DES-CBC,00010203040506G7\n\nAQID\n"), "K", Z_ERR_BAD_DATA, ""},
        {"an unknown cipher", block("K", "Proc-Type: 4,ENCRYPTED\nDEK-Info: BF-CBC,0001020304050607\n\nAQID\n"), "K", Z_ERR_BAD_PARAMETER, ""},
        {"bad base64", block("K", "AQ*D\n"), "K", Z_ERR_BAD_DATA, ""},
        {"an empty body", block("K", ""), "K", Z_ERR_BAD_DATA, ""},
        {"no block at all", "nothing here\n", "K", Z_ERR_BAD_DATA, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes got;
        EXPECT_EQ(read(c.text, c.label, &got), c.status);
        // A null hex marks the row of long lines, where only the status matters.
        if (c.status == 0 && c.hex != nullptr) {
            EXPECT_EQ(toHex(got), c.hex);
        }
    }
}

// Counts the calls of shortThenLong, so that its first answer differs from the later ones.
int g_tooShortCalls = 0;
std::vector<std::string> g_prompts;
// Answers 3 characters first and 8 afterwards, so a minimum of 8 forces exactly one repeat. It
// ignores the buffer size and relies on the 64 bytes that the test passes.
[[nodiscard]] int shortThenLong(char* buffer, std::int32_t, const char* prompt, std::int32_t) {
    g_prompts.push_back(prompt);
    std::strcpy(buffer, g_tooShortCalls++ == 0 ? "abc" : "abcdefgh");
    return 0;
}
// The form for slot C has no prompt argument. The callbacks are installed as void pointers, so the
// compiler cannot check that a function's signature fits its slot.
[[nodiscard]] int callbackC(char* buffer, std::int32_t, std::int32_t) {
    std::strcpy(buffer, "from C");
    return 0;
}
// The form for slot A has an additional pointer in front of the buffer.
[[nodiscard]] int callbackA(void*, char* buffer, std::int32_t, const char*, std::int32_t) {
    std::strcpy(buffer, "from A");
    return 0;
}
// Fails with a code of its own, 7, which must not reach the caller: the write below answers
// Z_ERR_FAILED.
int failing(char*, std::int32_t, const char*, std::int32_t) { return 7; }

// Takes one passphrase object through its settings, then lends it to the PEM context. The steps
// build on each other: each relies on the callbacks and the minimum left by the one before.
TEST_F(Pem, PassphraseObjects) {
    Z_PASSPHRASE* object = nullptr;
    ASSERT_EQ(zi_passphrase_new(m_lib, nullptr, &object), 0);
    std::int32_t minimum = 8;
    ASSERT_EQ(object->method->setInfo(object, ZI_PASSPHRASE_INFO_MINIMUM, &minimum), 0);
    ASSERT_EQ(object->method->setInfo(object, ZI_PASSPHRASE_INFO_CB_B, reinterpret_cast<void*>(shortThenLong)), 0);
    char buffer[64];
    std::int32_t length = 0;
    // One request asks twice: "abc" is below the minimum of 8, so the callback is called again
    // with the second prompt, and only the accepted answer is returned. The length, 8, leaves out
    // the terminator.
    ASSERT_EQ(zi_passphrase_get(object, 0, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer), "abcdefgh");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(g_prompts, (std::vector<std::string>{"Enter PEM passphrase: ", "Phrase too short, Try again:"}));

    // With A and C installed only A is asked.
    ASSERT_EQ(object->method->setInfo(object, ZI_PASSPHRASE_INFO_CB_B, nullptr), 0);
    ASSERT_EQ(object->method->setInfo(object, ZI_PASSPHRASE_INFO_CB_C, reinterpret_cast<void*>(callbackC)), 0);
    ASSERT_EQ(object->method->setInfo(object, ZI_PASSPHRASE_INFO_CB_A, reinterpret_cast<void*>(callbackA)), 0);
    // "from A" has 6 characters and would be refused under the earlier minimum of 8.
    minimum = 0;
    ASSERT_EQ(object->method->setInfo(object, ZI_PASSPHRASE_INFO_MINIMUM, &minimum), 0);
    ASSERT_EQ(zi_passphrase_get(object, 0, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer), "from A");
    // An owned prompt copy, the library context refused.
    std::string text = "Key: ";
    ZI_PASSPHRASE_PROMPT prompt{1, text.c_str()};
    ASSERT_EQ(object->method->setInfo(object, ZI_PASSPHRASE_INFO_PROMPT, &prompt), 0);
    // Changing the source string shows that the object holds its own copy of the prompt.
    text = "changed";
    const char* kept = nullptr;
    ASSERT_EQ(object->method->getInfo(object, ZI_PASSPHRASE_INFO_PROMPT, &kept), 0);
    EXPECT_STREQ(kept, "Key: ");
    EXPECT_EQ(object->method->setInfo(object, ZI_PASSPHRASE_INFO_LIB_CTX, m_lib), Z_ERR_DENIED);

    // The PEM context takes its own reference.
    ASSERT_EQ(m_pem->method->setInfo(m_pem, ZI_PEM_INFO_PASSPHRASE, object), 0);
    EXPECT_EQ(object->references, 2);
    // Gives up the test's reference; the one held by the PEM context keeps the object alive until
    // TearDown frees that context.
    EXPECT_EQ(zi_passphrase_free(object), 0);

    // A failing global callback: 10001 after three requests when encrypting, one when decrypting.
    static_cast<void>(zi_pem_set_passphrase_callback(failing));
    Z_PEM_CTX* fresh = nullptr;
    // m_pem now holds the object whose callback A would answer, so the global callback is reached
    // only through a context without that object.
    ASSERT_EQ(Z_PEM_CTX_new(m_lib, nullptr, 0, &fresh), 0);
    // write() works on m_pem, so the fresh context takes its place for these calls.
    std::swap(fresh, m_pem);
    int rc = 0;
    write("K", Bytes{1, 2, 3}, "DES-EDE3-CBC", &rc);
    EXPECT_EQ(rc, Z_ERR_FAILED);
    // The same context now gives another error, so the global callback is looked up at each
    // request and not kept from the context's creation.
    static_cast<void>(zi_pem_set_passphrase_callback(nullptr));
    write("K", Bytes{1, 2, 3}, "DES-EDE3-CBC", &rc);
    EXPECT_EQ(rc, Z_ERR_NOT_AVAILABLE);
    // Swapped back before freeing, so the fresh context is released here and TearDown gets the
    // original one.
    std::swap(fresh, m_pem);
    static_cast<void>(Z_PEM_CTX_free(fresh));
}

}  // namespace

namespace {

using namespace zel::test;

// The PEM labels of key types, formats and the public flag.
TEST_F(Pem, KeyLabels) {
    char label[40];
    // DH has the same label for both flags, because it names parameters. An EC public key and the
    // unknown type 7 have no label and must fail.
    const struct {
        std::int32_t type;
        bool isPublic;
        const char* expected;  // null: 10018
    } rows[] = {
        {Z_PKEY_RSA, false, "RSA PRIVATE KEY"},   {Z_PKEY_DSA, false, "DSA PRIVATE KEY"},
        {Z_PKEY_DSA_PARAMS, false, "DSA PARAMETERS"}, {Z_PKEY_DH, false, "DH PARAMETERS"},
        {Z_PKEY_EC, false, "EC PRIVATE KEY"},     {Z_PKEY_EC_PARAMS, false, "EC PARAMETERS"},
        {Z_PKEY_RSA, true, "PUBLIC KEY"},         {Z_PKEY_DSA, true, "PUBLIC KEY"},
        {Z_PKEY_DH, true, "DH PARAMETERS"},       {Z_PKEY_EC, true, nullptr},
        {7, false, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + (r.isPublic ? " public" : " private"));
        // These rows ask for format 0, in which a private key's label names its algorithm.
        const int rc = r.isPublic ? zi_pkey_pem_label_public(nullptr, r.type, 0, sizeof label, label)
                                  : zi_pkey_pem_label_private(nullptr, r.type, 0, sizeof label, label);
        if (r.expected == nullptr) {
            EXPECT_EQ(rc, Z_ERR_BAD_VALUE);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_STREQ(label, r.expected);
        }
    }
    // Format 1: reading asks for "ENCRYPTED PRIVATE KEY"; a label cut to fit answers 0.
    ASSERT_EQ(zi_pkey_pem_label_private(nullptr, Z_PKEY_RSA, 1, sizeof label, label), 0);
    EXPECT_STREQ(label, "ENCRYPTED PRIVATE KEY");
    // Size 5 leaves room for 4 characters and the terminator, so the label is cut to "ENCR"
    // without an error.
    ASSERT_EQ(zi_pkey_pem_label_private(nullptr, Z_PKEY_RSA, 1, 5, label), 0);
    EXPECT_STREQ(label, "ENCR");
    // The legacy label is cut the same way, leaving "RSA " with its trailing blank, but here the
    // cut is reported as an error.
    EXPECT_EQ(zi_pkey_legacy_label(Z_PKEY_RSA, 5, label), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(label, "RSA ");
    // Size 0 has no room even for the terminator.
    EXPECT_EQ(zi_pkey_legacy_label(Z_PKEY_RSA, 0, label), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(zi_pkey_public_label(Z_PKEY_RSA, 10, nullptr), Z_ERR_NULL_ARG);
}

}  // namespace
