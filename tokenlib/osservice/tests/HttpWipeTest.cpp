// What an exchange carries (a request with an activation code, a response with the server's
// authentication data) is not left in freed memory, over HTTPS as over plain HTTP: neither in
// libcurl's buffers nor in the TLS library's record buffers. This program replaces malloc and
// free, so every block freed during an exchange, by any library of the process, is searched
// for the secret first. It runs in the plain build only: the sanitizers replace the allocator
// themselves.

#include "LoopbackHttpsServer.h"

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

// Pieces this long of the secret count as the secret.
constexpr std::size_t kPiece = 8;

std::vector<std::string> g_pieces;  // set before a watch, read under it
std::atomic<bool> g_watching{false};
std::atomic<int> g_blocksWithTheSecret{0};

void inspect(void* block) {
    if (block == nullptr || !g_watching.load(std::memory_order_relaxed)) return;
    const std::size_t size = ::malloc_usable_size(block);
    for (const std::string& piece : g_pieces) {
        if (::memmem(block, size, piece.data(), piece.size()) != nullptr) {
            g_blocksWithTheSecret.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}

// Watches the blocks freed during its life.
struct Watch {
    Watch() {
        g_blocksWithTheSecret = 0;
        g_watching = true;
    }
    ~Watch() { g_watching = false; }
    int found() const { return g_blocksWithTheSecret.load(); }
};

// The echo server answers with the request's body: the secret travels both ways.
const std::string kSecret = "ActivationCode=7Q4W-91XK-PL3M-ZR8V;AuthData=Vk3mQ9pLx2RtY7wE";

class HttpWipe : public testing::TestWithParam<LoopbackHttpsServer::Scheme> {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            ::unsetenv(name);
        g_pieces.clear();
        for (std::size_t at = 0; at + kPiece <= kSecret.size(); ++at) g_pieces.push_back(kSecret.substr(at, kPiece));
    }
    void TearDown() override { g_pieces.clear(); }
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
        Watch watch;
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
    inspect(block);
    __libc_free(block);
}
