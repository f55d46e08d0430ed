// The tests' own PKCS #11 module: slots, tokens and one-time-password keys held in memory and
// set up through FakeOtpControl.h. It follows the standard where the plug-in relies on it
// (length queries, CK_ULONG-sized values, sign operations, blocking slot events that
// C_Finalize ends) and checks what the plug-in passes.

#include "FakeOtpControl.h"

#include <p11-kit/pkcs11.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Plays a PKCS #11 token from memory. A client gets the function list from C_GetFunctionList,
// initialises, opens a session, searches it for keys, reads their attributes and signs; the
// exported control functions arrange and inspect the same data from the test's side. Both sides
// meet in one State behind one mutex, while the function list is kept apart from it. Signing runs
// from C_SignInit through an optional length query to the call that hands out the code. A thread
// blocked in C_WaitForSlotEvent gives up the mutex and is woken by a posted event, a finalise or a
// reset.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The one mechanism fakeSignInit takes; another gets CKR_MECHANISM_INVALID.
constexpr CK_MECHANISM_TYPE kOtpMechanism = 0x282;
// A key of another type can be added, found and read, but fakeSignInit refuses to sign with it.
constexpr CK_KEY_TYPE kOtpKey = 0x22;

// One object on a token. Attributes are kept as raw bytes, so searching and reading treat numbers,
// texts and dates alike. Codes come from the secret or from the script, and setting up one of them
// clears the other.
struct Key {
    CK_SLOT_ID slot = 0;
    std::map<CK_ATTRIBUTE_TYPE, std::vector<unsigned char>> attributes;
    std::vector<std::string> codes;  // scripted
    // Stops at the last index, which is what makes the last scripted code repeat.
    std::size_t nextCode = 0;
    std::vector<unsigned char> secret;  // RFC 6238 rule when not empty
    std::string digest;
    unsigned long digits = 0;
    // A divisor in totp, so it must not be 0; fake_otp_set_totp turns a 0 into 30.
    unsigned long step = 30;
};

// A slot in the INVALID state stays in the map, but the module answers as if it were gone.
struct Slot {
    int state = FAKE_OTP_SLOT_PRESENT;
};

// Searching and signing have separate flags, so one can be under way while the other starts.
struct Session {
    CK_SLOT_ID slot = 0;
    bool finding = false;
    // Handles matched by the search and not handed out yet; fakeFindObjects takes them from the
    // front.
    std::vector<CK_OBJECT_HANDLE> found;
    CK_OBJECT_HANDLE signKey = CK_INVALID_HANDLE;
    bool signing = false;
    std::string pendingCode;  // fixed by the length query, handed out by the second call
    bool codeFixed = false;
};

// With times at 0 no failure is due and rv is not looked at.
struct Failure {
    CK_RV rv = CKR_OK;
    int times = 0;  // negative: always
};

struct State {
    std::mutex lock;
    std::condition_variable events;
    bool initialized = false;
    bool canLock = true;
    long lastInitFlags = -1;
    std::map<CK_SLOT_ID, Slot> slots;
    std::map<CK_OBJECT_HANDLE, Key> keys;
    // Starts at 1 because 0 is CK_INVALID_HANDLE. A reset leaves the counter alone, so a handle
    // from before it does not come to mean a newer key.
    CK_OBJECT_HANDLE nextObject = 1;
    std::map<CK_SESSION_HANDLE, Session> sessions;
    CK_SESSION_HANDLE nextSession = 1;
    Failure failures[FAKE_OTP_FUNCTION_COUNT];
    unsigned long calls[FAKE_OTP_FUNCTION_COUNT] = {};
    std::deque<CK_SLOT_ID> pending;
    unsigned long long fixedTime = 0;
    int layout = FAKE_OTP_LAYOUT_NORMAL;
    unsigned long claimedSlots = 0;
    bool stuck = false;
    // A reset does not clear this: a thread still inside the wait takes its own count back when it
    // leaves.
    int waiting = 0;
    // A reset bumps it too. A waiter compares it with the value it saw on entry.
    unsigned long generation = 0;  // bumped by every finalise
};

State& state() {
    static State* s = new State;  // outlives every thread that may still wait in it
    return *s;
}

// Counts the call; a forced result when one is due.
bool forced(State& s, int function, CK_RV* rv) {
    // Counted before anything is decided, so refused calls and calls before C_Initialize are in
    // the count too.
    ++s.calls[function];
    Failure& f = s.failures[function];
    // With times 2 the next two calls fail and the third goes through; -1 is not counted down, so
    // it fails until replaced or reset.
    if (f.times == 0) return false;
    if (f.times > 0) --f.times;
    *rv = f.rv;
    return true;
}

