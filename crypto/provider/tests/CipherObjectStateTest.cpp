// Symmetric cipher objects: the saved state (setting 30023) taken mid-stream and restored
// into a new object, malformed states refused with nothing changed, duplicates, and the
// table of update and final lengths and refusals.

#include "OpsFixture.h"
#include "OpsOracle.h"

#include "z_cr.h"
#include "harness/Bytes.h"
#include "kernel/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace ops_test {
namespace {

using zel::test::randomBytes;
using zel::test::toHex;

constexpr std::int32_t kSavedStateId = 30023;
constexpr std::int32_t kKeyLengthId = 30002;
// Turned off in just one kind of scenario, where the padding type is none as well. With buffering
// on, a 17-byte update without padding gives 16 bytes and keeps one; with it off, the same update
// is refused.
constexpr std::int32_t kBufferingId = 41003;
constexpr std::int32_t kPaddingTypeId = 41020;
constexpr std::int32_t kNone = 0, kPkcs5 = 1;
// "ZEL GAVRO SOFTWARE PROVIDER" with its terminating zero.
constexpr std::uint32_t kProviderNameLength = 28;

// Runs `data` through process in pieces of `piece` bytes with room for the output.
Bytes process(Z_CR* object, const Bytes& data, std::size_t piece = 7) {
    Bytes out;
    // Empty data makes no call at all, so a cut at 0 leaves the object as its init left it. The
    // last piece may be shorter: 16 bytes in pieces of 7 go in as 7, 7 and 2.
    for (std::size_t at = 0; at < data.size(); at += piece) {
        std::size_t n = std::min(piece, data.size() - at);
        // A call can give more bytes than it takes, because earlier bytes held in the object may
        // complete a block now. The 32 extra bytes are room for two more AES blocks, so nothing
        // has to wait for lack of space.
        Bytes buffer(n + 32);
        std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
        // The length goes in as the room and comes back as the bytes written, so it is set afresh
        // for each piece. EXPECT is used because ASSERT cannot return from a function that has a
        // result.
        EXPECT_EQ(Z_CR_cipher_process(object, data.data() + at, static_cast<std::uint32_t>(n), buffer.data(), &length),
                  0);
        out.insert(out.end(), buffer.begin(), buffer.begin() + length);
    }
    return out;
}

// Ends the message and returns just the bytes the final step wrote, cut from a 64-byte buffer by
// the returned length. The result may be empty, as with a stream cipher, and callers append it to
// what process gave.
Bytes finish(Z_CR* object) {
    Bytes tail(64);
    std::uint32_t length = static_cast<std::uint32_t>(tail.size());
    EXPECT_EQ(Z_CR_cipher_final(object, tail.data(), &length), 0);
    tail.resize(length);
    return tail;
}

// Reads the state in two calls: an item with null data learns the length, then a buffer of that
// size is filled. Both calls must report the same length, so the object must not be used between
// them.
Bytes saveState(Z_CR* object) {
    Z_DATA query{0, nullptr};
    EXPECT_EQ(Z_CR_get_info(object, kSavedStateId, &query), 0);
    Bytes state(query.length);
    Z_DATA item{query.length, state.data()};
    EXPECT_EQ(Z_CR_get_info(object, kSavedStateId, &item), 0);
    EXPECT_EQ(item.length, state.size());
    return state;
}

class CipherState : public OnBuiltInList {
protected:
    // Makes an object whose padding type is set before the init, so it is in force from the first
    // update. An empty IV is passed as a null pointer, not as an item of length zero, which is how
    // ECB and RC4 are started. A failed init is reported as a test failure, but the object is
    // still returned.
    Z_CR* ready(std::int32_t algorithm, bool encrypt, const Bytes& keyBytes, const Bytes& iv, std::int32_t padding) {
        Z_CR* object = make(Z_CR_KIND_CIPHER, algorithm);
        if (object == nullptr) return nullptr;
        EXPECT_EQ(Z_CR_set_info(object, kPaddingTypeId, &padding), 0);
        Z_DATA ivData = dataOf(iv);
        int rc = encrypt ? Z_CR_cipher_encrypt_init(object, key(keyBytes), iv.empty() ? nullptr : &ivData)
                         : Z_CR_cipher_decrypt_init(object, key(keyBytes), iv.empty() ? nullptr : &ivData);
        EXPECT_EQ(rc, 0);
        return object;
    }
};

struct StateCase {
    std::int32_t id;
    std::size_t keyLength;
    bool iv;
    // Unpadded rows work because the test's message is 96 bytes, exactly six AES blocks. A
    // block-mode row with kNone would fail at the final step if that size stopped being a multiple
    // of 16.
    std::int32_t padding;
};

// The rows differ in what a saved state must carry: chaining with and without padding, no IV,
// keystream position, ciphertext stealing, and RC4 with no block buffers.
const StateCase kStateCases[] = {
    {kAes128Cbc, 16, true, kPkcs5}, {kAes128Cbc, 16, true, kNone}, {kAes192Ecb, 24, false, kPkcs5},
    {kAes256Ecb, 32, false, kNone}, {kAes128Cfb, 16, true, kNone}, {kAes192Ofb, 24, true, kNone},
    {kAes256Ctr, 32, true, kNone},  {kAes128Cts, 16, true, kNone}, {kRc4, 16, false, kNone},
};

// Saving mid-stream, at every cut of the message, and restoring into a new object (which
// binds itself to the named implementation) continues exactly where the first stopped.
TEST_F(CipherState, RestoredMidStreamEqualsAnUninterruptedRun) {
    std::uint64_t seed = 700;
    for (const StateCase& c : kStateCases) {
        for (bool encrypt : {true, false}) {
            ++seed;
            SCOPED_TRACE(std::to_string(c.id) + (encrypt ? " encrypting" : " decrypting"));
            const Bytes keyBytes = randomBytes(c.keyLength, seed), iv = c.iv ? randomBytes(16, seed + 1) : Bytes{};
            Bytes input = randomBytes(96, seed + 2);
            // Decryption needs real ciphertext, since random bytes would rarely end in valid
            // padding. With PKCS #5 the 96-byte message becomes 112 bytes here; in the other rows
            // it stays 96.
            if (!encrypt) {
                Z_CR* maker = ready(c.id, true, keyBytes, iv, c.padding);
                input = process(maker, input);
                Bytes tail = finish(maker);
                input.insert(input.end(), tail.begin(), tail.end());
            }
            // The reference comes from the same implementation run without a break, so this test
            // shows that a restore continues correctly, not that the cipher agrees with OpenSSL.
            Z_CR* whole = ready(c.id, encrypt, keyBytes, iv, c.padding);
            Bytes expected = process(whole, input);
            Bytes tail = finish(whole);
            expected.insert(expected.end(), tail.begin(), tail.end());

            // The cuts fall before any input, inside a block, on a block boundary and just past
            // it. When encrypting with CBC, a cut at 17 leaves one block already output and one
            // byte buffered, which the state has to carry. All cuts must stay below 96, the
            // shortest input.
            for (std::size_t cut : {0, 1, 15, 16, 17, 40, 64, 95}) {
                const Bytes head(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(cut));
                const Bytes rest(input.begin() + static_cast<std::ptrdiff_t>(cut), input.end());
                Z_CR* first = ready(c.id, encrypt, keyBytes, iv, c.padding);
                // Pieces of 5, 3 and 11 bytes are used around the cut while the reference used 7,
                // so the joined output must not depend on how the input was split.
                Bytes got = process(first, head, 5);
                const Bytes state = saveState(first);
                Z_DATA stateData = dataOf(state);
                // The new object gets no key, IV or padding type; everything it needs to go on
                // comes from the state.
                Z_CR* second = make(Z_CR_KIND_CIPHER, c.id);
                ASSERT_EQ(Z_CR_set_info(second, kSavedStateId, &stateData), 0) << "cut " << cut;
                Bytes continued = got;
                Bytes more = process(second, rest, 3);
                continued.insert(continued.end(), more.begin(), more.end());
                Bytes end = finish(second);
                continued.insert(continued.end(), end.begin(), end.end());
                EXPECT_EQ(toHex(continued), toHex(expected)) << "cut " << cut;
                // The first object is unchanged by being saved.
                more = process(first, rest, 11);
                got.insert(got.end(), more.begin(), more.end());
                end = finish(first);
                got.insert(got.end(), end.begin(), end.end());
                EXPECT_EQ(toHex(got), toHex(expected)) << "cut " << cut;
            }
        }
    }
}

// The saved state of RC4 holds no buffers: 20 + L + the context's own state.
TEST_F(CipherState, Rc4StateHoldsNoBuffers) {
    Z_CR* object = ready(kRc4, true, randomBytes(16, 1), {}, kNone);
    const Bytes state = saveState(object);
    // The length of the context's own state is asked from the live context with a null buffer, so
    // the expected size does not rest on a fixed number for it.
    Z_CIPHER_CTX* context = nullptr;
    ASSERT_EQ(Z_CR_get_info(object, 36104, &context), 0);
    std::uint32_t contextLength = 0;
    ASSERT_EQ(zi_cipher_ctx_export_state(context, nullptr, &contextLength, 0), ZI_ST_OK);
    // The 20 bytes besides the name are 10 before it (format byte, algorithm, one more byte, name
    // length) and 10 after it (four of flags, four of padding type, two presence bytes). An absent
    // buffer costs only its presence byte, with no count following.
    EXPECT_EQ(state.size(), 20 + kProviderNameLength + contextLength);
    EXPECT_EQ(state[0], 2);
    EXPECT_EQ(state[10 + kProviderNameLength + 8], 0) << "no input buffer";
    EXPECT_EQ(state[10 + kProviderNameLength + 9], 0) << "no output buffer";
}

TEST_F(CipherState, SavingNeedsAnInitialisedObjectAndAnItem) {
    Z_CR* object = make(Z_CR_KIND_CIPHER, kAes128Cbc);
    Z_DATA ivData{0, nullptr};
    const Bytes keyBytes = randomBytes(16, 2);
    // An init without an IV succeeds and keeps the key, but the object is not yet ready: even a
    // length query for the state is refused until the IV arrives.
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, key(keyBytes), nullptr), 0);  // no IV yet
    Z_DATA query{0, nullptr};
    EXPECT_EQ(Z_CR_get_info(object, kSavedStateId, &query), Z_ERR_INIT_NOT_CALLED);
    const Bytes iv = randomBytes(16, 3);
    ivData = dataOf(iv);
    // The null key means the one already held, so this second init supplies only the missing IV
    // and completes the first.
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, nullptr, &ivData), 0);
    Bytes small(10);
    // Unlike a query with null data, which succeeds, a real buffer that is too short is an error,
    // yet the item still comes back with the length needed.
    Z_DATA tooSmall{10, small.data()};
    EXPECT_EQ(Z_CR_get_info(object, kSavedStateId, &tooSmall), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_GT(tooSmall.length, 10u) << "the length needed";
}

