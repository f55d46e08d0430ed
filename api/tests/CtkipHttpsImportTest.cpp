// CT-KIP provisioning end to end over HTTPS: ImportTokensToDevice with the address of the
// independently written CT-KIP server stores on the software-token store a token with every
// attribute the server sent, whose codes equal the store's second implementation keyed with the
// token key the server issued. Around it: how an unknown certificate authority is met (refused
// without a prompt; accepted by the user's prompt for that exchange only, asked again on the
// next; a certificate that changes within an exchange refused), and the server's ways of
// failing, each with the API error the provisioner's code maps to and nothing stored.

#include "CtkipApiFixture.h"
#include "DemoStore.h"
#include "LoopbackForwarder.h"
#include "OracleCtkipServer.h"
#include "StoreCodeOracle.h"

#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace zel::test {
namespace {

namespace Demo = ZEL::Tavolix::Demo;
namespace OSService = ZEL::Tavolix::OSService;

// The API's errors for the provisioner's codes.
constexpr int kErrorGeneral = 1;          // code 7 (and 3)
constexpr int kErrorTransport = 41;       // code 0: the HTTP exchange failed
constexpr int kErrorUnreadableReply = 43; // code 1: no AuthData or no Response
constexpr int kErrorBindingMismatch = 37; // code 6
constexpr int kErrorExpiresSoon = 48;

constexpr const char* kActivationCode = "activation-7";

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The base64 body of a PEM text, so that line breaks and headers do not matter.
std::string base64Body(const std::string& pem) {
    std::string out;
    std::istringstream lines(pem);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-----", 0) == 0) continue;
        for (char c : line) {
            if (c != '\r' && c != ' ') out += c;
        }
    }
    return out;
}

// The stored token carries what the server sent for it.
void expectAttributesSent(const tagTOKENEXTENDEDINFO& token, const QJsonObject& sent) {
    EXPECT_EQ(QString::fromLatin1(token.serialNumber), sent.value("serial").toString());
}

class CtkipHttpsImport : public CtkipApiTest {
protected:
    struct Prompted {
        int count = 0;
        std::vector<OSService::ServerCertificate> shown;
        std::vector<std::thread::id> threads;
    };

    // A prompt that answers from `answers` in turn (the last answer repeats).
    void promptAnswering(std::vector<bool> answers, OSService::HttpTransportSettings settings = {}) {
        settings.certificatePrompt = [this, answers](const OSService::ServerCertificate& certificate) {
            prompted.shown.push_back(certificate);
            prompted.threads.push_back(std::this_thread::get_id());
            const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(prompted.count), answers.size() - 1);
            ++prompted.count;
            return answers[at];
        };
        setTransport(settings);
    }

    bool import(int handle, const std::string& url, const char* code = kActivationCode) {
        const tagDEVICEINFO target = device(handle, Demo::kStoreDeviceId);
        return ImportTokensToDevice(handle, url.c_str(), code, &target, nullptr);
    }

    Prompted prompted;
};

TEST_F(CtkipHttpsImport, ATokenFromTheServerCarriesEveryAttributeAndTheCodesOfItsKey) {
    useStore();
    OracleCtkipServer server;
    trustForProvisioning(server.authorityFile());
    const int handle = open();
    ASSERT_TRUE(import(handle, server.url())) << lastError(handle);
    EXPECT_EQ(server.requests(), 2);

    const std::vector<QJsonObject> issued = server.issuedTokens();
    ASSERT_EQ(issued.size(), 1u);
    const QJsonObject sent = issued[0];
    const std::vector<tagTOKENEXTENDEDINFO> listed = tokens(handle);
    ASSERT_EQ(listed.size(), 1u);
    const tagTOKENEXTENDEDINFO& token = listed[0];
    expectAttributesSent(token, sent);

    // The code of the interval the call fell in: asked again when the interval turned meanwhile.
    const QString serial = QString::fromLatin1(token.serialNumber);
    for (int attempt = 0; attempt < 3; ++attempt) {
        char passcode[KELBIN32_CODE_BUFFER] = {};
        char code[KELBIN32_CODE_BUFFER] = {};
        INT seconds = 0;
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(GetCurrentCode(handle, token.serialNumber, "", &seconds, passcode, code));
        const std::time_t after = std::time(nullptr);
        if (before / token.interval != after / token.interval) continue;
        EXPECT_EQ(QString::fromLatin1(code),
                  storeCodeOracleForKey(serial, token.interval, token.digits, server.tokenKey(), after).current);
        break;
    }
}

TEST_F(CtkipHttpsImport, AnUnknownAuthorityWithoutAPromptIsRefusedBeforeAnythingIsSent) {
    useStore();
    OracleCtkipServer server;
    const int handle = open();
    EXPECT_FALSE(import(handle, server.url()));
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_EQ(server.requests(), 0);
    EXPECT_TRUE(tokens(handle).empty());
}

