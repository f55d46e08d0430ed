// HTTP exchanges against a loopback HTTPS server that the test starts: what reaches the
// server, long responses, the certificate modes, redirects and time-outs.

#include "LoopbackHttpsServer.h"

#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "osservice/LinuxHttpService.h"
#include "osservice/LinuxOSServiceFactory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

namespace {

using namespace ZEL::Tavolix::OSService;
using zel::test::LoopbackHttpsServer;
using zel::test::LoopbackServerSuite;

constexpr std::string_view kPattern = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string expectedPattern(std::size_t size) {
    std::string text;
    while (text.size() < size) text += kPattern;
    return text.substr(0, size);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

std::string onlyBase64(const std::string& pem) {
    std::string out;
    for (const std::string& line : lines(pem))
        if (line.find("-----") == std::string::npos)
            for (char c : line)
                if (c != '\r' && c != ' ') out += c;
    return out;
}

// The response as plain text, for the checks.
int receiveText(HttpService& service, std::string& body) {
    ZEL::SecretString response;
    const int rc = service.receive(response);
    body.assign(response.view());
    return rc;
}

class HttpTransport : public LoopbackServerSuite<testing::Test> {
protected:
    HttpTransportSettings trusting(const std::string& caFile) {
        HttpTransportSettings settings;
        settings.caFile = caFile;
        return settings;
    }

    // open, the headers, the mode, send, receive, close: the order provisioning uses.
    struct Exchange {
        int open = -1, send = -1, receive = -1;
        std::string body;
    };
    Exchange exchange(HttpService& service, const std::string& request, int mode = kCertificateModeAsk,
                      const std::vector<std::string>& headers = {}) {
        Exchange e;
        e.open = service.open();
        for (const std::string& header : headers) EXPECT_EQ(service.addHeader(header), 0) << header;
        service.setCertificateMode(mode);
        e.send = service.send(request);
        e.receive = receiveText(service, e.body);
        EXPECT_EQ(service.close(), 0);
        return e;
    }
};

TEST_F(HttpTransport, RequestCarriesAgentPathHeadersInOrderAndTheWholeBody) {
    Linux_HttpService service(server->url("/echo/provision?step=1"), trusting(server->trustedAuthorityFile()));
    std::string body = "<soap>" + std::string(3000, 'x') + "</soap>";
    body[10] = '\0';  // a NUL inside the body goes out as it is, with what follows it
    const Exchange e = exchange(service, body, kCertificateModeRefuse,
                                {"SOAPAction: \"\"\r\n", "Content-Type: text/xml; charset=utf-8\r\n",
                                 "X-First: 1\r\nX-Second: 2\r\n", "X-Third: 3"});
    ASSERT_EQ(e.open, 0);
    ASSERT_EQ(e.send, 0);
    ASSERT_EQ(e.receive, 0);

    const std::vector<std::string> got = lines(e.body);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "PATH /echo/provision?step=1");
    auto position = [&](const std::string& line) {
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] == line) return static_cast<long>(i);
        return -1L;
    };
    EXPECT_GE(position("HEADER User-Agent: HTTPPOST"), 0);
    const long soapAction = position("HEADER SOAPAction: \"\"");
    const long contentType = position("HEADER Content-Type: text/xml; charset=utf-8");
    const long first = position("HEADER X-First: 1");
    const long second = position("HEADER X-Second: 2");
    const long third = position("HEADER X-Third: 3");
    EXPECT_GE(soapAction, 0);
    EXPECT_LT(soapAction, contentType);
    EXPECT_LT(contentType, first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // No redirect-following, no waiting for "100 Continue".
    for (const std::string& line : got) EXPECT_EQ(line.rfind("HEADER Expect:", 0), std::string::npos);
    const std::string bodyLine = "BODY " + std::to_string(body.size()) + "\n";
    const std::size_t at = e.body.find(bodyLine);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(e.body.substr(at + bodyLine.size()), body);
}

