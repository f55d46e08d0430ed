// The four-pass CT-KIP client over a scripted HTTP service whose replies a server written in
// Python gives (ctkip_server_step.py: the server-message module, cryptography's RSA-OAEP and
// CMAC): the token it hands back carries the key the server derived; statuses, MACs, serial
// numbers and transport failures end the run with the right result, and a device's own key
// provider makes the token where it sits.

#include "ctkip/ZelDefaultCtkipProvider.h"
#include "provisioning/Ctkip4PassProvisioningService.h"

#include "ScriptedHttp.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::CTKIP;
using zel::test::ScriptedHttp;
using zel::test::ScriptedHttpScope;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string bytesText(const ZtpString<unsigned char>& s) {
    return s.data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

// Options of the server's two steps, as ctkip_server_step.py takes them.
struct ServerScript {
    std::vector<std::string> hello = {"--auth", "server-auth-1"};
    std::vector<std::string> finished = {"--auth", "server-auth-2"};
};

// One server key for every exchange of the program (PKCS #8 DER), made by Python once.
const std::string& serverKeyDer() {
    static const std::string key = zel::test::runPython(R"(
import sys
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa
k = rsa.generate_private_key(public_exponent=65537, key_size=1024)
sys.stdout.buffer.write(k.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                        serialization.NoEncryption()))
)");
    return key;
}

// A scripted HTTP service answering with the Python server, and a request for it.
struct Exchange {
    explicit Exchange(ServerScript script = {}, IZelCtkipProvider* provider = nullptr)
        : http(std::make_shared<ScriptedHttp>()),
          scope(http),
          request("https://ctkip.example/ctkip", "activation-7", "5.0.3.712", "Zel", "", "Zel Tavolix", "", provider,
                  2) {
        std::ofstream(state / "key.der", std::ios::binary) << serverKeyDer();
        const std::string program = std::string(std::getenv("ZEL_SOURCE_DIR")) +
                                    "/tokenlib/provisioning/tests/ctkip_server_step.py";
        http->respond = [this, program, script](const std::string& body) {
            const bool first = http->bodies.size() == 1;
            std::vector<std::string> argv = {zel::test::kSystemPython, program, state.path().string(),
                                             first ? "hello" : "finished"};
            const auto& options = first ? script.hello : script.finished;
            argv.insert(argv.end(), options.begin(), options.end());
            const auto result = zel::test::runProcess(argv, body);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            return result.out;
        };
    }
    std::string serverTokenKey() const { return readFile(state / "ktoken"); }
    // The header line of `name` in the request numbered `index` (0 or 1).
    std::string header(const std::string& name, int index) const {
        int seen = -1;
        for (const std::string& call : http->calls) {
            if (call == "open") ++seen;
            if (seen == index && call.rfind(name + ": ", 0) == 0) return call.substr(name.size() + 2);
        }
        return {};
    }

    zel::test::TempDir state;
    std::shared_ptr<ScriptedHttp> http;
    ScriptedHttpScope scope;
    ProvisioningRequest request;
};

TEST(Ctkip4PassService, ProvisionsATokenWithTheKeyTheServerDerived) {
    Exchange exchange;
    Ctkip4PassProvisioningService service(kCtkipFourPass, exchange.request);
    std::shared_ptr<ZelTokenImportData> token;
    ASSERT_EQ(service.startService(token), 0);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(zel::test::toHex(token->seed().data(), token->seed().length()), exchange.serverTokenKey());
    EXPECT_EQ(bytesText(token->serialNumber()), "000123456789");
    // A name from the first reply's ProvisioningData stays; the PIN flags follow the last one.
    EXPECT_EQ(bytesText(token->label()), "Work");
    EXPECT_TRUE(token->pinRequired());

    // Both requests carry Authorization: the activation code, then the server's text.
    EXPECT_EQ(exchange.header("Authorization", 0), "activation-7\r\n");
    EXPECT_EQ(exchange.header("Authorization", 1), "server-auth-1\r\n");
    EXPECT_EQ(exchange.header("SOAPAction", 0), "StartService\r\n");
    EXPECT_EQ(exchange.header("SOAPAction", 1), "ServerFinished\r\n");
    EXPECT_NE(exchange.http->bodies.at(1).find("<AuthData >server-auth-1</AuthData>"), std::string::npos);
    EXPECT_EQ(exchange.http->url, "https://ctkip.example/ctkip");
}

