// The token batch file context: the open table, writing and reading a batch back through its
// windows, the key inputs, the trailer, and the faults mended in closing (a failed write
// never leaves a truncated file; files are created 0600).

#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"

#include "harness/Process.h"
#include "harness/TempDir.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Context {
    ZEL::Scoped<TknContext> ctx;
    Context() { EXPECT_EQ(TknContextInit(ctx.get()), kTknOk); }
};

void setText(char* field, std::size_t size, const std::string& value) {
    std::memset(field, 0, size);
    std::strncpy(field, value.c_str(), size - 1);
}

std::string serial(int i) {
    char s[13];
    std::snprintf(s, sizeof s, "%012d", i);
    return s;
}

// Writes an XML batch with `count` records, as the setters would: Name makes the batch secret
// and keys, SN the token keys.
void writeBatch(const std::filesystem::path& path, int count, const char* input1 = "pass", const char* input2 = nullptr,
                const std::string& certificate = {}) {
    Context c;
    TknContext& ctx = *c.ctx;
    ASSERT_EQ(TknOpen(&ctx, path.c_str(), kTknModeWrite, input1, input2), kTknOk);
    ctx.Flavour = kTknFlavourXml;
    setText(ctx.Origin, sizeof ctx.Origin, "origin");
    setText(ctx.Dest, sizeof ctx.Dest, "dest");
    setText(ctx.Name, sizeof ctx.Name, "Batch31");
    setText(ctx.BatchCertificate, sizeof ctx.BatchCertificate, certificate);
    ASSERT_EQ(TknGatherEntropy(ctx.BatchSecret, 16), kTknOk);
    ASSERT_EQ(TknDeriveKeys(&ctx, TknKeyLevel::Batch), kTknOk);
    for (int i = 0; i < count; ++i) {
        setText(ctx.Record.SN, sizeof ctx.Record.SN, serial(i));
        ASSERT_EQ(TknDeriveKeys(&ctx, TknKeyLevel::Token), kTknOk);
        setText(ctx.Record.Seed, sizeof ctx.Record.Seed, "=" + std::string(344, static_cast<char>('A' + i % 26)));
        ctx.Record.SeedBits = 128;
        ASSERT_EQ(TknWriteToken(&ctx), kTknOk);
    }
    ASSERT_EQ(TknClose(&ctx), kTknOk);
}

std::vector<std::string> readSerials(TknContext* ctx, int* endCode) {
    std::vector<std::string> serials;
    int rc = TknReadFirstToken(ctx);
    while (rc == kTknOk) {
        serials.emplace_back(ctx->Record.SN);
        rc = TknReadNextToken(ctx);
    }
    *endCode = rc;
    return serials;
}

}  // namespace

TEST(TknContext, OpenTable) {
    zel::test::TempDir dir;
    zel::test::writeFile(dir / "empty", "");
    zel::test::writeFile(dir / "nomarker", "hello world\n");
    zel::test::writeFile(dir / "colon", ":0102\n");
    zel::test::writeFile(dir / "hash", "#0102\n");
    zel::test::writeFile(dir / "attr", "<TKNBatch a=\"x:y\">\n    <TKNHeader>\n");
    struct Case {
        std::string file;
        int rc;
        int flavour;
        int version;
    };
    const Case cases[] = {{"empty", kTknErrNoMoreData, -1, -1},  {"nomarker", kTknErrMalformed, -1, -1},
                          {"colon", kTknOk, kTknFlavourCompact, 0}, {"hash", kTknOk, kTknFlavourCompact, 1},
                          {"attr", kTknOk, kTknFlavourCompact, 0},   {"missing", kTknErrOpen, -1, -1}};
    for (const Case& c : cases) {
        Context ctx;
        EXPECT_EQ(TknOpen(ctx.ctx.get(), (dir / c.file).c_str(), kTknModeRead, nullptr, nullptr), c.rc) << c.file;
        if (c.flavour >= 0) {
            EXPECT_EQ(ctx.ctx->Flavour, c.flavour) << c.file;
            EXPECT_EQ(ctx.ctx->Version, c.version) << c.file;
        }
    }
    Context ctx;
    EXPECT_EQ(TknOpen(ctx.ctx.get(), (dir / "hash").c_str(), 2, nullptr, nullptr), kTknErrMode);
    EXPECT_EQ(TknOpen(ctx.ctx.get(), nullptr, kTknModeRead, nullptr, nullptr), kTknErrNoPath);
    EXPECT_EQ(TknOpen(nullptr, "x", kTknModeRead, nullptr, nullptr), kTknErrArgument);
    EXPECT_EQ(TknOpen(ctx.ctx.get(), "bad\xff\xfepath", kTknModeRead, nullptr, nullptr), kTknErrOpen);
    const std::string longInput(40, 'k');
    ASSERT_EQ(TknOpen(ctx.ctx.get(), (dir / "hash").c_str(), kTknModeRead, longInput.c_str(), nullptr), kTknOk);
    EXPECT_EQ(std::string(ctx.ctx->KeyInput1), std::string(32, 'k'));
    EXPECT_EQ(std::string(ctx.ctx->KeyInput2), "");
    EXPECT_EQ(TknWriteToken(ctx.ctx.get()), kTknErrMode);
    EXPECT_EQ(TknVerifyBatch(ctx.ctx.get()), kTknErrNoKey);
}