// Uses the machine's own width and byte order, so the result can be compared byte for byte with
// what a client passes in a template.
std::vector<unsigned char> ulongBytes(CK_ULONG value) {
    std::vector<unsigned char> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// The length must be exactly that of a CK_ULONG: where that is 8 bytes, a 4-byte integer is
// refused. The copy also copes with an unaligned pValue.
bool readUlong(const CK_ATTRIBUTE& a, CK_ULONG* out) {
    if (a.pValue == nullptr || a.ulValueLen != sizeof(CK_ULONG)) return false;
    std::memcpy(out, a.pValue, sizeof *out);
    return true;
}

// HMAC over the number of whole steps since 1970, cut down to decimal digits. With a step of 30,
// time 59 gives counter 1 and time 60 gives 2. An unknown digest name or a failed HMAC gives an
// empty code.
std::string totp(const Key& key, unsigned long long now) {
    const EVP_MD* md = EVP_get_digestbyname(key.digest.c_str());
    if (md == nullptr) return {};
    unsigned long long counter = now / key.step;
    unsigned char message[8];
    // The counter is signed as eight bytes, highest first: counter 1 becomes seven zero bytes and
    // a 1.
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (HMAC(md, key.secret.data(), static_cast<int>(key.secret.size()), message, sizeof message, mac, &macLength) ==
        nullptr) {
        return {};
    }
    // The low four bits of the last byte pick where to read. The offset is at most 15 and four
    // bytes are taken, so the last index is 18, inside even SHA-1's 20 bytes.
    const unsigned offset = mac[macLength - 1] & 0x0f;
    // Masking the top bit leaves a 31-bit number, the same whether read as signed or unsigned.
    unsigned long binary = (static_cast<unsigned long>(mac[offset] & 0x7f) << 24) |
                           (static_cast<unsigned long>(mac[offset + 1]) << 16) |
                           (static_cast<unsigned long>(mac[offset + 2]) << 8) | mac[offset + 3];
    unsigned long modulus = 1;
    for (unsigned long i = 0; i < key.digits; ++i) modulus *= 10;
    // The conversion drops leading zeros and the loop puts them back: with 8 digits, 7081804
    // becomes 07081804.
    std::string code = std::to_string(binary % modulus);
    while (code.size() < key.digits) code.insert(code.begin(), '0');
    return code;
}

// A secret takes precedence over the script. The script "111,222" gives 111 once and then 222 on
// every later draw. A key with neither gives an empty code, and signing still succeeds with a
// value of length 0.
std::string nextCodeOf(State& s, Key& key) {
    if (!key.secret.empty()) {
        return totp(key, s.fixedTime != 0 ? s.fixedTime : static_cast<unsigned long long>(std::time(nullptr)));
    }
    if (key.codes.empty()) return {};
    std::string code = key.codes[key.nextCode];
    if (key.nextCode + 1 < key.codes.size()) ++key.nextCode;
    return code;
}

bool slotListed(const State& s, CK_SLOT_ID slot) {
    auto it = s.slots.find(slot);
    return it != s.slots.end() && it->second.state != FAKE_OTP_SLOT_INVALID;
}

// Each wanted attribute must be present with the same length and bytes. An empty template matches
// every key.
bool matches(const Key& key, const std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::vector<unsigned char>>>& wanted) {
    for (const auto& [type, bytes] : wanted) {
        auto it = key.attributes.find(type);
        if (it == key.attributes.end() || it->second != bytes) return false;
    }
    return true;
}

// The signature: the info record, the parameters, then the value's characters.
std::size_t signatureSize(const std::string& code) {
    // Must agree with the offsets in layOutSignature. With 8-byte pointers and CK_ULONG, a
    // six-digit code needs 16 + 48 + 8 + 6 = 78 bytes.
    return sizeof(CK_OTP_SIGNATURE_INFO) + 2 * sizeof(CK_OTP_PARAM) + sizeof(CK_ULONG) + code.size();
}

// The records point into the buffer they lie in, so a client has to read them there and not from a
// moved copy. The buffer must hold signatureSize bytes and be aligned for the records; the
// characters come last so that their odd lengths do not upset that alignment.
void layOutSignature(unsigned char* out, const std::string& code, int layout) {
    auto* info = reinterpret_cast<CK_OTP_SIGNATURE_INFO*>(out);
    auto* params = reinterpret_cast<CK_OTP_PARAM*>(out + sizeof(CK_OTP_SIGNATURE_INFO));
    auto* flags = reinterpret_cast<CK_ULONG*>(out + sizeof(CK_OTP_SIGNATURE_INFO) + 2 * sizeof(CK_OTP_PARAM));
    unsigned char* value = out + sizeof(CK_OTP_SIGNATURE_INFO) + 2 * sizeof(CK_OTP_PARAM) + sizeof(CK_ULONG);
    *flags = CKF_EXCLUDE_PIN;
    std::memcpy(value, code.data(), code.size());
    params[0] = CK_OTP_PARAM{CK_OTP_FLAGS, flags, sizeof(CK_ULONG)};
    // Without a value parameter the characters are still written, but under another type, so a
    // client that searches by type finds none.
    params[1] = CK_OTP_PARAM{layout == FAKE_OTP_LAYOUT_NO_VALUE ? CK_OTP_TIME : CK_OTP_VALUE, value, code.size()};
    // Only the stated length grows. The value ends the buffer, so one more byte points just past
    // it.
    if (layout == FAKE_OTP_LAYOUT_VALUE_OUTSIDE) params[1].ulValueLen = code.size() + 1;
    info->pParams = params;
    info->ulCount = 2;
    if (layout == FAKE_OTP_LAYOUT_PARAMS_OUTSIDE) {
        // Static, so the array is still there when the client reads it after the call. Its entries
        // keep pointing to the flags and value inside the output, and the next signature in this
        // layout overwrites it.
        static CK_OTP_PARAM elsewhere[2];
        elsewhere[0] = params[0];
        elsewhere[1] = params[1];
        info->pParams = elsewhere;
    }
}

// ---- the module's functions ----------------------------------------------------------------

// The start of every module function: the module's lock, the call counted, a forced result
// when one is due, and CKR_CRYPTOKI_NOT_INITIALIZED before C_Initialize.
class Call {
public:
    // The mutex is held until the Call object goes out of scope, which covers the whole body of
    // the function. A forced result comes first, so it shows even before C_Initialize.
    explicit Call(int function) : s(state()), m_lock(s.lock) {
        if (forced(s, function, &m_rv)) {
            m_refused = true;
        } else if (!s.initialized) {
            m_refused = true;
            m_rv = CKR_CRYPTOKI_NOT_INITIALIZED;
        }
    }
    bool refused() const { return m_refused; }
    CK_RV rv() const { return m_rv; }
    // For the blocking wait, which has to release the mutex while it sleeps so that other calls
    // can get in.
    std::unique_lock<std::mutex>& lock() { return m_lock; }

    // Must stay declared before m_lock: members are initialised in that order, and m_lock takes
    // its mutex from here.
    State& s;

private:
    std::unique_lock<std::mutex> m_lock;
    bool m_refused = false;
    CK_RV m_rv = CKR_OK;
};

// Cannot start with a Call, which would refuse it for not being initialised yet.
CK_RV fakeInitialize(CK_VOID_PTR argument) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    CK_RV rv = CKR_OK;
    const auto* args = static_cast<const CK_C_INITIALIZE_ARGS*>(argument);
    // Recorded before any refusal, so a test can see the flags of a failed attempt as well.
    s.lastInitFlags = args != nullptr ? static_cast<long>(args->flags) : -1;
    if (forced(s, FAKE_OTP_INITIALIZE, &rv)) {
        // Someone else initialised it: usable all the same.
        if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) s.initialized = true;
        return rv;
    }
    if (args != nullptr) {
        if (args->pReserved != nullptr) return CKR_ARGUMENTS_BAD;
        // Refuses only a caller that asks for OS locking; a second try without that flag, or
        // without arguments, gets through.
        if ((args->flags & CKF_OS_LOCKING_OK) != 0 && !s.canLock) return CKR_CANT_LOCK;
    }
    if (s.initialized) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    s.initialized = true;
    return CKR_OK;
}

