// The XML header, TKNHeader: flavour detection, the reader (fields, batch secret, batch keys
// and the header MAC) and the writer (every set field in the element order, HeaderMAC last).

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

// Turns a token file's XML header into context fields and back, and tells the XML flavour from the
// compact one. Reading goes from the work buffer through a temporary tree into TknContext, then
// decrypts the batch secret and derives the batch keys, because the header MAC is computed with
// BatchMacKey. Writing builds the same elements from the context, adds the MAC, closes the header
// and serializes the tree. Detection and the end search report offsets from Position and leave it
// alone, while the reader moves it to the closing tag, ready for the record search.
constexpr std::string_view kHeaderTag = "TKNHeader";
constexpr std::string_view kHeaderEnd = "</TKNHeader";
constexpr char kAttributesPath[] = "TKNHeader.BatchAttributes";

// The header's integer elements in the writer's order, with their context fields.
struct IntElement {
    // Serves as the element name when writing and, behind the TKNHeader prefix, as the path when
    // reading, so one table entry covers both directions.
    const char* name;
    std::int32_t TknContext::*field;
};

// The Def* integers from DefDigits to DefAppDerivedSeeds (DefFormFactor is hexadecimal).
constexpr IntElement kDefaults[] = {
    {"DefDigits", &TknContext::DefDigits},
    {"DefInterval", &TknContext::DefInterval},
    {"DefAlg", &TknContext::DefAlg},
    {"DefMode", &TknContext::DefMode},
    {"DefPrecision", &TknContext::DefPrecision},
    {"DefSmallWin", &TknContext::DefSmallWin},
    {"DefMediumWin", &TknContext::DefMediumWin},
    {"DefLargeWin", &TknContext::DefLargeWin},
    {"DefAddPIN", &TknContext::DefAddPIN},
    {"DefPinType", &TknContext::DefPinType},
    {"DefLocalPIN", &TknContext::DefLocalPIN},
    {"DefCopyProtection", &TknContext::DefCopyProtection},
    {"DefKeypad", &TknContext::DefKeypad},
    {"DefProtLevel", &TknContext::DefProtLevel},
    {"DefRevision", &TknContext::DefRevision},
    {"DefTimeDerivedSeeds", &TknContext::DefTimeDerivedSeeds},
    {"DefAppDerivedSeeds", &TknContext::DefAppDerivedSeeds},
};

std::string headerPath(const char* name) { return std::string("TKNHeader.") + name; }

// N is deduced from the array, and N - 1 goes out as the limit to leave room for the terminating
// zero: a char[32] field takes at most 31 characters.
template <std::size_t N>
void readText(const TknXmlTree* tree, const char* name, char (&field)[N]) {
    TknReadTextField(tree, headerPath(name).c_str(), field, static_cast<int>(N) - 1);
}

// Leaves TKNHeader open on success so that TknWriteXmlHeader can still add HeaderMAC inside it.
// The first failing step sets rc and the later steps are skipped; whichever it was, the caller
// gets kTknErrWrite.
int buildHeader(TknContext* ctx, TknXmlTree* tree) {
    int rc = TknXmlAddElement(tree, "TKNHeader");
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "Comment", ctx->Comment);
    if (rc == kTknOk) rc = TknAddIntLeaf(tree, "Version", ctx->Version);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "Origin", ctx->Origin);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "Dest", ctx->Dest);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "Name", ctx->Name);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "FirstToken", ctx->FirstToken);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "LastToken", ctx->LastToken);
    if (rc == kTknOk) rc = TknAddIntLeaf(tree, "NumTokens", ctx->NumTokens);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "Secret", ctx->Secret);
    if (rc == kTknOk) rc = TknAddTextLeaf(tree, "Purpose", ctx->Purpose);
    if (rc == kTknOk) rc = TknAddDateLeaf(tree, "DefBirth", ctx->DefBirth);
    if (rc == kTknOk) rc = TknAddDateLeaf(tree, "DefDeath", ctx->DefDeath);
    for (const IntElement& d : kDefaults) {
        if (rc == kTknOk) rc = TknAddIntLeaf(tree, d.name, ctx->*d.field);
    }
    if (rc == kTknOk) rc = TknAddHexLeaf(tree, "DefFormFactor", ctx->DefFormFactor);
    // Keeps the loop inside the name and value arrays; with a zero or negative count no
    // BatchAttributes element is written.
    const int count = ctx->BatchAttributeCount < kTknMaxBatchAttributes ? ctx->BatchAttributeCount : kTknMaxBatchAttributes;
    if (rc == kTknOk && count > 0) {
        rc = TknXmlAddElement(tree, "BatchAttributes");
        for (int i = 0; i < count && rc == kTknOk; ++i) {
            rc = TknXmlAddElement(tree, ctx->BatchAttributeNames[i]);
            if (rc == kTknOk) rc = TknXmlSetText(tree, ctx->BatchAttributeValues[i]);
            if (rc == kTknOk) rc = TknXmlCloseElement(tree);
        }
        if (rc == kTknOk) rc = TknXmlCloseElement(tree);
    }
    return rc == kTknOk ? kTknOk : kTknErrWrite;
}

}  // namespace

