// CT-KIP provisioning end to end over HTTPS: ImportTokensToDevice with the address of the
// independently written CT-KIP server stores on the software-token store a token with every
// attribute the server sent, whose codes equal the store's second implementation keyed with the
// token key the server issued. Around it: how an unknown certificate authority is met (refused
// without a prompt; accepted by the user's prompt for that exchange only, asked again on the
// next; a certificate that changes within an exchange refused), a token bound to another
// device, and the server's ways of failing, each with the API error the provisioner's code
// maps to and nothing stored. The server binds its tokens to the store's device
// (ctkip_oracle_bound.py), as a server that knows the device it provisions would.

#include "CtkipApiFixture.h"
#include "DemoStore.h"
#include "LoopbackForwarder.h"
#include "OracleCtkipServer.h"
#include "StoreCodeOracle.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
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
constexpr int kErrorEngine = 32;

constexpr const char* kActivationCode = "activation-7";
constexpr int kExchangeMostSeconds = 300;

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

// A text field of a record, up to its terminator or its end.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The element of the extended attributes, or "(absent)".
std::string extendedElement(const std::string& attributes, const std::string& name) {
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    const std::size_t start = attributes.find(open);
    const std::size_t end = start == std::string::npos ? start : attributes.find(close, start);
    if (end == std::string::npos) return "(absent)";
    return attributes.substr(start + open.size(), end - start - open.size());
}

// YYYYMMDD of an XML Schema date or dateTime text.
std::string compactDate(const QString& xmlDate) {
    const std::string d = xmlDate.toStdString();
    return d.size() < 10 ? std::string() : d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
}

// The token as stored carries every attribute the server sent for it.
void expectAttributesSent(const tagTOKENEXTENDEDINFO& token, const QJsonObject& sent) {
    EXPECT_EQ(fieldText(token.serialNumber), sent.value("serial").toString().toStdString());
    EXPECT_EQ(token.digits, sent.value("otp_length").toInt());
    EXPECT_EQ(token.interval, sent.value("time_interval").toInt());
    EXPECT_EQ(fieldText(token.userId), sent.value("user_id").toString().toStdString());
    EXPECT_EQ(fieldText(token.label), sent.value("Nickname").toString().toStdString());
    EXPECT_EQ(fieldText(token.firstName), sent.value("UserFirstName").toString().toStdString());
    EXPECT_EQ(fieldText(token.lastName), sent.value("UserLastName").toString().toStdString());
    EXPECT_EQ(std::string(token.deathDate, sizeof token.deathDate),
              compactDate(sent.value("key_expiry_date").toString()));
    // Born on the UTC day of the exchange, whatever the local day.
    const std::string born(token.birthDate, sizeof token.birthDate);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(born == now.date().toString("yyyyMMdd").toStdString() ||
                born == now.addSecs(-kExchangeMostSeconds).date().toString("yyyyMMdd").toStdString())
        << born;
    // The URL, icon and event count are no server's to send.
    EXPECT_EQ(fieldText(token.url), "");
    EXPECT_EQ(token.eventCount, 0);
    const std::string attributes = fieldText(token.extendedAttributes);
    for (const char* name : {"TOOLBAR_SITEURL1", "TOOLBAR_SITEURL2", "TOOLBAR_SITEURL3", "TOOLBAR_SITEFILE_URL",
                             "DeviceSerialNumber", "DeviceClassGUID"}) {
        EXPECT_EQ(extendedElement(attributes, name), sent.value(name).toString().toStdString()) << name;
    }
    // The icon's address is not part of a token.
    EXPECT_EQ(attributes.find("ICON"), std::string::npos) << attributes;
}

class CtkipHttpsImport : public CtkipApiTest {
protected:
    struct Prompted {
        int count = 0;
        std::vector<OSService::ServerCertificate> shown;
        std::vector<std::thread::id> threads;
    };

