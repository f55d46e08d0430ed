// What an exchange carries (a request with an activation code, a response with the server's
// authentication data) is not left in freed memory, over HTTPS as over plain HTTP: neither in
// libcurl's buffers nor in the TLS library's record buffers. This program replaces malloc and
// free, so every block freed during an exchange, by any library of the process, is searched
// for the secret first. It runs in the plain build only: the sanitizers replace the allocator
// themselves.

#include "LoopbackHttpsServer.h"
#include "harness/FreedBlockWatch.h"

#include "osservice/LinuxHttpService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

using namespace ZEL::Tavolix::OSService;
using zel::test::LoopbackHttpsServer;

using zel::test::FreedBlockWatch;

// Pieces this long of the secret count as the secret.
constexpr std::size_t kPiece = 8;

// The echo server answers with the request's body: the secret travels both ways.
const std::string kSecret = "ActivationCode=7Q4W-91XK-PL3M-ZR8V;AuthData=Vk3mQ9pLx2RtY7wE";

class HttpWipe : public testing::TestWithParam<LoopbackHttpsServer::Scheme> {
protected:
    void SetUp() override {
        zel::test::bypassProxies();
        zel::test::setWatchedSecret(kSecret.data(), kSecret.size(), kPiece, 1);
    }
    void TearDown() override { zel::test::forgetWatchedSecret(); }
};

TEST_P(HttpWipe, NoFreedBlockHoldsWhatTheExchangeCarried) {
    const bool https = GetParam() == LoopbackHttpsServer::Scheme::Https;
    LoopbackHttpsServer server(LoopbackHttpsServer::Certificate::ValidForLoopbackAddresses, GetParam());
    HttpTransportSettings settings;
    settings.caFile = server.trustedAuthorityFile();
    const std::string url = server.url("/echo", "127.0.0.1");
    ASSERT_EQ(url.rfind(https ? "https://" : "http://", 0), 0u) << url;
    const std::string request = "<request>" + kSecret + "</request>";  // the caller's, outlives the watch
    ZEL::SecretString response;                                        // wipes itself
    constexpr int kExchanges = 8;                                      // the fault showed in some exchanges, not in all
    for (int i = 0; i < kExchanges; ++i) {
        SCOPED_TRACE(i);
        FreedBlockWatch watch;
        {
            Linux_HttpService service(url, settings);
            ASSERT_EQ(service.open(), 0);
            ASSERT_EQ(service.addHeader("Content-Type: text/xml; charset=utf-8\r\n"), 0);
            service.setCertificateMode(kCertificateModeRefuse);
            ASSERT_EQ(service.send(request), 0);
            ASSERT_EQ(service.receive(response), 0);
            EXPECT_EQ(service.close(), 0);
        }
        EXPECT_NE(response.view().find(kSecret), std::string_view::npos) << "the echo carried the secret back";
        response.clear();
        EXPECT_EQ(watch.found(), 0) << "freed blocks held the secret";
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, HttpWipe,
                         testing::Values(LoopbackHttpsServer::Scheme::Https, LoopbackHttpsServer::Scheme::Http),
                         [](const testing::TestParamInfo<LoopbackHttpsServer::Scheme>& info) {
                             return info.param == LoopbackHttpsServer::Scheme::Https ? "Https" : "Http";
                         });

}  // namespace

extern "C" void* malloc(std::size_t size) { return __libc_malloc(size); }

extern "C" void free(void* block) {
    zel::test::inspectFreedBlock(block);
    __libc_free(block);
}
