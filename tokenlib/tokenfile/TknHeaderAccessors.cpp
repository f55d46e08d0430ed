// Header getters and setters: texts, dates and integers of the batch, with the Def* defaults
// refused once a record value has been set.

#include "tokenfile/TknAccessors.h"

#include "tokenfile/TknAccessorRules.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"

#include <cstring>

using namespace tkn_rules;

namespace {

// Lets a caller read and change the batch values held in TknContext. The setters differ in their
// rules: Def* values go through setDefault or setDefaultDate, which refuse them once
// RecordValuesSet is on, Version and NumTokens take whatever is given, and texts go through
// setText. TknSetName stands apart, since a new name also replaces the batch secret and keys, and
// all of it is undone when a step fails. Defaults have to be set before the first record value,
// because the record's number and date setters turn RecordValuesSet on.
constexpr Range kPrecision{0, 86400};
constexpr Range kWindow{0, 43200};
constexpr Range kProtLevel{0, 5};
constexpr Range kFlavour{0, 1};

// RecordValuesSet closes the defaults because the record setters do not store a value equal to the
// default. If DefAddPIN is 1 and TknSetAddPIN is given 1, an unset record field stays unset;
// changing DefAddPIN to 0 afterwards would turn that record's value into 0. The range is tested
// first, so a value outside it reports kTknErrRange even when it also comes too late. On an error
// the field keeps its old value.
int setDefault(TknContext* ctx, std::int32_t TknContext::*field, int value, Range range = kAnyValue) {
    if (ctx == nullptr) return kTknErrArgument;
    if (!range.holds(value)) return kTknErrRange;
    if (ctx->RecordValuesSet) return kTknErrDefaultLate;
    ctx->*field = value;
    return kTknOk;
}

// For Version and NumTokens, which no record getter falls back on, so they may change whether or
// not RecordValuesSet is on.
int setUnchecked(TknContext* ctx, std::int32_t TknContext::*field, int value) {
    if (ctx == nullptr) return kTknErrArgument;
    ctx->*field = value;
    return kTknOk;
}

// Copies the date, so the caller's struct is not needed afterwards. The lateness rule of
// setDefault applies here too, since record dates fall back on these.
int setDefaultDate(TknContext* ctx, TknDateTime TknContext::*field, const TknDateTime* date) {
    if (ctx == nullptr) return kTknErrArgument;
    if (date == nullptr) return kTknErrTreeFull;  // -9: no date
    if (ctx->RecordValuesSet) return kTknErrDefaultLate;
    ctx->*field = *date;
    return kTknOk;
}

// Saves what the Name setter changes, and puts it back unless the setter succeeds.
struct BatchKeysBackup {
    // Borrowed, not owned: the context has to outlive the backup, whose destructor writes through
    // this pointer.
    TknContext* ctx;
    // Holds the whole array, not just the text, so the restored field is byte for byte what it
    // was.
    char name[sizeof TknContext::Name];
    ZEL::FixedSecret<std::uint8_t[16]> secret, encryptKey, macKey;
    // Starts false, so a return that never reaches the assignment in TknSetName restores as well.
    bool keep = false;
    explicit BatchKeysBackup(TknContext* c) : ctx(c) {
        std::memcpy(name, c->Name, sizeof name);
        std::memcpy(secret.data(), c->BatchSecret, 16);
        std::memcpy(encryptKey.data(), c->BatchEncryptKey, 16);
        std::memcpy(macKey.data(), c->BatchMacKey, 16);
    }
    // Runs after the return value of TknSetName has been computed, so undoing the change does not
    // alter the code returned.
    ~BatchKeysBackup() {
        if (!keep) {
            std::memcpy(ctx->Name, name, sizeof name);
            std::memcpy(ctx->BatchSecret, secret.data(), 16);
            std::memcpy(ctx->BatchEncryptKey, encryptKey.data(), 16);
            std::memcpy(ctx->BatchMacKey, macKey.data(), 16);
        }
    }
};

}  // namespace

