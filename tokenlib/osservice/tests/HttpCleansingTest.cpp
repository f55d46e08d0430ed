// An exchange goes on only where the TLS library is confirmed to wipe what it deciphers:
// libcurl runs on OpenSSL 3, OpenSSL 3's option functions are found, and the TLS context reads
// the option back as set. Each case puts a TLS library in place that falls short in one way,
// and checks that the exchange fails with nothing of the server's answer handed on, and that a
// TLS context that is not OpenSSL's is never touched. The system's own road still goes through,
// with the option OpenSSL's header names read back from each context.

#include "LoopbackHttpsServer.h"

#include "osservice/LinuxHttpService.h"
#include "osservice/TlsPlaintextCleansing.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace ZEL::Tavolix::OSService;
using zel::test::LoopbackHttpsServer;
using zel::test::LoopbackServerSuite;

// The echo server answers with the request's body, so the answer carries this back.
const std::string kMarker = "AuthData=Vk3mQ9pLx2RtY7wE";

// What the TLS library in place does with the option functions.
enum class Functions {
    System,        // the system's own
    Missing,       // OpenSSL 3's versioned functions are not found
    OptionIgnored  // found, but the context does not keep the option: setting it answers the
                   // options with the new ones or'ed in, as OpenSSL's function does
};

struct CleansingCase {
    const char* name;
    std::optional<std::string> tlsLibrary;  // as libcurl names it; none: the system's own
    Functions functions;
    int open;  // what open and send answer
    int send;
};

void PrintTo(const CleansingCase& c, std::ostream* out) { *out << c.name; }

// How often the option functions were reached, and what each context read back.
struct Calls {
    int finds = 0;
    int sets = 0;
    std::vector<std::uint64_t> readBack;
};

TlsPlaintextCleansing cleansingFor(const CleansingCase& c, Calls& calls) {
    const TlsPlaintextCleansing system = systemTlsPlaintextCleansing();
    TlsPlaintextCleansing cleansing = system;
    if (c.tlsLibrary) cleansing.tlsLibrary = [library = *c.tlsLibrary] { return library; };
    cleansing.findOptionCalls = [system, functions = c.functions, &calls]() -> std::optional<OpenSslOptionCalls> {
        ++calls.finds;
        if (functions == Functions::Missing) return std::nullopt;
        std::optional<OpenSslOptionCalls> found = system.findOptionCalls();
        if (!found) return found;
        OpenSslOptionCalls watched;
        watched.getOptions = [get = found->getOptions, &calls](const void* context) {
            const std::uint64_t options = get(context);
            calls.readBack.push_back(options);
            return options;
        };
        watched.setOptions = [set = found->setOptions, get = found->getOptions, functions, &calls](
                                 void* context, std::uint64_t options) {
            ++calls.sets;
            return functions == Functions::OptionIgnored ? get(context) | options : set(context, options);
        };
        return watched;
    };
    return cleansing;
}

class HttpCleansing : public LoopbackServerSuite<testing::TestWithParam<CleansingCase>> {};

