// The provisioner: how a source is told apart and checked (token-file names, files that do not
// exist, cannot be read or are no XML, addresses), and the CT-KIP strategy over a scripted
// HTTP service answered by the Python server: the token it hands back, the algorithm check
// before any request, and the service's failures as the provisioner's codes.

#include "ctkip/ZelDefaultCtkipProvider.h"
#include "provisioning/Provisioner.h"
#include "provisioning/ProvisionerDelegateCTKIP.h"
#include "provisioning/ProvisioningTransport.h"

#include "ScriptedHttp.h"
#include "TokenFileSupport.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ZEL::Tavolix;
using zel::test::ScriptedHttp;
using zel::test::ScriptedHttpScope;

const OtpAlgorithmType kTimeBased(true, false, false, false);

// The code the constructor throws, or -1 when it makes a provisioner.
int constructionCode(const QString& source) {
    try {
        Provisioner provisioner(source, "secret", kTimeBased, nullptr, QUuid());
        return -1;
    } catch (const ProvisionerException& e) {
        return e.code();
    }
}

TEST(Provisioner, SourcesAreToldApartAndChecked) {
    zel::test::TempDir dir;
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return QString::fromStdString((dir / name).string());
    };
    const QString xmlFile = write("tokens.tvtid", "<?xml version=\"1.0\"?>\n<TKNBatch/>\n");
    const QString upperSuffix = write("TOKENS.TVTID", "<?xml version=\"1.0\"?>\n");
    const QString emptyFile = write("empty.tvtid", "");
    const QString upperXml = write("upper.tvtid", "<?XML version=\"1.0\"?>\n");
    const QString existingDb = write("old.db", "<?xml?>\n");
    const QString unreadable = write("locked.tvtid", "<?xml?>\n");
    std::filesystem::permissions(dir / "locked.tvtid", std::filesystem::perms::none);
    const bool rootReadsAnything = std::ifstream(dir / "locked.tvtid").good();

    const struct {
        QString source;
        int code;
    } cases[] = {
        // Token files pass their checks; nothing is read until provision.
        {xmlFile, -1},
        {upperSuffix, -1},
        {emptyFile, kProvisionerUnreadable},
        {upperXml, kProvisionerNotXml},
        {existingDb, kProvisionerNoDelegate},
        {QString::fromStdString((dir / "missing.db").string()), kProvisionerNoSuchFile},
        {QString::fromStdString((dir / "missing.tvt").string()), kProvisionerNoSuchFile},
        {"https://ctkip.example/service", -1},
        {"http://127.0.0.1:8080/", -1},
        {"HTTPS://ctkip.example/service", kProvisionerNotXml},
        {"ftp://ctkip.example/", kProvisionerNotXml},
        {"", kProvisionerNotXml},
    };
    for (const auto& c : cases) EXPECT_EQ(constructionCode(c.source), c.code) << c.source.toStdString();
    if (!rootReadsAnything) {
        EXPECT_EQ(constructionCode(unreadable), kProvisionerUnreadable);
    }

    Provisioner server("https://ctkip.example/service", "code", kTimeBased, nullptr, QUuid());
    EXPECT_EQ(server.status(), kProvisionerCtkipSource);
    Provisioner file(xmlFile, "secret", kTimeBased, nullptr, QUuid());
    EXPECT_EQ(file.status(), kProvisionerFileSource);
}