int TknGetFlavour(TknContext* ctx, int* out) { return ctx ? getInt(ctx->Flavour, out) : kTknErrArgument; }
// Not bound by RecordValuesSet; a refused value leaves Flavour as it was.
int TknSetFlavour(TknContext* ctx, int value) {
    if (ctx == nullptr) return kTknErrArgument;
    if (!kFlavour.holds(value)) return kTknErrRange;
    ctx->Flavour = value;
    return kTknOk;
}
int TknGetVersion(TknContext* ctx, int* out) { return ctx ? getInt(ctx->Version, out) : kTknErrArgument; }
int TknSetVersion(TknContext* ctx, int value) { return setUnchecked(ctx, &TknContext::Version, value); }
int TknGetNumTokens(TknContext* ctx, int* out) { return ctx ? getInt(ctx->NumTokens, out) : kTknErrArgument; }
int TknSetNumTokens(TknContext* ctx, int value) { return setUnchecked(ctx, &TknContext::NumTokens, value); }

int TknGetOrigin(TknContext* ctx, char* out, int limit) { return ctx ? getHeaderText(ctx->Origin, out, limit) : kTknErrArgument; }
int TknSetOrigin(TknContext* ctx, const char* text) { return ctx ? setText(ctx->Origin, text) : kTknErrArgument; }
int TknGetDest(TknContext* ctx, char* out, int limit) { return ctx ? getHeaderText(ctx->Dest, out, limit) : kTknErrArgument; }
int TknSetDest(TknContext* ctx, const char* text) { return ctx ? setText(ctx->Dest, text) : kTknErrArgument; }
int TknGetName(TknContext* ctx, char* out, int limit) { return ctx ? getHeaderText(ctx->Name, out, limit) : kTknErrArgument; }
// This is the text the reader takes from the Secret element, not BatchSecret, which TknSetName
// replaces.
int TknGetSecret(TknContext* ctx, char* out, int limit) { return ctx ? getHeaderText(ctx->Secret, out, limit) : kTknErrArgument; }
int TknGetPurpose(TknContext* ctx, char* out, int limit) { return ctx ? getHeaderText(ctx->Purpose, out, limit) : kTknErrArgument; }
int TknSetPurpose(TknContext* ctx, const char* text) { return ctx ? setText(ctx->Purpose, text) : kTknErrArgument; }
int TknGetFirstToken(TknContext* ctx, char* out, int limit) { return ctx ? getHeaderText(ctx->FirstToken, out, limit) : kTknErrArgument; }
int TknSetFirstToken(TknContext* ctx, const char* text) { return ctx ? setText(ctx->FirstToken, text) : kTknErrArgument; }
int TknGetLastToken(TknContext* ctx, char* out, int limit) { return ctx ? getHeaderText(ctx->LastToken, out, limit) : kTknErrArgument; }
int TknSetLastToken(TknContext* ctx, const char* text) { return ctx ? setText(ctx->LastToken, text) : kTknErrArgument; }

// Giving the same name again still makes a new secret and derives the keys anew. Call it before
// TknWriteXmlHeader, which computes HeaderMAC with the BatchMacKey it finds in the context.
int TknSetName(TknContext* ctx, const char* text) {
    if (ctx == nullptr) return kTknErrArgument;
    // Taken after the null check, because the constructor reads through ctx, and before setText
    // touches Name.
    BatchKeysBackup backup(ctx);
    int rc = setText(ctx->Name, text);
    if (rc != kTknOk) return rc;
    // Every batch written gets a batch secret of its own, and keys for its name.
    rc = TknGatherEntropy(ctx->BatchSecret, 16);
    // Runs with the new name and secret already stored in the context; skipped when the entropy
    // call failed.
    if (rc == kTknOk) rc = TknDeriveKeys(ctx, TknKeyLevel::Batch);
    backup.keep = rc == kTknOk;
    return rc;
}