// Ends the sessions but keeps slots, keys and queued events, so the same token is there after
// another C_Initialize.
CK_RV fakeFinalize(CK_VOID_PTR reserved) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    CK_RV rv = CKR_OK;
    if (forced(s, FAKE_OTP_FINALIZE, &rv)) return rv;
    if (reserved != nullptr) return CKR_ARGUMENTS_BAD;
    if (!s.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    s.initialized = false;
    s.sessions.clear();
    // Raised before the wake-up, so that waiters find the change when they check their condition.
    ++s.generation;
    s.events.notify_all();
    return CKR_OK;
}

// Needs no C_Initialize and is not counted, as it uses neither Call nor State.
CK_RV fakeGetInfo(CK_INFO_PTR info) {
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    // PKCS #11 text fields are padded with blanks and have no terminating zero.
    std::memset(info, ' ', sizeof *info);
    info->cryptokiVersion = {2, 20};
    info->flags = 0;
    info->libraryVersion = {1, 0};
    return CKR_OK;
}

CK_RV fakeGetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    Call call(FAKE_OTP_GET_SLOT_LIST);
    if (call.refused()) return call.rv();
    State& s = call.s;
    if (count == nullptr) return CKR_ARGUMENTS_BAD;
    std::vector<CK_SLOT_ID> ids;
    // The map is ordered, so slots come out by ascending identifier.
    for (const auto& [id, slot] : s.slots) {
        if (slot.state == FAKE_OTP_SLOT_INVALID) continue;
        if (tokenPresent && slot.state != FAKE_OTP_SLOT_PRESENT) continue;
        ids.push_back(id);
    }
    // Only the length query uses the claimed count. With two slots and a claim of 5, the client
    // makes room for 5 and is then told 2; with a claim of 1, its second call gets
    // CKR_BUFFER_TOO_SMALL and the true count.
    if (list == nullptr) {
        *count = s.claimedSlots != 0 ? s.claimedSlots : ids.size();
        return CKR_OK;
    }
    if (*count < ids.size()) {
        *count = ids.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) list[i] = ids[i];
    *count = ids.size();
    return CKR_OK;
}

