// The seed, the batch and token attributes (plain or enciphered), the TokenAttributes text,
// the trailer's certificate and the verification key.

#include "tokenfile/TknAccessors.h"

#include "tokenfile/TknAccessorRules.h"
#include "tokenfile/TknBase64.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknFormatSteps.h"
#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"

#include <cstring>
#include <string_view>

using namespace tkn_rules;

namespace {

// 256 bytes fill 85 whole base64 groups and one padded one, so 86 * 4 = 344 characters.
constexpr int kSeedTextChars = 344;           // base64 of the enciphered 256-byte block
constexpr int kWholeSeedSize = 346;           // an output of this size receives the whole block
constexpr int kShortSeedChars = 24;           // enough base64 for the first 16 bytes
constexpr int kValueLimit = 512;
constexpr int kEncipheredValueChars = 511;    // "=" and the base64 text within 512 characters
constexpr int kNameLimit = 48;
// The opening line and the closing tag take 18 characters each. A room of 37 is therefore the
// smallest accepted, and it just holds an empty list with its terminator.
constexpr int kMinAttributesRoom = 36;
constexpr char kEmptyValue[] = " ";

// Stores a value for an attribute, enciphered ("=" and base64 cut at the last whole group) or
// as it is; an absent or empty value is one blank. -6 when enciphering fails.
int storeValue(char (&field)[kValueLimit + 1], const char* value, bool encipher, const std::uint8_t key[16],
               const char* textA, const char* textB) {
    // The blank stands for "set but empty", and decodeValue turns it back into an empty text. It
    // also means the cipher is never asked to work on zero bytes.
    if (value == nullptr || value[0] == '\0') value = kEmptyValue;
    // Anything beyond 512 characters is dropped without an error, and strnlen keeps the scan from
    // running further into a long input.
    const std::size_t n = strnlen(value, kValueLimit);
    if (!encipher) {
        std::memcpy(field, value, n);
        field[n] = '\0';
        return kTknOk;
    }
    char text[kEncipheredValueChars + 1];
    const int written = TknEncryptValue(text, sizeof text, reinterpret_cast<const std::uint8_t*>(value),
                                        static_cast<int>(n), key, textA, textB);
    // A written length of 0 is the failure signal. The field is still untouched here, so the
    // caller can simply leave its count as it was.
    if (written == 0) return kTknErrCrypto;
    field[0] = '=';
    // The extra byte copies the terminator. At most 1 + 511 + 1 = 513 characters are used, which
    // is exactly the field.
    std::memcpy(field + 1, text, static_cast<std::size_t>(written) + 1);
    return kTknOk;
}

// A stored value for a caller: deciphered when it begins with "=", one blank read as empty; a
// stored text longer than the limit leaves the output empty.
void decodeValue(const char* stored, char* out, int limit, const std::uint8_t key[16], const char* textA,
                 const char* textB) {
    // The output needs limit + 1 characters. The key and both texts must be the ones storeValue
    // was given, so callers pass the stored attribute name and the same Name or SN.
    out[0] = '\0';
    const std::size_t n = strnlen(stored, kValueLimit + 1);
    // The stored length is what counts, including "=" and the base64 text, not the shorter plain
    // one. The negative test comes first because the cast would turn a negative limit into a huge
    // one.
    if (limit < 0 || n > static_cast<std::size_t>(limit)) return;
    if (stored[0] == '=') {
        std::uint8_t plain[kValueLimit];
        // Capping at the smaller of limit and the local buffer keeps both the copy and the
        // terminator at out[got] inside the caller's room.
        const int capacity = limit < kValueLimit ? limit : kValueLimit;
        const int got = TknDecryptValue(plain, capacity, stored + 1, key, textA, textB);
        std::memcpy(out, plain, static_cast<std::size_t>(got));
        out[got] = '\0';
        ZEL::secureWipe(plain, sizeof plain);
    } else {
        std::memcpy(out, stored, n);
        out[n] = '\0';
    }
    if (std::strcmp(out, kEmptyValue) == 0) out[0] = '\0';
}

}  // namespace

