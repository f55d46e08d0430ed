#pragma once

// The context block that the browser control owns and passes by address to every export of
// the web-authentication dialog library. Two separately built libraries share it by address,
// so it is a binary format: every offset and width below is fixed and checked at compile
// time. Little-endian, signed integers, no padding but the reserved bytes, which stay zero.
//
// Text fields are NUL-terminated inside their width and hold UTF-8 (the system code page on
// Linux). Writers cut a longer text to width - 1 bytes at a character boundary and always
// write the NUL (writeContextText); readers never look past the width (contextText), since a
// block may come from a caller that broke the rule.
//
// This header holds no Qt and no code of either library, so both sides include it as is.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace ZEL::Tavolix {

// What `entryKind` says about the last authentication.
inline constexpr std::int32_t kEntryNone = 0;
inline constexpr std::int32_t kEntryPasscode = 1;     // the user typed a hardware token's passcode
inline constexpr std::int32_t kEntrySoftToken = 2;    // the user chose a software token and typed its PIN

// What `pinState` says.
inline constexpr std::int32_t kPinStateIdle = 0;
inline constexpr std::int32_t kPinStateFromNextCode = 1;  // deliver the passcode of the next tokencode
inline constexpr std::int32_t kPinStateReplaced = 2;

// Who makes a new PIN (`pinChoice`).
inline constexpr std::uint8_t kPinChoiceSystemOnly = 0;
inline constexpr std::uint8_t kPinChoiceEither = 1;
inline constexpr std::uint8_t kPinChoiceUserOnly = 2;

inline constexpr std::int16_t kTvuiContextVersion = 2;

struct TvuiContext {
    std::int16_t version;            // always kTvuiContextVersion once the control set it up
    std::int16_t userNameEmpty;      // 1 when the page passed an empty user name
    std::uint8_t reserved4[4];
    std::int64_t hostWindow;         // the requesting control's window; not read by the dialogs
    std::int32_t entryKind;          // kEntry*
    std::int32_t entryKindCopy;      // always written with entryKind
    std::uint8_t reserved24[4];
    std::int32_t authTime;           // as the page gave it
    std::int32_t pinState;           // kPinState*
    char userName[66];
    char passcode[18];
    char nextPasscode[18];
    char lastPin[18];                // the PIN of the last software-token passcode
    char pin[18];                    // typed in the passcode dialog, or the new PIN
    char tokencode[18];
    char nextTokencode[18];
    char tokenSerial[14];
    char nickname[26];
    char pageUrl[2048];
    std::uint8_t pinMinLength;       // of the last new-PIN request; the dialogs' rule is 4 to 8
    std::uint8_t pinMaxLength;
    std::uint8_t pinChoice;          // kPinChoice*
    std::uint8_t pinAlphanumeric;    // non-zero: a new PIN may hold letters
    char systemPin[18];              // the PIN the server generated
    std::uint8_t reserved2320[48];
    // 1 when the software token chosen in the passcode dialog has its fob-style flag off: it
    // mixes the PIN into the tokencode instead of prepending it, so its PIN is digits only.
    // The passcode dialog writes it and the new-PIN dialog reads it. Despite the name, it
    // does not mean that the token needs no PIN.
    std::uint8_t tokenWithoutPin;
    std::uint8_t brokerSelector;     // non-zero: reach the tokens through the broker
    std::uint8_t reserved2370[6];
};

static_assert(std::is_standard_layout_v<TvuiContext>);
static_assert(std::is_trivially_copyable_v<TvuiContext>);
static_assert(sizeof(TvuiContext) == 2376);
static_assert(offsetof(TvuiContext, version) == 0);
static_assert(offsetof(TvuiContext, userNameEmpty) == 2);
static_assert(offsetof(TvuiContext, reserved4) == 4);
static_assert(offsetof(TvuiContext, hostWindow) == 8);
static_assert(offsetof(TvuiContext, entryKind) == 16);
static_assert(offsetof(TvuiContext, entryKindCopy) == 20);
static_assert(offsetof(TvuiContext, reserved24) == 24);
static_assert(offsetof(TvuiContext, authTime) == 28);
static_assert(offsetof(TvuiContext, pinState) == 32);
static_assert(offsetof(TvuiContext, userName) == 36);
static_assert(offsetof(TvuiContext, passcode) == 102);
static_assert(offsetof(TvuiContext, nextPasscode) == 120);
static_assert(offsetof(TvuiContext, lastPin) == 138);
static_assert(offsetof(TvuiContext, pin) == 156);
static_assert(offsetof(TvuiContext, tokencode) == 174);
static_assert(offsetof(TvuiContext, nextTokencode) == 192);
static_assert(offsetof(TvuiContext, tokenSerial) == 210);
static_assert(offsetof(TvuiContext, nickname) == 224);
static_assert(offsetof(TvuiContext, pageUrl) == 250);
static_assert(offsetof(TvuiContext, pinMinLength) == 2298);
static_assert(offsetof(TvuiContext, pinMaxLength) == 2299);
static_assert(offsetof(TvuiContext, pinChoice) == 2300);
static_assert(offsetof(TvuiContext, pinAlphanumeric) == 2301);
static_assert(offsetof(TvuiContext, systemPin) == 2302);
static_assert(offsetof(TvuiContext, reserved2320) == 2320);
static_assert(offsetof(TvuiContext, tokenWithoutPin) == 2368);
static_assert(offsetof(TvuiContext, brokerSelector) == 2369);
static_assert(offsetof(TvuiContext, reserved2370) == 2370);

// The text of a field: up to its first NUL, never past its width.
template <std::size_t N>
[[nodiscard]] std::string_view contextText(const char (&field)[N]) noexcept {
    const void* end = std::memchr(field, 0, N);
    return std::string_view(field, end == nullptr ? N : static_cast<std::size_t>(static_cast<const char*>(end) - field));
}

// How many bytes of a UTF-8 text fit into `room` bytes without cutting a character: a cut
// that would fall inside a multi-byte character moves back to its first byte.
[[nodiscard]] inline std::size_t utf8PrefixLength(std::string_view text, std::size_t room) noexcept {
    if (text.size() <= room) return text.size();
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    return cut;
}

// Writes a UTF-8 text into a field: at most N - 1 bytes, cut at a character boundary, and
// zeros after it to the end of the field, so no byte of an older, longer text (a PIN) stays.
template <std::size_t N>
void writeContextText(char (&field)[N], std::string_view text) noexcept {
    static_assert(N > 0);
    const std::size_t length = utf8PrefixLength(text, N - 1);
    if (length > 0) std::memmove(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

}  // namespace ZEL::Tavolix