TEST(TknContext, AnEmptyXmlBatchIsCompleteAndCreated0600) {
    zel::test::TempDir dir;
    const auto path = dir / "empty.tvtid";
    {
        Context c;
        ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
        c.ctx->Flavour = kTknFlavourXml;
        setText(c.ctx->Name, sizeof c.ctx->Name, "B");
        ASSERT_EQ(TknClose(c.ctx.get()), kTknOk);
    }
    const std::string text = zel::test::readFile(path);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<TKNBatch>\n    <TKNHeader>\n", 0), 0u) << text;
    EXPECT_NE(text.find("    <TKNTrailer>\n    </TKNTrailer>\n</TKNBatch>\n"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST(TknContext, BatchReadsBackWithTheRightKeyInputsOnly) {
    zel::test::TempDir dir;
    const auto path = dir / "b.tvtid";
    writeBatch(path, 3);
    Context c;
    EXPECT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, nullptr, nullptr), kTknErrHeaderMac);
    // The retry with the password works on the same context without reading the file again.
    ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
    EXPECT_STREQ(c.ctx->Name, "Batch31");
    int end = 0;
    EXPECT_EQ(readSerials(c.ctx.get(), &end), (std::vector<std::string>{serial(0), serial(1), serial(2)}));
    EXPECT_EQ(end, kTknErrRead);  // a file loaded whole ends with -3, again and again
    EXPECT_EQ(TknReadNextToken(c.ctx.get()), kTknErrRead);
}

TEST(TknContext, EmptyKeyInputsUseOriginAndDest) {
    zel::test::TempDir dir;
    const auto path = dir / "od.tvtid";
    writeBatch(path, 1, nullptr, nullptr);
    Context c;
    EXPECT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "origin", "dest"), kTknOk);
}

TEST(TknContext, TamperedRecordFailsItsMac) {
    zel::test::TempDir dir;
    const auto path = dir / "t.tvtid";
    writeBatch(path, 2);
    std::string text = zel::test::readFile(path);
    const auto at = text.find(serial(1));
    text[at + 11] = '9';
    zel::test::writeFile(path, text);
    Context c;
    ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
    EXPECT_EQ(TknReadFirstToken(c.ctx.get()), kTknOk);
    EXPECT_EQ(TknReadNextToken(c.ctx.get()), kTknErrTokenMac);
}

// Each MAC is compared over all of its 16 bytes: a stored HeaderMAC or TokenMAC that differs
// from the right one in its last byte only is refused. In the 24 characters of base64 that
// carry a MAC, character 20 holds the top six bits of byte 15 and nothing else.
TEST(TknContext, MacsDifferingInTheirLastByteOnlyAreRefused) {
    zel::test::TempDir dir;
    for (const std::string element : {"HeaderMAC", "TokenMAC"}) {
        SCOPED_TRACE(element);
        const auto path = dir / (element + ".tvtid");
        writeBatch(path, 2);
        std::string text = zel::test::readFile(path);
        const std::string open = "<" + element + ">";
        const auto at = text.find(open);
        ASSERT_NE(at, std::string::npos);
        const auto mac = at + open.size();
        ASSERT_EQ(text.compare(mac + 22, 2 + open.size() + 1, "==</" + element + ">"), 0) << text.substr(at, 60);
        text[mac + 20] = text[mac + 20] == 'A' ? 'B' : 'A';
        zel::test::writeFile(path, text);
        Context c;
        if (element == "HeaderMAC") {
            EXPECT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknErrHeaderMac);
        } else {
            ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
            EXPECT_EQ(TknReadFirstToken(c.ctx.get()), kTknErrTokenMac);
        }
    }
}