TEST_P(HttpCleansing, AnExchangeGoesOnOnlyWhereWhatTlsDeciphersIsWiped) {
    const CleansingCase& c = GetParam();
    Calls calls;
    int prompts = 0;
    HttpTransportSettings settings;
    settings.caFile = server->trustedAuthorityFile();
    settings.certificatePrompt = [&prompts](const ServerCertificate&) { return ++prompts > 0; };
    Linux_HttpService service(server->url("/echo/cleansing"), settings, cleansingFor(c, calls));

    const int opened = service.open();
    service.setCertificateMode(kCertificateModeAsk);
    const int sent = service.send("<request>" + kMarker + "</request>");
    ZEL::SecretString answer;
    const int received = service.receive(answer);
    EXPECT_EQ(service.close(), 0);

    const bool goesThrough = c.send == 0;
    EXPECT_EQ(opened, c.open);
    EXPECT_EQ(sent, c.send);
    EXPECT_EQ(prompts, 0);
    if (goesThrough) {
        EXPECT_EQ(received, 0);
        EXPECT_EQ(answer.view().rfind("PATH /echo/cleansing", 0), 0u) << answer.view();
        EXPECT_NE(answer.view().find(kMarker), std::string_view::npos);
    } else {
        EXPECT_TRUE(answer.view().empty()) << answer.view();
    }
    // Every context the exchange made was read back; on the system's road each kept the
    // option, as OpenSSL's own header numbers it.
    for (std::uint64_t options : calls.readBack)
        EXPECT_EQ((options & SSL_OP_CLEANSE_PLAINTEXT) != 0, c.functions == Functions::System) << std::hex << options;
    if (goesThrough || c.functions == Functions::OptionIgnored) {
        EXPECT_GE(calls.sets, 1);
        EXPECT_EQ(calls.readBack.size(), static_cast<std::size_t>(calls.sets));
    }
    // A TLS library that is not OpenSSL 3 hands over contexts of another kind: OpenSSL's
    // functions are never looked for, let alone called on them.
    if (c.tlsLibrary && !c.tlsLibrary->starts_with("OpenSSL/3.")) {
        EXPECT_EQ(calls.finds, 0);
        EXPECT_EQ(calls.sets, 0);
        EXPECT_TRUE(calls.readBack.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpCleansing,
    testing::Values(CleansingCase{"SystemTlsLibrary", std::nullopt, Functions::System, 0, 0},
                    CleansingCase{"OpenSsl3NamedExplicitly", std::string("OpenSSL/3.0.19"), Functions::System, 0, 0},
                    // The handshake stops at the context, before anything is sent.
                    CleansingCase{"OptionNotKept", std::nullopt, Functions::OptionIgnored, 0, 1},
                    // Nothing is even opened.
                    CleansingCase{"VersionedFunctionsMissing", std::nullopt, Functions::Missing, 1, 1},
                    CleansingCase{"OpenSsl1", std::string("OpenSSL/1.1.1w"), Functions::System, 1, 1},
                    CleansingCase{"OpenSsl30", std::string("OpenSSL/30.0.0"), Functions::System, 1, 1},
                    CleansingCase{"LibreSsl", std::string("LibreSSL/3.8.2"), Functions::System, 1, 1},
                    CleansingCase{"BoringSsl", std::string("BoringSSL"), Functions::System, 1, 1},
                    CleansingCase{"GnuTls", std::string("GnuTLS/3.7.9"), Functions::System, 1, 1},
                    CleansingCase{"WolfSsl", std::string("wolfSSL/5.6.4"), Functions::System, 1, 1},
                    CleansingCase{"NotConfirmed", std::string(), Functions::System, 1, 1}),
    [](const testing::TestParamInfo<CleansingCase>& info) { return std::string(info.param.name); });

// The system's own road: libcurl here runs on OpenSSL 3, and the option functions found are
// the ones that act on this process's OpenSSL contexts, as OpenSSL's own functions read them.
TEST(TlsPlaintextCleansing, TheSystemsOptionFunctionsActOnOpenSslsOwnContexts) {
    const TlsPlaintextCleansing system = systemTlsPlaintextCleansing();
    EXPECT_EQ(system.tlsLibrary().rfind("OpenSSL/3.", 0), 0u) << system.tlsLibrary();
    const std::optional<OpenSslOptionCalls> calls = confirmedOptionCalls(system);
    ASSERT_TRUE(calls.has_value());

    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(SSL_CTX_get_options(context.get()) & SSL_OP_CLEANSE_PLAINTEXT, 0u)
        << "already set: the check proves nothing";
    EXPECT_EQ(calls->getOptions(context.get()), SSL_CTX_get_options(context.get()));
    EXPECT_TRUE(turnOnPlaintextCleansing(*calls, context.get()));
    EXPECT_NE(SSL_CTX_get_options(context.get()) & SSL_OP_CLEANSE_PLAINTEXT, 0u);
}

}  // namespace