    // The store's device and a session that lists it.
    void SetUp() override {
        CtkipApiTest::SetUp();
        useStore();
        handle = open();
        store = device(handle, Demo::kStoreDeviceId);
    }

    // A server over HTTPS whose tokens are bound to the store's device.
    std::unique_ptr<OracleCtkipServer> boundServer(const std::vector<std::string>& options = {}) {
        return std::make_unique<OracleCtkipServer>(options, OracleCtkipServer::Transport::Https,
                                                   fieldText(store.serialNumber));
    }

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

    bool import(const std::string& url, const char* code = kActivationCode) {
        return ImportTokensToDevice(handle, url.c_str(), code, &store, nullptr);
    }

    int handle = 0;
    tagDEVICEINFO store{};
    Prompted prompted;
};

// What the server is told to send, and the PIN flags the stored token then carries (AddPIN 0
// asks for a PIN on a fob-style token, AddPIN 1 for a PIN alone, PinType 1 for none whatever
// AddPIN says, any other AddPIN for a PIN when PinType is 0 and for none otherwise; neither
// sent: no PIN).
struct IssueCase {
    const char* name;
    std::vector<std::string> options;
    int pinRequired;
    int fobStyle;
    int algorithmType;  // 1 time-based, 3 event-based
};

class CtkipHttpsIssue : public CtkipHttpsImport, public testing::WithParamInterface<IssueCase> {};

TEST_P(CtkipHttpsIssue, StoresEveryAttributeTheServerSentAndTheCodesOfItsKey) {
    const IssueCase& c = GetParam();
    const auto server = boundServer(c.options);
    trustForProvisioning(server->authorityFile());
    ASSERT_TRUE(import(server->url())) << lastError(handle);
    EXPECT_EQ(server->requests(), 2);
    EXPECT_EQ(server->clientFaults(), "");

    const std::vector<QJsonObject> issued = server->issuedTokens();
    ASSERT_EQ(issued.size(), 1u);
    const std::vector<tagTOKENEXTENDEDINFO> listed = tokens(handle);
    ASSERT_EQ(listed.size(), 1u);
    const tagTOKENEXTENDEDINFO& token = listed[0];
    expectAttributesSent(token, issued[0]);
    EXPECT_EQ(token.pinRequired, c.pinRequired);
    EXPECT_EQ(token.fobStyle, c.fobStyle);
    EXPECT_EQ(token.algorithmType, c.algorithmType);
    // The client told the server who it is.
    EXPECT_EQ(issued[0].value("client_version").toString(), "5.0.3.712");
    EXPECT_EQ(issued[0].value("client_manufacturer").toString(), "Zel");
    if (token.interval == 0) return;  // the store's second implementation is of time-based codes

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
                  storeCodeOracleForKey(serial, token.interval, token.digits, server->tokenKey(), after).current);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtkipHttpsIssue,
    testing::Values(IssueCase{"NoPin", {}, 0, 0, 1},
                    IssueCase{"PinOnAFob", {"--pin-mode", "0", "--digits", "6"}, 1, 1, 1},
                    IssueCase{"PinAlone", {"--pin-mode", "1", "--interval", "30"}, 1, 0, 1},
                    IssueCase{"PinTypeOneMeansNone", {"--pin-mode", "0,1"}, 0, 0, 1},
                    IssueCase{"OtherAddPinWithPinTypeZero", {"--pin-mode", "2,0"}, 1, 0, 1},
                    IssueCase{"OtherAddPinWithAnotherPinType", {"--pin-mode", "2,5"}, 0, 0, 1},
                    // The last reply without ProvisioningData clears the PIN flags.
                    IssueCase{"NoFinalProvisioningData",
                              {"--pin-mode", "0", "--behaviour", "no-final-provisioning-data"}, 0, 0, 1},
                    // A modulus sent with a leading zero octet derives the same key.
                    IssueCase{"ModulusWithALeadingZero", {"--behaviour", "modulus-leading-zero"}, 0, 0, 1},
                    // A 2048-bit server key.
                    IssueCase{"LargerServerKey", {"--rsa-bits", "2048"}, 0, 0, 1},
                    // Expiring tomorrow (UTC) is late enough.
                    IssueCase{"ExpiresTomorrow", {"--expiry-days", "1"}, 0, 0, 1}),
    [](const testing::TestParamInfo<IssueCase>& info) { return std::string(info.param.name); });

