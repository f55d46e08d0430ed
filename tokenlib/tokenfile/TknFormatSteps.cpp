// The header and record steps in the form the container needs to open, read and write a
// batch: the header carries Version, Origin, Dest, Name, Secret and HeaderMAC, a record SN,
// Seed and TokenMAC, each read and written through the parse tree with its MAC. The other
// header and record fields, the compact records and the store-file wrapping are not built
// yet and answer with a code.

#include "tokenfile/TknFormatSteps.h"

#include "tokenfile/TknBase64.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknFormatConstants.h"
#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Kept without its bracket so that one constant serves both the opening tag in TknDetectFlavour
// and the end tag in TknParseXmlHeader.
constexpr std::string_view kHeaderTag = "TKNHeader";
constexpr std::string_view kRecordOpen = "<TKN>";
constexpr std::string_view kRecordClose = "</TKN>";
constexpr int kMacTextLimit = 32;
constexpr int kShortTextLimit = 32;
constexpr int kNumberLimit = 12;
constexpr int kSerialLimit = 12;
constexpr int kSeedLimit = 345;

// The bounds are tested before the bytes, so a caller may probe at any index; a text cut off by
// WindowEnd counts as no match.
bool matchesAt(const TknContext* ctx, int at, std::string_view s) {
    return at >= 0 && at + static_cast<int>(s.size()) <= ctx->WindowEnd &&
           std::memcmp(ctx->WorkBuffer + at, s.data(), s.size()) == 0;
}

// Adds a leaf element with its text; an empty text adds nothing.
int addLeaf(TknXmlTree* tree, const char* name, const char* text) {
    // An unset field leaves no element, and getText reads the missing element back as an empty
    // text.
    if (text == nullptr || text[0] == '\0') return kTknOk;
    int rc = TknXmlAddElement(tree, name);
    if (rc == kTknOk) rc = TknXmlSetText(tree, text);
    if (rc == kTknOk) rc = TknXmlCloseElement(tree);
    return rc;
}

// The MAC element: base64 of the tree's MAC, added last.
int addMac(TknXmlTree* tree, const char* name, const std::uint8_t key[16], const std::uint8_t iv[16]) {
    std::uint8_t mac[16];
    // Computed while the tree holds only the leaves before it, so the callers add this element
    // last. The 16 bytes become 24 base64 characters, within the limit of 32.
    if (TknComputeMac(tree, mac, key, iv) != kTknOk) return kTknErrWrite;
    char text[kMacTextLimit + 1];
    const int n = TknBase64Encode(text, kMacTextLimit, mac, 16);
    text[n] = '\0';
    return addLeaf(tree, name, text);
}

// Position must lie within the buffer on entry; it advances by the bytes written, and only on
// success.
int serializeInto(TknContext* ctx, const TknXmlTree* tree) {
    int written = 0;
    const int rc = TknXmlSerialize(tree, reinterpret_cast<char*>(ctx->WorkBuffer) + ctx->Position,
                                   ctx->BufferSize - ctx->Position, &written);
    if (rc != kTknOk) return kTknErrWrite;
    ctx->Position += written;
    return kTknOk;
}

int parseRange(TknXmlTree* tree, const TknContext* ctx, int from, int to) {
    return TknXmlParse(tree, reinterpret_cast<const char*>(ctx->WorkBuffer) + from, to - from) == kTknOk
               ? kTknOk
               : kTknErrMalformed;
}

// Emptying the output on failure matters because ctx->Record is reused: a record without a Seed
// must not keep the previous one's.
void getText(const TknXmlTree* tree, const char* path, char* out, int limit) {
    if (TknXmlGetText(tree, path, out, limit) != kTknOk) out[0] = '\0';
}

}  // namespace

