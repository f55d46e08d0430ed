/*
 * Turns field values into leaf elements of a parse tree and back, with one convention for unset
 * values: writers leave the element out, and readers report its absence as -1, an empty text or a
 * year of -1. The typed writers format into a small buffer and hand it to TknAddTextLeaf, while
 * the number and date readers go through numberText, which caps the length. The last two functions
 * work on the context's WorkBuffer instead, one writing at Position, the other searching up to
 * WindowEnd.
 */
#include "tokenfile/TknFields.h"

#include "tokenfile/TknBase64.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"
#include "ZEL/SecretMemory.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Style 6 is 4 + 2: 6 mod 4 picks layout 2, and bit value 4 asks for the four-digit year.
constexpr int kDateStyleYearFirst = 6;
constexpr int kTimeStyleNone = 3;

// The element's text when present and no longer than the number limit; an over-long one
// reads as empty. False when the element is absent.
bool numberText(const TknXmlTree* tree, const char* path, char (&out)[kTknNumberTextLimit + 1]) {
    out[0] = '\0';
    return TknXmlGetText(tree, path, out, kTknNumberTextLimit) == kTknOk;
}

}  // namespace

int TknAddTextLeaf(TknXmlTree* tree, const char* name, const char* text) {
    if (text == nullptr || text[0] == '\0') return kTknOk;
    int rc = TknXmlAddElement(tree, name);
    if (rc == kTknOk) rc = TknXmlSetText(tree, text);
    if (rc == kTknOk) rc = TknXmlCloseElement(tree);
    return rc;
}

int TknAddIntLeaf(TknXmlTree* tree, const char* name, std::int32_t value) {
    if (value == -1) return kTknOk;
    char text[kTknNumberTextLimit + 1];
    std::snprintf(text, sizeof text, "%d", value);
    return TknAddTextLeaf(tree, name, text);
}

int TknAddHexLeaf(TknXmlTree* tree, const char* name, std::int32_t value) {
    if (value == -1) return kTknOk;
    char text[kTknNumberTextLimit + 1];
    // The cast prints a negative value as its bit pattern: -2 becomes fffffffe, which
    // TknReadHexField turns back into -2.
    std::snprintf(text, sizeof text, "%08x", static_cast<std::uint32_t>(value));
    return TknAddTextLeaf(tree, name, text);
}

int TknAddDateLeaf(TknXmlTree* tree, const char* name, const TknDateTime& date) {
    if (date.year == -1) return kTknOk;
    char text[32];
    static_cast<void>(TknDateFormat(&date, text, kDateStyleYearFirst, kTimeStyleNone));
    return TknAddTextLeaf(tree, name, text);
}

int TknAddMacLeaf(TknXmlTree* tree, const char* name, const std::uint8_t key[16], const std::uint8_t iv[16]) {
    std::uint8_t mac[16];
    // The MAC is taken before its own element is added, so it covers only what the tree holds by
    // then; a leaf added later would not be covered.
    if (TknComputeMac(tree, mac, key, iv) != kTknOk) return kTknErrMac;
    char text[kTknMacTextLimit + 1];
    const int n = TknBase64Encode(text, kTknMacTextLimit, mac, 16);
    text[n] = '\0';
    return TknAddTextLeaf(tree, name, text);
}

void TknReadTextField(const TknXmlTree* tree, const char* path, char* out, int limit) {
    if (TknXmlGetText(tree, path, out, limit) != kTknOk) out[0] = '\0';
}

std::int32_t TknReadIntField(const TknXmlTree* tree, const char* path) {
    char text[kTknNumberTextLimit + 1];
    if (!numberText(tree, path, text)) return -1;
    // At most 12 characters: the value always fits 64 bits; atoi keeps the low 32 of it.
    return static_cast<std::int32_t>(std::strtoll(text, nullptr, 10));
}

std::int32_t TknReadHexField(const TknXmlTree* tree, const char* path) {
    char text[kTknNumberTextLimit + 1];
    if (!numberText(tree, path, text)) return -1;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 16);
    // An empty or over-long text ends here with -1, whereas TknReadIntField gives 0 for it.
    if (end == text) return -1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

void TknReadDateField(const TknXmlTree* tree, const char* path, TknDateTime* date) {
    *date = TknDateTime{};
    date->year = -1;
    char text[kTknNumberTextLimit + 1];
    if (!numberText(tree, path, text)) return;
    // Parsing into a separate record leaves the unset date in place when the text fails. A text
    // with only a time passes and takes today's date.
    TknDateTime parsed{};
    if (TknDateParse(&parsed, text, kTknOrderYearMonthDay) != kTknOk) return;
    // A day and month without a year ("2/30") parse unchecked: one that names no day is kept
    // as a set but impossible date (all zero), never as an absent one the header's default
    // would stand in for, and the token database refuses it.
    *date = TknDateIsValid(parsed.year, parsed.month, parsed.day) ? parsed : TknDateTime{};
}

int TknReadAttributeList(const TknXmlTree* tree, const char* prefix, int max, char (*names)[49], char (*values)[513],
                         std::int32_t* count) {
    constexpr int kAttributeLevel = 2;
    *count = 0;
    // Entry 0 is emptied even when nothing qualifies, so both arrays need room for at least one
    // entry.
    names[0][0] = '\0';
    values[0][0] = '\0';
    const std::size_t prefixLength = std::strlen(prefix);
    char path[kTknXmlPathLimit + 1];
    bool started = false;
    for (int i = 0; i < tree->count && *count < max; ++i) {
        const TknXmlNode& e = tree->elements[i];
        TknXmlNodePath(&e, path);
        const bool qualifies = e.level == kAttributeLevel && std::strncmp(path, prefix, prefixLength) == 0;
        if (!qualifies) {
            if (started) break;
            continue;
        }
        started = true;
        const int n = *count;
        // The count goes up only after both texts fit, so a failing entry is emptied and stays
        // uncounted.
        if (TknXmlNodeName(&e, kAttributeLevel, names[n], kTknXmlNameLimit) != kTknOk ||
            TknXmlNodeText(&e, values[n], kTknXmlChildTextLimit) != kTknOk) {
            names[n][0] = '\0';
            values[n][0] = '\0';
            return kTknErrArgument;
        }
        *count = n + 1;
    }
    return kTknOk;
}

int TknSerializeAtPosition(TknContext* ctx, const TknXmlTree* tree) {
    // A Position equal to BufferSize passes and leaves a room of 0. Position moves only on
    // success, so a failed write leaves it where it was.
    if (ctx->Position < 0 || ctx->Position > ctx->BufferSize) return kTknErrWrite;
    int written = 0;
    const int rc = TknXmlSerialize(tree, reinterpret_cast<char*>(ctx->WorkBuffer) + ctx->Position,
                                   ctx->BufferSize - ctx->Position, &written);
    if (rc != kTknOk) return kTknErrWrite;
    ctx->Position += written;
    return kTknOk;
}

// The value of needed must be at least the pattern's length, which keeps the comparison inside the
// window. With WindowEnd 100 and needed 8, the last index tried is 92.
int TknFindInWindow(const TknContext* ctx, int from, std::string_view pattern, int needed) {
    const int n = static_cast<int>(pattern.size());
    for (int i = from < 0 ? 0 : from; i + needed <= ctx->WindowEnd; ++i) {
        if (std::memcmp(ctx->WorkBuffer + i, pattern.data(), static_cast<std::size_t>(n)) == 0) return i;
    }
    return -1;
}