// What ends a run with 1 (nothing handed out): a ServerHello status other than "Continue"
// (no second request), a ServerFinished status other than "Success", a wrong MAC, a server
// deriving in RFC 4758's label-first order, and serial numbers no device could keep.
TEST(Ctkip4PassService, RunsThatEndWithOne) {
    struct Case {
        const char* name;
        ServerScript script;
        std::size_t requests;
    };
    const Case cases[] = {
        {"hello status", {{"--auth", "a", "--status", "continue"}, {}}, 1},
        {"hello status empty", {{"--auth", "a", "--status", " "}, {}}, 1},
        {"finished status", {{"--auth", "a"}, {"--auth", "b", "--status", "Failure"}}, 2},
        {"wrong MAC", {{"--auth", "a"}, {"--auth", "b", "--bad-mac"}}, 2},
        {"label first", {{"--auth", "a"}, {"--auth", "b", "--label-first"}}, 2},
        {"serial of 33", {{"--auth", "a"}, {"--auth", "b", "--key-id", std::string(33, '7')}}, 2},
        {"serial with a NUL", {{"--auth", "a"}, {"--auth", "b", "--key-id", "12\\x0034"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange exchange(c.script);
        Ctkip4PassProvisioningService service(kCtkipFourPass, exchange.request);
        std::shared_ptr<ZelTokenImportData> token;
        EXPECT_EQ(service.startService(token), kProvisioningFailed);
        EXPECT_EQ(token, nullptr);
        EXPECT_EQ(exchange.http->bodies.size(), c.requests);
    }
}

// The longest serial a device keeps is 32 bytes: a KeyID of exactly that length is taken whole.
TEST(Ctkip4PassService, SerialOfThirtyTwoBytesIsKept) {
    const std::string keyId(32, '7');
    Exchange exchange(ServerScript{{"--auth", "a"}, {"--auth", "b", "--key-id", keyId}});
    Ctkip4PassProvisioningService service(kCtkipFourPass, exchange.request);
    std::shared_ptr<ZelTokenImportData> token;
    ASSERT_EQ(service.startService(token), 0);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(bytesText(token->serialNumber()), keyId);
}

// The processors' codes as results: HTTP failure 2, a reply without AuthData 3, a send
// answering 2 gives 4.
TEST(Ctkip4PassService, TransportFailuresMapToTheirResults) {
    {
        Exchange exchange;
        exchange.http->openResult = 1;
        Ctkip4PassProvisioningService service(kCtkipFourPass, exchange.request);
        std::shared_ptr<ZelTokenImportData> token;
        EXPECT_EQ(service.startService(token), kProvisioningHttpFailed);
    }
    {
        Exchange exchange;
        exchange.http->sendResult = 2;
        Ctkip4PassProvisioningService service(kCtkipFourPass, exchange.request);
        std::shared_ptr<ZelTokenImportData> token;
        EXPECT_EQ(service.startService(token), kProvisioningSendAnsweredTwo);
    }
    {
        Exchange exchange(ServerScript{{"--auth", ""}, {}});
        Ctkip4PassProvisioningService service(kCtkipFourPass, exchange.request);
        std::shared_ptr<ZelTokenImportData> token;
        EXPECT_EQ(service.startService(token), kProvisioningBadReply);
        EXPECT_EQ(exchange.http->bodies.size(), 1u);
    }
}

// A device's own key provider: it enciphers the nonce and makes the token; the service hands
// back the serial number and no seed. The provider stays the device's.
struct DeviceProvider : IZelCtkipProvider {
    int encryptNonce(const ZtpString<unsigned char>& serverKey, ZtpString<unsigned char>& encryptedNonce,
                     const ZtpString<unsigned char>& extra) override {
        return software.encryptNonce(serverKey, encryptedNonce, extra);
    }
    int deriveKeyAndVerify(int flag, const ZtpString<unsigned char>& serverNonce,
                           const ZtpString<unsigned char>& serverMac, ZelTokenData* tokenData,
                           ZtpString<unsigned char>& /*result*/) override {
        ++derivations;
        std::shared_ptr<ZelTokenImportData> made;
        return software.generateToken(flag, serverMac, serverNonce, tokenData, made);
    }
    int reservedQuery3() override { return 1; }
    ZelDefaultCtkipProvider software;
    int derivations = 0;
};

TEST(Ctkip4PassService, ADeviceProviderMakesTheTokenAndOnlyItsSerialComesBack) {
    auto device = std::make_unique<DeviceProvider>();
    {
        Exchange exchange({}, device.get());
        Ctkip4PassProvisioningService service(kCtkipFourPass, exchange.request);
        ZtpString<unsigned char> serial;
        ASSERT_EQ(service.finishService(serial), 0);
        EXPECT_EQ(bytesText(serial), "000123456789");
    }
    EXPECT_EQ(device->derivations, 1);  // still alive after the service went
    {
        // The software road needs the software provider.
        Exchange exchange({}, device.get());
        Ctkip4PassProvisioningService service(kCtkipFourPass, exchange.request);
        std::shared_ptr<ZelTokenImportData> token;
        EXPECT_EQ(service.startService(token), kProvisioningFailed);
        EXPECT_EQ(token, nullptr);
    }

    Exchange refused(ServerScript{{"--auth", "a"}, {"--auth", "b", "--bad-mac"}}, device.get());
    Ctkip4PassProvisioningService service(kCtkipFourPass, refused.request);
    ZtpString<unsigned char> serial;
    EXPECT_EQ(service.finishService(serial), kProvisioningFailed);
    EXPECT_TRUE(serial.isEmpty());
}

TEST(Ctkip4PassService, OnlyKindZeroMakesAService) {
    auto http = std::make_shared<ScriptedHttp>();
    ScriptedHttpScope scope(http);
    const ProvisioningRequest request("https://a", "c", "v", "m", "", "p", "", nullptr, 2);
    for (int kind = -1; kind <= 6; ++kind) {
        EXPECT_EQ(createProvisioningService(kind, request) != nullptr, kind == 0) << kind;
    }
}

}  // namespace
