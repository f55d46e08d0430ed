// CT-KIP provisioning into a device that keeps its own keys: the tests' CT-KIP device
// plug-in offers its own key provider as its provider context, and ImportTokensToDevice aimed
// at that device lets that provider encipher the client nonce and derive and check the token
// key, so the token is made inside the device; the library then selects it and refreshes its
// list. The key the device holds equals the one the server issued, and no seed passes through
// the library's addToken. A device without a provider gets the token through addToken.

#include "CtkipApiFixture.h"
#include "CtkipServers.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>

namespace zel::test {
namespace {

constexpr int kProvisionerFailure = 1;
constexpr int kUntypedAlgorithm = 0;  // a listed token that is not AES time-based  // the API's error for the provisioner's "any other failure"

QStringList callsOf(const ctkipdevice::State& state) {
    QStringList calls;
    for (const std::string& call : state.calls) calls << QString::fromStdString(call);
    return calls;
}

const ctkipdevice::Token* deviceToken(const ctkipdevice::State& state, const std::string& serial) {
    const auto found = std::find_if(state.tokens.begin(), state.tokens.end(),
                                    [&](const ctkipdevice::Token& t) { return t.serial == serial; });
    return found == state.tokens.end() ? nullptr : &*found;
}

class CtkipDeviceProvider : public CtkipApiTest, public testing::WithParamInterface<CtkipServerKind> {
protected:
    void SetUp() override {
        CtkipApiTest::SetUp();
        server = std::make_unique<CtkipServer>(GetParam(), ctkipdevice::kDeviceSerial);
        if (!server->authorityFile().empty()) trustForProvisioning(server->authorityFile());
    }

    std::unique_ptr<CtkipServer> server;
};

TEST_P(CtkipDeviceProvider, TheDevicesKeyProviderMakesTheTokenInsideTheDevice) {
    ctkipdevice::State& state = useCtkipDevice();
    const int handle = open();
    const tagDEVICEINFO target = device(handle, ctkipdevice::kDeviceId);
    state.calls.clear();

    ASSERT_TRUE(ImportTokensToDevice(handle, server->url().c_str(), "activation-7", &target, nullptr))
        << lastError(handle);

    // The device's provider did the key work, and nothing was added from outside.
    const QStringList calls = callsOf(state);
    EXPECT_TRUE(calls.contains("encryptNonce")) << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains("deriveKeyAndVerify 0")) << calls.join(", ").toStdString();
    EXPECT_LT(calls.indexOf("encryptNonce"), calls.indexOf("deriveKeyAndVerify 0"));
    for (const QString& call : calls) EXPECT_FALSE(call.startsWith("add ")) << call.toStdString();
    EXPECT_EQ(server->requests(), 2);
    EXPECT_EQ(server->clientFaults(), "");

    // The key the device derived is the one the server issued.
    const ctkipdevice::Token* made = deviceToken(state, kIssuedSerial);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(server->tokenKey().empty());
    EXPECT_EQ(made->tokenKeyHex, server->tokenKey());

    // The session lists it and has it selected; its codes are the device's.
    tagTOKENBASICINFO records[4] = {};
    INT count = 0;
    INT selected = -1;
    UINT size = sizeof records;
    ASSERT_TRUE(EnumToken(handle, &count, &selected, records, &size));
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(records[0].serialNumber, kIssuedSerial);
    EXPECT_EQ(selected, 0);
    char passcode[KELBIN32_CODE_BUFFER] = {};
    char code[KELBIN32_CODE_BUFFER] = {};
    INT seconds = 0;
    ASSERT_TRUE(GetCurrentCode(handle, kIssuedSerial, "", &seconds, passcode, code));
    EXPECT_EQ(std::string(code), state.currentCode);

    // The provider belongs to the device: the exchange left it alive.
    EXPECT_GE(state.keyProvidersLive, 1);
}

TEST_P(CtkipDeviceProvider, ADeviceWithoutAKeyProviderGetsTheSeedThroughAddToken) {
    ctkipdevice::State& state = useCtkipDevice();
    state.offersKeyProvider = false;
    const int handle = open();
    const tagDEVICEINFO target = device(handle, ctkipdevice::kDeviceId);
    state.calls.clear();

    ASSERT_TRUE(ImportTokensToDevice(handle, server->url().c_str(), "activation-7", &target, nullptr))
        << lastError(handle);
    const QStringList calls = callsOf(state);
    EXPECT_FALSE(calls.contains("encryptNonce")) << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains(QString("add ") + kIssuedSerial)) << calls.join(", ").toStdString();
    const ctkipdevice::Token* added = deviceToken(state, kIssuedSerial);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->tokenKeyHex, server->tokenKey());
}

