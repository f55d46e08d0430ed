// CT-KIP provisioning through the API on one thread while another thread reads codes through
// its own session, under ThreadSanitizer: the exchange runs over HTTPS against the
// independently written server, its certificate accepted by a prompt that must run on the
// provisioning thread; the reader's calls wait for the import (both hold the API's lock) and
// each of them answers the device's code. Once the import is done the reader's session lists
// the new token too.

#include "CtkipApiFixture.h"
#include "OracleCtkipServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zel::test {
namespace {

namespace OSService = ZEL::Tavolix::OSService;

constexpr const char* kPresentSerial = "PRESENT-1";
constexpr const char* kIssuedSerial = "000123456789";

class CtkipThreads : public CtkipApiTest, public testing::WithParamInterface<bool> {};

TEST_P(CtkipThreads, ProvisioningWhileAnotherThreadReadsCodes) {
    const bool deviceMakesTheKey = GetParam();
    OracleCtkipServer server({"--key-id", kIssuedSerial}, OracleCtkipServer::Transport::Https,
                             ctkipdevice::kDeviceSerial);
    ctkipdevice::State& state = useCtkipDevice();
    state.offersKeyProvider = deviceMakesTheKey;
    ctkipdevice::Token present;
    present.serial = kPresentSerial;
    present.deathDate = "20991231";
    state.tokens.push_back(present);

    std::atomic<int> prompts{0};
    std::thread::id promptThread;
    OSService::HttpTransportSettings settings;
    settings.certificatePrompt = [&](const OSService::ServerCertificate&) {
        ++prompts;
        promptThread = std::this_thread::get_id();
        return true;
    };
    setTransport(settings);

    const int provisioning = open();
    const int reading = open();
    const tagDEVICEINFO target = device(provisioning, ctkipdevice::kDeviceId);
    const std::string expectedCode = state.currentCode;

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> wrongReads{0};
    std::thread reader([&] {
        // At least a few reads, and reads for as long as the import runs.
        while (!done || reads < 3) {
            char passcode[KELBIN32_CODE_BUFFER] = {};
            char code[KELBIN32_CODE_BUFFER] = {};
            INT seconds = 0;
            if (!GetCurrentCode(reading, kPresentSerial, "", &seconds, passcode, code) || expectedCode != code)
                ++wrongReads;
            ++reads;
        }
    });
    bool imported = false;
    std::thread::id provisioningThread;
    std::thread provisioner([&] {
        provisioningThread = std::this_thread::get_id();
        imported = ImportTokensToDevice(provisioning, server.url().c_str(), "activation-7", &target, nullptr);
        done = true;
    });
    provisioner.join();
    reader.join();

    EXPECT_TRUE(imported) << lastError(provisioning);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(promptThread, provisioningThread);
    EXPECT_GE(reads, 3);
    EXPECT_EQ(wrongReads, 0);

    // The reader's session was refreshed by the import and lists the new token.
    bool listed = false;
    for (const tagTOKENEXTENDEDINFO& token : tokens(reading)) listed |= std::string(token.serialNumber) == kIssuedSerial;
    EXPECT_TRUE(listed);
}

INSTANTIATE_TEST_SUITE_P(KeyMakers, CtkipThreads, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "DeviceKeyProvider" : "SoftwareKeyProvider");
                         });

}  // namespace
}  // namespace zel::test