// The key and Record.SN must be in place before this call and stay unchanged until the seed is
// read, since TknGetSeed passes the same key, SN and "Seed" when deciphering. The bits value is
// stored as given, without a check.
int TknSetSeed(TknContext* ctx, const std::uint8_t block[256], int bits) {
    if (ctx == nullptr) return kTknErrArgument;
    if (block == nullptr) return kTknErrEmpty;
    char text[kSeedTextChars + 1];
    const int written = TknEncryptValue(text, sizeof text, block, kTknSeedBlockBytes, ctx->TokenEncryptKey,
                                        ctx->Record.SN, "Seed");
    // A full block has one possible text length, so any other result counts as a failure, and the
    // old seed stays in the record.
    if (written != kSeedTextChars) return kTknErrCrypto;
    ctx->Record.Seed[0] = '=';
    std::memcpy(ctx->Record.Seed + 1, text, kSeedTextChars + 1);
    ctx->Record.SeedBits = bits;
    return kTknOk;
}

// The size argument selects the mode as well as the limit: below 346 at most the first 16 bytes
// are deciphered, from 346 on the whole 256-byte block can be. *bits is worked out from the length
// of the stored text, not taken from Record.SeedBits, and stays -1 when the size is too small.
int TknGetSeed(TknContext* ctx, std::uint8_t* out, int* bits, int size) {
    if (ctx == nullptr) return kTknErrArgument;
    if (out == nullptr) return kTknErrEmpty;
    if (bits == nullptr) return kTknErrRange;
    *bits = -1;
    const char* seed = ctx->Record.Seed;
    // The first character is skipped whatever it is, "=" for an enciphered seed. The hex branch
    // below starts again from the unskipped text.
    const char* stored = seed[0] != '\0' ? seed + 1 : seed;
    char text[kSeedTextChars + 1];
    // 24 base64 characters decode to 18 bytes, which covers the 16 wanted by a short read.
    const std::size_t take = strnlen(stored, size < kWholeSeedSize ? kShortSeedChars : kSeedTextChars);
    std::memcpy(text, stored, take);
    text[take] = '\0';
    // A seed of 16 hex digits leaves 15 after the skipped character, giving n = 8 and 64 bits; an
    // enciphered one leaves at least 24, giving n = 16 and 128 bits.
    const int n = take > 16 ? 16 : 8;
    if (size < n) return kTknErrFieldTooLong;
    if (ctx->Flavour == kTknFlavourXml) {
        // Only a whole-block read can take more than 30 characters, because short reads stop at
        // 24. The 256-byte capacity is thus used only when the caller's size is at least 346.
        const int capacity = take > 30 ? kTknSeedBlockBytes : 16;
        static_cast<void>(TknDecryptValue(out, capacity, text, ctx->TokenEncryptKey, ctx->Record.SN, "Seed"));
    } else {
        TknHexDecode(out, 8, seed);
    }
    ZEL::secureWipe(text, sizeof text);
    *bits = 8 * n;
    return kTknOk;
}

// Names are not compared with those already present, so a repeated name becomes a further entry. A
// full table gives kTknErrNoMoreData.
int TknAddBatchAttribute(TknContext* ctx, const char* name, const char* value, int encipher) {
    if (ctx == nullptr) return kTknErrArgument;
    if (name == nullptr || name[0] == '\0') return kTknErrEmpty;
    const int n = ctx->BatchAttributeCount;
    if (n >= kTknMaxBatchAttributes) return kTknErrNoMoreData;
    char cutName[kNameLimit + 1] = {};
    std::memcpy(cutName, name, strnlen(name, kNameLimit));  // batch attribute names are cut to 48
    // The cut name, not the caller's, goes into the enciphering, because TknNextBatchAttribute has
    // only the stored name to decipher with.
    const int rc = storeValue(ctx->BatchAttributeValues[n], value, encipher != 0, ctx->BatchEncryptKey, ctx->Name, cutName);
    if (rc != kTknOk) return rc;
    std::memcpy(ctx->BatchAttributeNames[n], cutName, sizeof cutName);
    // The count moves last, so a slot whose value could not be stored is never visible and the
    // next call reuses it.
    ctx->BatchAttributeCount = n + 1;
    return kTknOk;
}

int TknGetBatchAttributeCount(TknContext* ctx, int* out) {
    if (ctx == nullptr) return kTknErrArgument;
    if (out == nullptr) return kTknErrRange;
    *out = ctx->BatchAttributeCount;
    return kTknOk;
}