CK_RV fakeGetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    Call call(FAKE_OTP_GET_SLOT_INFO);
    if (call.refused()) return call.rv();
    State& s = call.s;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    if (!slotListed(s, slot)) return CKR_SLOT_ID_INVALID;
    std::memset(info, ' ', sizeof *info);
    info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
    // An empty slot still answers, without this flag, while an invalid one has been refused above.
    if (s.slots[slot].state == FAKE_OTP_SLOT_PRESENT) info->flags |= CKF_TOKEN_PRESENT;
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    return CKR_OK;
}

CK_RV fakeOpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR application, CK_NOTIFY notify,
                      CK_SESSION_HANDLE_PTR session) {
    Call call(FAKE_OTP_OPEN_SESSION);
    if (call.refused()) return call.rv();
    State& s = call.s;
    if (session == nullptr || application != nullptr || notify != nullptr) return CKR_ARGUMENTS_BAD;
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    // Both flags and no others are accepted, so a read-only session is refused here.
    if (flags != (CKF_SERIAL_SESSION | CKF_RW_SESSION)) return CKR_ARGUMENTS_BAD;
    if (!slotListed(s, slot)) return CKR_SLOT_ID_INVALID;
    if (s.slots[slot].state != FAKE_OTP_SLOT_PRESENT) return CKR_TOKEN_NOT_PRESENT;
    const CK_SESSION_HANDLE handle = s.nextSession++;
    s.sessions[handle].slot = slot;
    *session = handle;
    return CKR_OK;
}

// A search or signature still under way goes with the session.
CK_RV fakeCloseSession(CK_SESSION_HANDLE session) {
    Call call(FAKE_OTP_CLOSE_SESSION);
    if (call.refused()) return call.rv();
    State& s = call.s;
    return s.sessions.erase(session) == 1 ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}

// The pointer is good while the lock is held and the session stays open; adding other sessions
// does not move it.
Session* sessionOf(State& s, CK_SESSION_HANDLE handle) {
    auto it = s.sessions.find(handle);
    return it == s.sessions.end() ? nullptr : &it->second;
}

// The key of the session's slot, or null.
Key* keyOf(State& s, const Session& session, CK_OBJECT_HANDLE object) {
    // A handle that belongs to another slot is treated like one that does not exist.
    auto it = s.keys.find(object);
    if (it == s.keys.end() || it->second.slot != session.slot) return nullptr;
    return &it->second;
}

CK_RV fakeFindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR templ, CK_ULONG count) {
    Call call(FAKE_OTP_FIND_OBJECTS_INIT);
    if (call.refused()) return call.rv();
    State& s = call.s;
    Session* session = sessionOf(s, handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (session->finding) return CKR_OPERATION_ACTIVE;
    if (count > 0 && templ == nullptr) return CKR_ARGUMENTS_BAD;
    std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::vector<unsigned char>>> wanted;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ULONG number = 0;
        // Class and key type are CK_ULONG values: nothing else is taken for them.
        if ((templ[i].type == CKA_CLASS || templ[i].type == CKA_KEY_TYPE) && !readUlong(templ[i], &number)) {
            return CKR_ATTRIBUTE_VALUE_INVALID;
        }
        const auto* bytes = static_cast<const unsigned char*>(templ[i].pValue);
        // An attribute of length 0 becomes an empty value, which matches a key whose attribute is
        // present but empty, not one that lacks it.
        wanted.emplace_back(templ[i].type, std::vector<unsigned char>(bytes, bytes + templ[i].ulValueLen));
    }
    // The matches are collected now, so a key added during the search does not turn up in it.
    session->found.clear();
    for (const auto& [object, key] : s.keys) {
        if (key.slot == session->slot && matches(key, wanted)) session->found.push_back(object);
    }
    // Set last, so a refused template leaves the session free for another search.
    session->finding = true;
    return CKR_OK;
}

