// The tests' own module: its RFC 6238 rule, read through the engine, against the RFC's own
// vectors; and its refusal of what the plug-in must not send, so that the engine's passing
// tests show the engine sends the standard's layout.

#include "brandle/P11ClientEngine.h"

#include "P11TestSupport.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>

using namespace zel::test;

namespace {

// Each record gets a reset module and an engine of its own, so no key, clock setting or session
// carries over from the vector before.
TEST(P11FakeModuleTotp, CodesSignedByTheRuleAreTheRfcVectors) {
    const auto vectors = loadVectors("twofactor/rfc-6238.txt");
    // The RFC's table has six times in three hash modes, 18 codes; the check keeps an empty or cut
    // vector file from passing with nothing compared.
    ASSERT_GE(vectors.size(), 18u);
    for (const VectorRecord& v : vectors) {
        SCOPED_TRACE(v.line);
        fake_otp_reset();
        fake_otp_add_slot(1, FAKE_OTP_SLOT_PRESENT);
        // The 8 is the key's code length: the engine refuses a code longer than that, so a 6 here
        // would fail every eight-digit vector.
        const unsigned long key = fake_otp_add_key(1, kOtpKeyTypeNumber, "RFC6238", "rfc", 30, 8, kFarAhead, kLongAgo, 0);
        const std::string secret = v.text("SECRET");
        fake_otp_set_totp(key, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                          v.text("MODE").c_str(), 8, 30);
        // Fixes the module's clock in seconds. With the 30-second interval, a time of 59 falls in
        // step 59 / 30 = 1. The RFC's last time, 20000000000, needs more than 32 bits.
        fake_otp_set_time(static_cast<unsigned long long>(v.number("TIME")));
        // Declared before the engine, so it is destroyed after it and the pointer the engine was
        // given stays valid throughout.
        RecordingCallback callback;
        ZEL::Brandle::P11ClientEngine engine(&callback);
        ASSERT_TRUE(engine.initialize(QString::fromLatin1(FAKE_OTP_MODULE_PATH)));
        engine.refresh();
        ASSERT_EQ(engine.tokens().size(), 1u);
        ZEL::SecretString code;
        ASSERT_TRUE(engine.computeCode(*engine.tokens().front(), &code));
        EXPECT_EQ(code.view(), v.text("TOTP"));
    }
    fake_otp_reset();
}

// Gives the raw function list, so that a test can send calls the engine would not make. Null when
// the file does not load, the symbol is absent or the call fails; the handle stays open because
// the list points into the module.
CK_FUNCTION_LIST* moduleFunctions() {
    void* module = dlopen(FAKE_OTP_MODULE_PATH, RTLD_NOW);
    if (module == nullptr) return nullptr;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    return getList != nullptr && getList(&functions) == CKR_OK ? functions : nullptr;
}

TEST(P11FakeModule, RefusesWhatThePluginMustNotSend) {
    fake_otp_reset();
    const unsigned long key = addTokenWithCodes(1, "STRICT", "123456");
    CK_FUNCTION_LIST* f = moduleFunctions();
    ASSERT_NE(f, nullptr);
    // The missing C_Initialize is answered ahead of the null count pointer.
    EXPECT_EQ(f->C_GetSlotList(CK_FALSE, nullptr, nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
    CK_SESSION_HANDLE session = 0;
    // PKCS #11 allows a read-only session, but this module insists on CKF_RW_SESSION as well.
    EXPECT_EQ(f->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_ARGUMENTS_BAD);
    ASSERT_EQ(f->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), CKR_OK);

    // A class written in 4 bytes, as on Windows, is not a CK_ULONG here.
    std::uint32_t narrowClass = CKO_OTP_KEY;
    CK_ATTRIBUTE narrow{CKA_CLASS, &narrowClass, sizeof narrowClass};
    EXPECT_EQ(f->C_FindObjectsInit(session, &narrow, 1), CKR_ATTRIBUTE_VALUE_INVALID);

    // The sign operation: the OTP mechanism with one CK_ULONG flags parameter leaving the PIN out.
    CK_ULONG flags = CKF_EXCLUDE_PIN;
    // Same value as the good flags, so only the size can cause the refusal.
    std::uint32_t narrowFlags = CKF_EXCLUDE_PIN;
    // Right size but without the CKF_EXCLUDE_PIN bit, so only the value can.
    CK_ULONG withPin = 0;
    CK_OTP_PARAM good{CK_OTP_FLAGS, &flags, sizeof flags};
    CK_OTP_PARAM narrowParam{CK_OTP_FLAGS, &narrowFlags, sizeof narrowFlags};
    CK_OTP_PARAM pinParam{CK_OTP_FLAGS, &withPin, sizeof withPin};
    CK_OTP_PARAMS goodParams{&good, 1};
    CK_OTP_PARAMS narrowParams{&narrowParam, 1};
    CK_OTP_PARAMS pinParams{&pinParam, 1};
    struct Case {
        const char* name;
        CK_MECHANISM mechanism;
        CK_RV rv;
    };
    const Case cases[] = {
        {"another mechanism", {0x281, &goodParams, sizeof goodParams}, CKR_MECHANISM_INVALID},
        {"no parameters", {0x282, nullptr, 0}, CKR_MECHANISM_PARAM_INVALID},
        {"4-byte flags", {0x282, &narrowParams, sizeof narrowParams}, CKR_MECHANISM_PARAM_INVALID},
        {"the PIN not left out", {0x282, &pinParams, sizeof pinParams}, CKR_MECHANISM_PARAM_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // C_SignInit takes a pointer to non-const, and the cases are const.
        CK_MECHANISM mechanism = c.mechanism;
        EXPECT_EQ(f->C_SignInit(session, &mechanism, key), c.rv);
    }
    CK_MECHANISM mechanism{0x282, &goodParams, sizeof goodParams};
    ASSERT_EQ(f->C_SignInit(session, &mechanism, key), CKR_OK);
    CK_ULONG length = 0;
    // A null buffer only asks for the length; the operation stays active.
    ASSERT_EQ(f->C_Sign(session, nullptr, 0, nullptr, &length), CKR_OK);
    std::vector<unsigned char> signature(length);
    // One byte short: the refusal must leave the operation active, as the full-size call next
    // relies on it. That call ends it, so a further one finds none.
    CK_ULONG tooSmall = length - 1;
    EXPECT_EQ(f->C_Sign(session, nullptr, 0, signature.data(), &tooSmall), CKR_BUFFER_TOO_SMALL);
    ASSERT_EQ(f->C_Sign(session, nullptr, 0, signature.data(), &length), CKR_OK);
    EXPECT_EQ(f->C_Sign(session, nullptr, 0, signature.data(), &length), CKR_OPERATION_NOT_INITIALIZED);

    EXPECT_EQ(f->C_Finalize(nullptr), CKR_OK);
    CK_SLOT_ID slot = 0;
    // Flags of 0 ask for a blocking wait, yet a finalised module must answer at once.
    EXPECT_EQ(f->C_WaitForSlotEvent(0, &slot, nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    fake_otp_reset();
}

}  // namespace
