// A whole CT-KIP exchange over plain HTTP with the loopback server of the client's tests,
// watched for freed memory: no block given back while the exchange runs still holds the
// activation code or the server's authentication text (the request, its header lines, the
// envelope, libcurl's buffers and the response are all wiped before they go).

#include "provisioning/ProvisionerDelegateCTKIP.h"

#include "LoopbackCtkipServer.h"
#include "harness/ReleaseWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace ZEL::Tavolix;

// Longer than any text a string keeps inside itself, so every copy of it lives in a block.
constexpr std::string_view kActivationCode = "activation-code-7391-5520-8846-0173";
// What the loopback server sends as its first authentication text (ctkip_loopback_server.py).
constexpr std::string_view kServerAuthData = "server-auth-1";

TEST(SecretRelease, AnImportLeavesNoSecretInFreedMemory) {
    for (const std::string_view secret : {kActivationCode, kServerAuthData}) {
        SCOPED_TRACE(std::string(secret));
        zel::test::LoopbackCtkipServer server;
        std::shared_ptr<ZelTokenImportData> importData;
        ZtpString<unsigned char> serial;
        int rc = -1;
        {
            zel::test::ReleaseWatch watch(secret);
            rc = ProvisionerDelegateCTKIP::runService(server.url(), kActivationCode, nullptr, importData, serial);
            EXPECT_GT(watch.released(), 0u);
            EXPECT_EQ(watch.releasedHoldingSecret(), 0u);
        }
        ASSERT_EQ(rc, 0);
        ASSERT_TRUE(importData) << "the exchange made a token";
        EXPECT_NE(server.headers().find(std::string("Authorization: ") + std::string(secret)), std::string::npos)
            << "the secret did travel";
    }
}

}  // namespace