// With three matches and room for two, the calls report 2, then 1, then 0. Reaching 0 does not end
// the search: a new one needs C_FindObjectsFinal first.
CK_RV fakeFindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG most, CK_ULONG_PTR count) {
    Call call(FAKE_OTP_FIND_OBJECTS);
    if (call.refused()) return call.rv();
    State& s = call.s;
    Session* session = sessionOf(s, handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (!session->finding) return CKR_OPERATION_NOT_INITIALIZED;
    if (objects == nullptr || count == nullptr) return CKR_ARGUMENTS_BAD;
    CK_ULONG n = 0;
    while (n < most && !session->found.empty()) {
        objects[n++] = session->found.front();
        session->found.erase(session->found.begin());
    }
    *count = n;
    return CKR_OK;
}

CK_RV fakeFindObjectsFinal(CK_SESSION_HANDLE handle) {
    Call call(FAKE_OTP_FIND_OBJECTS_FINAL);
    if (call.refused()) return call.rv();
    State& s = call.s;
    Session* session = sessionOf(s, handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (!session->finding) return CKR_OPERATION_NOT_INITIALIZED;
    session->finding = false;
    session->found.clear();
    return CKR_OK;
}

// Each entry is answered by itself: a null pValue asks for the length, otherwise the bytes are
// copied if they fit.
CK_RV fakeGetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count) {
    Call call(FAKE_OTP_GET_ATTRIBUTE_VALUE);
    if (call.refused()) return call.rv();
    State& s = call.s;
    Session* session = sessionOf(s, handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    Key* key = keyOf(s, *session, object);
    if (key == nullptr) return CKR_OBJECT_HANDLE_INVALID;
    if (templ == nullptr && count > 0) return CKR_ARGUMENTS_BAD;
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        auto it = key->attributes.find(templ[i].type);
        if (it == key->attributes.end()) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            // The loop goes on, so the remaining entries are still filled in. When several fail,
            // the last failure is the one returned.
            result = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (templ[i].pValue == nullptr) {
            templ[i].ulValueLen = it->second.size();
        } else if (templ[i].ulValueLen < it->second.size()) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_BUFFER_TOO_SMALL;
        } else {
            // The data pointer of an empty vector may be null, which memcpy must not be given even
            // for 0 bytes.
            if (!it->second.empty()) std::memcpy(templ[i].pValue, it->second.data(), it->second.size());
            templ[i].ulValueLen = it->second.size();
        }
    }
    return result;
}

