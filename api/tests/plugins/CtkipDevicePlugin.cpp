// The tests' CT-KIP device plug-in (see CtkipDevicePlugin.h): one device whose provider
// context is a scripted CT-KIP key provider, so that a CT-KIP exchange aimed at it makes the
// token inside the device instead of handing the library a seed.

#include "CtkipDevicePlugin.h"

#include "ctkip/ZelDefaultCtkipProvider.h"
#include "plugin/CtkipProvider.h"
#include "plugin/PluginExports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// Offers the library one device through the exported C functions and keeps that device's tokens,
// scripted answers and call log in a single global state, which a test reaches through
// CtkipDevicePlugin_State. A token arrives in one of two ways: the library hands over its seed
// through addToken, or a key provider obtained from context derives it here, with encryptNonce
// called before deriveKeyAndVerify. Both ways store the token through kept, and listings are then
// served from a snapshot of the stored tokens.
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ZEL::Tavolix;

namespace {

constexpr const char* kDeviceClass = "{c7c1d000-0000-4000-8000-0000000000c1}";
// The seed travels in the clear: the device offers no transport key.
constexpr int kNoTransportKey = 6;

// Shared by every provider made here and outliving them all, so a token stored through one
// provider is listed by the next one.
ctkipdevice::State g_state;

ZtpBytes bytes(const std::string& s) {
    return ZtpBytes(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}
ZtpText text(const std::string& s) { return ZtpText(s.data(), static_cast<unsigned>(s.size())); }
// Empty bytes may come with a null pointer, which is answered with an empty string rather than
// passed to the string constructor.
std::string stringOf(const ZtpBytes& s) {
    return s.data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.length());
}
// The text has a fixed width and no terminator, so the length comes from the array's size.
std::string dateText(const ZtpCompactDate& date) { return std::string(date.text, sizeof date.text); }
// A shorter text leaves the remaining bytes zero and a longer one is cut to the field, so an empty
// date becomes all zero bytes.
ZtpCompactDate dateOf(const std::string& s) {
    ZtpCompactDate d{};
    std::memcpy(d.text, s.data(), std::min(s.size(), sizeof d.text));
    return d;
}

std::string hexOf(const ZtpBytes& s) {
    std::string out;
    // Two hexadecimal digits and the terminator that snprintf adds. A byte of 10 becomes "0a", so
    // the text is always twice as long as the input.
    char pair[3];
    for (unsigned i = 0; i < s.length(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", s.data()[i]);
        out += pair;
    }
    return out;
}

// What the device keeps of a token it is given or makes.
ctkipdevice::Token kept(const ZelTokenImportData& token) {
    ctkipdevice::Token t;
    t.serial = stringOf(token.serialNumber());
    t.label = stringOf(token.label());
    ZtpBytes seed = token.seed();
    t.tokenKeyHex = hexOf(seed);
    // The binary seed is wiped as soon as its text form is taken. The hexadecimal copy stays in
    // the state, where a test can compare it with the key it expects.
    seed.wipe();
    t.extendedAttributes = stringOf(token.extendedAttributes());
    t.deathDate = dateText(token.deathDate());
    t.interval = token.interval();
    t.digits = token.digits();
    t.eventBased = token.algorithm().aesEventBased;
    return t;
}

class TokenData final : public ZelTokenData {
public:
    // Holds a token of its own, so a record already handed out does not change when the global
    // list is altered.
    explicit TokenData(ctkipdevice::Token token) : m_token(std::move(token)) {}
    ZtpBytes serialNumber() const override { return bytes(m_token.serial); }
    int interval() const override { return m_token.interval; }
    int digits() const override { return m_token.digits; }
    bool pinRequired() const override { return false; }
    ZtpBytes url() const override { return {}; }
    ZtpBytes userId() const override { return {}; }
    ZtpBytes firstName() const override { return {}; }
    ZtpBytes lastName() const override { return {}; }
    ZtpBytes label() const override { return bytes(m_token.label); }
    ZtpCompactDate deathDate() const override { return dateOf(m_token.deathDate); }
    OtpAlgorithmType algorithm() const override {
        // Only the event-based flag is stored, and the first flag is its opposite: an event-based
        // token gives false, false, true, false, any other gives true, false, false, false.
        return OtpAlgorithmType(!m_token.eventBased, false, m_token.eventBased, false);
    }
    std::int32_t eventCount() const override { return 0; }
    bool fobStyle() const override { return false; }
    ZtpBytes iconData() const override { return {}; }
    int iconType() const override { return 0; }
    ZtpCompactDate birthDate() const override { return dateOf("20261214"); }
    ZtpBytes extendedAttributes() const override { return bytes(m_token.extendedAttributes); }

private:
    ctkipdevice::Token m_token;
};

// The device's own CT-KIP key provider. The key work is the library's default provider's, run
// here inside the device: the token key it derives stays on the device.
class DeviceKeyProvider final : public CTKIP::IZelCtkipProvider {
public:
    // One counter only grows and the other falls again on destruction, so a test can see both how
    // many providers were made and how many are still alive.
    DeviceKeyProvider() {
        ++g_state.keyProvidersMade;
        ++g_state.keyProvidersLive;
    }
    ~DeviceKeyProvider() override { --g_state.keyProvidersLive; }

    int encryptNonce(const ZtpBytes& serverKey, ZtpBytes& encryptedNonce, const ZtpBytes& extra) override {
        g_state.calls.push_back("encryptNonce");
        // A scripted refusal returns before an exchange is created, so it leaves any earlier
        // exchange as it was.
        if (g_state.encryptNonceAnswer != 0) return g_state.encryptNonceAnswer;
        m_exchange = std::make_unique<CTKIP::ZelDefaultCtkipProvider>();  // a fresh nonce per exchange
        return m_exchange->encryptNonce(serverKey, encryptedNonce, extra);
    }

    // Finishes the exchange that encryptNonce began and stores the resulting token on the device.
    // The last parameter is left unnamed and unwritten, so the caller receives no derived key
    // through it.
    int deriveKeyAndVerify(int flag, const ZtpBytes& serverNonce, const ZtpBytes& serverMac, ZelTokenData* tokenData,
                           ZtpBytes&) override {
        g_state.calls.push_back("deriveKeyAndVerify " + std::to_string(flag));
        if (g_state.deriveAnswer != 0) return g_state.deriveAnswer;
        // Without a preceding encryptNonce there is no nonce to derive from, and without token
        // data there is nothing to describe the new token.
        if (!m_exchange || tokenData == nullptr) return CTKIP::ZelDefaultCtkipProvider::kFailed;
        std::shared_ptr<ZelTokenImportData> made;
        // The argument order differs here: this method receives the server nonce before the MAC,
        // while generateToken takes the MAC first.
        const int rc = m_exchange->generateToken(flag, serverMac, serverNonce, tokenData, made);
        // An exchange serves one derivation, whether it succeeded or not. A second call without a
        // new encryptNonce ends with kFailed.
        m_exchange.reset();
        // A zero result without a token also counts as a failure; otherwise the next line would
        // dereference a null pointer.
        if (rc != 0 || !made) return rc != 0 ? rc : CTKIP::ZelDefaultCtkipProvider::kFailed;
        // With the switch off, the exchange still reports success but the device holds no new
        // token, which lets a test script that case.
        if (g_state.keepsDerivedToken) g_state.tokens.push_back(kept(*made));
        return 0;
    }

    int reservedQuery3() override { return 1; }

private:
    std::unique_ptr<CTKIP::ZelDefaultCtkipProvider> m_exchange;
};

class Provider final : public IZelTokenProvider {
public:
    // Takes a new snapshot, so tokens added or deleted during a walk do not disturb it. The clear
    // also destroys the records of the previous walk, so pointers from that walk must not be used
    // after this call.
    ZelTokenData* first() override {
        m_snapshot.clear();
        for (const auto& t : g_state.tokens) m_snapshot.push_back(std::make_unique<TokenData>(t));
        m_position = 0;
        return current();
    }
    ZelTokenData* next() override {
        // The position stops at the end. With two tokens it goes 0, 1, 2 and then stays at 2, so
        // further calls keep returning null.
        if (m_position < m_snapshot.size()) ++m_position;
        return current();
    }
    bool isDone() override { return m_position >= m_snapshot.size(); }
    ZelTokenData* current() override { return isDone() ? nullptr : m_snapshot[m_position].get(); }

    int tokenCount(std::size_t* count) override {
        *count = g_state.tokens.size();
        return kZtpSuccess;
    }
    // The serial is logged but not looked up, and the second argument is ignored: the answer is
    // the scripted code and seconds whichever token is asked for.
    int getTokenCode(const ZtpBytes& serial, const ZtpBytes&, int* seconds, ZtpBytes* code, bool next) override {
        g_state.calls.push_back("code " + stringOf(serial));
        *seconds = g_state.seconds;
        const std::string& value = next ? g_state.nextCode : g_state.currentCode;
        code->assign(reinterpret_cast<const unsigned char*>(value.data()), static_cast<unsigned>(value.size()));
        return kZtpSuccess;
    }
    // The log entry marks a token whose seed came from the library; one made on the device leaves
    // a deriveKeyAndVerify entry instead. The serial is not compared with those already stored, so
    // adding it twice gives two entries.
    int addToken(ZelTokenImportData* token) override {
        g_state.calls.push_back("add " + stringOf(token->serialNumber()));
        g_state.tokens.push_back(kept(*token));
        return kZtpSuccess;
    }
    // Removes all entries with this serial, and reports success even when there was none.
    int deleteToken(const ZtpBytes& serial) override {
        const std::string s = stringOf(serial);
        std::erase_if(g_state.tokens, [&](const ctkipdevice::Token& t) { return t.serial == s; });
        return kZtpSuccess;
    }
    void lastErrorText(ZtpLastError* out) override { out->code = 0; }
    int login() override { return kZtpSuccess; }
    void logout() override {}
    int changeDeviceProtection() override { return kZtpSuccess; }
    void* context() override {
        g_state.calls.push_back("context");
        // Cast to the interface before it becomes a void pointer, because such a pointer may only
        // be cast back to the type it was made from. Null tells the library that the device has no
        // key provider.
        return g_state.offersKeyProvider ? static_cast<CTKIP::IZelCtkipProvider*>(&m_keyProvider) : nullptr;
    }
    int seedTransportKey(ZtpBytes*) override { return kNoTransportKey; }
    int setTokenLabel(const ZtpBytes& serial, const ZtpBytes& label) override {
        // An unknown serial changes nothing and still gives success.
        for (auto& t : g_state.tokens) {
            if (t.serial == stringOf(serial)) t.label = stringOf(label);
        }
        return kZtpSuccess;
    }

private:
    // Kept by the provider for its whole life and handed out on every request; the library
    // never destroys it.
    DeviceKeyProvider m_keyProvider;
    // Owns the records that first, next and current hand out; they live until the next first or
    // the end of the provider.
    std::vector<std::unique_ptr<TokenData>> m_snapshot;
    std::size_t m_position = 0;
};

class Device final : public DeviceInfo {
public:
    ZtpBytes name() const override { return bytes("CT-KIP device"); }
    ZtpBytes version() const override { return bytes("1.0"); }
    int deviceNumber1() const override { return 1; }
    int deviceNumber2() const override { return 2; }
    OtpAlgorithmType algorithms() const override { return OtpAlgorithmType(true, false, false, false); }
    ZtpText deviceId() const override { return text(ctkipdevice::kDeviceId); }
    int deviceNumber4() const override { return 4; }
    ZtpBytes icon() const override { return {}; }
    bool deviceFlag1() const override { return true; }
    ZtpText deviceClassGuid() const override { return text(kDeviceClass); }
    ZtpBytes serialNumber() const override { return bytes(ctkipdevice::kDeviceSerial); }
    bool deviceFlag3() const override { return false; }
    bool deviceFlag4() const override { return false; }
    bool deviceFlag5() const override { return true; }
    bool deviceFlag6() const override { return false; }
};

// Walks a list of exactly one device: first goes back to it and next ends the walk. Before either
// is called, current already gives the device.
class Description final : public DllInfo {
public:
    DeviceInfo* first() override {
        m_done = false;
        return &m_device;
    }
    DeviceInfo* next() override {
        m_done = true;
        return nullptr;
    }
    bool isDone() override { return m_done; }
    DeviceInfo* current() override { return m_done ? nullptr : &m_device; }
    ZtpBytes version() const override { return bytes("1.0"); }
    ZtpBytes name() const override { return bytes("CT-KIP device plug-in"); }
    std::uint32_t dllNumber1() const override { return 1; }
    std::uint32_t dllNumber2() const override { return 2; }
    ZtpText guid() const override { return text(ctkipdevice::kPluginGuid); }

private:
    // Part of the description itself, so pointers to the device are valid only until the
    // description is released.
    Device m_device;
    bool m_done = false;
};

}  // namespace

// Installs the host's allocate and release functions, so that memory passing between host and
// plug-in is obtained and freed by the same pair.
TEST_EXPORT int ZEL_ZTP_SetAllocator(ZtpAllocateFn allocate, ZtpReleaseFn release) {
    ztpSetAllocator(allocate, release);
    return 0;
}
TEST_EXPORT int ZEL_ZTP_GetVersion() { return kZtpCurrentVersion; }
TEST_EXPORT DllInfo* ZEL_ZTP_GetDllInfo(ZEL::IZelCallback*) { return new Description(); }
// Paired with ZEL_ZTP_GetDllInfo: the object was made with new in this module and is deleted in it
// too.
TEST_EXPORT void ZEL_ZTP_ReleaseDllInfoInstance(DllInfo* info) { delete info; }
TEST_EXPORT IZelTokenProvider* ZEL_ZTP_CreateProviderInstance(const char* deviceId, ZEL::IZelCallback*,
                                                               ITimeProviderLoader*) {
    // The null test has to come before strcmp. Each accepted call makes a separate provider with
    // its own key provider, while the tokens remain common to all.
    return deviceId != nullptr && std::strcmp(deviceId, ctkipdevice::kDeviceId) == 0 ? new Provider() : nullptr;
}
// This also destroys the key provider inside, so a pointer obtained from context ends here and the
// live count falls by one.
TEST_EXPORT void ZEL_ZTP_ReleaseProviderInstance(IZelTokenProvider* provider) { delete provider; }
// Gives the address of the live state, not a copy, so a test can change scripted answers and read
// the log between calls.
TEST_EXPORT ctkipdevice::State* CtkipDevicePlugin_State() { return &g_state; }