// The first marker found decides, so a ':' or '#' ahead of the header tag makes the file compact.
// Position itself is not moved: with Position 10 and a '#' at 14 the result is 4 and Version
// becomes 1. For an XML file Version is left to TknParseXmlHeader.
int TknDetectFlavour(TknContext* ctx) {
    for (int i = ctx->Position; i < ctx->WindowEnd; ++i) {
        const std::uint8_t c = ctx->WorkBuffer[i];
        if (c == ':' || c == '#') {
            ctx->Flavour = kTknFlavourCompact;
            ctx->Version = c == '#' ? 1 : 0;
            return i - ctx->Position;
        }
        if (c == '<' && matchesAt(ctx, i + 1, kHeaderTag)) {
            ctx->Flavour = kTknFlavourXml;
            return i - ctx->Position;
        }
    }
    return -1;
}

// Needs the whole header in the window, from Position to its end tag. The fields go into the
// context first, because the key steps that follow work from there. Success means that the MAC was
// computed, not that it equals the file's: HeaderMAC and HeaderMacComputed both stay in the
// context for comparison.
int TknParseXmlHeader(TknContext* ctx) {
    int end = -1;
    for (int i = ctx->Position; i + 2 <= ctx->WindowEnd; ++i) {
        if (matchesAt(ctx, i, "</") && matchesAt(ctx, i + 2, kHeaderTag)) {
            end = i;
            break;
        }
    }
    if (end < 0) return kTknErrMalformed;
    TknXmlTreePtr tree = TknXmlNewTree();
    if (!tree) return kTknErrMemory;
    if (parseRange(tree.get(), ctx, ctx->Position, end) != kTknOk) return kTknErrMalformed;
    char number[kNumberLimit + 1];
    getText(tree.get(), "TKNHeader.Version", number, kNumberLimit);
    // An absent or empty Version becomes -1, which stays distinct from a written 0.
    ctx->Version = number[0] != '\0' ? static_cast<std::int32_t>(std::strtol(number, nullptr, 10)) : -1;
    getText(tree.get(), "TKNHeader.Origin", ctx->Origin, kShortTextLimit);
    getText(tree.get(), "TKNHeader.Dest", ctx->Dest, kShortTextLimit);
    getText(tree.get(), "TKNHeader.Name", ctx->Name, kShortTextLimit);
    getText(tree.get(), "TKNHeader.Secret", ctx->Secret, kShortTextLimit);
    getText(tree.get(), "TKNHeader.HeaderMAC", ctx->HeaderMAC, sizeof ctx->HeaderMAC - 1);
    // The order is fixed: the secret just read is decrypted, the batch keys are derived, and only
    // then is the MAC computed under BatchMacKey. The signature takes in the header here, ahead of
    // the records.
    int rc = TknDecryptSecret(ctx);
    if (rc == kTknOk) rc = TknDeriveKeys(ctx, TknKeyLevel::Batch);
    if (rc == kTknOk) rc = TknComputeMac(tree.get(), ctx->HeaderMacComputed, ctx->BatchMacKey, kTknBatchMacConstant);
    if (rc == kTknOk) rc = TknSignatureUpdate(tree.get(), ctx);
    if (rc != kTknOk) return rc;
    ctx->Flavour = kTknFlavourXml;
    // Position stops at the end tag, not after it. The record search passes over that tag, since
    // the record's opening tag includes its closing bracket and cannot match the header's name. On
    // an earlier failure Position and RecordStart keep their old values.
    ctx->Position = end;
    ctx->RecordStart = end;
    return kTknOk;
}

// Writes the context's fields as they stand, so Secret must already be in its file form and
// BatchMacKey already derived. Failures after the tree is allocated are all reported as
// kTknErrWrite.
int TknWriteXmlHeader(TknContext* ctx) {
    TknXmlTreePtr tree = TknXmlNewTree();
    if (!tree) return kTknErrMemory;
    char version[kNumberLimit + 1];
    std::snprintf(version, sizeof version, "%d", ctx->Version);
    int rc = TknXmlAddElement(tree.get(), "TKNHeader");
    if (rc == kTknOk) rc = addLeaf(tree.get(), "Version", version);
    if (rc == kTknOk) rc = addLeaf(tree.get(), "Origin", ctx->Origin);
    if (rc == kTknOk) rc = addLeaf(tree.get(), "Dest", ctx->Dest);
    if (rc == kTknOk) rc = addLeaf(tree.get(), "Name", ctx->Name);
    if (rc == kTknOk) rc = addLeaf(tree.get(), "Secret", ctx->Secret);
    if (rc == kTknOk) rc = addMac(tree.get(), "HeaderMAC", ctx->BatchMacKey, kTknBatchMacConstant);
    if (rc == kTknOk) rc = TknXmlCloseElement(tree.get());
    if (rc == kTknOk) rc = serializeInto(ctx, tree.get());
    return rc == kTknOk ? kTknOk : kTknErrWrite;
}