// The file strategy: a signed, password-protected file of the Python implementation gives its
// tokens; a wrong password is code 2, a target or a token without the time-based algorithm
// code 5 (before or after reading), a file that cannot be imported code 7.
TEST(ProvisionerFile, TokensOfASignedFile) {
    zel::test::TokenFileEnvironment env;
    const zel::test::Signer signer = zel::test::makeSigner(env.dir(), "signer");
    env.trust({signer.digest});
    const auto write = [&](const char* name, bool signedFile, int secondAlgorithm) {
        zel::test::ModelFile f;
        f.password = "file pw";
        if (signedFile) f.signer = signer;
        zel::test::ModelToken a;
        a.serial = "000000007000";
        a.seedHex = "00112233445566778899aabbccddeeff";
        a.protectPassword = "file pw";
        zel::test::ModelToken b = a;
        b.serial = "000000007100";
        b.alg = secondAlgorithm;
        f.tokens = {a, b};
        const auto path = env.dir() / name;
        zel::test::writeModelFile(path, f);
        return QString::fromStdString(path.string());
    };
    const QString good = write("good.tvtid", true, 1);
    const QString legacyToken = write("legacy.tvtid", true, 0);
    const QString unsignedFile = write("unsigned.tvtid", false, 1);

    Provisioner provisioner(good, "file pw", kTimeBased, nullptr, QUuid());
    const ProvisionedTokens tokens = provisioner.provision();
    EXPECT_EQ(tokens.keys(), (QStringList{QStringLiteral("000000007000"), QStringLiteral("000000007100")}));
    EXPECT_TRUE(tokens.first()->hasCryptoChecksum());

    const auto code = [](const QString& source, const char* password, const OtpAlgorithmType& target) {
        try {
            Provisioner p(source, password, target, nullptr, QUuid());
            static_cast<void>(p.provision());
            return -1;
        } catch (const ProvisionerException& e) {
            return e.code();
        }
    };
    EXPECT_EQ(code(good, "file pw", kTimeBased), -1);
    EXPECT_EQ(code(good, "wrong", kTimeBased), kProvisionerWrongPassword);
    EXPECT_EQ(code(good, "file pw", OtpAlgorithmType(false, true, true, true)), kProvisionerNotXml);
    EXPECT_EQ(code(legacyToken, "file pw", kTimeBased), kProvisionerNotXml);
    EXPECT_EQ(code(unsignedFile, "file pw", kTimeBased), kProvisionerNoDelegate);
}

// A scripted HTTP service answered by the Python server of the client's tests.
struct ScriptedServer {
    explicit ScriptedServer(std::string firstAuth = "a1") : http(std::make_shared<ScriptedHttp>()), scope(http) {
        const std::string program =
            std::string(std::getenv("ZEL_SOURCE_DIR")) + "/tokenlib/provisioning/tests/ctkip_server_step.py";
        http->respond = [this, program, firstAuth](const std::string& body) {
            const bool first = http->bodies.size() == 1;
            const auto result =
                zel::test::runProcess({zel::test::kSystemPython, program, state.path().string(),
                                       first ? "hello" : "finished", "--auth", first ? firstAuth : "a2"},
                                      body);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            return result.out;
        };
    }
    zel::test::TempDir state;
    std::shared_ptr<ScriptedHttp> http;
    ScriptedHttpScope scope;
};

TEST(ProvisionerCtkip, TheNewTokenComesBackUnderItsSerial) {
    ScriptedServer server;
    Provisioner provisioner("https://ctkip.example/service", "activation", kTimeBased, nullptr, QUuid());
    const ProvisionedTokens tokens = provisioner.provision();
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens.firstKey(), "000123456789");
    std::ifstream keyFile(server.state / "ktoken");
    std::string serverKey;
    keyFile >> serverKey;
    const ZtpBytes seed = tokens.first()->seed();
    EXPECT_EQ(zel::test::toHex(seed.data(), seed.length()), serverKey);
    EXPECT_EQ(server.http->calls.at(2), "Authorization: activation\r\n");
}

TEST(ProvisionerCtkip, FailuresAsCodes) {
    const auto code = [](const OtpAlgorithmType& algorithm) {
        try {
            Provisioner provisioner("https://ctkip.example/service", "activation", algorithm, nullptr, QUuid());
            static_cast<void>(provisioner.provision());
            return -1;
        } catch (const ProvisionerException& e) {
            return e.code();
        }
    };
    {
        // The first algorithm flag clear: refused before any request.
        ScriptedServer server;
        EXPECT_EQ(code(OtpAlgorithmType(false, true, true, true)), kProvisionerNotXml);
        EXPECT_TRUE(server.http->calls.empty());
    }
    {
        ScriptedServer server;
        server.http->openResult = 1;
        EXPECT_EQ(code(kTimeBased), kProvisionerServiceFailed);
    }
    {
        ScriptedServer server;
        server.http->respond = [](const std::string&) { return std::string("<Envelope/>"); };
        EXPECT_EQ(code(kTimeBased), kProvisionerServiceRefused);
    }
    {
        ScriptedServer server;
        server.http->sendResult = 2;
        EXPECT_EQ(code(kTimeBased), kProvisionerNoDelegate);
    }
}

}  // namespace