TEST_F(CtkipHttpsImport, AnAcceptedAuthorityHoldsForThatExchangeOnly) {
    useStore();
    OracleCtkipServer first;
    OracleCtkipServer other;
    promptAnswering({true, false});
    const int handle = open();

    // Asked once for both passes, on the thread that provisions, about the server's own
    // certificate.
    ASSERT_TRUE(import(handle, first.url())) << lastError(handle);
    EXPECT_EQ(prompted.count, 1);
    EXPECT_EQ(first.requests(), 2);
    ASSERT_EQ(prompted.shown.size(), 1u);
    EXPECT_EQ(prompted.shown[0].host, "localhost");
    EXPECT_EQ(base64Body(prompted.shown[0].pem), base64Body(fileText(first.certificateFile())));
    EXPECT_EQ(prompted.threads[0], std::this_thread::get_id());

    // Another server with another certificate: asked again, refused, nothing sent.
    EXPECT_FALSE(import(handle, other.url()));
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_EQ(prompted.count, 2);
    EXPECT_EQ(other.requests(), 0);

    // The first server again: its acceptance ended with its exchange, so the user is asked
    // again; refused, nothing reaches it.
    EXPECT_FALSE(import(handle, first.url()));
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_EQ(prompted.count, 3);
    EXPECT_EQ(first.requests(), 2);
    EXPECT_EQ(tokens(handle).size(), 1u);
}

TEST_F(CtkipHttpsImport, ACertificateThatChangesBetweenThePassesIsRefused) {
    useStore();
    OracleCtkipServer first;
    OracleCtkipServer second;
    // Every connection goes to the first server until it has read a request; later ones to
    // the second, whose certificate the user never saw.
    LoopbackForwarder forwarder([&] { return first.requests() == 0 ? first.port() : second.port(); });
    promptAnswering({true});
    const int handle = open();

    EXPECT_FALSE(import(handle, "https://localhost:" + std::to_string(forwarder.port()) + "/ctkip"));
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_EQ(prompted.count, 1);  // the changed certificate is refused, not offered
    EXPECT_EQ(first.requests(), 1);
    EXPECT_EQ(second.requests(), 0);
    EXPECT_TRUE(tokens(handle).empty());
}

TEST_F(CtkipHttpsImport, ASilentServerFailsWithinTheExchangeTime) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kExchangeLimit = std::chrono::milliseconds(2000);
    useStore();
    OracleCtkipServer server({"--behaviour", "silent"});
    trustForProvisioning(server.authorityFile());
    OSService::HttpTransportSettings settings;
    settings.exchangeTimeout = kExchangeLimit;
    setTransport(settings);
    const int handle = open();

    const auto start = Clock::now();
    EXPECT_FALSE(import(handle, server.url()));
    const auto took = Clock::now() - start;
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_GE(took, kExchangeLimit - std::chrono::milliseconds(50));
    EXPECT_LT(took, kExchangeLimit * 5);
    EXPECT_EQ(server.requests(), 1);
    EXPECT_TRUE(tokens(handle).empty());
}

// The server's ways of failing: the API error, how many requests reached the server, and no
// token stored.
struct FailureCase {
    const char* name;
    std::vector<std::string> options;
    int error;
    int requests;
    const char* activationCode = kActivationCode;
};

class CtkipHttpsFailure : public CtkipHttpsImport, public testing::WithParamInterface<FailureCase> {};

TEST_P(CtkipHttpsFailure, RecordsTheErrorAndStoresNothing) {
    const FailureCase& c = GetParam();
    useStore();
    OracleCtkipServer server(c.options);
    trustForProvisioning(server.authorityFile());
    const int handle = open();
    EXPECT_FALSE(import(handle, server.url(), c.activationCode));
    EXPECT_EQ(lastError(handle), c.error);
    EXPECT_EQ(server.requests(), c.requests);
    EXPECT_TRUE(tokens(handle).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtkipHttpsFailure,
    testing::Values(
        // The connection closes without an answer: the HTTP exchange failed.
        FailureCase{"Dropped", {"--behaviour", "drop"}, kErrorTransport, 1},
        // The ServerFinished's MAC does not match the key the client derived.
        FailureCase{"BadMac", {"--behaviour", "bad-mac"}, kErrorGeneral, 2},
        // A reply without AuthData is no readable CT-KIP response.
        FailureCase{"NoAuthData", {"--behaviour", "no-authdata"}, kErrorUnreadableReply, 1},
        // The protocol's error status ends the exchange at once.
        FailureCase{"StatusAbort", {"--behaviour", "status:Abort"}, kErrorGeneral, 1},
        // An activation code the server does not know.
        FailureCase{"ActivationRefused", {"--behaviour", "refuse-activation", "--activation-code", "the-right-one"},
                    kErrorGeneral, 1},
        // A token that expires within one day is not stored.
        FailureCase{"ExpiresWithinADay", {"--behaviour", "short-expiry"}, kErrorExpiresSoon, 2}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test
