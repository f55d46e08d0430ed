// The secret holders give back no block that still holds the secret: every buffer released
// (at destruction, clear, reassignment, growth, after a move) is searched for it as it is
// freed; a text short enough to live inside the holder is searched for in the holder's own
// bytes once it is gone.

#include "ZEL/SecretMemory.h"
#include "harness/ReleaseWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zel::test::expectNoReleaseHoldsSecret;
using zel::test::holdsSecret;
using zel::test::ReleaseCase;
using zel::test::ReleaseWatch;

// Longer than any text a string keeps inside itself.
constexpr std::string_view kLongSecret = "correct horse battery staple, 7f3a9c";
// Short enough to live inside the holder. When a short text moves to the heap, the string
// writes its capacity over the first eight bytes it kept the text in; the rest (this tail)
// stays in the object unless the holder wipes it.
constexpr std::string_view kShortSecret = "pin-0123456789";
// The short secret has 14 characters, so the tail is its last 6.
constexpr std::string_view kShortSecretTail = kShortSecret.substr(8);

ZEL::SecretBytes bytesOf(std::string_view text) { return ZEL::SecretBytes(text.begin(), text.end()); }

// A control for the tests below: plain containers do not wipe, so the watch must count their
// block. If it saw nothing here, a count of zero elsewhere would prove nothing.
TEST(SecretMemoryRelease, TheWatchSeesAPlainContainerLetGoOfTheSecret) {
    for (const ReleaseCase& c : std::vector<ReleaseCase>{
             {"string", [] { std::string text(kLongSecret); }},
             {"vector", [] { std::vector<char> bytes(kLongSecret.begin(), kLongSecret.end()); }},
         }) {
        // The watch has to exist before the case runs, and a new one per case keeps the counts
        // apart.
        ReleaseWatch watch(kLongSecret);
        c.run();
        EXPECT_EQ(watch.releasedHoldingSecret(), 1u) << c.name;
    }
}

// Each case makes its holders inside the lambda, so the releases made by their destructors belong
// to the case too.
TEST(SecretMemoryRelease, SecretBytesWipeEveryBufferTheyRelease) {
    expectNoReleaseHoldsSecret(
        {
            {"destroyed", [] { ZEL::SecretBytes bytes = bytesOf(kLongSecret); }},
            {"grown",
             [] {
                 ZEL::SecretBytes bytes = bytesOf(kLongSecret);
                 // Going past the capacity forces a new block, and the old one is let go while it
                 // held the secret. The clear and shrink below then ask for the larger block to be
                 // given up before the holder ends.
                 bytes.resize(bytes.capacity() * 4);
                 bytes.clear();
                 bytes.shrink_to_fit();
             }},
            {"copied",
             [] {
                 const ZEL::SecretBytes bytes = bytesOf(kLongSecret);
                 ZEL::SecretBytes copy = bytes;
             }},
            {"reassigned",
             [] {
                 ZEL::SecretBytes bytes = bytesOf(kLongSecret);
                 // Four zero bytes replace the 36 of the secret; the shrink then asks the holder
                 // to drop a larger block, should it have kept one.
                 bytes = ZEL::SecretBytes(4, 0);
                 bytes.shrink_to_fit();
             }},
            {"moved",
             [] {
                 ZEL::SecretBytes bytes = bytesOf(kLongSecret);
                 // The buffer may change owner here, and whichever holder has it at the end must
                 // wipe it.
                 ZEL::SecretBytes taken = std::move(bytes);
             }},
        },
        kLongSecret);
}

