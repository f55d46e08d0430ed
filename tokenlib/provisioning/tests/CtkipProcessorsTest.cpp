// The CT-KIP processor chain over a scripted HTTP service: the envelope the SOAP processor
// writes (a text written by hand, and xmllint), what it takes from the server's reply, the
// header lines and their order, and every code of the chain.

#include "provisioning/Ctkip4PassProvisioningService.h"
#include "provisioning/CtkipHttpProcessor.h"
#include "provisioning/CtkipSoapProcessor.h"
#include "provisioning/CtkipTransportCodes.h"

#include "ScriptedHttp.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::CTKIP;
using zel::test::ScriptedHttp;
using zel::test::ScriptedHttpScope;

// Encodes with Python's base64 module, so the expected texts don't depend on the library's own
// encoder. The text travels over standard input, which spares it any quoting, and write adds no
// newline that would spoil an exact comparison.
std::string base64(const std::string& text) {
    return zel::test::runPython("import base64,sys; sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())",
                                text);
}

// A service to hold the exchange's data, and a chain of our own over it.
struct Chain {
    // The defaults suit tests that care about neither value; a test that checks one passes its
    // own.
    explicit Chain(std::string activationCode = "123-456", int certificateMode = 2)
        : http(std::make_shared<ScriptedHttp>()),
          scope(http),
          request("https://ctkip.example/service", std::move(activationCode), "5.0.3.712", "Zel", "", "Zel Tavolix",
                  "", nullptr, certificateMode),
          service(kCtkipFourPass, request),
          soap(&service),
          httpProcessor(&service) {
        // From here on, what soap writes goes out through httpProcessor, which in turn talks to
        // the scripted service. Without this link soap has nowhere to send, the case the last test
        // tries with a processor of its own.
        soap.appendProcessor(&httpProcessor);
    }
    // Authorization takes the session's text as it stands at this call, so call this again before
    // a send that should carry newer text from the server. The names are set out of byte order on
    // purpose of no case here: the chain, not the caller, orders them.
    void standardHeaders(const char* action) {
        httpProcessor.setHeader("Authorization", service.sessionData()->authData());
        httpProcessor.setHeader("SOAPAction", ZEL::SecretString(action));
        httpProcessor.setHeader("Content-Type", ZEL::SecretString("application/vnd.otps.ct-kip"));
        httpProcessor.setHeader("Accept",
                                ZEL::SecretString("application/soap+xml, application/dime, multipart/related, text/*"));
    }
    // Members are built in this order, and later ones use earlier ones: the scope takes http, the
    // service takes the request, and both processors take the service's address. Keep the order
    // when adding a member.
    std::shared_ptr<ScriptedHttp> http;
    ScriptedHttpScope scope;
    ProvisioningRequest request;
    Ctkip4PassProvisioningService service;
    CtkipSoapProcessor soap;
    CtkipHttpProcessor httpProcessor;
};

// Builds a server's reply. authData goes in as given, so a caller must escape it if needed, while
// the other two are base64 encoded. Empty arguments differ: an empty message still leaves an empty
// Response element, but an empty provisioning text leaves its element out altogether.
std::string reply(const std::string& authData, const std::string& message, const std::string& provisioning = "") {
    std::string text = "<soapenv:Envelope><soapenv:Body><ServerResponse><AuthData>" + authData + "</AuthData>";
    if (!provisioning.empty()) text += "<ProvisioningData>" + base64(provisioning) + "</ProvisioningData>";
    return text + "<Response>" + (message.empty() ? std::string() : base64(message)) +
           "</Response></ServerResponse></soapenv:Body></soapenv:Envelope>";
}