// An event-based token reaches the device with interval 0 by either road. The device's own
// provider keeps the client's event-based algorithm; through addToken the engine's token
// carries an algorithm only when it is time-based, so the device gets no algorithm flag; and
// the engine lists a plug-in's token that is not time-based with algorithm type 0 either way.
// (The plain-HTTP server issues time-based tokens only.)
using CtkipDeviceEventToken = CtkipApiTest;

TEST_F(CtkipDeviceEventToken, ReachesTheDeviceWithIntervalZero) {
    CtkipServer eventServer(CtkipServerKind::OracleHttps, ctkipdevice::kDeviceSerial, {"--interval", "0"});
    trustForProvisioning(eventServer.authorityFile());
    for (const bool deviceMakesTheKey : {true, false}) {
        ctkipdevice::State& state = useCtkipDevice();
        state.offersKeyProvider = deviceMakesTheKey;
        const int handle = open();
        const tagDEVICEINFO target = device(handle, ctkipdevice::kDeviceId);
        ASSERT_TRUE(ImportTokensToDevice(handle, eventServer.url().c_str(), "activation-7", &target, nullptr))
            << lastError(handle);
        const ctkipdevice::Token* made = deviceToken(state, kIssuedSerial);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->interval, 0);
        EXPECT_EQ(made->eventBased, deviceMakesTheKey);
        EXPECT_EQ(made->tokenKeyHex, eventServer.tokenKey());
        const std::vector<tagTOKENEXTENDEDINFO> listed = tokens(handle);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].interval, 0);
        EXPECT_EQ(listed[0].algorithmType, kUntypedAlgorithm);
        EXPECT_TRUE(DeleteToken(handle, kIssuedSerial)) << lastError(handle);
    }
}

// A device provider that fails, or claims a token it did not make: the import fails with the
// provisioner's general error, and no token is listed.
struct FailingProviderCase {
    const char* name;
    int encryptNonceAnswer;
    int deriveAnswer;
    bool keepsDerivedToken;
    int requests;  // that reached the server
};

class CtkipFailingDeviceProvider : public CtkipApiTest,
                                   public testing::WithParamInterface<std::tuple<CtkipServerKind, FailingProviderCase>> {};

TEST_P(CtkipFailingDeviceProvider, FailsTheImportAndListsNoToken) {
    const auto& [kind, c] = GetParam();
    CtkipServer server(kind, ctkipdevice::kDeviceSerial);
    if (!server.authorityFile().empty()) trustForProvisioning(server.authorityFile());
    ctkipdevice::State& state = useCtkipDevice();
    state.encryptNonceAnswer = c.encryptNonceAnswer;
    state.deriveAnswer = c.deriveAnswer;
    state.keepsDerivedToken = c.keepsDerivedToken;
    const int handle = open();
    const tagDEVICEINFO target = device(handle, ctkipdevice::kDeviceId);

    EXPECT_FALSE(ImportTokensToDevice(handle, server.url().c_str(), "activation-7", &target, nullptr));
    EXPECT_EQ(lastError(handle), kProvisionerFailure);
    EXPECT_EQ(server.requests(), c.requests);
    EXPECT_TRUE(tokens(handle).empty());
    EXPECT_TRUE(state.tokens.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, CtkipDeviceProvider,
                         testing::Values(CtkipServerKind::LoopbackHttp, CtkipServerKind::OracleHttps),
                         [](const testing::TestParamInfo<CtkipServerKind>& info) { return nameOf(info.param); });

INSTANTIATE_TEST_SUITE_P(
    Table, CtkipFailingDeviceProvider,
    testing::Combine(testing::Values(CtkipServerKind::LoopbackHttp, CtkipServerKind::OracleHttps),
                     testing::Values(
                         // The nonce cannot be enciphered: the ClientNonce is never sent.
                         FailingProviderCase{"NonceRefused", 1, 0, true, 1},
                         // The server's MAC does not match the derived key.
                         FailingProviderCase{"MacMismatch", 0, 6, true, 2},
                         // The provider reports success, yet the device holds no such token.
                         FailingProviderCase{"TokenNotMade", 0, 0, false, 2})),
    [](const testing::TestParamInfo<std::tuple<CtkipServerKind, FailingProviderCase>>& info) {
        return std::string(nameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace zel::test
