// The flat state format: every field kind against a hand-built byte string of the format
// (2-byte big-endian count, then the bytes; numbers big-endian), and the restore checks.

#include "KernelTestSupport.h"

#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/state_fields.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace zel::test {
namespace {

// Drives zi_state_copy_fields and zi_state_load_fields with descriptors, zero-terminated arrays
// whose entries give a field's kind, stored and in-memory element sizes, offset and count. The
// fixture fills one Record whose pointers lead to its own buffers and cipher. The first test saves
// that Record and loads the bytes into a second one, and the later tests cover short output
// buffers and wrong counts. Descriptor entries and the expected hex string follow the same order,
// so they must change together.
struct Inner {
    std::uint16_t a;
    std::uint8_t tag[3];
};

struct Record {
    std::uint8_t block[4];
    std::uint32_t words[2];     // stored as 3 bytes each
    std::uint64_t bits;         // stored shifted right by 3
    std::uint32_t quarter;      // stored shifted right by 2
    std::uint32_t count;        // the implicit count of the owned array
    std::uint8_t* owned;
    std::uint16_t* shared;      // 2 elements stored as 1 byte each
    Inner* inner;
    Inner here;
    Z_CIPHER_CTX* cipher;
};

// Entries flagged true hold offsets into Inner, not Record, and belong to the enter entry before
// them; the first unflagged entry is back at Record's offsets. The count entry precedes the owned
// one, whose own count is 0, so a load knows the length 3 before it reaches the array.
const std::uint32_t kDescriptor[] = {
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(Record, block), 4),
    zi_field(ZI_FIELD_NUMBERS, 3, 4, offsetof(Record, words), 2),
    zi_field(ZI_FIELD_NUMBERS_SHR3, 8, 8, offsetof(Record, bits), 1),
    zi_field(ZI_FIELD_NUMBERS_SHR2, 2, 4, offsetof(Record, quarter), 1),
    zi_field(ZI_FIELD_NUMBERS, 1, 4, offsetof(Record, count), 1),
    zi_field(ZI_FIELD_OWNED_PTR, 1, 1, offsetof(Record, owned), 0),
    zi_field(ZI_FIELD_ARRAY_PTR, 1, 2, offsetof(Record, shared), 2),
    zi_field(ZI_FIELD_ENTER_PTR, 8, 8, offsetof(Record, inner), 1),
    zi_field(ZI_FIELD_NUMBERS, 2, 2, offsetof(Inner, a), 1, true),
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(Inner, tag), 3, true),
    zi_field(ZI_FIELD_ENTER_HERE, 1, 1, offsetof(Record, here), 1),
    zi_field(ZI_FIELD_NUMBERS, 2, 2, offsetof(Inner, a), 1, true),
    zi_field(ZI_FIELD_CIPHER_CTX, 8, 8, offsetof(Record, cipher), 1),
    0,
};

class StateFields : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zi_mem_call_alloc(reinterpret_cast<void**>(&ownedBytes), 3, mem.get(), 0), ZI_ST_OK);
        std::memcpy(ownedBytes, "\x0a\x0b\x0c", 3);
        // The values survive their narrower stored forms: both words fit in 3 bytes, 0x800 has its
        // low three bits clear and 0x40 its low two, so shifting back loses nothing. The shared
        // elements are the exception, as 0x0105 keeps only 0x05.
        source = Record{{1, 2, 3, 4}, {0x123456, 0xabcdef}, 0x800, 0x40, 3, ownedBytes, sharedWords,
                        &innerSource, {0x0102, {0}}, cipher.get()};
        cipher.start(Bytes(16, 0x11), true, Bytes(16, 0x22));
    }
    void TearDown() override { zi_mem_free(mem.get(), ownedBytes); }

    TestMem mem;
    std::uint8_t* ownedBytes = nullptr;
    std::uint16_t sharedWords[2] = {0x0105, 0x0206};
    Inner innerSource{0xbeef, {7, 8, 9}};
    CipherCtx cipher{zi_method_aes_ctr_c_tiny()};
    Record source{};
};