int TknGetDefBirth(TknContext* ctx, TknDateTime* out) { return ctx ? getHeaderDate(ctx->DefBirth, out) : kTknErrArgument; }
// Until a record value is set, this also changes what TknGetBirth returns for a record without a
// birth date of its own.
int TknSetDefBirth(TknContext* ctx, const TknDateTime* date) { return setDefaultDate(ctx, &TknContext::DefBirth, date); }
int TknGetDefDeath(TknContext* ctx, TknDateTime* out) { return ctx ? getHeaderDate(ctx->DefDeath, out) : kTknErrArgument; }
int TknSetDefDeath(TknContext* ctx, const TknDateTime* date) { return setDefaultDate(ctx, &TknContext::DefDeath, date); }

int TknGetDefDigits(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefDigits, out) : kTknErrArgument; }
// kDigits also bounds TknSetDigits, so a default set here obeys the same limits as a record value;
// kInterval, kAlg and kMode are shared in the same way.
int TknSetDefDigits(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefDigits, v, kDigits); }
int TknGetDefInterval(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefInterval, out) : kTknErrArgument; }
int TknSetDefInterval(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefInterval, v, kInterval); }
int TknGetDefAlg(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefAlg, out) : kTknErrArgument; }
int TknSetDefAlg(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefAlg, v, kAlg); }
int TknGetDefMode(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefMode, out) : kTknErrArgument; }
int TknSetDefMode(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefMode, v, kMode); }
int TknGetDefPrecision(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefPrecision, out) : kTknErrArgument; }
int TknSetDefPrecision(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefPrecision, v, kPrecision); }
int TknGetDefSmallWin(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefSmallWin, out) : kTknErrArgument; }
int TknSetDefSmallWin(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefSmallWin, v, kWindow); }
int TknGetDefMediumWin(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefMediumWin, out) : kTknErrArgument; }
int TknSetDefMediumWin(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefMediumWin, v, kWindow); }
int TknGetDefLargeWin(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefLargeWin, out) : kTknErrArgument; }
int TknSetDefLargeWin(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefLargeWin, v, kWindow); }
int TknGetDefAddPIN(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefAddPIN, out) : kTknErrArgument; }
// No range is passed, so kAnyValue applies in place of a limit of its own; the lateness check
// still holds.
int TknSetDefAddPIN(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefAddPIN, v); }
int TknGetDefKeypad(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefKeypad, out) : kTknErrArgument; }
int TknSetDefKeypad(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefKeypad, v); }
int TknGetDefProtLevel(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefProtLevel, out) : kTknErrArgument; }
int TknSetDefProtLevel(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefProtLevel, v, kProtLevel); }
int TknGetDefRevision(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefRevision, out) : kTknErrArgument; }
int TknSetDefRevision(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefRevision, v); }
int TknGetDefTimeDerivedSeeds(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefTimeDerivedSeeds, out) : kTknErrArgument; }
int TknSetDefTimeDerivedSeeds(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefTimeDerivedSeeds, v); }
int TknGetDefAppDerivedSeeds(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefAppDerivedSeeds, out) : kTknErrArgument; }
int TknSetDefAppDerivedSeeds(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefAppDerivedSeeds, v); }
int TknGetDefCopyProtection(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefCopyProtection, out) : kTknErrArgument; }
int TknSetDefCopyProtection(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefCopyProtection, v); }
int TknGetDefPinType(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefPinType, out) : kTknErrArgument; }
int TknSetDefPinType(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefPinType, v); }
int TknGetDefFormFactor(TknContext* ctx, int* out) { return ctx ? getInt(ctx->DefFormFactor, out) : kTknErrArgument; }
// Held as a plain 32-bit integer here; the header writer and reader convert it to and from
// hexadecimal.
int TknSetDefFormFactor(TknContext* ctx, int v) { return setDefault(ctx, &TknContext::DefFormFactor, v); }