TEST(CtkipSoapProcessor, WritesTheEnvelopeWithTheActivationCodeEscaped) {
    // Both characters have a meaning in XML, so the envelope is well formed only if they are
    // escaped.
    Chain chain("a&b<c");
    chain.standardHeaders("StartService");
    ASSERT_EQ(chain.soap.send(ZEL::SecretString("<ClientHello/>")), 0);
    ASSERT_EQ(chain.http->bodies.size(), 1u);
    // The comparison is byte for byte, so even the space in the AuthData start tag counts.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
        "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body><ClientRequest "
        "xmlns=\"urn:tavolix:ct-kip:service\"><AuthData >a&amp;b&lt;c</AuthData><ProvisioningData>" +
        base64(chain.service.provisioningData()->toXml()) + "</ProvisioningData><Request>" + base64("<ClientHello/>") +
        "</Request></ClientRequest></soapenv:Body></soapenv:Envelope>";
    EXPECT_EQ(chain.http->bodies[0], expected);
    // xmllint gives a second opinion: the text written by hand could itself be malformed, and the
    // comparison alone would not show it.
    const auto lint = zel::test::runProcess({"xmllint", "--noout", "-"}, chain.http->bodies[0]);
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    // The header as typed: the transport refuses what a header line cannot carry.
    EXPECT_EQ(chain.http->calls.at(2), "Authorization: a&b<c\r\n");
}

// Each request: open, the four headers in byte order of their names, the body's length in
// bytes, the certificate mode, the send. The reply: receive, then close.
TEST(CtkipHttpProcessor, HeaderLinesInNameOrderThenTheLengthAndTheMode) {
    // The code is two characters but three bytes in UTF-8, so a length counted in characters would
    // come out one short. Mode 0 differs from the default of 2, which shows that the request's own
    // mode reaches the transport.
    Chain chain("c\xc3\xa9", 0);
    chain.standardHeaders("StartService");
    chain.http->respond = [](const std::string&) { return reply("srv", "<ServerHello/>"); };
    ASSERT_EQ(chain.soap.send(ZEL::SecretString("<ClientHello/>")), 0);
    const std::string body = chain.http->bodies.at(0);
    // Content-Length is not sorted in with the others: in byte order it would stand before
    // Content-Type, yet it follows SOAPAction, as the last header before the mode and the send.
    const std::vector<std::string> expected = {
        "open",
        "Accept: application/soap+xml, application/dime, multipart/related, text/*\r\n",
        "Authorization: c\xc3\xa9\r\n",
        "Content-Type: application/vnd.otps.ct-kip\r\n",
        "SOAPAction: StartService\r\n",
        "Content-Length: " + std::to_string(body.size()) + "\r\n",
        "mode 0",
        "send"};
    EXPECT_EQ(chain.http->calls, expected);
    EXPECT_EQ(chain.httpProcessor.body(), body);
    EXPECT_EQ(chain.http->url, "https://ctkip.example/service");

    ZEL::SecretString message;
    ASSERT_EQ(chain.soap.receive(message), 0);
    EXPECT_EQ(message.view(), "<ServerHello/>");
    // Only the last two calls are compared, since those of the send were checked above.
    EXPECT_EQ(std::vector<std::string>(chain.http->calls.end() - 2, chain.http->calls.end()),
              (std::vector<std::string>{"receive", "close"}));
    // The server's text now stands in the next request's header and element, unescaped.
    chain.service.sessionData()->setServerAuthData(ZEL::SecretString("x&amp;y"));
    // Needed again because the Authorization header still holds the activation code from the first
    // request.
    chain.standardHeaders("ServerFinished");
    ASSERT_EQ(chain.soap.send(ZEL::SecretString("<ClientNonce/>")), 0);
    // The text already holds an escaped ampersand; a second escaping would change it and the
    // search would fail. The activation code, by contrast, is escaped in the first test.
    EXPECT_NE(chain.http->bodies.at(1).find("<AuthData >x&amp;y</AuthData>"), std::string::npos);
}