TEST_F(StateFields, SavedBytesFollowTheFormatAndRestore) {
    std::uint32_t length = 0;
    // A null output asks only for the length and succeeds; a real buffer with capacity 0 is an
    // error, as the next test shows.
    ASSERT_EQ(zi_state_copy_fields(kDescriptor, &source, nullptr, 0, &length), ZI_ST_OK);
    Bytes saved(length);
    ASSERT_EQ(zi_state_copy_fields(kDescriptor, &source, saved.data(), length, &length), ZI_ST_OK);
    std::string fields =
        "0004" "01020304"          // block
        "0006" "123456" "abcdef"   // words, 3 bytes each
        "0008" "0000000000000100"  // 0x800 >> 3
        "0002" "0010"              // 0x40 >> 2
        "0001" "03"                // count
        "0003" "0a0b0c"            // owned array of `count` bytes
        "0002" "0506"              // first byte of each 16-bit element
        "0002" "beef" "0003" "070809"  // inner record through its pointer
        "0002" "0102";             // the record in place
    // The fields above make 106 hex digits, so 53 bytes. The saved state must be longer, or the
    // subtraction below would wrap around.
    ASSERT_GT(saved.size(), fields.size() / 2);
    EXPECT_EQ(toHex(saved.data(), fields.size() / 2), fields);
    Bytes cipherState = cipher.exportState();
    // The nested context adds exactly its own exported state, with no further count in front.
    EXPECT_EQ(toHex(saved.data() + fields.size() / 2, saved.size() - fields.size() / 2), toHex(cipherState));

    Inner innerTarget{};
    // Starts as all ones so that a high byte left unwritten by the load would show up as 0xff05.
    std::uint16_t sharedTarget[2] = {0xffff, 0xffff};
    CipherCtx cipherTarget(zi_method_aes_ctr_c_tiny());
    Record target{};
    // The load writes through these three pointers, so they need targets beforehand; owned stays
    // null because the load allocates that array.
    target.inner = &innerTarget;
    target.shared = sharedTarget;
    target.cipher = cipherTarget.get();
    std::uint32_t used = 0;
    ASSERT_EQ(zi_state_load_fields(kDescriptor, &target, saved.data(), length, &used, mem.get()), ZI_ST_OK);
    EXPECT_EQ(used, length);
    EXPECT_EQ(std::memcmp(target.block, source.block, 4), 0);
    EXPECT_EQ(target.words[0], 0x123456u);
    EXPECT_EQ(target.words[1], 0xabcdefu);
    EXPECT_EQ(target.bits, 0x800u);
    EXPECT_EQ(target.quarter, 0x40u);
    EXPECT_EQ(target.count, 3u);
    ASSERT_NE(target.owned, nullptr);
    EXPECT_EQ(toHex(target.owned, 3), "0a0b0c");
    EXPECT_EQ(sharedTarget[0], 0x05);  // restored elements are zero-extended
    EXPECT_EQ(sharedTarget[1], 0x06);
    EXPECT_EQ(innerTarget.a, 0xbeef);
    EXPECT_EQ(target.here.a, 0x0102);
    // The nested cipher context continues the source's keystream.
    EXPECT_EQ(cipherTarget.update(Bytes(20, 0)), cipher.update(Bytes(20, 0)));
    // The loaded array belongs to the caller, and TearDown frees only the source's.
    zi_mem_free(mem.get(), target.owned);
}

TEST_F(StateFields, CapacityTooSmallStillReportsTheFullLength) {
    std::uint32_t full = 0;
    ASSERT_EQ(zi_state_copy_fields(kDescriptor, &source, nullptr, 0, &full), ZI_ST_OK);
    // Capacity 5 ends inside the first field, which takes 2 + 4 bytes, and full - 1 lacks just the
    // last byte.
    for (std::uint32_t capacity : {0u, 5u, full - 1}) {
        Bytes out(full);
        std::uint32_t length = 0;
        EXPECT_EQ(zi_state_copy_fields(kDescriptor, &source, out.data(), capacity, &length), ZI_ST_BUFFER_TOO_SMALL);
        EXPECT_EQ(length, full);
    }
}

const std::uint32_t kSimple[] = {
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(Record, block), 4),
    zi_field(ZI_FIELD_NUMBERS, 3, 4, offsetof(Record, words), 2),
    0,
};

TEST_F(StateFields, RestoreChecksEachCount) {
    // A count that disagrees with the descriptor is bad data, such as 5 where two 3-byte words
    // need 6; a correct count with too few bytes behind it is a short buffer.
    struct Case {
        const char* bytes;
        ZiStatus expected;
    } cases[] = {
        {"0004 01020304 0006 123456abcdef", ZI_ST_OK},
        {"0003 010203 0006 123456abcdef", ZI_ST_BAD_DATA},   // neither 0 nor 4
        {"0004 01020304 0005 123456abcd", ZI_ST_BAD_DATA},
        {"0004 010203", ZI_ST_BUFFER_TOO_SMALL},             // count beyond the input
        {"0004 01020304 00", ZI_ST_BUFFER_TOO_SMALL},        // count itself cut short
        {"0000 0006 123456abcdef", ZI_ST_OK},                        // count 0 keeps the block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Record target{};
        std::memcpy(target.block, "\x09\x09\x09\x09", 4);
        Bytes in = fromHex(c.bytes);
        std::uint32_t used = 0;
        EXPECT_EQ(zi_state_load_fields(kSimple, &target, in.data(), static_cast<std::uint32_t>(in.size()), &used,
                                       mem.get()),
                  c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(used, in.size());
            EXPECT_EQ(target.words[1], 0xabcdefu);
            // in[1] is the low byte of the block's count: 0 leaves the preset 9, 4 brings in the
            // input's 1.
            EXPECT_EQ(target.block[0], in[1] == 0 ? 9 : 1);
        }
    }
}

}  // namespace
}  // namespace zel::test
