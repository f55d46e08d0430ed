// The XML token record, TKN: the writer (set fields in the element order, the attributes,
// TokenMAC last), the reader (every field from its element, the token keys and the record
// MAC), and the hexadecimal conversions of serial numbers and seeds.

#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknFields.h"
#include "tokenfile/TknFormatConstants.h"
#include "tokenfile/TknFormatSteps.h"
#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Converts one token record between XML text in the context's buffer and ctx->Record. Writing
// fills a tree from the record, adds TokenMAC, closes the element, passes the tree to the
// signature and serializes it. Reading finds the next record from Position, parses it, fills the
// record, derives the token keys and computes the MAC with them. Position moves past a record only
// when every step has succeeded. The two hexadecimal helpers stand apart and use no context.
constexpr std::string_view kRecordOpen = "<TKN>";
constexpr std::string_view kRecordClose = "</TKN>";
// Passed to TknFindInWindow where the header search passes the tag's length: 6 for the 5
// characters of the opening tag, and 8 below for the 6 of the closing one. They are not tag sizes,
// so the record's end is computed from kRecordClose.size().
constexpr int kRecordOpenNeeded = 6;
constexpr int kRecordCloseNeeded = 8;
constexpr char kAttributesPath[] = "TKN.TokenAttributes";

struct IntElement {
    const char* name;
    // FormFactor is not in the table: the record keeps it unsigned and it travels as hexadecimal.
    std::int32_t TknTokenRecord::*field;
};

// Elements 5 to 21 of the record, in the writer's order.
constexpr IntElement kIntegers[] = {
    {"Digits", &TknTokenRecord::Digits},
    {"Interval", &TknTokenRecord::Interval},
    {"Alg", &TknTokenRecord::Alg},
    {"Mode", &TknTokenRecord::Mode},
    {"Precision", &TknTokenRecord::Precision},
    {"SmallWin", &TknTokenRecord::SmallWin},
    {"MediumWin", &TknTokenRecord::MediumWin},
    {"LargeWin", &TknTokenRecord::LargeWin},
    {"AddPIN", &TknTokenRecord::AddPIN},
    {"PinType", &TknTokenRecord::PinType},
    {"LocalPIN", &TknTokenRecord::LocalPIN},
    {"CopyProtection", &TknTokenRecord::CopyProtection},
    {"Keypad", &TknTokenRecord::Keypad},
    {"ProtLevel", &TknTokenRecord::ProtLevel},
    {"Revision", &TknTokenRecord::Revision},
    {"TimeDerivedSeeds", &TknTokenRecord::TimeDerivedSeeds},
    {"AppDerivedSeeds", &TknTokenRecord::AppDerivedSeeds},
};

std::string recordPath(const char* name) { return std::string("TKN.") + name; }

template <std::size_t N>
void readText(const TknXmlTree* tree, const char* name, char (&field)[N]) {
    TknReadTextField(tree, recordPath(name).c_str(), field, static_cast<int>(N) - 1);
}

// Leaves TKN open for the MAC leaf. The fields go in as the record holds them, without the header
// defaults that the getters would substitute.
int buildRecord(const TknTokenRecord& r, TknXmlTree* tree) {
    int rc = TknXmlAddElement(tree, "TKN");
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "SN", r.SN);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "Seed", r.Seed);
    if (rc == kTknOk) rc = TknAddDateLeaf(tree, "Birth", r.Birth);
    if (rc == kTknOk) rc = TknAddDateLeaf(tree, "Death", r.Death);
    for (const IntElement& e : kIntegers) {
        if (rc == kTknOk) rc = TknAddIntLeaf(tree, e.name, r.*e.field);
    }
    if (rc == kTknOk) rc = TknAddHexLeaf(tree, "FormFactor", static_cast<std::int32_t>(r.FormFactor));
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "UserFirstName", r.UserFirstName);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "UserLastName", r.UserLastName);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "UserLogin", r.UserLogin);
    const int count = r.AttributeCount < kTknMaxTokenAttributes ? r.AttributeCount : kTknMaxTokenAttributes;
    if (rc == kTknOk && count > 0) {
        rc = TknXmlAddElement(tree, "TokenAttributes");
        for (int i = 0; i < count && rc == kTknOk; ++i) {
            rc = TknXmlAddElement(tree, r.AttributeNames[i]);
            if (rc == kTknOk) rc = TknXmlSetText(tree, r.AttributeValues[i]);
            if (rc == kTknOk) rc = TknXmlCloseElement(tree);
        }
        if (rc == kTknOk) rc = TknXmlCloseElement(tree);
    }
    return rc;
}

// Attributes and TokenMAC are left to TknParseTokenRecord, because attributes over their limits
// must refuse the record and this function returns nothing.
void readFields(TknTokenRecord& r, const TknXmlTree* t) {
    readText(t, "SN", r.SN);
    readText(t, "Seed", r.Seed);
    TknReadDateField(t, "TKN.Birth", &r.Birth);
    TknReadDateField(t, "TKN.Death", &r.Death);
    for (const IntElement& e : kIntegers) r.*e.field = TknReadIntField(t, recordPath(e.name).c_str());
    r.FormFactor = static_cast<std::uint32_t>(TknReadHexField(t, "TKN.FormFactor"));
    readText(t, "UserFirstName", r.UserFirstName);
    readText(t, "UserLastName", r.UserLastName);
    readText(t, "UserLogin", r.UserLogin);
}