TEST(TknContext, LargeFileReadPiecewiseYieldsEveryRecordOnce) {
    zel::test::TempDir dir;
    const auto path = dir / "big.tvtid";
    const int count = 220;  // over 100 KB
    writeBatch(path, count);
    ASSERT_GT(std::filesystem::file_size(path), 100000u);
    Context c;
    ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
    EXPECT_EQ(c.ctx->FileLoaded, 0);
    int end = 0;
    const std::vector<std::string> serials = readSerials(c.ctx.get(), &end);
    ASSERT_EQ(static_cast<int>(serials.size()), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(serials[static_cast<std::size_t>(i)], serial(i));
    EXPECT_EQ(end, kTknErrNoMoreData);
    // Reading again from the first record starts over.
    EXPECT_EQ(readSerials(c.ctx.get(), &end).size(), static_cast<std::size_t>(count));
}

TEST(TknContext, RecordLongerThanTheWindowStepIsRefused) {
    zel::test::TempDir dir;
    const auto path = dir / "long.tvtid";
    writeBatch(path, 1);
    std::string text = zel::test::readFile(path);
    // Padding inside the first record pushes it past the window; its start stays in the first half.
    const auto at = text.find("<TKN>") + 5;
    text.insert(at, std::string(31000, ' '));
    zel::test::writeFile(path, text);
    Context c;
    ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
    EXPECT_EQ(TknReadFirstToken(c.ctx.get()), kTknErrFieldTooLong);

    // The same for a record that starts in the second half of the window: the records before
    // it are read, then the long one is refused, not taken for the end of the batch.
    const auto later = dir / "later.tvtid";
    writeBatch(later, 60);
    text = zel::test::readFile(later);
    std::size_t start = text.find("<TKN>");
    int before = 0;
    while (start < 16000) {
        start = text.find("<TKN>", start + 1);
        ++before;
    }
    text.insert(start + 5, std::string(31000, ' '));
    zel::test::writeFile(later, text);
    Context d;
    ASSERT_EQ(TknOpen(d.ctx.get(), later.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
    int end = 0;
    EXPECT_EQ(static_cast<int>(readSerials(d.ctx.get(), &end).size()), before);
    EXPECT_EQ(end, kTknErrFieldTooLong);
}

TEST(TknContext, TrailerCarriesTenThousandCharacterCertificate) {
    zel::test::TempDir dir;
    const auto path = dir / "cert.tvtid";
    std::string certificate;
    for (int i = 0; i < kTknCertificateLimit; ++i) certificate += "ABCDEFGHIJ+/0123"[i % 16];
    writeBatch(path, 2, "pass", nullptr, certificate);
    Context c;
    ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
    EXPECT_EQ(std::string(c.ctx->BatchCertificate), certificate);
    EXPECT_STREQ(c.ctx->BatchSignature, "");
    // A file without the trailer's end tag cannot be opened.
    std::string text = zel::test::readFile(path);
    text.erase(text.find("</TKNTrailer>"));
    zel::test::writeFile(path, text);
    Context d;
    EXPECT_EQ(TknOpen(d.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknErrMalformed);
}

TEST(TknContext, FailedWriteNeverReplacesTheFile) {
    zel::test::TempDir dir;
    const auto path = dir / "keep.tvtid";
    zel::test::writeFile(path, "previous content");
    {
        // The disk refuses the batch half way (a file size limit): the close reports it and
        // the old file stays whole.
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 1000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Context c;
        ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
        c.ctx->Flavour = kTknFlavourXml;
        setText(c.ctx->Name, sizeof c.ctx->Name, "B");
        for (int i = 0; i < 10; ++i) {
            setText(c.ctx->Record.SN, sizeof c.ctx->Record.SN, serial(i));
            setText(c.ctx->Record.Seed, sizeof c.ctx->Record.Seed, std::string(345, 'S'));
            c.ctx->Record.SeedBits = 128;
            EXPECT_EQ(TknWriteToken(c.ctx.get()), kTknOk);
        }
        const int rc = TknClose(c.ctx.get());
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_EQ(rc, kTknErrWrite);
    }
    EXPECT_EQ(zel::test::readFile(path), "previous content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A path that cannot take the file (a folder stands there): reported, nothing left behind.
    const auto folder = dir / "folder";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder / "sub");
    {
        Context c;
        ASSERT_EQ(TknOpen(c.ctx.get(), folder.c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
        c.ctx->Flavour = kTknFlavourXml;
        EXPECT_EQ(TknClose(c.ctx.get()), kTknErrWrite);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(TknContext, WriteWithoutSeedIsRefusedAndCounted) {
    zel::test::TempDir dir;
    Context c;
    ASSERT_EQ(TknOpen(c.ctx.get(), (dir / "n.tvtid").c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
    c.ctx->Flavour = kTknFlavourXml;
    EXPECT_EQ(TknWriteToken(c.ctx.get()), kTknErrRecord);
    EXPECT_EQ(c.ctx->RecordCount, 1);
}

TEST(TknContext, WithoutVerificationNothingIsFedAndNothingVerified) {
    Context c;
    TknXmlTreePtr tree = TknXmlNewTree();
    ASSERT_EQ(TknXmlAddElement(tree.get(), "TKN"), kTknOk);
    EXPECT_EQ(TknSignatureUpdate(tree.get(), c.ctx.get()), kTknOk);
    EXPECT_EQ(TknVerifyFinal(c.ctx.get()), kTknErrNoKey);
    EXPECT_EQ(TknVerifyFinal(nullptr), kTknErrArgument);
}

namespace {

// The signed lines of a batch as the file shows them, read from its text alone: for every
// element of the header and the records that holds text, its dotted path, a blank, the text
// and a newline, in document order; the trailer is not covered.
std::string signedLines(const std::string& file) {
    static const std::regex tag("<(/?)([A-Za-z0-9_]+)>([^<]*)");
    std::vector<std::string> open;
    std::string lines;
    for (auto it = std::sregex_iterator(file.begin(), file.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        if ((*it)[1].length() != 0) {
            if (!open.empty()) open.pop_back();
            continue;
        }
        if (name == "TKNTrailer") break;
        if (name != "TKNBatch") open.push_back(name);
        const std::string text = (*it)[3];
        const auto next = std::next(it);
        const bool leaf = next != std::sregex_iterator() && (*next)[1].length() != 0 && (*next)[2] == name;
        if (!leaf || text.empty()) continue;
        std::string path;
        for (const std::string& part : open) path += (path.empty() ? "" : ".") + part;
        lines += path + " " + text + "\n";
    }
    return lines;
}

// RSA keys of the openssl command: the private key's PEM file and the public key's DER.
struct SigningKey {
    std::string pem;
    std::string publicDer;
};

SigningKey makeSigningKey(const std::filesystem::path& dir, const std::string& name) {
    SigningKey key{(dir / (name + ".pem")).string(), {}};
    static_cast<void>(zel::test::runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key.pem}));
    key.publicDer = zel::test::runOpenssl({"pkey", "-in", key.pem, "-pubout", "-outform", "DER"});
    return key;
}

std::string base64Of(const std::string& bytes) {
    std::string text = zel::test::runOpenssl({"base64", "-A"}, bytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Puts a BatchSignature element into the batch's trailer.
void putSignature(const std::filesystem::path& path, const std::string& signatureText) {
    std::string text = zel::test::readFile(path);
    const auto at = text.find("</TKNTrailer>");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "<BatchSignature>" + signatureText + "</BatchSignature>");
    zel::test::writeFile(path, text);
}

int verifyWith(const std::filesystem::path& path, const std::string& publicDer) {
    Context c;
    const int openRc = TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr);
    if (openRc != kTknOk) return openRc;
    const int initRc = TknVerifyInit(c.ctx.get(), reinterpret_cast<const std::uint8_t*>(publicDer.data()),
                                     static_cast<int>(publicDer.size()));
    return initRc != kTknOk ? initRc : TknVerifyBatch(c.ctx.get());
}

class TknBatchSignature : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keyDir = new zel::test::TempDir;
        signer = new SigningKey(makeSigningKey(keyDir->path(), "signer"));
        other = new SigningKey(makeSigningKey(keyDir->path(), "other"));
    }
    static void TearDownTestSuite() {
        delete other;
        delete signer;
        delete keyDir;
    }
    static zel::test::TempDir* keyDir;
    static SigningKey* signer;
    static SigningKey* other;
    zel::test::TempDir dir;
};
zel::test::TempDir* TknBatchSignature::keyDir = nullptr;
SigningKey* TknBatchSignature::signer = nullptr;
SigningKey* TknBatchSignature::other = nullptr;

}  // namespace

// Batches signed by the openssl command over the lines read from the file's text: the good
// signature verifies; one flipped byte in the signature or in the signed lines, or the wrong
// key, gives -16.
TEST_F(TknBatchSignature, OpensslSignaturesVerifyAndAnyChangeIsRefused) {
    enum class Change { None, SignatureByte, LineByte, OtherKey };
    const struct {
        Change change;
        int expected;
    } cases[] = {{Change::None, kTknOk},
                 {Change::SignatureByte, kTknErrSignature},
                 {Change::LineByte, kTknErrSignature},
                 {Change::OtherKey, kTknErrSignature}};
    for (const auto& c : cases) {
        const auto path = dir / ("signed" + std::to_string(static_cast<int>(c.change)) + ".tvtid");
        writeBatch(path, 3, "pass", nullptr, "MIIB");
        std::string lines = signedLines(zel::test::readFile(path));
        ASSERT_NE(lines.find("TKNHeader.Name Batch31\n"), std::string::npos);
        ASSERT_NE(lines.find("TKN.SN 000000000002\n"), std::string::npos);
        ASSERT_NE(lines.find("TKN.TokenMAC "), std::string::npos);
        if (c.change == Change::LineByte) lines[lines.size() / 2] ^= 0x01;
        std::string signature = zel::test::runOpenssl({"dgst", "-sha1", "-sign", signer->pem}, lines);
        ASSERT_EQ(signature.size(), 256u);
        if (c.change == Change::SignatureByte) signature[100] ^= 0x01;
        putSignature(path, base64Of(signature));
        const std::string& key = c.change == Change::OtherKey ? other->publicDer : signer->publicDer;
        EXPECT_EQ(verifyWith(path, key), c.expected) << static_cast<int>(c.change);
    }
}

// Without a key attached there is nothing to check against (-28), whatever the flavour; a key
// the toolkit cannot read is refused (-27) and leaves none attached; a compact batch has no
// signature (-16).
TEST_F(TknBatchSignature, KeyIsRequiredAndOnlyXmlBatchesAreChecked) {
    const auto path = dir / "plain.tvtid";
    writeBatch(path, 2);
    Context c;
    ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
    EXPECT_EQ(TknVerifyBatch(c.ctx.get()), kTknErrNoKey);
    EXPECT_EQ(TknVerifyFinal(c.ctx.get()), kTknErrNoKey);
    const std::uint8_t junk[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    EXPECT_EQ(TknVerifyInit(c.ctx.get(), junk, sizeof junk), kTknErrVerifySetup);
    EXPECT_EQ(TknVerifyInit(c.ctx.get(), nullptr, 10), kTknErrVerifySetup);
    EXPECT_EQ(TknVerifyInit(nullptr, junk, sizeof junk), kTknErrArgument);
    EXPECT_EQ(TknVerifyBatch(c.ctx.get()), kTknErrNoKey);

    const std::string& der = signer->publicDer;
    ASSERT_EQ(
        TknVerifyInit(c.ctx.get(), reinterpret_cast<const std::uint8_t*>(der.data()), static_cast<int>(der.size())),
        kTknOk);
    c.ctx->Flavour = kTknFlavourCompact;
    EXPECT_EQ(TknVerifyBatch(c.ctx.get()), kTknErrSignature);
    // Closing releases the check: the next open of the context starts without one.
    ASSERT_EQ(TknClose(c.ctx.get()), kTknOk);
    ASSERT_EQ(TknContextInit(c.ctx.get()), kTknOk);
    ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
    EXPECT_EQ(TknVerifyBatch(c.ctx.get()), kTknErrNoKey);
}

// Records read after the key was attached, and a second check, do not spoil the next check:
// each check covers exactly the batch it reads.
TEST_F(TknBatchSignature, EachCheckCoversOnlyWhatItReads) {
    const auto path = dir / "twice.tvtid";
    writeBatch(path, 3);
    const std::string signature =
        zel::test::runOpenssl({"dgst", "-sha1", "-sign", signer->pem}, signedLines(zel::test::readFile(path)));
    putSignature(path, base64Of(signature));
    Context c;
    ASSERT_EQ(TknOpen(c.ctx.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
    const std::string& der = signer->publicDer;
    ASSERT_EQ(
        TknVerifyInit(c.ctx.get(), reinterpret_cast<const std::uint8_t*>(der.data()), static_cast<int>(der.size())),
        kTknOk);
    int endCode = 0;
    EXPECT_EQ(readSerials(c.ctx.get(), &endCode).size(), 3u);
    EXPECT_EQ(TknVerifyBatch(c.ctx.get()), kTknOk);
    EXPECT_EQ(TknVerifyBatch(c.ctx.get()), kTknOk);
    // A second key replaces the first for all later checks.
    const std::string& wrong = other->publicDer;
    ASSERT_EQ(
        TknVerifyInit(c.ctx.get(), reinterpret_cast<const std::uint8_t*>(wrong.data()), static_cast<int>(wrong.size())),
        kTknOk);
    EXPECT_EQ(TknVerifyBatch(c.ctx.get()), kTknErrSignature);
}