CK_RV fakeSetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count) {
    Call call(FAKE_OTP_SET_ATTRIBUTE_VALUE);
    if (call.refused()) return call.rv();
    State& s = call.s;
    Session* session = sessionOf(s, handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    Key* key = keyOf(s, *session, object);
    if (key == nullptr) return CKR_OBJECT_HANDLE_INVALID;
    if (templ == nullptr || count == 0) return CKR_ARGUMENTS_BAD;
    // All entries are checked before the first is written, so a refused call changes nothing on
    // the key.
    for (CK_ULONG i = 0; i < count; ++i) {
        if (templ[i].type != CKA_LABEL) return CKR_ATTRIBUTE_READ_ONLY;
        if (templ[i].pValue == nullptr && templ[i].ulValueLen > 0) return CKR_ARGUMENTS_BAD;
    }
    for (CK_ULONG i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const unsigned char*>(templ[i].pValue);
        key->attributes[templ[i].type] = std::vector<unsigned char>(bytes, bytes + templ[i].ulValueLen);
    }
    return CKR_OK;
}

// Takes the mechanism apart before it looks at the key. The operation becomes active only when
// everything has passed, so a refused start can simply be tried again.
CK_RV fakeSignInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE object) {
    Call call(FAKE_OTP_SIGN_INIT);
    if (call.refused()) return call.rv();
    State& s = call.s;
    Session* session = sessionOf(s, handle);
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (session->signing) return CKR_OPERATION_ACTIVE;
    if (mechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (mechanism->mechanism != kOtpMechanism) return CKR_MECHANISM_INVALID;
    // One CK_OTP_FLAGS parameter, a CK_ULONG, that leaves the PIN out.
    if (mechanism->pParameter == nullptr || mechanism->ulParameterLen != sizeof(CK_OTP_PARAMS)) {
        return CKR_MECHANISM_PARAM_INVALID;
    }
    const auto* params = static_cast<const CK_OTP_PARAMS*>(mechanism->pParameter);
    if (params->ulCount != 1 || params->pParams == nullptr) return CKR_MECHANISM_PARAM_INVALID;
    const CK_OTP_PARAM& param = params->pParams[0];
    CK_ULONG flags = 0;
    if (param.type != CK_OTP_FLAGS || param.pValue == nullptr || param.ulValueLen != sizeof(CK_ULONG)) {
        return CKR_MECHANISM_PARAM_INVALID;
    }
    std::memcpy(&flags, param.pValue, sizeof flags);
    // No other bit may be set beside it. The signature carries the same flag back.
    if (flags != CKF_EXCLUDE_PIN) return CKR_MECHANISM_PARAM_INVALID;
    Key* key = keyOf(s, *session, object);
    if (key == nullptr) return CKR_KEY_HANDLE_INVALID;
    const auto type = key->attributes.find(CKA_KEY_TYPE);
    if (type == key->attributes.end() || type->second != ulongBytes(kOtpKey)) return CKR_KEY_TYPE_INCONSISTENT;
    session->signing = true;
    session->signKey = object;
    // Makes the first C_Sign of this operation draw a new code and not repeat the last one.
    session->codeFixed = false;
    return CKR_OK;
}

// The data is checked but does not enter the code. Call is not used because a forced failure here
// must also end the session's signing operation.
CK_RV fakeSign(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
               CK_ULONG_PTR signatureLength) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    Session* session = sessionOf(s, handle);
    CK_RV rv = CKR_OK;
    if (forced(s, FAKE_OTP_SIGN, &rv)) {
        // After a forced failure the client has to begin again with C_SignInit.
        if (session != nullptr) session->signing = false;
        return rv;
    }
    if (!s.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    if (!session->signing) return CKR_OPERATION_NOT_INITIALIZED;
    if (signatureLength == nullptr || (data == nullptr && dataLength > 0)) return CKR_ARGUMENTS_BAD;
    // The code is drawn once per operation, by the length query if there is one. With the script
    // "111,222", the query and the call after it both stand for 111. This also keeps a TOTP code
    // steady if its step ends between the two calls.
    if (!session->codeFixed) {
        auto it = s.keys.find(session->signKey);
        if (it == s.keys.end()) return CKR_KEY_HANDLE_INVALID;
        session->pendingCode = nextCodeOf(s, it->second);
        session->codeFixed = true;
    }
    const std::size_t needed = signatureSize(session->pendingCode);
    if (signature == nullptr) {
        *signatureLength = needed;
        return CKR_OK;  // a length query leaves the operation active
    }
    // As with a length query, the operation and its code are kept, so the client can repeat the
    // call with a larger buffer.
    if (*signatureLength < needed) {
        *signatureLength = needed;
        return CKR_BUFFER_TOO_SMALL;
    }
    layOutSignature(signature, session->pendingCode, s.layout);
    *signatureLength = needed;
    session->signing = false;
    return CKR_OK;
}

CK_RV fakeWaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved) {
    Call call(FAKE_OTP_WAIT_FOR_SLOT_EVENT);
    if (call.refused()) return call.rv();
    State& s = call.s;
    if (slot == nullptr || reserved != nullptr) return CKR_ARGUMENTS_BAD;
    // When an event is already queued, a non-blocking caller goes on to the wait below, which ends
    // at once unless the stuck switch is set.
    if ((flags & CKF_DONT_BLOCK) != 0 && s.pending.empty()) return CKR_NO_EVENT;
    // Remembered because the flag alone is not enough: the module may be finalised and initialised
    // again before this thread gets to run.
    const unsigned long generation = s.generation;
    ++s.waiting;
    // Every waiter is woken, but each checks again under the lock. The first takes the event, and
    // the others find the queue empty and sleep on.
    s.events.wait(call.lock(), [&] { return s.stuck ? false : (!s.pending.empty() || s.generation != generation); });
    --s.waiting;
    // Comes before the queue is read: after a finalise or reset the queue may be empty, and
    // front() needs an element.
    if (s.generation != generation || !s.initialized) return CKR_CRYPTOKI_NOT_INITIALIZED;
    *slot = s.pending.front();
    s.pending.pop_front();
    return CKR_OK;
}

CK_FUNCTION_LIST completeFunctionList() {
    {
        CK_FUNCTION_LIST l;
        // Functions not assigned below stay null, so a client cannot call them through the list.
        std::memset(&l, 0, sizeof l);
        l.version = {2, 20};
        l.C_Initialize = fakeInitialize;
        l.C_Finalize = fakeFinalize;
        l.C_GetInfo = fakeGetInfo;
        l.C_GetSlotList = fakeGetSlotList;
        l.C_GetSlotInfo = fakeGetSlotInfo;
        l.C_OpenSession = fakeOpenSession;
        l.C_CloseSession = fakeCloseSession;
        l.C_FindObjectsInit = fakeFindObjectsInit;
        l.C_FindObjects = fakeFindObjects;
        l.C_FindObjectsFinal = fakeFindObjectsFinal;
        l.C_GetAttributeValue = fakeGetAttributeValue;
        l.C_SetAttributeValue = fakeSetAttributeValue;
        l.C_SignInit = fakeSignInit;
        l.C_Sign = fakeSign;
        l.C_WaitForSlotEvent = fakeWaitForSlotEvent;
        return l;
    }
}