// The position lives in the context, so one context supports one walk at a time. A value longer
// than valueLimit comes back as an empty text with kTknOk, and the walk goes on.
int TknNextBatchAttribute(TknContext* ctx, char* name, int nameLimit, char* value, int valueLimit) {
    if (ctx == nullptr) return kTknErrArgument;
    if (name == nullptr || value == nullptr) return kTknErrEmpty;
    name[0] = '\0';
    value[0] = '\0';
    const int i = ctx->BatchAttributeCursor;
    if (i < 0 || i >= ctx->BatchAttributeCount || i >= kTknMaxBatchAttributes) return kTknErrNoMoreData;
    const int rc = copyText(ctx->BatchAttributeNames[i], kNameLimit, name, nameLimit);
    // Leaving before the cursor moves lets the caller retry the same attribute with a larger name
    // buffer.
    if (rc != kTknOk) return rc;
    decodeValue(ctx->BatchAttributeValues[i], value, valueLimit, ctx->BatchEncryptKey, ctx->Name,
                ctx->BatchAttributeNames[i]);
    ctx->BatchAttributeCursor = i + 1;
    return kTknOk;
}

int TknFirstBatchAttribute(TknContext* ctx, char* name, int nameLimit, char* value, int valueLimit) {
    if (ctx == nullptr) return kTknErrArgument;
    ctx->BatchAttributeCursor = 0;
    return TknNextBatchAttribute(ctx, name, nameLimit, value, valueLimit);
}

int TknAddTokenAttribute(TknContext* ctx, const char* name, const char* value, int encipher) {
    if (ctx == nullptr) return kTknErrArgument;
    if (name == nullptr || name[0] == '\0') return kTknErrEmpty;
    TknTokenRecord& r = ctx->Record;
    const int n = r.AttributeCount;
    if (n >= kTknMaxTokenAttributes) return kTknErrNoMoreData;
    // Here an over-long name is refused, unlike a batch attribute name, which is cut. This check
    // also bounds the strcpy below to 48 characters and the terminator.
    if (strnlen(name, kNameLimit + 1) > kNameLimit) return kTknErrFieldTooLong;
    const int rc = storeValue(r.AttributeValues[n], value, encipher != 0, ctx->TokenEncryptKey, r.SN, name);
    if (rc != kTknOk) return rc;
    std::strcpy(r.AttributeNames[n], name);
    r.AttributeCount = n + 1;
    return kTknOk;
}

// Occurrences count from 1 in stored order. With names A, B, A, occurrence 2 of A is the third
// entry, occurrence 3 gives kTknErrOccurrence, and any occurrence of C gives kTknErrNotSet.
int TknGetTokenAttribute(TknContext* ctx, const char* name, int occurrence, char* out, int limit) {
    if (ctx == nullptr) return kTknErrArgument;
    if (name == nullptr || out == nullptr) return kTknErrEmpty;
    out[0] = '\0';
    const TknTokenRecord& r = ctx->Record;
    if (r.AttributeCount <= 0) return kTknErrNotSet;
    if (occurrence < 1) return kTknErrOccurrence;
    int seen = 0;
    const int count = r.AttributeCount < kTknMaxTokenAttributes ? r.AttributeCount : kTknMaxTokenAttributes;
    for (int i = 0; i < count; ++i) {
        // seen grows only on a name match, because the increment sits behind the short-circuit;
        // moving it would count other names too.
        if (std::strncmp(r.AttributeNames[i], name, kNameLimit) != 0 || ++seen < occurrence) continue;
        // decodeValue would answer a too-small limit with an empty text, so the length is tested
        // here first to report an error instead. The limit must cover the stored form, even if the
        // plain text is shorter.
        if (strnlen(r.AttributeValues[i], kValueLimit + 1) > static_cast<std::size_t>(limit < 0 ? 0 : limit)) {
            return kTknErrFieldTooLong;
        }
        decodeValue(r.AttributeValues[i], out, limit, ctx->TokenEncryptKey, r.SN, r.AttributeNames[i]);
        return kTknOk;
    }
    return seen > 0 ? kTknErrOccurrence : kTknErrNotSet;
}

// The output needs 513 characters. Reading stops at count or at the terminator, whichever comes
// first; a null argument gives the same code as an over-long text.
int TknEscapeText(const char* text, int count, char* out) {
    if (text == nullptr || out == nullptr || count > kValueLimit + 1) return kTknErrFieldTooLong;
    std::size_t length = 0;
    out[0] = '\0';
    for (int i = 0; i < count && text[i] != '\0'; ++i) {
        std::string_view piece;
        char single[2] = {text[i], '\0'};
        switch (text[i]) {
            case '"': piece = "&quot;"; break;
            case '&': piece = "&amp;"; break;
            case '\'': piece = "&apos;"; break;
            case '<': piece = "&lt;"; break;
            case '>': piece = "&gt;"; break;
            default: piece = std::string_view(single, 1);
        }
        // Each piece is tested whole, so the output never ends inside an entity. 128 "<"
        // characters give 4 * 128 = 512 and fit; one more fails, leaving the terminated text so
        // far.
        if (length + piece.size() > kValueLimit) return kTknErrFieldTooLong;
        std::memcpy(out + length, piece.data(), piece.size());
        length += piece.size();
        out[length] = '\0';
    }
    return kTknOk;
}