TEST_F(HttpTransport, HeaderLinesThatWouldChangeTheRequestAreRefused) {
    Linux_HttpService service(server->url("/echo"), trusting(server->trustedAuthorityFile()));
    EXPECT_EQ(service.addHeader("X-Before-Open: 1\r\n"), 1);  // no request yet
    ASSERT_EQ(service.open(), 0);
    for (const char* bad : {"X-Split: a\nX-Injected: b\r\n", "X-Split: a\rb\r\n", "No colon here\r\n",
                            ": no name\r\n", "\r\n", "",
                            // Checked as HTTP field lines: a name of token characters right
                            // before the colon, no white space in front, no control characters.
                            " X-Folded: 1\r\n", "\tX-Folded: 1\r\n", "X-Good: 1\r\n X-Folded: 2\r\n",
                            "X Spaced: 1\r\n", "X-Spaced : 1\r\n", "X(Paren): 1\r\n", "X-Ctl: a\x01b\r\n",
                            "X-Esc: \x1b[2J\r\n", "X-Del: a\x7f\r\n", "X-Na\xc3\xafve: 1\r\n"})
        EXPECT_EQ(service.addHeader(bad), 1) << bad;
    EXPECT_EQ(service.addHeader(std::string("X-Nul: a\0b\r\n", 13)), 1);
    EXPECT_EQ(service.addHeader("X-Good: 1\r\n"), 0);
    EXPECT_EQ(service.addHeader("X-Tab:\ta\tb\r\n"), 0);
    EXPECT_EQ(service.addHeader("X~Odd_Name!: 1\r\n"), 0);
    // An empty value is a field of its own, and takes nothing away from the request.
    EXPECT_EQ(service.addHeader("X-Empty:\r\nUser-Agent:\r\n"), 0);
    ASSERT_EQ(service.send("x"), 0);
    std::string body;
    ASSERT_EQ(receiveText(service, body), 0);
    EXPECT_NE(body.find("HEADER X-Good: 1"), std::string::npos);
    EXPECT_NE(body.find("HEADER X-Tab: a\tb"), std::string::npos);
    EXPECT_NE(body.find("HEADER X~Odd_Name!: 1"), std::string::npos);
    EXPECT_NE(body.find("HEADER X-Empty: \n"), std::string::npos);
    EXPECT_EQ(body.find("X-Injected"), std::string::npos);
    EXPECT_EQ(body.find("X-Nul"), std::string::npos);
    EXPECT_EQ(body.find("X-Folded"), std::string::npos);
    EXPECT_EQ(body.find("X-Spaced"), std::string::npos);
}

TEST_F(HttpTransport, ContentLengthIsAlwaysTheBodysOwn) {
    const std::string request = "0123456789";
    for (const char* given : {"Content-Length: 5\r\n", "content-length: 99\r\n", "Content-Length: 10\r\n"}) {
        Linux_HttpService service(server->url("/echo/length"), trusting(server->trustedAuthorityFile()));
        const Exchange e = exchange(service, request, kCertificateModeRefuse, {given});
        ASSERT_EQ(e.send, 0) << given;
        int lengthLines = 0;
        for (const std::string& line : lines(e.body))
            if (line.rfind("HEADER Content-Length:", 0) == 0 || line.rfind("HEADER content-length:", 0) == 0) {
                ++lengthLines;
                EXPECT_EQ(line, "HEADER Content-Length: 10") << given;
            }
        EXPECT_EQ(lengthLines, 1) << given;
        EXPECT_NE(e.body.find("BODY 10\n" + request), std::string::npos) << given;
    }
}

TEST_F(HttpTransport, UrlSplitReachesTheServer) {
    struct Case {
        std::string url;
        int open;
        std::string firstLine;
    };
    const std::string port = std::to_string(server->port());
    const std::vector<Case> cases = {
        {"https://localhost:" + port + "/echo/a/b?c=d", 0, "PATH /echo/a/b?c=d"},
        // Without a scheme the URL is secure, and the whole text is host part and path.
        {"localhost:" + port + "/echo/noscheme", 0, "PATH /echo/noscheme"},
        // No path: the server's root, which it does not serve.
        {"https://localhost:" + port, 0, "no such page"},
        // Host parts that would reach another host than the one split out are refused.
        {"https://user@localhost:" + port + "/echo", 1, ""},
        {"https://localhost#frag:" + port + "/echo", 1, ""},
        {"https://:" + port + "/echo", 1, ""},
        {"https://localhost:99999999999/echo", 1, ""},
        {"https://localhost:70000/echo", 1, ""},
    };
    for (const Case& c : cases) {
        Linux_HttpService service(c.url, trusting(server->trustedAuthorityFile()));
        const Exchange e = exchange(service, "ping", kCertificateModeRefuse);
        EXPECT_EQ(e.open, c.open) << c.url;
        if (c.open != 0) continue;
        EXPECT_EQ(e.send, 0) << c.url;
        EXPECT_EQ(lines(e.body).at(0), c.firstLine) << c.url;
    }
}