namespace {

// A CR, LF or NUL in a header value would end the line and start one of the sender's making:
// an activation code or a server's authentication text holding one fails the exchange before
// that request goes out (the transport's failure, which import reports as error 41).
TEST(ProvisionerCtkip, HeaderValuesThatWouldSplitTheirLineAreRefused) {
    const struct {
        const char* name;
        std::string activationCode;
        std::string serverAuth;
        std::size_t sends;  // requests that went out
    } cases[] = {
        {"CR LF in the activation code", "activation\r\nX-Injected: yes", "a1", 0},
        {"LF in the activation code", "activation\nX-Injected: yes", "a1", 0},
        {"NUL in the activation code", std::string("activation\0X", 12), "a1", 0},
        {"CR LF in the server's text", "activation", "a1\r\nX-Injected: yes", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.serverAuth);
        Provisioner provisioner(
            "https://ctkip.example/service",
            QString::fromUtf8(c.activationCode.data(), static_cast<qsizetype>(c.activationCode.size())), kTimeBased,
            nullptr, QUuid());
        try {
            static_cast<void>(provisioner.provision());
            ADD_FAILURE() << "provisioned";
        } catch (const ProvisionerException& e) {
            EXPECT_EQ(e.code(), kProvisionerServiceFailed);
        }
        EXPECT_EQ(std::count(server.http->calls.begin(), server.http->calls.end(), "send"), static_cast<long>(c.sends));
        for (const std::string& call : server.http->calls) EXPECT_EQ(call.find("X-Injected"), std::string::npos);
    }
}

// A device's provider context is taken as its CT-KIP key provider only when it carries the
// providers' mark; anything else (a plug-in's own record, memory that ends right after the
// pointer) is told apart without a call through it or a read past what is mapped.
TEST(ProvisionerCtkip, OnlyAKeyProviderIsTakenForOne) {
    CTKIP::ZelDefaultCtkipProvider software;
    EXPECT_EQ(ctkipKeyProviderOf(static_cast<CTKIP::IZelCtkipProvider*>(&software)), &software);
    EXPECT_EQ(ctkipKeyProviderOf(nullptr), nullptr);
    struct DeviceRecord {
        std::vector<std::string> calls{"context"};
        int result = 0;
    } record;
    EXPECT_EQ(ctkipKeyProviderOf(&record), nullptr);
    const long page = ::sysconf(_SC_PAGESIZE);
    void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    EXPECT_EQ(ctkipKeyProviderOf(static_cast<char*>(pages) + page - sizeof(void*)), nullptr);
    ::munmap(pages, 2 * page);
}

// Plain HTTP reaches only the loopback address; HTTPS anywhere.
TEST(ProvisioningAddress, PlainHttpOnlyToTheLoopbackAddress) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://ctkip.example/service", true},
        {"https://203.0.113.5/", true},
        {"http://127.0.0.1:8080/ctkip", true},
        {"http://127.45.6.7/", true},
        {"http://localhost/", true},
        {"http://[::1]:8080/ctkip", true},
        {"http://[0:0:0:0:0:0:0:1]/", true},
        {"http://[::ffff:127.0.0.1]/", true},
        {"http://[::2]/", false},
        {"http://[::1/", false},
        {"http://::1/", false},
        {"http://LocalHost:81/", true},
        {"http://ctkip.example/service", false},
        {"http://128.0.0.1/", false},
        {"http://10.0.0.1/", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://localhost.example/", false},
        {"http://127.1/", false},  // not a dotted quad: a name for a resolver to answer
        {"http://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(provisioningAddressAllowed(c.url), c.allowed) << c.url;
}

TEST(ProvisionerCtkip, PlainHttpToAnotherMachineIsRefusedBeforeAnythingIsSent) {
    ScriptedServer server;
    Provisioner provisioner("http://ctkip.example/service", "activation", kTimeBased, nullptr, QUuid());
    try {
        static_cast<void>(provisioner.provision());
        ADD_FAILURE() << "provisioned over plain http";
    } catch (const ProvisionerException& e) {
        EXPECT_EQ(e.code(), kProvisionerServiceRefused);
    }
    EXPECT_TRUE(server.http->calls.empty());
}

}  // namespace