int TknParseTokenRecord(TknContext* ctx) {
    int start = -1;
    for (int i = ctx->Position; i + 6 <= ctx->WindowEnd; ++i) {
        if (matchesAt(ctx, i, kRecordOpen)) {
            start = i;
            break;
        }
    }
    if (start < 0) return kTknErrNoMoreData;
    // Moved before the end tag is sought: if the window cuts the record off, the answer is
    // kTknErrNoMoreData with Position at the opening tag, and a call over a fuller window resumes
    // there. Without an opening tag Position stays unchanged.
    ctx->Position = start;
    int end = -1;
    for (int i = start; i + 8 <= ctx->WindowEnd; ++i) {
        if (matchesAt(ctx, i, kRecordClose)) {
            // Unlike the header's, this range includes the closing tag: one found at 200 gives an
            // end of 206, where the search for the next record begins.
            end = i + static_cast<int>(kRecordClose.size());
            break;
        }
    }
    if (end < 0) return kTknErrNoMoreData;
    TknXmlTreePtr tree = TknXmlNewTree();
    if (!tree) return kTknErrMemory;
    if (parseRange(tree.get(), ctx, start, end) != kTknOk) return kTknErrMalformed;
    TknTokenRecord& r = ctx->Record;
    getText(tree.get(), "TKN.SN", r.SN, kSerialLimit);
    getText(tree.get(), "TKN.Seed", r.Seed, kSeedLimit);
    getText(tree.get(), "TKN.TokenMAC", r.TokenMAC, kMacTextLimit);
    // Token keys are derived anew for each record, after its fields are stored, because
    // TknDeriveKeys sees only the context. Seed stays in the text form read from the file.
    int rc = TknDeriveKeys(ctx, TknKeyLevel::Token);
    if (rc == kTknOk) rc = TknComputeMac(tree.get(), ctx->TokenMacComputed, ctx->TokenMacKey, kTknTokenMacConstant);
    if (rc == kTknOk) rc = TknSignatureUpdate(tree.get(), ctx);
    // A MAC failure is reported as a record error here, while other codes pass through. Position
    // still points at this record's opening tag, so a repeated call meets the same record.
    if (rc != kTknOk) return rc == kTknErrMac ? kTknErrRecord : rc;
    ctx->Position = end;
    return kTknOk;
}

// Expects TokenMacKey to belong to the record being written, as no keys are derived here. SN and
// Seed go out as the texts held in ctx->Record, followed by the MAC that covers them.
int TknFormatTokenRecord(TknContext* ctx) {
    TknXmlTreePtr tree = TknXmlNewTree();
    if (!tree) return kTknErrMemory;
    int rc = TknXmlAddElement(tree.get(), "TKN");
    if (rc == kTknOk) rc = addLeaf(tree.get(), "SN", ctx->Record.SN);
    if (rc == kTknOk) rc = addLeaf(tree.get(), "Seed", ctx->Record.Seed);
    if (rc == kTknOk) rc = addMac(tree.get(), "TokenMAC", ctx->TokenMacKey, kTknTokenMacConstant);
    if (rc == kTknOk) rc = TknXmlCloseElement(tree.get());
    if (rc == kTknOk) rc = serializeInto(ctx, tree.get());
    return rc == kTknOk ? kTknOk : kTknErrWrite;
}

int TknParseCompactRecord(TknContext*) { return kTknErrNoOutput; }
int TknFormatCompactRecord(TknContext*) { return kTknErrNoOutput; }
int TknWrapBuffer(TknContext*, unsigned char*, int*, int) { return kTknErrCrypto; }
int TknUnwrapBuffer(TknContext*, unsigned char*, int*) { return kTknErrCrypto; }