TEST_F(HttpTransport, LongResponsesAreReadWhole) {
    for (std::size_t size : {0u, 1u, 1023u, 1024u, 8191u, 8192u, 8193u, 100000u}) {
        Linux_HttpService service(server->url("/big/" + std::to_string(size)), trusting(server->trustedAuthorityFile()));
        const Exchange e = exchange(service, "", kCertificateModeRefuse);
        ASSERT_EQ(e.send, 0) << size;
        ASSERT_EQ(e.receive, 0) << size;
        EXPECT_EQ(e.body.size(), size);
        EXPECT_EQ(e.body, expectedPattern(size));
    }
}

TEST_F(HttpTransport, AResponseBeyondTheLimitFailsToRead) {
    HttpTransportSettings settings = trusting(server->trustedAuthorityFile());
    settings.maxResponseBytes = 5000;
    for (auto [size, readResult] : {std::pair{5000u, 0}, std::pair{5001u, 1}, std::pair{100000u, 1}}) {
        Linux_HttpService service(server->url("/big/" + std::to_string(size)), settings);
        const Exchange e = exchange(service, "", kCertificateModeRefuse);
        EXPECT_EQ(e.send, 0) << size;
        EXPECT_EQ(e.receive, readResult) << size;
        EXPECT_EQ(e.body, readResult == 0 ? expectedPattern(size) : std::string()) << size;
    }
}

TEST_F(HttpTransport, RedirectIsNotFollowed) {
    Linux_HttpService service(server->url("/redirect"), trusting(server->trustedAuthorityFile()));
    const Exchange e = exchange(service, "ping", kCertificateModeRefuse);
    EXPECT_EQ(e.send, 0);
    EXPECT_EQ(e.body, "redirect page");
}

// The certificate modes. The server's certificate is signed by authority A and names
// "localhost" only.
struct ModeCase {
    const char* name;
    bool trustA;                 // trust authority A, else only authority B
    const char* host;            // the host name in the URL
    int mode;
    std::optional<bool> answer;  // the prompt's answer; none: no prompt is given
    int send;
    int prompts;
    int modeAfter;
};

class CertificateModes : public HttpTransport, public testing::WithParamInterface<ModeCase> {};