// There is one list, filled on first use. Its address does not change, so a client that already
// holds it sees later removals and resets.
CK_FUNCTION_LIST& functionList() {
    static CK_FUNCTION_LIST list = completeFunctionList();
    return list;
}

}  // namespace

// Works before C_Initialize and is not counted. The caller gets the shared list itself and must
// not free it.
FAKE_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (list == nullptr) return CKR_ARGUMENTS_BAD;
    *list = &functionList();
    return CKR_OK;
}

// ---- control ------------------------------------------------------------------------------

FAKE_EXPORT void fake_otp_remove_function(int function) {
    // The list is not covered by the State lock, so remove entries before client threads start to
    // use it.
    CK_FUNCTION_LIST& l = functionList();
    switch (function) {
    case FAKE_OTP_INITIALIZE: l.C_Initialize = nullptr; break;
    case FAKE_OTP_FINALIZE: l.C_Finalize = nullptr; break;
    case FAKE_OTP_GET_SLOT_LIST: l.C_GetSlotList = nullptr; break;
    case FAKE_OTP_GET_SLOT_INFO: l.C_GetSlotInfo = nullptr; break;
    case FAKE_OTP_OPEN_SESSION: l.C_OpenSession = nullptr; break;
    case FAKE_OTP_CLOSE_SESSION: l.C_CloseSession = nullptr; break;
    case FAKE_OTP_FIND_OBJECTS_INIT: l.C_FindObjectsInit = nullptr; break;
    case FAKE_OTP_FIND_OBJECTS: l.C_FindObjects = nullptr; break;
    case FAKE_OTP_FIND_OBJECTS_FINAL: l.C_FindObjectsFinal = nullptr; break;
    case FAKE_OTP_GET_ATTRIBUTE_VALUE: l.C_GetAttributeValue = nullptr; break;
    case FAKE_OTP_SET_ATTRIBUTE_VALUE: l.C_SetAttributeValue = nullptr; break;
    case FAKE_OTP_SIGN_INIT: l.C_SignInit = nullptr; break;
    case FAKE_OTP_SIGN: l.C_Sign = nullptr; break;
    case FAKE_OTP_WAIT_FOR_SLOT_EVENT: l.C_WaitForSlotEvent = nullptr; break;
    default: break;
    }
}

FAKE_EXPORT void fake_otp_reset(void) {
    // Assigned in place: removed entries come back, and pointers handed out earlier stay good.
    functionList() = completeFunctionList();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.initialized = false;
    s.canLock = true;
    s.lastInitFlags = -1;
    s.slots.clear();
    s.keys.clear();
    s.sessions.clear();
    for (auto& f : s.failures) f = Failure{};
    for (auto& c : s.calls) c = 0;
    s.pending.clear();
    s.fixedTime = 0;
    s.layout = FAKE_OTP_LAYOUT_NORMAL;
    s.claimedSlots = 0;
    s.stuck = false;
    // Threads still waiting see the new generation and return CKR_CRYPTOKI_NOT_INITIALIZED. The
    // stuck switch was cleared just before, so it does not hold them.
    ++s.generation;
    s.events.notify_all();
}

// For a slot that exists this only changes the state; its keys and open sessions stay. No slot
// event is queued, so a test that wants one posts it itself.
FAKE_EXPORT void fake_otp_add_slot(unsigned long slot, int slotState) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.slots[slot].state = slotState;
}

FAKE_EXPORT void fake_otp_set_slot_state(unsigned long slot, int slotState) { fake_otp_add_slot(slot, slotState); }