TEST(SecretMemoryRelease, ALongSecretStringWipesEveryBufferItReleases) {
    expectNoReleaseHoldsSecret(
        {
            {"destroyed", [] { ZEL::SecretString text(kLongSecret); }},
            {"cleared",
             [] {
                 ZEL::SecretString text(kLongSecret);
                 text.clear();
                 text.assign("x");
             }},
            {"reassigned",
             [] {
                 ZEL::SecretString text(kLongSecret);
                 text.assign("something else, also long enough for the heap");
             }},
            {"grown by append",
             [] {
                 ZEL::SecretString text(kLongSecret);
                 // Two appends take the text from 36 to 108 characters, so a block outgrown on the
                 // way holds at least one whole copy of the secret.
                 text.append(kLongSecret);
                 text.append(kLongSecret);
             }},
            {"grown by push_back",
             [] {
                 ZEL::SecretString text;
                 for (char c : kLongSecret) text.push_back(c);
             }},
            {"reserved",
             [] {
                 ZEL::SecretString text(kLongSecret);
                 // The text itself does not change, but room for 144 characters moves it to a
                 // larger block and the old one is released.
                 text.reserve(4 * kLongSecret.size());
             }},
            {"copied",
             [] {
                 const ZEL::SecretString text(kLongSecret);
                 ZEL::SecretString copy(text);
                 // Starting from an empty holder sends the copy through assignment rather than
                 // construction.
                 ZEL::SecretString assigned;
                 assigned = text;
             }},
            {"copy-assigned over",
             [] {
                 ZEL::SecretString text(kLongSecret);
                 text = ZEL::SecretString("a different long text that replaces it");
             }},
            {"moved",
             [] {
                 ZEL::SecretString text(kLongSecret);
                 ZEL::SecretString taken(std::move(text));
             }},
            {"move-assigned over",
             [] {
                 ZEL::SecretString text(kLongSecret);
                 ZEL::SecretString other("another long text that is moved in here");
                 // The secret sits in the target. If the assignment swaps buffers, the secret
                 // passes to other, which then has to wipe it when it ends.
                 text = std::move(other);
             }},
        },
        kLongSecret);
}

// A holder built in storage the test owns, so its in-object bytes can be read after it ends.
class InPlace {
public:
    // Must come before get() and end(), which take a living holder for granted. Nothing ends the
    // holder by itself, so pair each call with one end().
    ZEL::SecretString& make(std::string_view text) { return *new (storage_) ZEL::SecretString(text); }
    // The storage is declared as bytes; launder yields a pointer to the holder that placement new
    // created there.
    ZEL::SecretString& get() { return *std::launder(reinterpret_cast<ZEL::SecretString*>(storage_)); }
    // Runs the destructor but keeps the storage, so holds() can still read the bytes afterwards.
    void end() { get().~SecretString(); }
    bool holds(std::string_view secret) const { return holdsSecret(storage_, sizeof storage_, secret); }

private:
    alignas(ZEL::SecretString) unsigned char storage_[sizeof(ZEL::SecretString)];
};