TEST_F(CtkipHttpsImport, AnUnknownAuthorityWithoutAPromptIsRefusedBeforeAnythingIsSent) {
    const auto server = boundServer();
    EXPECT_FALSE(import(server->url()));
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_EQ(server->requests(), 0);
    EXPECT_TRUE(tokens(handle).empty());
}

TEST_F(CtkipHttpsImport, AnAcceptedAuthorityHoldsForThatExchangeOnly) {
    const auto first = boundServer();
    const auto other = boundServer();
    promptAnswering({true, false});

    // Asked once for both passes, on the thread that provisions, about the server's own
    // certificate.
    ASSERT_TRUE(import(first->url())) << lastError(handle);
    EXPECT_EQ(prompted.count, 1);
    EXPECT_EQ(first->requests(), 2);
    ASSERT_EQ(prompted.shown.size(), 1u);
    EXPECT_EQ(prompted.shown[0].host, "localhost");
    EXPECT_EQ(base64Body(prompted.shown[0].pem), base64Body(fileText(first->certificateFile())));
    EXPECT_EQ(prompted.threads[0], std::this_thread::get_id());

    // Another server with another certificate: asked again, refused, nothing sent.
    EXPECT_FALSE(import(other->url()));
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_EQ(prompted.count, 2);
    EXPECT_EQ(other->requests(), 0);

    // The first server again: its acceptance ended with its exchange, so the user is asked
    // again; refused, nothing reaches it.
    EXPECT_FALSE(import(first->url()));
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_EQ(prompted.count, 3);
    EXPECT_EQ(first->requests(), 2);
    EXPECT_EQ(tokens(handle).size(), 1u);
}

TEST_F(CtkipHttpsImport, ACertificateThatChangesBetweenThePassesIsRefused) {
    const auto first = boundServer();
    const auto second = boundServer();
    // Every connection goes to the first server until it has read a request; later ones to
    // the second, whose certificate the user never saw.
    LoopbackForwarder forwarder([&] { return first->requests() == 0 ? first->port() : second->port(); });
    promptAnswering({true});

    EXPECT_FALSE(import("https://localhost:" + std::to_string(forwarder.port()) + "/ctkip"));
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_EQ(prompted.count, 1);  // the changed certificate is refused, not offered
    EXPECT_EQ(first->requests(), 1);
    EXPECT_EQ(second->requests(), 0);
    EXPECT_TRUE(tokens(handle).empty());
}

TEST_F(CtkipHttpsImport, ASilentServerFailsWithinTheExchangeTime) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kExchangeLimit = std::chrono::milliseconds(2000);
    const auto server = boundServer({"--behaviour", "silent"});
    trustForProvisioning(server->authorityFile());
    OSService::HttpTransportSettings settings;
    settings.exchangeTimeout = kExchangeLimit;
    setTransport(settings);

    const auto start = Clock::now();
    EXPECT_FALSE(import(server->url()));
    const auto took = Clock::now() - start;
    EXPECT_EQ(lastError(handle), kErrorTransport);
    EXPECT_GE(took, kExchangeLimit - std::chrono::milliseconds(50));
    EXPECT_LT(took, kExchangeLimit * 5);
    EXPECT_EQ(server->requests(), 1);
    EXPECT_TRUE(tokens(handle).empty());
}