// The first marker met decides: ':' or '#' means compact, '<' followed by TKNHeader means XML.
// Returns the marker's offset from Position, or -1 with Flavour untouched. With Position 10 and a
// '#' at 14 it returns 4 and sets Version 1; a ':' there gives Version 0. For XML, Version is left
// to TknParseXmlHeader.
int TknDetectFlavour(TknContext* ctx) {
    for (int i = ctx->Position; i < ctx->WindowEnd; ++i) {
        const std::uint8_t c = ctx->WorkBuffer[i];
        if (c == ':' || c == '#') {
            ctx->Flavour = kTknFlavourCompact;
            ctx->Version = c == '#' ? 1 : 0;
            return i - ctx->Position;
        }
        if (c == '<') {
            // The 9 characters after '<' must lie inside the window before they are compared: a
            // '<' at 95 would need WindowEnd to be at least 105, and with 100 the answer is -1.
            if (i + 1 + static_cast<int>(kHeaderTag.size()) > ctx->WindowEnd) return -1;
            if (std::memcmp(ctx->WorkBuffer + i + 1, kHeaderTag.data(), kHeaderTag.size()) == 0) {
                ctx->Flavour = kTknFlavourXml;
                return i - ctx->Position;
            }
        }
    }
    return -1;
}

int TknFindHeaderEnd(const TknContext* ctx) {
    const int at = TknFindInWindow(ctx, ctx->Position, kHeaderEnd, static_cast<int>(kHeaderEnd.size()));
    return at < 0 ? -1 : at - ctx->Position;
}

// A missing closing tag or a parse failure leaves the context as it was. A later failure, in the
// secret, the keys or the MAC, leaves it with the new header fields and an advanced Position.
int TknParseXmlHeader(TknContext* ctx) {
    const int length = TknFindHeaderEnd(ctx);
    if (length < 0) return kTknErrMalformed;
    TknXmlTreePtr tree = TknXmlNewTree();
    if (!tree) return kTknErrMemory;
    if (TknXmlParse(tree.get(), reinterpret_cast<const char*>(ctx->WorkBuffer) + ctx->Position, length) != kTknOk) {
        return kTknErrMalformed;
    }
    ctx->Position += length;
    ctx->RecordStart = ctx->Position;
    ctx->Flavour = kTknFlavourXml;
    const TknXmlTree* t = tree.get();
    readText(t, "Comment", ctx->Comment);
    ctx->Version = TknReadIntField(t, "TKNHeader.Version");
    readText(t, "Origin", ctx->Origin);
    readText(t, "Dest", ctx->Dest);
    readText(t, "Name", ctx->Name);
    readText(t, "FirstToken", ctx->FirstToken);
    readText(t, "LastToken", ctx->LastToken);
    ctx->NumTokens = TknReadIntField(t, "TKNHeader.NumTokens");
    readText(t, "Secret", ctx->Secret);
    readText(t, "Purpose", ctx->Purpose);
    TknReadDateField(t, "TKNHeader.DefBirth", &ctx->DefBirth);
    TknReadDateField(t, "TKNHeader.DefDeath", &ctx->DefDeath);
    for (const IntElement& d : kDefaults) ctx->*d.field = TknReadIntField(t, headerPath(d.name).c_str());
    ctx->DefFormFactor = TknReadHexField(t, "TKNHeader.DefFormFactor");
    // An attribute over its limits ends the list there; the header still reads.
    static_cast<void>(TknReadAttributeList(t, kAttributesPath, kTknMaxBatchAttributes, ctx->BatchAttributeNames,
                                           ctx->BatchAttributeValues, &ctx->BatchAttributeCount));
    readText(t, "HeaderMAC", ctx->HeaderMAC);
    int rc = TknDecryptSecret(ctx);
    // The keys must exist before TknComputeMac uses BatchMacKey below, and they are derived only
    // once the secret has been decrypted.
    if (rc == kTknOk) rc = TknDeriveKeys(ctx, TknKeyLevel::Batch);
    if (rc != kTknOk) return rc;
    if (TknComputeMac(t, ctx->HeaderMacComputed, ctx->BatchMacKey, kTknBatchMacConstant) != kTknOk) {
        return kTknErrMalformed;
    }
    return TknSignatureUpdate(t, ctx);
}

// BatchMacKey must already be in place, from TknSetName or from a header read earlier, since no
// key is derived here.
int TknWriteXmlHeader(TknContext* ctx) {
    TknXmlTreePtr tree = TknXmlNewTree();
    if (!tree) return kTknErrMemory;
    int rc = buildHeader(ctx, tree.get());
    if (rc != kTknOk) return rc;
    if (TknAddMacLeaf(tree.get(), "HeaderMAC", ctx->BatchMacKey, kTknBatchMacConstant) != kTknOk) return kTknErrMac;
    // Closes the element buildHeader left open; the signature takes the tree only after that, with
    // HeaderMAC in it.
    if (TknXmlCloseElement(tree.get()) != kTknOk || TknSignatureUpdate(tree.get(), ctx) != kTknOk) return kTknErrWrite;
    return TknSerializeAtPosition(ctx, tree.get());
}