// Malformed states: each row spoils one field of a valid state taken mid-stream. The
// restore is refused and the object goes on exactly as before.
struct Spoiled {
    const char* name;
    std::function<void(Bytes&)> spoil;
    // The value -1 is a marker of this table: any nonzero result is accepted, for the row whose
    // error comes from reading the context's own state.
    int code;
};

// Field offsets of a saved AES-CBC state with PKCS #5 padding, after the provider name.
constexpr std::size_t kFlagsAt = 10 + kProviderNameLength;
// With the 28-byte name the flags start at 38, the type at 42, the input buffer at 46, its count
// at 63, the output buffer at 67, its count at 100 and the context at 104. These offsets hold only
// while both buffers are present, since an absent one takes a single byte.
constexpr std::size_t kTypeAt = kFlagsAt + 4;
constexpr std::size_t kInAt = kTypeAt + 4;          // presence byte, 16 bytes, count
constexpr std::size_t kInCountAt = kInAt + 1 + 16;
constexpr std::size_t kOutAt = kInCountAt + 4;      // presence byte, 32 bytes, count
constexpr std::size_t kOutCountAt = kOutAt + 1 + 32;
constexpr std::size_t kContextAt = kOutCountAt + 4;

// Writes the most significant byte first, as the state stores its numbers: 17 becomes 00 00 00 11
// in hex. There is no bounds check, so a row must not shorten the state before writing past its
// new end.
void put32(Bytes& state, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) state[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
std::uint32_t get32(const Bytes& state, std::size_t at) {
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a byte of 0x80 or
    // more shifted by 24 would not fit.
    return std::uint32_t{state[at]} << 24 | std::uint32_t{state[at + 1]} << 16 | std::uint32_t{state[at + 2]} << 8 |
           state[at + 3];
}

const std::vector<Spoiled>& spoiledStates() {
    // The rows run from the header to the context state, and each is applied to its own copy.
    // Limits are missed by one where possible: 17 bytes in a 16-byte buffer, 33 pending in 32. The
    // name length 0xFFFFFFF0 also catches a check done in 32-bit sums, as adding 20 to it wraps to
    // 4.
    static const std::vector<Spoiled> rows = {
        {"shorter than its header", [](Bytes& s) { s.resize(9); }, Z_ERR_INVALID_STATE},
        {"another format", [](Bytes& s) { s[0] = 3; }, Z_ERR_INVALID_STATE},
        {"another algorithm", [](Bytes& s) { put32(s, 1, kAes256Cbc); }, Z_ERR_INVALID_STATE},
        {"a name longer than the state", [](Bytes& s) { put32(s, 6, 0xFFFFFFF0u); }, Z_ERR_INVALID_STATE},
        {"a name of another provider", [](Bytes& s) { s[10] = 'X'; }, Z_ERR_NOT_FOUND},
        {"nothing after the name", [](Bytes& s) { s.resize(kFlagsAt); }, Z_ERR_INVALID_STATE},
        {"too short for flags and type", [](Bytes& s) { s.resize(kFlagsAt + 9); }, Z_ERR_INVALID_STATE},
        {"not initialised", [](Bytes& s) { put32(s, kFlagsAt, get32(s, kFlagsAt) & ~0x8u); }, Z_ERR_INIT_NOT_CALLED},
        {"an IV still missing", [](Bytes& s) { put32(s, kFlagsAt, get32(s, kFlagsAt) | 0x1000u); },
         Z_ERR_INIT_NOT_CALLED},
        {"an unknown padding type", [](Bytes& s) { put32(s, kTypeAt, 7); }, Z_ERR_INVALID_STATE},
        {"an input presence byte of 2", [](Bytes& s) { s[kInAt] = 2; }, Z_ERR_INVALID_STATE},
        {"more buffered bytes than the buffer holds", [](Bytes& s) { put32(s, kInCountAt, 17); }, Z_ERR_INVALID_STATE},
        {"a buffered count far past the buffer", [](Bytes& s) { put32(s, kInCountAt, 0x7FFFFFFF); },
         Z_ERR_INVALID_STATE},
        {"more pending bytes than two blocks", [](Bytes& s) { put32(s, kOutCountAt, 33); }, Z_ERR_INVALID_STATE},
        {"pending and buffered bytes beyond two blocks",
         [](Bytes& s) {
             // Each count is within its own limit, 16 of 16 and 20 of 32, but together they make
             // 36 bytes, more than the two blocks allowed. Only a check on the sum refuses this
             // row.
             put32(s, kInCountAt, 16);
             put32(s, kOutCountAt, 20);
         },
         Z_ERR_INVALID_STATE},
        {"an input buffer where no buffer is laid out",
         [](Bytes& s) {
             // Type 0 with flag 0x4 cleared describes an object without buffers, while the
             // presence byte at kInAt still says 1. The length is untouched, so the refusal must
             // come from that contradiction.
             put32(s, kTypeAt, 0);
             put32(s, kFlagsAt, get32(s, kFlagsAt) & ~0x4u);
         },
         Z_ERR_INVALID_STATE},
        {"an output buffer cut short", [](Bytes& s) { s.resize(kOutAt + 10); }, Z_ERR_INVALID_STATE},
        {"an input buffer cut short", [](Bytes& s) { s.resize(kInAt + 8); }, Z_ERR_INVALID_STATE},
        {"no output presence byte", [](Bytes& s) { s.resize(kOutAt); }, Z_ERR_INVALID_STATE},
        {"a context state cut short", [](Bytes& s) { s.resize(kContextAt + 3); }, -1},
    };
    return rows;
}

TEST_F(CipherState, MalformedStatesAreRefusedWithNothingChanged) {
    const Bytes keyBytes = randomBytes(16, 801), iv = randomBytes(16, 802), message = randomBytes(90, 803);
    const Bytes expected = evpCrypt(kAes128Cbc, true, keyBytes, iv, message, true);
    // After 37 bytes two blocks are out and 37 - 32 = 5 bytes are buffered, so both the chaining
    // value and the input buffer matter when the restore is tried.
    const Bytes head(message.begin(), message.begin() + 37), rest(message.begin() + 37, message.end());

    Z_CR* source = ready(kAes128Cbc, true, keyBytes, iv, kPkcs5);
    process(source, head);
    const Bytes valid = saveState(source);
    ASSERT_GT(valid.size(), kContextAt);
    // The fixed offsets are right only if both buffers were saved; otherwise the rows would spoil
    // other fields than the ones they name.
    ASSERT_EQ(valid[kInAt], 1);
    ASSERT_EQ(valid[kOutAt], 1);

    for (const Spoiled& row : spoiledStates()) {
        SCOPED_TRACE(row.name);
        Bytes state = valid;
        row.spoil(state);
        // A new target per row keeps one refusal from affecting the next. It stands at the same
        // point of the same message as the saved source.
        Z_CR* target = ready(kAes128Cbc, true, keyBytes, iv, kPkcs5);
        Bytes got = process(target, head, 9);
        Z_DATA stateData = dataOf(state);
        int rc = Z_CR_set_info(target, kSavedStateId, &stateData);
        if (row.code == -1) {
            EXPECT_NE(rc, 0);
        } else {
            EXPECT_EQ(rc, row.code);
        }
        // The rest goes into the object that refused the state. The joined output equals OpenSSL's
        // ciphertext only if its buffered bytes, chaining and padding still work as before the
        // attempt.
        Bytes more = process(target, rest, 4);
        got.insert(got.end(), more.begin(), more.end());
        Bytes end = finish(target);
        got.insert(got.end(), end.begin(), end.end());
        EXPECT_EQ(toHex(got), toHex(expected));
    }
}

// A duplicate taken mid-stream runs on by itself; the original is unaffected.
TEST_F(CipherState, DuplicateContinuesAlone) {
    const Bytes keyBytes = randomBytes(24, 901), iv = randomBytes(16, 902), message = randomBytes(70, 903);
    const Bytes expected = evpCrypt(kAes192Cbc, true, keyBytes, iv, message, true);
    Z_CR* object = ready(kAes192Cbc, true, keyBytes, iv, kPkcs5);
    // Of the 21 bytes one block is output and five stay buffered, so the duplicate has to take
    // over a partly filled buffer too.
    Bytes got = process(object, Bytes(message.begin(), message.begin() + 21));
    Z_CR* copy = nullptr;
    ASSERT_EQ(zi_obj_query(object, 0, &copy), 0);
    // The duplicate does not come from make, so it is added to the fixture's list of objects by
    // hand.
    objects.push_back(copy);
    const Bytes rest(message.begin() + 21, message.end());
    // The copy runs through its final step before the original goes on. If the two shared a buffer
    // or a context, the original would then give wrong output or ask for an init.
    for (Z_CR* each : {copy, object}) {
        Bytes out = got;
        Bytes more = process(each, rest, 13);
        out.insert(out.end(), more.begin(), more.end());
        Bytes end = finish(each);
        out.insert(out.end(), end.begin(), end.end());
        EXPECT_EQ(toHex(out), toHex(expected));
    }
}

// ---- update and final lengths ------------------------------------------------------------

// A step of a scenario: update with `input` bytes and `capacity` bytes of room (0 means as
// many as the input), or final with `capacity` bytes (-1: a length query).
struct Step {
    // An Init step repeats the scenario's first init with the same key and IV choice, and ignores
    // the input and capacity fields.
    enum Kind { Update, Final, Init } kind;
    std::int32_t input;
    std::int32_t capacity;
    int code;
    std::int32_t produced;  // -1: not checked
};

struct Scenario {
    const char* name;
    std::int32_t algorithm;
    bool encrypt;
    std::int32_t padding;  // -1: buffering off and no padding
    bool iv;               // an IV at the init
    std::vector<Step> steps;
};

const std::vector<Scenario>& scenarios() {
    using S = Step;
    // The row about output that does not fit runs so: 15 bytes wait; 17 more complete two blocks,
    // of which 17 bytes fit and 15 stay pending; one more byte in lets one pending byte out,
    // leaving 14; the final step adds a padded block, 14 + 16 = 30. The decrypting rows stop at a
    // length query or an update, because their random input has no valid padding to remove.
    static const std::vector<Scenario> rows = {
        {"CBC with padding: 15 bytes wait, final gives a block", kAes128Cbc, true, kPkcs5, true,
         {{S::Update, 15, 0, 0, 0}, {S::Final, 0, 16, 0, 16}}},
        {"CBC with padding: a whole block goes out", kAes128Cbc, true, kPkcs5, true,
         {{S::Update, 16, 0, 0, 16}, {S::Final, 0, 16, 0, 16}}},
        {"decrypting with padding holds one block back", kAes128Cbc, false, kPkcs5, true,
         {{S::Update, 16, 0, 0, 0}, {S::Final, 0, -1, 0, 16}}},
        {"decrypting with padding: two blocks give one", kAes128Cbc, false, kPkcs5, true,
         {{S::Update, 32, 0, 0, 16}}},
        {"no padding, buffering off: 17 bytes are not whole blocks", kAes128Cbc, true, -1, true,
         {{S::Update, 17, 0, Z_ERR_BAD_DATA, -1}}},
        {"no padding, buffering on: 17 bytes leave one at final", kAes128Cbc, true, kNone, true,
         {{S::Update, 17, 0, 0, 16}, {S::Final, 0, 16, Z_ERR_BAD_LENGTH, -1}}},
        {"update after final needs an init", kAes128Cbc, true, kPkcs5, true,
         {{S::Update, 16, 0, 0, 16}, {S::Final, 0, 16, 0, 16}, {S::Update, 16, 0, Z_ERR_INIT_NOT_CALLED, -1}}},
        {"an init without IV waits for one", kAes128Cbc, true, kPkcs5, false,
         {{S::Update, 16, 0, Z_ERR_INIT_NOT_CALLED, -1}, {S::Final, 0, 16, Z_ERR_INIT_NOT_CALLED, -1}}},
        {"update room below the input", kAes128Cbc, true, kPkcs5, true, {{S::Update, 16, 15, Z_ERR_BUFFER_TOO_SMALL, -1}}},
        {"final asks for its length", kAes128Cbc, true, kPkcs5, true,
         {{S::Update, 5, 0, 0, 0}, {S::Final, 0, -1, 0, 16}}},
        {"final room below the padded block", kAes128Cbc, true, kPkcs5, true,
         {{S::Update, 5, 0, 0, 0}, {S::Final, 0, 15, Z_ERR_BUFFER_TOO_SMALL, -1}}},
        {"output that does not fit waits for the next call", kAes128Ecb, true, kPkcs5, false,
         {{S::Update, 15, 0, 0, 0}, {S::Update, 17, 0, 0, 17}, {S::Update, 1, 0, 0, 1}, {S::Final, 0, 48, 0, 30}}},
        {"an init brings the object back after a final", kAes128Ecb, true, kNone, false,
         {{S::Update, 16, 0, 0, 16}, {S::Final, 0, 0, 0, 0}, {S::Init, 0, 0, 0, -1}, {S::Update, 32, 0, 0, 32}}},
        {"stream ciphers take any length", kAes128Ctr, true, kNone, true,
         {{S::Update, 5, 0, 0, 5}, {S::Update, 0, 0, 0, 0}, {S::Final, 0, 0, 0, 0}}},
    };
    return rows;
}

TEST_F(CipherState, UpdateAndFinalLengths) {
    for (const Scenario& row : scenarios()) {
        SCOPED_TRACE(row.name);
        Z_CR* object = make(Z_CR_KIND_CIPHER, row.algorithm);
        if (row.padding < 0) {
            std::int32_t off = 0, none = kNone;
            ASSERT_EQ(Z_CR_set_info(object, kPaddingTypeId, &none), 0);
            ASSERT_EQ(Z_CR_set_info(object, kBufferingId, &off), 0);
        } else {
            std::int32_t padding = row.padding;
            ASSERT_EQ(Z_CR_set_info(object, kPaddingTypeId, &padding), 0);
        }
        const Bytes iv = randomBytes(16, 1);
        Z_DATA ivData = dataOf(iv);
        // The key is made once and kept outside the lambda, so a later Init step starts again from
        // the same key.
        Z_SKEY* k = key(randomBytes(16, 2));
        auto init = [&] {
            return row.encrypt ? Z_CR_cipher_encrypt_init(object, k, row.iv ? &ivData : nullptr)
                               : Z_CR_cipher_decrypt_init(object, k, row.iv ? &ivData : nullptr);
        };
        // This must succeed even for the row without an IV; the missing IV shows only at the
        // following update or final.
        ASSERT_EQ(init(), 0);
        int index = 0;
        for (const Step& step : row.steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            Bytes in = randomBytes(static_cast<std::size_t>(step.input) + 1, 3);  // never an empty buffer
            // The real buffer is larger than any room the table announces, 48 bytes at most, so a
            // refusal for lack of room depends on the length passed in alone.
            Bytes out(64);
            std::uint32_t length = 0;
            int rc = 0;
            switch (step.kind) {
            case Step::Init: rc = init(); break;
            case Step::Update:
                // Zero stands for the input's length here, whereas in a Final step it means no
                // room at all. An update of 0 bytes thus also announces room of 0.
                length = static_cast<std::uint32_t>(step.capacity != 0 ? step.capacity : step.input);
                rc = Z_CR_cipher_process(object, in.data(), static_cast<std::uint32_t>(step.input), out.data(), &length);
                break;
            case Step::Final:
                // A length query passes a null output and a length of 0; the call then reports the
                // length needed instead of ending the message.
                length = step.capacity < 0 ? 0 : static_cast<std::uint32_t>(step.capacity);
                rc = Z_CR_cipher_final(object, step.capacity < 0 ? nullptr : out.data(), &length);
                break;
            }
            EXPECT_EQ(rc, step.code);
            // Most refusals leave the length unchecked, as the table fixes only the error code for
            // them.
            if (step.produced >= 0) {
                EXPECT_EQ(length, static_cast<std::uint32_t>(step.produced));
            }
        }
    }
}

// Refusals of the settings: key lengths against the item and setting 30002, padding changes
// after an update, unknown padding types.
TEST_F(CipherState, SettingsRefusals) {
    Z_CR* object = make(Z_CR_KIND_CIPHER, kAes128Cbc);
    const Bytes iv = randomBytes(16, 1);
    Z_DATA ivData = dataOf(iv);
    EXPECT_EQ(Z_CR_cipher_encrypt_init(object, key(randomBytes(24, 2)), &ivData), Z_ERR_BAD_LENGTH)
        << "a 24-byte key for AES-128";
    // The same object accepts a 16-byte key after the refused one, so a failed init does not spoil
    // it.
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, key(randomBytes(16, 3)), &ivData), 0);
    std::int32_t length = 24;
    EXPECT_EQ(Z_CR_set_info(object, kKeyLengthId, &length), Z_ERR_BAD_LENGTH);
    std::int32_t seven = 7;
    EXPECT_EQ(Z_CR_set_info(object, kPaddingTypeId, &seven), Z_ERR_BAD_TYPE);
    const Bytes block = randomBytes(16, 4);
    Bytes out(16);
    std::uint32_t produced = 16;
    // One update is enough to lock the padding type: the same setting is refused below although
    // its value is valid.
    ASSERT_EQ(Z_CR_cipher_process(object, block.data(), 16, out.data(), &produced), 0);
    std::int32_t none = kNone;
    EXPECT_EQ(Z_CR_set_info(object, kPaddingTypeId, &none), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
    // Null is reported as a null argument even after the update, so that check comes before the
    // one on the object's progress.
    EXPECT_EQ(Z_CR_set_info(object, kPaddingTypeId, nullptr), Z_ERR_NULL_ARG);

    // RC4 takes a key of any length unless setting 30002 fixes one.
    Z_CR* rc4 = make(Z_CR_KIND_CIPHER, kRc4);
    length = 16;
    ASSERT_EQ(Z_CR_set_info(rc4, kKeyLengthId, &length), 0);
    // The fixed length of 16 outlives this refusal and lets the next init through with a 16-byte
    // key.
    EXPECT_EQ(Z_CR_cipher_encrypt_init(rc4, key(randomBytes(10, 5)), nullptr), Z_ERR_BAD_LENGTH);
    EXPECT_EQ(Z_CR_cipher_encrypt_init(rc4, key(randomBytes(16, 6)), nullptr), 0);
    // The 40-bit RC4 takes exactly five bytes.
    Z_CR* rc4With40Bits = make(Z_CR_KIND_CIPHER, kRc4With40BitKey);
    EXPECT_EQ(Z_CR_cipher_encrypt_init(rc4With40Bits, key(randomBytes(16, 7)), nullptr), Z_ERR_BAD_LENGTH);
    // An init without a key needs one held already.
    Z_CR* fresh = make(Z_CR_KIND_CIPHER, kAes128Ecb);
    // ECB needs no IV, so the key is the only thing missing in this call.
    EXPECT_EQ(Z_CR_cipher_encrypt_init(fresh, nullptr, nullptr), Z_ERR_NULL_ARG);
}

}  // namespace
}  // namespace ops_test