FAKE_EXPORT unsigned long fake_otp_add_key(unsigned long slot, unsigned long keyType, const char* id,
                                           const char* label, unsigned long interval, unsigned long length,
                                           const char* endDate, const char* startDate, unsigned long pinRequirement) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    const CK_OBJECT_HANDLE handle = s.nextObject++;
    Key& key = s.keys[handle];
    key.slot = slot;
    // A null text gives an attribute that is present but empty, which a client reads as length 0
    // and not as a missing type.
    auto text = [](const char* t, std::size_t n) {
        return t == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(t, t + n);
    };
    key.attributes[CKA_CLASS] = ulongBytes(CKO_OTP_KEY);
    key.attributes[CKA_KEY_TYPE] = ulongBytes(keyType);
    key.attributes[CKA_ID] = text(id, id ? std::strlen(id) : 0);
    key.attributes[CKA_LABEL] = text(label, label ? std::strlen(label) : 0);
    key.attributes[CKA_OTP_TIME_INTERVAL] = ulongBytes(interval);
    key.attributes[CKA_OTP_LENGTH] = ulongBytes(length);
    // Eight bytes are read whatever the text holds, so a date that is not null needs at least 8
    // characters, such as "20300101".
    key.attributes[CKA_END_DATE] = text(endDate, 8);
    key.attributes[CKA_START_DATE] = text(startDate, 8);
    key.attributes[CKA_OTP_PIN_REQUIREMENT] = ulongBytes(pinRequirement);
    return handle;
}

FAKE_EXPORT void fake_otp_set_attribute(unsigned long object, unsigned long type, const void* value,
                                        unsigned long size) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    Key& key = s.keys[object];
    // Only null together with size 0 removes the attribute; a real pointer with size 0 leaves it
    // present and empty.
    if (value == nullptr && size == 0) {
        key.attributes.erase(type);
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(value);
    key.attributes[type] = std::vector<unsigned char>(bytes, bytes + size);
}

FAKE_EXPORT long fake_otp_get_attribute(unsigned long object, unsigned long type, void* out, unsigned long room) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    auto key = s.keys.find(object);
    if (key == s.keys.end()) return -1;
    auto it = key->second.attributes.find(type);
    if (it == key->second.attributes.end()) return -1;
    // Copies no more than fits, while the return value is the full size, so a result above room
    // tells the caller that bytes were cut off.
    if (out != nullptr) std::memcpy(out, it->second.data(), std::min<std::size_t>(room, it->second.size()));
    return static_cast<long>(it->second.size());
}

FAKE_EXPORT void fake_otp_script_codes(unsigned long object, const char* codes) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    Key& key = s.keys[object];
    key.codes.clear();
    key.nextCode = 0;
    // Otherwise nextCodeOf would go on using the TOTP rule and ignore the script.
    key.secret.clear();
    std::string all(codes != nullptr ? codes : "");
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = all.find(',', start);
        // Empty pieces count as codes: "111," gives 111 and then an empty one, and a null or empty
        // text gives a single empty code.
        key.codes.push_back(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

FAKE_EXPORT void fake_otp_set_totp(unsigned long object, const unsigned char* secret, unsigned long secretLength,
                                   const char* digest, unsigned long digits, unsigned long step) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    Key& key = s.keys[object];
    key.codes.clear();
    // A length of 0 leaves the secret empty, which turns the rule off, and the key then signs an
    // empty code.
    key.secret.assign(secret, secret + secretLength);
    key.digest = digest;
    key.digits = digits;
    key.step = step != 0 ? step : 30;
}

FAKE_EXPORT void fake_otp_set_time(unsigned long long seconds) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.fixedTime = seconds;
}

FAKE_EXPORT void fake_otp_set_signature_layout(int layout) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.layout = layout;
}

FAKE_EXPORT void fake_otp_claim_slot_count(unsigned long count) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.claimedSlots = count;
}

FAKE_EXPORT void fake_otp_fail(int function, unsigned long rv, int times) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Replaces an earlier setting for the same function, and times 0 cancels it. The number is
    // used as an index, so it must be one of the functions in FakeOtpFunction.
    s.failures[function] = Failure{rv, times};
}

FAKE_EXPORT void fake_otp_set_can_lock(int canLock) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.canLock = canLock != 0;
}

FAKE_EXPORT long fake_otp_last_initialize_flags(void) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.lastInitFlags;
}

FAKE_EXPORT int fake_otp_initialized(void) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.initialized ? 1 : 0;
}

FAKE_EXPORT unsigned long fake_otp_calls(int function) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.calls[function];
}

FAKE_EXPORT unsigned long fake_otp_open_sessions(void) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // A finalise or reset empties this too, so a test for sessions left open has to ask before
    // either.
    return s.sessions.size();
}

FAKE_EXPORT void fake_otp_post_event(unsigned long slot) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // The event is queued, so one posted before the client starts to wait is not lost.
    s.pending.push_back(slot);
    s.events.notify_all();
}

FAKE_EXPORT void fake_otp_set_stuck_wait(int stuck) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    s.stuck = stuck != 0;
    // Clearing the switch has to wake the waiters, or they would not notice that an event or a
    // finalise came meanwhile.
    s.events.notify_all();
}

FAKE_EXPORT int fake_otp_waiting(void) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // Lets a test make sure that a client thread has reached the wait before it posts an event or
    // finalises.
    return s.waiting;
}
