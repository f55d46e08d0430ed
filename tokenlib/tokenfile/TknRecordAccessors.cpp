// Getters and setters of the current record. A value equal to the header default is not
// stored (the record keeps what it held), and an unset value reads as the header default.

#include "tokenfile/TknAccessors.h"

#include "tokenfile/TknAccessorRules.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"

#include <cstring>

using namespace tkn_rules;

namespace {

// Gives access to the current record on top of the header defaults. Numbers and dates use -1, in
// the value or the year, to mark an unset field; the getters then turn to the matching Def* value
// in the context, and the setters leave the record alone when the new value equals it. Because a
// record may thus rely on a default, these setters turn on RecordValuesSet, after which the Def*
// setters refuse changes. Texts have no default; setting the serial number also derives the token
// keys, and the old state is put back on failure.
template <typename Field>
int getWithDefault(TknContext* ctx, Field TknTokenRecord::*field, std::int32_t TknContext::*fallback, int* out) {
    if (ctx == nullptr) return kTknErrArgument;
    if (out == nullptr) return kTknErrRange;
    *out = -1;
    // Brings FormFactor, which the record keeps unsigned, to the same test as the signed fields:
    // 0xFFFFFFFF becomes -1 and reads as unset.
    const auto value = static_cast<std::int32_t>(ctx->Record.*field);
    if (value != -1) {
        *out = value;
        return kTknOk;
    }
    return getInt(ctx->*fallback, out);
}

// With a default of 1 and an unset record field, setting 1 leaves the field at -1 and the getter
// still returns 1; setting 2 stores 2. A value out of range changes neither the record nor
// RecordValuesSet.
template <typename Field>
int setRecordValue(TknContext* ctx, Field TknTokenRecord::*field, std::int32_t TknContext::*fallback, int value,
                   Range range = kAnyValue) {
    if (ctx == nullptr) return kTknErrArgument;
    if (!range.holds(value)) return kTknErrRange;
    if (value != ctx->*fallback) ctx->Record.*field = static_cast<Field>(value);
    // Set even when nothing was stored: that is the very case in which the record depends on the
    // default staying as it is.
    ctx->RecordValuesSet = 1;
    return kTknOk;
}

// A null out skips the record test and goes on to getHeaderDate, which decides the result.
int getDateWithDefault(TknContext* ctx, TknDateTime TknTokenRecord::*field, TknDateTime TknContext::*fallback,
                       TknDateTime* out) {
    if (ctx == nullptr) return kTknErrArgument;
    if (out != nullptr && (ctx->Record.*field).year != -1) {
        *out = ctx->Record.*field;
        return kTknOk;
    }
    return getHeaderDate(ctx->*fallback, out);
}

// A year of -1 is refused because a date stored with it would read as unset, and the getter would
// turn to the header's date.
int setRecordDate(TknContext* ctx, TknDateTime TknTokenRecord::*field, TknDateTime TknContext::*fallback,
                  const TknDateTime* date) {
    if (ctx == nullptr) return kTknErrArgument;
    if (date == nullptr || date->year == -1) return kTknErrTreeFull;  // -9: no date
    // The comparison covers the whole struct, so a date that differs from the default in a single
    // field is stored.
    if (std::memcmp(date, &(ctx->*fallback), sizeof *date) != 0) ctx->Record.*field = *date;
    ctx->RecordValuesSet = 1;
    return kTknOk;
}

}  // namespace

int TknGetSN(TknContext* ctx, char* out, int limit) { return ctx ? getRecordText(ctx->Record.SN, out, limit) : kTknErrArgument; }

// Returns the code of the first step that failed, with SN and both token keys as they were before
// the call. It does not turn on RecordValuesSet itself, so setting the serial number does not
// close the Def* values.
int TknSetSN(TknContext* ctx, const char* text) {
    if (ctx == nullptr) return kTknErrArgument;
    char previous[sizeof ctx->Record.SN];
    ZEL::FixedSecret<std::uint8_t[16]> encryptKey, macKey;
    std::memcpy(previous, ctx->Record.SN, sizeof previous);
    std::memcpy(encryptKey.data(), ctx->TokenEncryptKey, 16);
    std::memcpy(macKey.data(), ctx->TokenMacKey, 16);
    int rc = setText(ctx->Record.SN, text);
    // The token keys hang from the serial number, so they are made whenever it is set.
    if (rc == kTknOk) rc = TknDeriveKeys(ctx, TknKeyLevel::Token);
    // Covers a refused text as well as a derivation that failed with the new SN already in place.
    // Without the restore the record could hold one serial number and the keys of another.
    if (rc != kTknOk) {
        std::memcpy(ctx->Record.SN, previous, sizeof previous);
        std::memcpy(ctx->TokenEncryptKey, encryptKey.data(), 16);
        std::memcpy(ctx->TokenMacKey, macKey.data(), 16);
    }
    return rc;
}