TEST(SecretMemoryRelease, AShortSecretStringLeavesNothingInItself) {
    // The first place arrives holding the short secret. The second is bare storage until a case
    // calls make() on it, and a case must end whatever it makes.
    const std::vector<std::pair<const char*, std::function<void(InPlace&, InPlace&)>>> cases = {
        {"destroyed", [](InPlace& a, InPlace&) { a.end(); }},
        {"cleared",
         [](InPlace& a, InPlace&) {
             a.get().clear();
             EXPECT_FALSE(a.holds(kShortSecret));
             a.end();
         }},
        {"reassigned",
         [](InPlace& a, InPlace&) {
             a.get().assign("x");
             // The new text overwrites the start of the old one, so a search for the whole secret
             // would pass even with the rest left behind; the tail is what shows it.
             EXPECT_FALSE(a.holds(kShortSecretTail));
             a.end();
         }},
        {"grown onto the heap",
         [](InPlace& a, InPlace&) {
             a.get().append(kLongSecret);
             EXPECT_FALSE(a.holds(kShortSecretTail)) << "the in-object tail is left behind";
             a.end();
         }},
        {"moved from",
         [](InPlace& a, InPlace&) {
             ZEL::SecretString taken(std::move(a.get()));
             // Checked before end(), so the move itself must have cleaned the source, not its
             // destructor.
             EXPECT_FALSE(a.holds(kShortSecretTail));
             a.end();
         }},
        {"move-assigned from",
         [](InPlace& a, InPlace& b) {
             // Gives the assignment a living target. That target then holds the short secret
             // itself, so it is ended and searched as well.
             b.make("");
             b.get() = std::move(a.get());
             EXPECT_FALSE(a.holds(kShortSecretTail));
             a.end();
             b.end();
             EXPECT_FALSE(b.holds(kShortSecretTail));
         }},
        {"assigned over",
         [](InPlace& a, InPlace& b) {
             // Three characters over fourteen: without a wipe, the old bytes from 8 on would
             // survive.
             b.make("abc");
             a.get() = b.get();
             EXPECT_FALSE(a.holds(kShortSecretTail));
             a.end();
             b.end();
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        InPlace a, b;
        a.make(kShortSecret);
        // If the text were kept elsewhere, finding nothing in the storage later would say nothing
        // about wiping.
        ASSERT_TRUE(a.holds(kShortSecret)) << "the text is not kept in the object on this library";
        run(a, b);
        EXPECT_FALSE(a.holds(kShortSecret));
        EXPECT_FALSE(a.holds(kShortSecretTail));
    }
}

// The counterpart to the wipe tests: wiping old buffers must not damage the live text, and a
// moved-from holder must be empty and accept a new text.
TEST(SecretMemoryRelease, SecretStringKeepsItsTextThroughEveryChange) {
    ZEL::SecretString text(kShortSecret);
    text.append(kLongSecret);
    EXPECT_EQ(text.view(), std::string(kShortSecret) + std::string(kLongSecret));
    ZEL::SecretString moved(std::move(text));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(moved.view(), std::string(kShortSecret) + std::string(kLongSecret));
    text = moved;
    EXPECT_TRUE(text == moved);
    text.push_back('!');
    EXPECT_FALSE(text == moved);
    EXPECT_EQ(std::string_view(text.c_str()), std::string(moved.view()) + "!");
}

// A fixed secret is held in its own bytes: once it ends, or is wiped early, those bytes no
// longer hold the secret, for an array and for a struct of keys alike.
TEST(SecretMemoryRelease, AFixedSecretLeavesNothingInItselfOnceEndedOrWiped) {
    struct Keys {
        std::uint8_t first[16];
        std::uint8_t second[16];
    };
    using Array = ZEL::FixedSecret<char[kLongSecret.size()]>;
    using Struct = ZEL::FixedSecret<Keys>;
    // Equal sizes mean the holders add no fields, so a search of the storage covers just the
    // secret's bytes.
    static_assert(sizeof(Array) == kLongSecret.size() && sizeof(Struct) == sizeof(Keys));
    alignas(Array) unsigned char arrayStorage[sizeof(Array)];
    alignas(Struct) unsigned char structStorage[sizeof(Struct)];
    // Builds both holders anew in the shared storage and returns them alive; the caller has to
    // destroy them.
    const auto fill = [&] {
        auto* array = new (arrayStorage) Array;
        EXPECT_FALSE(holdsSecret(arrayStorage, sizeof arrayStorage, kLongSecret.substr(0, 1))) << "starts zeroed";
        std::memcpy(array->data(), kLongSecret.data(), array->size());
        auto* keys = new (structStorage) Struct;
        std::memcpy((*keys)->first, kLongSecret.data(), sizeof(Keys::first));
        // Characters 0 to 15 went into first and 16 to 31 go into second, so the struct holds the
        // first 32 in one run.
        std::memcpy((*keys)->second, kLongSecret.data() + 16, sizeof(Keys::second));
        EXPECT_TRUE(holdsSecret(arrayStorage, sizeof arrayStorage, kLongSecret));
        EXPECT_TRUE(holdsSecret(structStorage, sizeof structStorage, kLongSecret.substr(0, 32)));
        return std::pair{array, keys};
    };
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"returned",
         [&] {
             auto [array, keys] = fill();
             keys->~Struct();
             array->~Array();
         }},
        {"wiped early",
         [&] {
             auto [array, keys] = fill();
             array->wipe();
             keys->wipe();
             // Four characters are enough to catch a partial wipe, and looking before the
             // destructors run tests wipe() alone.
             EXPECT_FALSE(holdsSecret(arrayStorage, sizeof arrayStorage, kLongSecret.substr(0, 4)));
             keys->~Struct();
             array->~Array();
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        run();
        EXPECT_FALSE(holdsSecret(arrayStorage, sizeof arrayStorage, kLongSecret.substr(0, 4)));
        EXPECT_FALSE(holdsSecret(structStorage, sizeof structStorage, kLongSecret.substr(0, 4)));
        // Character 16 is where the second key began, so this looks for a wipe that stopped after
        // the first.
        EXPECT_FALSE(holdsSecret(structStorage, sizeof structStorage, kLongSecret.substr(16, 4)));
    }
}

}  // namespace