// One chain takes four replies in turn, and each step checks what the earlier ones left behind, so
// the order of the steps matters.
TEST(CtkipSoapProcessor, TakesTheServersAuthDataAndProvisioningData) {
    Chain chain;
    // A reply with its own PIN flags sets them; one without ProvisioningData clears them.
    chain.http->respond = [](const std::string&) {
        return reply("server-1", "<ServerHello/>",
                     "<?xml version=\"1.0\"?><ProvisioningData><Nickname>Work</Nickname><AddPIN>1</AddPIN>"
                     "</ProvisioningData>");
    };
    ZEL::SecretString message;
    ASSERT_EQ(chain.soap.send(ZEL::SecretString("m")), 0);
    ASSERT_EQ(chain.soap.receive(message), 0);
    EXPECT_EQ(std::string(chain.service.sessionData()->authData().view()), "server-1");
    // The session now marks its text as the server's, no longer the activation code it began with.
    EXPECT_TRUE(chain.service.sessionData()->authDataIsServers());
    EXPECT_EQ(chain.service.provisioningData()->nickname(), "Work");
    EXPECT_EQ(chain.service.provisioningData()->pinRequired(), 1);

    // No new send is needed: the scripted service answers the next receive with whatever respond
    // holds by then.
    chain.http->respond = [](const std::string&) { return reply("server-2", "<ServerFinished/>"); };
    ASSERT_EQ(chain.soap.receive(message), 0);
    EXPECT_EQ(chain.service.provisioningData()->pinRequired(), 0);
    // The nickname outlives a reply without ProvisioningData, unlike the PIN flag, which falls
    // back to 0.
    EXPECT_EQ(chain.service.provisioningData()->nickname(), "Work");

    // No AuthData text: 10, the old text kept. AuthData but no Response: 10, AuthData taken.
    chain.http->respond = [](const std::string&) { return reply("", "<ServerFinished/>"); };
    EXPECT_EQ(chain.soap.receive(message), kTransportNoAuthDataOrResponse);
    EXPECT_EQ(std::string(chain.service.sessionData()->authData().view()), "server-2");
    chain.http->respond = [](const std::string&) { return reply("server-3", ""); };
    EXPECT_EQ(chain.soap.receive(message), kTransportNoAuthDataOrResponse);
    // The code is the same 10 as before, but the session has moved on from "server-2": AuthData is
    // stored even when the reply then fails for want of a Response.
    EXPECT_EQ(std::string(chain.service.sessionData()->authData().view()), "server-3");
}

// The chain's codes: each HTTP failure is 11 (a send answering 2 is 14), a read failure
// still closes, and a SOAP processor alone answers 13 and 10.
TEST(CtkipProcessorChain, Codes) {
    // Each script is a plain function pointer, so the lambdas in the table must capture nothing;
    // they change the service they are given.
    struct Case {
        const char* name;
        void (*script)(ScriptedHttp&);
        int sendCode;
    };
    // failHeaderAt counts header lines from 0. The four standard headers take 0 to 3, so 4 strikes
    // the length header that the chain adds itself.
    const Case cases[] = {
        {"open fails", [](ScriptedHttp& h) { h.openResult = 1; }, kTransportHttpFailed},
        {"first header fails", [](ScriptedHttp& h) { h.failHeaderAt = 0; }, kTransportHttpFailed},
        {"length header fails", [](ScriptedHttp& h) { h.failHeaderAt = 4; }, kTransportHttpFailed},
        {"send answers 1", [](ScriptedHttp& h) { h.sendResult = 1; }, kTransportHttpFailed},
        {"send answers 2", [](ScriptedHttp& h) { h.sendResult = 2; }, kTransportSendAnsweredTwo},
        {"send answers 3", [](ScriptedHttp& h) { h.sendResult = 3; }, kTransportHttpFailed},
        {"all well", [](ScriptedHttp&) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new chain for each case keeps one case's failure settings out of the next.
        Chain chain;
        chain.standardHeaders("StartService");
        c.script(*chain.http);
        EXPECT_EQ(chain.soap.send(ZEL::SecretString("m")), c.sendCode);
    }

    // This chain receives without having sent, so its list of calls holds the reading side alone.
    Chain reading;
    reading.http->receiveResult = 1;
    // The starting text shows that a failed receive leaves the caller's message untouched.
    ZEL::SecretString message("kept");
    EXPECT_EQ(reading.soap.receive(message), kTransportHttpFailed);
    EXPECT_EQ(message.view(), "kept");
    EXPECT_EQ(reading.http->calls, (std::vector<std::string>{"receive", "close"}));
    // The failed read leaves the activation code in place as the session's text.
    EXPECT_EQ(std::string(reading.service.sessionData()->authData().view()), "123-456");

    // Only this chain's service is used: the processor built on the next line has none appended to
    // it.
    Chain alone;
    CtkipSoapProcessor soap(&alone.service);
    EXPECT_EQ(soap.send(ZEL::SecretString("m")), kTransportNoNextProcessor);
    EXPECT_EQ(soap.receive(message), kTransportNoAuthDataOrResponse);
}

}  // namespace