// A token bound to a device other than the target: refused before anything is stored.
TEST_F(CtkipHttpsImport, ATokenBoundToAnotherDeviceIsRefused) {
    OracleCtkipServer server;  // its tokens name a device of the server's own
    trustForProvisioning(server.authorityFile());
    EXPECT_FALSE(import(server.url()));
    EXPECT_EQ(lastError(handle), kErrorBindingMismatch);
    EXPECT_EQ(server.requests(), 2);
    EXPECT_EQ(server.issuedTokens().size(), 1u);
    EXPECT_TRUE(tokens(handle).empty());
}

// The server's ways of failing: the API error, how many requests reached the server, and no
// token stored.
struct FailureCase {
    const char* name;
    std::vector<std::string> options;
    int error;
    int requests;
};

class CtkipHttpsFailure : public CtkipHttpsImport, public testing::WithParamInterface<FailureCase> {};

TEST_P(CtkipHttpsFailure, RecordsTheErrorAndStoresNothing) {
    const FailureCase& c = GetParam();
    const auto server = boundServer(c.options);
    trustForProvisioning(server->authorityFile());
    EXPECT_FALSE(import(server->url()));
    EXPECT_EQ(lastError(handle), c.error);
    EXPECT_EQ(server->requests(), c.requests);
    EXPECT_TRUE(tokens(handle).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtkipHttpsFailure,
    testing::Values(
        // The connection closes without an answer: the HTTP exchange failed.
        FailureCase{"Dropped", {"--behaviour", "drop"}, kErrorTransport, 1},
        // The ServerFinished's MAC does not match the key the client derived: one bit changed,
        // one byte short, or derived in RFC 4758's own order of the inputs.
        FailureCase{"BadMac", {"--behaviour", "bad-mac"}, kErrorGeneral, 2},
        FailureCase{"ShortMac", {"--behaviour", "short-mac"}, kErrorGeneral, 2},
        FailureCase{"RfcInputOrder", {"--behaviour", "rfc-order"}, kErrorGeneral, 2},
        // Replies that are no readable CT-KIP response.
        FailureCase{"NoAuthData", {"--behaviour", "no-authdata"}, kErrorUnreadableReply, 1},
        FailureCase{"EmptyAuthData", {"--behaviour", "empty-authdata"}, kErrorUnreadableReply, 1},
        FailureCase{"EmptyResponse", {"--behaviour", "empty-response"}, kErrorUnreadableReply, 1},
        FailureCase{"NotSoap", {"--behaviour", "not-soap"}, kErrorUnreadableReply, 1},
        FailureCase{"HttpError", {"--behaviour", "http-error"}, kErrorUnreadableReply, 1},
        // The protocol's error status ends the exchange at once, in either reply.
        FailureCase{"HelloStatusAbort", {"--behaviour", "status:Abort"}, kErrorGeneral, 1},
        FailureCase{"FinishedStatusAbort", {"--behaviour", "finished-status:Abort"}, kErrorGeneral, 2},
        // An activation code the server does not know.
        FailureCase{"ActivationRefused", {"--activation-code", "the-right-one"}, kErrorGeneral, 1},
        // A token that expires today (UTC) is not stored.
        FailureCase{"ExpiresToday", {"--expiry-days", "0"}, kErrorExpiresSoon, 2},
        // The store keeps time-based tokens only; its refusal is the engine's failure.
        FailureCase{"EventBasedIntoTheStore", {"--interval", "0"}, kErrorEngine, 2}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A token that expires within the hour: refused unless the hour ends after midnight UTC, when its
// expiry date is already tomorrow's.
TEST_F(CtkipHttpsImport, ATokenExpiringWithinTheHourIsRefused) {
    if (QDateTime::currentDateTimeUtc().time().hour() == 23) GTEST_SKIP() << "its expiry date is tomorrow's";
    const auto server = boundServer({"--behaviour", "short-expiry"});
    trustForProvisioning(server->authorityFile());
    EXPECT_FALSE(import(server->url()));
    EXPECT_EQ(lastError(handle), kErrorExpiresSoon);
    EXPECT_TRUE(tokens(handle).empty());
}

}  // namespace
}  // namespace zel::test
