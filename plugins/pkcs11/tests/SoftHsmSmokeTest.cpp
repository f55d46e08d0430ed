// A smoke run against a real PKCS #11 module, SoftHSM2, with a token store of the test's own:
// the plug-in loads it, takes a module someone else initialised, finds no OTP keys and ends
// quickly and cleanly.

#include "brandle/P11ClientEngine.h"

#include "P11TestSupport.h"
#include "PluginHost.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>

using namespace zel::test;

namespace {

constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

class P11SoftHsmSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing module fails the
        // test rather than skipping it.
        ASSERT_TRUE(std::filesystem::exists(kSoftHsmModule)) << "softhsm2 is installed by scripts/setup";
        std::filesystem::create_directories(folder / "tokens");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool or the module reads it.
        std::ofstream(folder / "softhsm2.conf") << "directories.tokendir = " << (folder / "tokens").string()
                                                 << "\nobjectstore.backend = file\nlog.level = ERROR\n";
        // Must precede both the tool's run and the module's C_Initialize: SoftHSM finds its
        // configuration, and so its token store, through this variable.
        environment.set("SOFTHSM2_CONF", (folder / "softhsm2.conf").string());
        const ProcessResult made = runProcess({"/usr/bin/softhsm2-util", "--init-token", "--free", "--label", "smoke",
                                               "--so-pin", "123456", "--pin", "654321"});
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    }

    TempDir folder;
    EnvironmentGuard environment;
    RecordingCallback callback;
};

TEST_F(P11SoftHsmSmoke, TheModuleLoadsAndOffersNoOtpKeys) {
    ModuleSettings settings(kSoftHsmModule);
    settings.configure();
    ZEL::Tavolix::DllInfo* info = ZEL_ZTP_GetDllInfo(&callback);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->first(), nullptr) << "one device, token or not";
    auto* provider = ZEL_ZTP_CreateProviderInstance("device", &callback, nullptr);
    ASSERT_NE(provider, nullptr);
    // The token is there but holds no OTP key, so open answers 10 rather than 0; the provider must
    // still be released.
    EXPECT_EQ(provider->open(1), 10);
    EXPECT_EQ(provider->first(), nullptr);
    ZEL_ZTP_ReleaseProviderInstance(provider);
    ZEL_ZTP_ReleaseDllInfoInstance(info);
    EXPECT_EQ(ZEL::Brandle::dllInfoUseCount(), 0);
    EXPECT_TRUE(callback.notices().empty());
}

TEST_F(P11SoftHsmSmoke, AModuleInitialisedBeforeIsUsedAsItIs) {
    // Loading the same path again yields the same library instance, so the engine meets the state
    // set up here. This handle stays open, which keeps `functions` valid after the engine is gone.
    void* module = dlopen(kSoftHsmModule, RTLD_NOW);
    ASSERT_NE(module, nullptr);
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    ASSERT_NE(getList, nullptr);
    CK_FUNCTION_LIST* functions = nullptr;
    ASSERT_EQ(getList(&functions), CKR_OK);
    ASSERT_EQ(functions->C_Initialize(nullptr), CKR_OK);
    {
        // The inner block ends the engine's life before the C_Finalize check below.
        ZEL::Brandle::P11ClientEngine engine(&callback);
        ASSERT_TRUE(engine.initialize(QString::fromLatin1(kSoftHsmModule)));  // answered 0x191
        engine.refresh();
        EXPECT_TRUE(engine.tokens().empty());
    }
    // The engine finalised it on its way out.
    EXPECT_EQ(functions->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
}

}  // namespace