int TknFormatTokenAttributes(TknContext* ctx, char* out, int room) {
    if (ctx == nullptr) return kTknErrArgument;
    if (out == nullptr || room <= kMinAttributesRoom) return kTknErrFieldTooLong;
    constexpr std::string_view kOpen = "<TokenAttributes>\n";
    constexpr std::string_view kClose = "</TokenAttributes>";
    std::size_t length = kOpen.size();
    std::memcpy(out, kOpen.data(), length);
    out[length] = '\0';
    const TknTokenRecord& r = ctx->Record;
    const int count = r.AttributeCount < kTknMaxTokenAttributes ? r.AttributeCount : kTknMaxTokenAttributes;
    char value[kValueLimit + 1];
    char escaped[kValueLimit + 1];
    int rc = kTknOk;
    for (int i = 0; i < count && rc == kTknOk; ++i) {
        decodeValue(r.AttributeValues[i], value, kValueLimit - 1, ctx->TokenEncryptKey, r.SN, r.AttributeNames[i]);
        rc = TknEscapeText(value, kValueLimit + 1, escaped);
        const std::size_t nameLength = std::strlen(r.AttributeNames[i]);
        const std::size_t escapedLength = std::strlen(escaped);
        // The 8 is the seven fixed characters of the element line plus the terminator. Name "PIN"
        // with escaped text "a&lt;b" needs 6 + 2 * 3 + 8 = 20.
        if (rc == kTknOk && length + escapedLength + 2 * nameLength + 8 > static_cast<std::size_t>(room)) {
            rc = kTknErrFieldTooLong;
        }
        // Leaving the loop rather than the function makes sure the two wipes below also run after
        // a failure.
        if (rc != kTknOk) break;
        for (const std::string_view piece : {std::string_view("\t<"), std::string_view(r.AttributeNames[i]),
                                             std::string_view(">"), std::string_view(escaped), std::string_view("</"),
                                             std::string_view(r.AttributeNames[i]), std::string_view(">\n")}) {
            std::memcpy(out + length, piece.data(), piece.size());
            length += piece.size();
        }
        out[length] = '\0';
    }
    ZEL::secureWipe(value, sizeof value);
    ZEL::secureWipe(escaped, sizeof escaped);
    if (rc != kTknOk) return rc;
    // The loop reserves no room for the closing tag, so it needs its own test. After an error the
    // output may hold an unclosed list and must not be used.
    if (length + kClose.size() + 1 > static_cast<std::size_t>(room)) return kTknErrFieldTooLong;
    std::memcpy(out + length, kClose.data(), kClose.size());
    out[length + kClose.size()] = '\0';
    return kTknOk;
}

// A call with *size = 0 asks for the needed size; out may be null then, because it is checked only
// after the size.
int TknGetBatchCertificate(TknContext* ctx, std::uint8_t* out, int* size) {
    if (ctx == nullptr) return kTknErrArgument;
    const int length = static_cast<int>(strnlen(ctx->BatchCertificate, sizeof ctx->BatchCertificate));
    if (length == 0) return kTknErrNotSet;
    if (size == nullptr) return kTknErrNoCertBuffer;
    // This is an upper bound that ignores padding: 8 characters ending in "==" ask for 6 bytes but
    // decode to 4. *size finally receives the decoded count.
    const int needed = length * 3 / 4;
    if (*size < needed) {
        *size = needed;
        return kTknErrFieldTooLong;
    }
    if (out == nullptr) return kTknErrNoCertBuffer;
    *size = TknBase64Decode(out, *size, ctx->BatchCertificate, length);
    return kTknOk;
}

int TknSetVerifyKey(TknContext* ctx, const std::uint8_t* key, int length) {
    if (ctx == nullptr) return kTknErrArgument;
    if (key == nullptr) return kTknErrNoKey;
    // TknVerifyInit builds the new set before releasing the old one, so a failed call leaves an
    // earlier key in use.
    return TknVerifyInit(ctx, key, length);
}