TEST_P(CertificateModes, DecideWhetherTheExchangeGoesThrough) {
    const ModeCase& c = GetParam();
    int prompts = 0;
    std::vector<ServerCertificate> shown;
    HttpTransportSettings settings = trusting(c.trustA ? server->trustedAuthorityFile() : server->unknownAuthorityFile());
    if (c.answer) {
        settings.certificatePrompt = [&](const ServerCertificate& certificate) {
            ++prompts;
            shown.push_back(certificate);
            return *c.answer;
        };
    }
    Linux_HttpService service(server->url("/echo/mode", c.host), settings);
    const Exchange e = exchange(service, "ping", c.mode);
    EXPECT_EQ(e.open, 0);
    EXPECT_EQ(e.send, c.send);
    EXPECT_EQ(prompts, c.prompts);
    EXPECT_EQ(service.certificateMode(), c.modeAfter);
    if (c.send == 0) {
        EXPECT_EQ(lines(e.body).at(0), "PATH /echo/mode");
    } else {
        EXPECT_TRUE(e.body.empty());
    }
    for (const ServerCertificate& certificate : shown) {
        EXPECT_EQ(certificate.host, c.host);
        EXPECT_NE(certificate.subject.find("localhost"), std::string::npos) << certificate.subject;
        EXPECT_NE(certificate.issuer.find("Transport Test Authority A"), std::string::npos) << certificate.issuer;
        EXPECT_EQ(onlyBase64(certificate.pem), onlyBase64(zel::test::readFile(server->serverCertificateFile())));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CertificateModes,
    testing::Values(
        // A trusted authority: every mode goes through without asking.
        ModeCase{"TrustedAsk", true, "localhost", kCertificateModeAsk, true, 0, 0, kCertificateModeAsk},
        ModeCase{"TrustedRefuse", true, "localhost", kCertificateModeRefuse, true, 0, 0, kCertificateModeRefuse},
        ModeCase{"TrustedAccepted", true, "localhost", kCertificateModeAccepted, std::nullopt, 0, 0,
                 kCertificateModeAccepted},
        // An unknown authority: refused without asking in mode 1.
        ModeCase{"UnknownRefuse", false, "localhost", kCertificateModeRefuse, true, 1, 0, kCertificateModeRefuse},
        // Mode 2 asks; a refusal fails, an acceptance goes through and switches to mode 0.
        ModeCase{"UnknownAskRefused", false, "localhost", kCertificateModeAsk, false, 1, 1, kCertificateModeAsk},
        ModeCase{"UnknownAskAccepted", false, "localhost", kCertificateModeAsk, true, 0, 1, kCertificateModeAccepted},
        // Nobody to ask: refused.
        ModeCase{"UnknownAskNoPrompt", false, "localhost", kCertificateModeAsk, std::nullopt, 1, 0, kCertificateModeAsk},
        // Mode 0 set by the caller trusts nothing that the user has not accepted.
        ModeCase{"UnknownAcceptedWithoutAcceptance", false, "localhost", kCertificateModeAccepted, true, 1, 0,
                 kCertificateModeAccepted},
        // The host name is always checked: a certificate for another name is refused, and
        // never offered to the user.
        ModeCase{"WrongHostTrusted", true, "127.0.0.1", kCertificateModeAsk, true, 1, 0, kCertificateModeAsk},
        ModeCase{"WrongHostUnknown", false, "127.0.0.1", kCertificateModeAsk, true, 1, 0, kCertificateModeAsk}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(HttpTransport, AnAcceptedCertificateHoldsForItsOwnExchangeOnly) {
    int prompts = 0;
    HttpTransportSettings settings = trusting(server->unknownAuthorityFile());
    settings.certificatePrompt = [&](const ServerCertificate&) { return ++prompts == 1; };
    Linux_OSServiceFactory factory(settings);

    const std::shared_ptr<HttpService> first = factory.createHttpService(server->url("/echo/first"));
    Exchange e = exchange(*first, "one");
    EXPECT_EQ(e.send, 0);
    EXPECT_EQ(prompts, 1);
    // The same service goes on trusting it without asking again.
    e = exchange(*first, "again");
    EXPECT_EQ(e.send, 0);
    EXPECT_EQ(lines(e.body).at(0), "PATH /echo/first");
    EXPECT_EQ(prompts, 1);

    // A new exchange asks afresh; this time the user refuses, and the exchange fails.
    const std::shared_ptr<HttpService> second = factory.createHttpService(server->url("/echo/second"));
    e = exchange(*second, "two");
    EXPECT_EQ(e.send, 1);
    EXPECT_EQ(prompts, 2);
}

TEST_F(HttpTransport, AnAcceptedCertificateIsRefusedOnceTheServiceIsSetToRefuse) {
    int prompts = 0;
    HttpTransportSettings settings = trusting(server->unknownAuthorityFile());
    settings.certificatePrompt = [&](const ServerCertificate&) { return ++prompts > 0; };
    Linux_HttpService service(server->url("/echo/pinned"), settings);
    ASSERT_EQ(service.open(), 0);
    service.setCertificateMode(kCertificateModeAsk);
    ASSERT_EQ(service.send("one"), 0);
    ASSERT_EQ(service.certificateMode(), kCertificateModeAccepted);

    // The same open request, now told to refuse unknown authorities: refused, without asking.
    service.setCertificateMode(kCertificateModeRefuse);
    EXPECT_EQ(service.send("two"), 1);
    std::string body;
    EXPECT_EQ(receiveText(service, body), 0);
    EXPECT_TRUE(body.empty());
    // Reopened, still refused.
    ASSERT_EQ(service.open(), 0);
    service.setCertificateMode(kCertificateModeRefuse);
    EXPECT_EQ(service.send("three"), 1);
    // Back in mode 0 the acceptance holds again for this service.
    service.setCertificateMode(kCertificateModeAccepted);
    EXPECT_EQ(service.send("four"), 0);
    EXPECT_EQ(prompts, 1);
}

// A certificate with a fault beyond its authority is refused, never offered to the user, and
// the mode stays as it was.
TEST_F(HttpTransport, AnExpiredCertificateIsRefusedWithoutAsking) {
    LoopbackHttpsServer expired(LoopbackHttpsServer::Certificate::Expired);
    for (bool trustIssuer : {false, true}) {
        int prompts = 0;
        HttpTransportSettings settings;
        settings.caFile = trustIssuer ? expired.trustedAuthorityFile() : expired.unknownAuthorityFile();
        settings.certificatePrompt = [&](const ServerCertificate&) { return ++prompts > 0; };
        Linux_HttpService service(expired.url("/echo/expired"), settings);
        ASSERT_EQ(service.open(), 0);
        service.setCertificateMode(kCertificateModeAsk);
        EXPECT_EQ(service.send("ping"), 1) << trustIssuer;
        EXPECT_EQ(prompts, 0) << trustIssuer;
        EXPECT_EQ(service.certificateMode(), kCertificateModeAsk) << trustIssuer;
    }
}

TEST_F(HttpTransport, ASilentServerTimesOutWithinTheSetTime) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kLimit = std::chrono::milliseconds(1000);
    zel::test::SilentServer silent;
    for (const char* scheme : {"http", "https"}) {
        HttpTransportSettings settings = trusting(server->trustedAuthorityFile());
        settings.exchangeTimeout = kLimit;
        Linux_HttpService service(std::string(scheme) + "://127.0.0.1:" + std::to_string(silent.port()) + "/x",
                                  settings);
        ASSERT_EQ(service.open(), 0);
        const auto start = Clock::now();
        EXPECT_EQ(service.send("ping"), 1) << scheme;
        const auto took = Clock::now() - start;
        // Given up at the limit, not before, and well before any default would end it.
        EXPECT_GE(took, kLimit - std::chrono::milliseconds(50)) << scheme;
        EXPECT_LT(took, kLimit * 5) << scheme;
        service.close();
    }
}

TEST_F(HttpTransport, CloseTwiceAndSendWithoutOpenAreHarmless) {
    Linux_HttpService service(server->url("/echo"), trusting(server->trustedAuthorityFile()));
    EXPECT_EQ(service.send("x"), 1);
    ASSERT_EQ(service.open(), 0);
    EXPECT_EQ(service.close(), 0);
    EXPECT_EQ(service.close(), 0);
    EXPECT_EQ(service.send("x"), 1);
}

// An exchange with this machine's loopback interface never goes through a proxy, whatever the
// environment names (the proxy here accepts connections and never answers): over plain HTTP it
// would hand the activation code to the proxy in the clear. IPv6 literals in brackets reach
// the IPv6 loopback address.
TEST(LoopbackTransport, NeverThroughAProxyOverIpv4OrIpv6) {
    zel::test::SilentServer proxy;
    zel::test::EnvironmentGuard env;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        env.set(name, proxyUrl);
    for (const char* name : {"no_proxy", "NO_PROXY"}) env.unset(name);

    using Server = LoopbackHttpsServer;
    const Server plain4(Server::Certificate::Valid, Server::Scheme::Http, "127.0.0.1");
    const Server plain6(Server::Certificate::Valid, Server::Scheme::Http, "::1");
    const Server secure6(Server::Certificate::ValidForLoopbackAddresses, Server::Scheme::Https, "::1");
    const struct {
        std::string url;
        std::string authority;
    } cases[] = {
        {plain4.url("/echo/a", "127.0.0.1"), ""},
        {plain4.url("/echo/b", "localhost"), ""},
        {plain6.url("/echo/c", "[::1]"), ""},
        {secure6.url("/echo/d", "[::1]"), secure6.trustedAuthorityFile()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        HttpTransportSettings settings;
        settings.caFile = c.authority;
        settings.exchangeTimeout = std::chrono::milliseconds(5000);
        Linux_HttpService service(c.url, settings);
        ASSERT_EQ(service.open(), 0);
        service.setCertificateMode(kCertificateModeRefuse);
        EXPECT_EQ(service.send("secret-activation"), 0);
        std::string body;
        EXPECT_EQ(receiveText(service, body), 0);
        EXPECT_EQ(body.rfind("PATH /echo/", 0), 0u) << body;
        EXPECT_NE(body.find("secret-activation"), std::string::npos) << body;
    }
}

}  // namespace