// A character that is no hexadecimal digit counts as 0, so 'G' decodes like '0'.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

// Uses TokenMacKey as it stands, so the serial number must have been set or a record read first;
// that is when the token keys are derived.
int TknFormatTokenRecord(TknContext* ctx) {
    TknXmlTreePtr tree = TknXmlNewTree();
    if (!tree) return kTknErrMemory;
    if (buildRecord(ctx->Record, tree.get()) != kTknOk) return kTknErrWrite;
    // A record is never written without its TokenMAC.
    if (TknAddMacLeaf(tree.get(), "TokenMAC", ctx->TokenMacKey, kTknTokenMacConstant) != kTknOk) return kTknErrWrite;
    if (TknXmlCloseElement(tree.get()) != kTknOk || TknSignatureUpdate(tree.get(), ctx) != kTknOk) return kTknErrWrite;
    return TknSerializeAtPosition(ctx, tree.get());
}

// kTknErrNoMoreData means that the search found no opening tag or, after one, no closing tag. From
// readFields on, a failure leaves ctx->Record already overwritten.
int TknParseTokenRecord(TknContext* ctx) {
    const int start = TknFindInWindow(ctx, ctx->Position, kRecordOpen, kRecordOpenNeeded);
    if (start < 0) return kTknErrNoMoreData;
    // Position goes to the opening tag even when the closing tag is not found, so a repeated call
    // starts at this record.
    ctx->Position = start;
    const int close = TknFindInWindow(ctx, start, kRecordClose, kRecordCloseNeeded);
    if (close < 0) return kTknErrNoMoreData;
    // One past the closing '>': with start 100 and close 400, end is 406 and 306 characters are
    // parsed.
    const int end = close + static_cast<int>(kRecordClose.size());
    TknXmlTreePtr tree = TknXmlNewTree();
    if (!tree) return kTknErrMemory;
    if (TknXmlParse(tree.get(), reinterpret_cast<const char*>(ctx->WorkBuffer) + start, end - start) != kTknOk) {
        return kTknErrMalformed;
    }
    TknTokenRecord& r = ctx->Record;
    readFields(r, tree.get());
    // An attribute over its limits refuses the record.
    if (TknReadAttributeList(tree.get(), kAttributesPath, kTknMaxTokenAttributes, r.AttributeNames, r.AttributeValues,
                             &r.AttributeCount) != kTknOk) {
        return kTknErrRecord;
    }
    readText(tree.get(), "TokenMAC", r.TokenMAC);
    // Comes after readFields because the token keys depend on the serial number, and before
    // TknComputeMac, which uses TokenMacKey.
    const int rc = TknDeriveKeys(ctx, TknKeyLevel::Token);
    if (rc != kTknOk) return rc;
    if (TknComputeMac(tree.get(), ctx->TokenMacComputed, ctx->TokenMacKey, kTknTokenMacConstant) != kTknOk ||
        TknSignatureUpdate(tree.get(), ctx) != kTknOk) {
        return kTknErrRecord;
    }
    ctx->Position = end;
    return kTknOk;
}

// Reads at most two digits for each output byte and stops early at the terminator. Bytes without
// digits keep their old contents: "1aF" with byteCount 4 sets the first two to 0x1A and 0xF0 and
// leaves the other two alone, so a caller that needs zeros there clears out first.
void TknHexDecode(std::uint8_t* out, int byteCount, const char* text) {
    if (out == nullptr || text == nullptr || byteCount <= 0) return;
    const int n = static_cast<int>(strnlen(text, static_cast<std::size_t>(2 * byteCount)));
    for (int i = 0; i < n; ++i) {
        const int v = hexValue(text[i]);
        // The first digit of a pair overwrites the byte, so its old contents do not enter the sum
        // made with the second.
        if (i % 2 == 0) {
            out[i / 2] = static_cast<std::uint8_t>(v * 16);
        } else {
            out[i / 2] = static_cast<std::uint8_t>(out[i / 2] + v);
        }
    }
}

// out needs room for maxDigits + 1 characters. The bytes 0x1A and 0xF0 with maxDigits 3 give
// "1AF"; a null bytes pointer gives an empty string.
void TknHexEncode(char* out, int maxDigits, const std::uint8_t* bytes, int byteCount) {
    if (out == nullptr) return;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const int n = bytes == nullptr ? 0 : (maxDigits < 2 * byteCount ? maxDigits : 2 * byteCount);
    for (int i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i / 2];
        out[i] = kDigits[i % 2 == 0 ? b >> 4 : b & 15];
    }
    // A negative maxDigits or byteCount makes n negative; the loop is then skipped and the
    // terminator goes to index 0.
    out[n < 0 ? 0 : n] = '\0';
}
