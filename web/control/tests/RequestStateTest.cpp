// The block as the control handles it: the state copy moves exactly the state fields, the
// start of a request leaves the page address, the version and the broker choice on zeros, and
// the wipe leaves nothing. Offsets and widths are written here from the block's layout, not
// taken from the header the code uses.

#include "RequestState.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace zel::test {
namespace {

using ZEL::Tavolix::TvuiContext;
using namespace ZEL::Tavolix::Pimblet;

struct Field {
    const char* name;
    std::size_t offset;
    std::size_t width;
    bool text;
};

// The thirteen fields of the state copy.
constexpr Field kStateFields[] = {
    {"userNameEmpty", 2, 2, false}, {"entryKind", 16, 4, false},   {"entryKindCopy", 20, 4, false},
    {"pinState", 32, 4, false},     {"userName", 36, 66, true},    {"passcode", 102, 18, true},
    {"nextPasscode", 120, 18, true}, {"lastPin", 138, 18, true},   {"pin", 156, 18, true},
    {"tokencode", 174, 18, true},   {"nextTokencode", 192, 18, true}, {"tokenSerial", 210, 14, true},
    {"nickname", 224, 26, true},
};
constexpr std::size_t kBlockSize = 2376;
constexpr std::size_t kPageUrlOffset = 250;
constexpr std::size_t kPageUrlWidth = 2048;
constexpr std::size_t kVersionOffset = 0;
constexpr std::size_t kBrokerOffset = 2369;

using Bytes = std::array<unsigned char, kBlockSize>;

Bytes bytesOf(const TvuiContext& block) {
    Bytes bytes{};
    std::memcpy(bytes.data(), &block, kBlockSize);
    return bytes;
}

TvuiContext blockOf(const Bytes& bytes) {
    TvuiContext block;
    std::memcpy(&block, bytes.data(), kBlockSize);
    return block;
}

// A source whose every byte differs from its neighbours, with each text field ending in its
// NUL (texts never fill their width).
Bytes patternedSource() {
    Bytes bytes{};
    for (std::size_t i = 0; i < kBlockSize; ++i) bytes[i] = static_cast<unsigned char>('A' + (i * 7) % 26);
    for (const Field& field : kStateFields) {
        if (field.text) bytes[field.offset + field.width - 1] = 0;
    }
    return bytes;
}

const Field* stateFieldAt(std::size_t offset) {
    for (const Field& field : kStateFields) {
        if (offset >= field.offset && offset < field.offset + field.width) return &field;
    }
    return nullptr;
}

TEST(RequestState, CopyChangesExactlyTheThirteenStateFields) {
    const Bytes source = patternedSource();
    Bytes target{};
    target.fill(0xEE);
    TvuiContext destination = blockOf(target);
    copyRequestState(destination, blockOf(source));
    const Bytes after = bytesOf(destination);
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        if (const Field* field = stateFieldAt(i)) {
            EXPECT_EQ(after[i], source[i]) << field->name << " at " << i;
        } else {
            EXPECT_EQ(after[i], 0xEE) << "byte " << i << " is not a state field";
        }
    }
}

TEST(RequestState, CopyTakesTextsUpToTheirNulAndNoStaleBytesAfterIt) {
    Bytes source = patternedSource();
    // "ab", a NUL, then bytes of an older, longer text in the source's passcode.
    source[102] = 'a';
    source[103] = 'b';
    source[104] = 0;
    // A user name that fills its whole width with no NUL: cut to 65 bytes and terminated.
    for (std::size_t i = 36; i < 36 + 66; ++i) source[i] = 'u';
    Bytes target{};
    target.fill(0xEE);
    TvuiContext destination = blockOf(target);
    copyRequestState(destination, blockOf(source));
    const Bytes after = bytesOf(destination);
    EXPECT_EQ(after[102], 'a');
    EXPECT_EQ(after[103], 'b');
    for (std::size_t i = 104; i < 120; ++i) EXPECT_EQ(after[i], 0) << "passcode byte " << i;
    for (std::size_t i = 36; i < 36 + 65; ++i) EXPECT_EQ(after[i], 'u');
    EXPECT_EQ(after[36 + 65], 0);
}

TEST(RequestState, StartLeavesVersionBrokerAndPageOnZeros) {
    Bytes dirty{};
    dirty.fill(0x5A);
    TvuiContext block = blockOf(dirty);
    const std::string page = "https://bank.example/login?x=1";
    startBlock(block, page);
    const Bytes after = bytesOf(block);
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        if (i == kVersionOffset) EXPECT_EQ(after[i], 2);
        else if (i == kBrokerOffset) EXPECT_EQ(after[i], 1);
        else if (i >= kPageUrlOffset && i < kPageUrlOffset + page.size())
            EXPECT_EQ(after[i], static_cast<unsigned char>(page[i - kPageUrlOffset]));
        else EXPECT_EQ(after[i], 0) << "byte " << i;
    }
}

TEST(RequestState, StartCutsAnOverlongPageAddressTo2047Bytes) {
    TvuiContext block{};
    const std::string page = "https://bank.example/" + std::string(3000, 'p');
    startBlock(block, page);
    const Bytes after = bytesOf(block);
    EXPECT_EQ(std::memcmp(after.data() + kPageUrlOffset, page.data(), kPageUrlWidth - 1), 0);
    EXPECT_EQ(after[kPageUrlOffset + kPageUrlWidth - 1], 0);
    EXPECT_EQ(after[kPageUrlOffset + kPageUrlWidth], 0) << "the byte after the field stays zero";
}

TEST(RequestState, WipeLeavesNothing) {
    Bytes dirty = patternedSource();
    TvuiContext block = blockOf(dirty);
    wipeBlock(block);
    const Bytes after = bytesOf(block);
    for (std::size_t i = 0; i < kBlockSize; ++i) EXPECT_EQ(after[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace zel::test