int TknGetBirth(TknContext* ctx, TknDateTime* out) {
    return getDateWithDefault(ctx, &TknTokenRecord::Birth, &TknContext::DefBirth, out);
}
// Closes the header defaults as well, even when the date equals DefBirth.
int TknSetBirth(TknContext* ctx, const TknDateTime* date) {
    return setRecordDate(ctx, &TknTokenRecord::Birth, &TknContext::DefBirth, date);
}
int TknGetDeath(TknContext* ctx, TknDateTime* out) {
    return getDateWithDefault(ctx, &TknTokenRecord::Death, &TknContext::DefDeath, out);
}
int TknSetDeath(TknContext* ctx, const TknDateTime* date) {
    return setRecordDate(ctx, &TknTokenRecord::Death, &TknContext::DefDeath, date);
}

int TknGetDigits(TknContext* ctx, int* out) { return getWithDefault(ctx, &TknTokenRecord::Digits, &TknContext::DefDigits, out); }
int TknSetDigits(TknContext* ctx, int v) { return setRecordValue(ctx, &TknTokenRecord::Digits, &TknContext::DefDigits, v, kDigits); }
int TknGetInterval(TknContext* ctx, int* out) { return getWithDefault(ctx, &TknTokenRecord::Interval, &TknContext::DefInterval, out); }
int TknSetInterval(TknContext* ctx, int v) { return setRecordValue(ctx, &TknTokenRecord::Interval, &TknContext::DefInterval, v, kInterval); }
int TknGetAlg(TknContext* ctx, int* out) { return getWithDefault(ctx, &TknTokenRecord::Alg, &TknContext::DefAlg, out); }
int TknSetAlg(TknContext* ctx, int v) { return setRecordValue(ctx, &TknTokenRecord::Alg, &TknContext::DefAlg, v, kAlg); }
int TknGetMode(TknContext* ctx, int* out) { return getWithDefault(ctx, &TknTokenRecord::Mode, &TknContext::DefMode, out); }
int TknSetMode(TknContext* ctx, int v) { return setRecordValue(ctx, &TknTokenRecord::Mode, &TknContext::DefMode, v, kMode); }
int TknGetAddPIN(TknContext* ctx, int* out) { return getWithDefault(ctx, &TknTokenRecord::AddPIN, &TknContext::DefAddPIN, out); }
int TknSetAddPIN(TknContext* ctx, int v) { return setRecordValue(ctx, &TknTokenRecord::AddPIN, &TknContext::DefAddPIN, v); }
int TknGetPinType(TknContext* ctx, int* out) { return getWithDefault(ctx, &TknTokenRecord::PinType, &TknContext::DefPinType, out); }
int TknSetPinType(TknContext* ctx, int v) { return setRecordValue(ctx, &TknTokenRecord::PinType, &TknContext::DefPinType, v); }
int TknGetTimeDerivedSeeds(TknContext* ctx, int* out) {
    return getWithDefault(ctx, &TknTokenRecord::TimeDerivedSeeds, &TknContext::DefTimeDerivedSeeds, out);
}
int TknSetTimeDerivedSeeds(TknContext* ctx, int v) {
    return setRecordValue(ctx, &TknTokenRecord::TimeDerivedSeeds, &TknContext::DefTimeDerivedSeeds, v);
}
int TknGetAppDerivedSeeds(TknContext* ctx, int* out) {
    return getWithDefault(ctx, &TknTokenRecord::AppDerivedSeeds, &TknContext::DefAppDerivedSeeds, out);
}
int TknSetAppDerivedSeeds(TknContext* ctx, int v) {
    return setRecordValue(ctx, &TknTokenRecord::AppDerivedSeeds, &TknContext::DefAppDerivedSeeds, v);
}
int TknGetFormFactor(TknContext* ctx, int* out) {
    return getWithDefault(ctx, &TknTokenRecord::FormFactor, &TknContext::DefFormFactor, out);
}
// The int is cast to the unsigned field and the getter casts it back, so -2 is held as 4294967294
// and returns as -2; only -1 reads as unset.
int TknSetFormFactor(TknContext* ctx, int v) {
    return setRecordValue(ctx, &TknTokenRecord::FormFactor, &TknContext::DefFormFactor, v);
}

int TknGetUserFirstName(TknContext* ctx, char* out, int limit) {
    return ctx ? getRecordText(ctx->Record.UserFirstName, out, limit) : kTknErrArgument;
}
// User texts belong to the record alone: setting one derives no key and leaves RecordValuesSet as
// it is.
int TknSetUserFirstName(TknContext* ctx, const char* text) { return ctx ? setText(ctx->Record.UserFirstName, text) : kTknErrArgument; }
int TknGetUserLastName(TknContext* ctx, char* out, int limit) {
    return ctx ? getRecordText(ctx->Record.UserLastName, out, limit) : kTknErrArgument;
}
int TknSetUserLastName(TknContext* ctx, const char* text) { return ctx ? setText(ctx->Record.UserLastName, text) : kTknErrArgument; }
int TknGetUserLogin(TknContext* ctx, char* out, int limit) {
    return ctx ? getRecordText(ctx->Record.UserLogin, out, limit) : kTknErrArgument;
}
int TknSetUserLogin(TknContext* ctx, const char* text) { return ctx ? setText(ctx->Record.UserLogin, text) : kTknErrArgument; }
