#pragma once

// Getters and setters of the header and of the current record. A record value equal to the
// header default of the same name is not stored, and an unset record value reads as that
// default, so a batch states each common value once. Seeds and attribute values may be stored
// enciphered ("=" and base64). Every accessor takes the context first and answers 0 or a
// negative status; outputs of text getters hold `limit` characters and a terminator.

#include "tokenfile/TknDate.h"

#include <cstdint>

struct TknContext;

// ---- header ----------------------------------------------------------------------------
[[nodiscard]] int TknGetFlavour(TknContext* ctx, int* out);
[[nodiscard]] int TknSetFlavour(TknContext* ctx, int value);  // 0 or 1
[[nodiscard]] int TknGetVersion(TknContext* ctx, int* out);
[[nodiscard]] int TknSetVersion(TknContext* ctx, int value);
[[nodiscard]] int TknGetNumTokens(TknContext* ctx, int* out);
[[nodiscard]] int TknSetNumTokens(TknContext* ctx, int value);

[[nodiscard]] int TknGetOrigin(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknSetOrigin(TknContext* ctx, const char* text);
[[nodiscard]] int TknGetDest(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknSetDest(TknContext* ctx, const char* text);
[[nodiscard]] int TknGetName(TknContext* ctx, char* out, int limit);
// Also draws a new batch secret and derives the batch keys for the new name; a failure of
// either is reported and leaves the name, the secret and the keys as they were.
[[nodiscard]] int TknSetName(TknContext* ctx, const char* text);
[[nodiscard]] int TknGetSecret(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknGetPurpose(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknSetPurpose(TknContext* ctx, const char* text);
[[nodiscard]] int TknGetFirstToken(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknSetFirstToken(TknContext* ctx, const char* text);
[[nodiscard]] int TknGetLastToken(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknSetLastToken(TknContext* ctx, const char* text);

[[nodiscard]] int TknGetDefBirth(TknContext* ctx, TknDateTime* out);
[[nodiscard]] int TknSetDefBirth(TknContext* ctx, const TknDateTime* date);
[[nodiscard]] int TknGetDefDeath(TknContext* ctx, TknDateTime* out);
[[nodiscard]] int TknSetDefDeath(TknContext* ctx, const TknDateTime* date);

// Header defaults: -7 outside the range, -31 once a record value was set.
[[nodiscard]] int TknGetDefDigits(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefDigits(TknContext* ctx, int value);  // 4 to 8
[[nodiscard]] int TknGetDefInterval(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefInterval(TknContext* ctx, int value);  // 10 to 86400
[[nodiscard]] int TknGetDefAlg(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefAlg(TknContext* ctx, int value);  // 0 or 1
[[nodiscard]] int TknGetDefMode(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefMode(TknContext* ctx, int value);  // 0 to 3
[[nodiscard]] int TknGetDefPrecision(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefPrecision(TknContext* ctx, int value);  // 0 to 86400
[[nodiscard]] int TknGetDefSmallWin(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefSmallWin(TknContext* ctx, int value);  // 0 to 43200
[[nodiscard]] int TknGetDefMediumWin(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefMediumWin(TknContext* ctx, int value);
[[nodiscard]] int TknGetDefLargeWin(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefLargeWin(TknContext* ctx, int value);
[[nodiscard]] int TknGetDefAddPIN(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefAddPIN(TknContext* ctx, int value);
[[nodiscard]] int TknGetDefKeypad(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefKeypad(TknContext* ctx, int value);
[[nodiscard]] int TknGetDefProtLevel(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefProtLevel(TknContext* ctx, int value);  // 0 to 5
[[nodiscard]] int TknGetDefRevision(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefRevision(TknContext* ctx, int value);
[[nodiscard]] int TknGetDefTimeDerivedSeeds(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefTimeDerivedSeeds(TknContext* ctx, int value);
[[nodiscard]] int TknGetDefAppDerivedSeeds(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefAppDerivedSeeds(TknContext* ctx, int value);
[[nodiscard]] int TknGetDefCopyProtection(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefCopyProtection(TknContext* ctx, int value);
[[nodiscard]] int TknGetDefPinType(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefPinType(TknContext* ctx, int value);
[[nodiscard]] int TknGetDefFormFactor(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDefFormFactor(TknContext* ctx, int value);

// ---- current record ----------------------------------------------------------------------
// SN's setter also derives the token keys; a failure is reported and leaves SN and the keys.
[[nodiscard]] int TknGetSN(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknSetSN(TknContext* ctx, const char* text);
[[nodiscard]] int TknGetBirth(TknContext* ctx, TknDateTime* out);
[[nodiscard]] int TknSetBirth(TknContext* ctx, const TknDateTime* date);
[[nodiscard]] int TknGetDeath(TknContext* ctx, TknDateTime* out);
[[nodiscard]] int TknSetDeath(TknContext* ctx, const TknDateTime* date);
[[nodiscard]] int TknGetDigits(TknContext* ctx, int* out);
[[nodiscard]] int TknSetDigits(TknContext* ctx, int value);  // 4 to 8
[[nodiscard]] int TknGetInterval(TknContext* ctx, int* out);
[[nodiscard]] int TknSetInterval(TknContext* ctx, int value);  // 10 to 86400
[[nodiscard]] int TknGetAlg(TknContext* ctx, int* out);
[[nodiscard]] int TknSetAlg(TknContext* ctx, int value);  // 0 or 1
[[nodiscard]] int TknGetMode(TknContext* ctx, int* out);
[[nodiscard]] int TknSetMode(TknContext* ctx, int value);  // 0 to 3
[[nodiscard]] int TknGetAddPIN(TknContext* ctx, int* out);
[[nodiscard]] int TknSetAddPIN(TknContext* ctx, int value);
[[nodiscard]] int TknGetPinType(TknContext* ctx, int* out);
[[nodiscard]] int TknSetPinType(TknContext* ctx, int value);
[[nodiscard]] int TknGetTimeDerivedSeeds(TknContext* ctx, int* out);
[[nodiscard]] int TknSetTimeDerivedSeeds(TknContext* ctx, int value);
[[nodiscard]] int TknGetAppDerivedSeeds(TknContext* ctx, int* out);
[[nodiscard]] int TknSetAppDerivedSeeds(TknContext* ctx, int value);
[[nodiscard]] int TknGetFormFactor(TknContext* ctx, int* out);
[[nodiscard]] int TknSetFormFactor(TknContext* ctx, int value);
[[nodiscard]] int TknGetUserFirstName(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknSetUserFirstName(TknContext* ctx, const char* text);
[[nodiscard]] int TknGetUserLastName(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknSetUserLastName(TknContext* ctx, const char* text);
[[nodiscard]] int TknGetUserLogin(TknContext* ctx, char* out, int limit);
[[nodiscard]] int TknSetUserLogin(TknContext* ctx, const char* text);

// ---- seed, attributes, certificate ------------------------------------------------------
inline constexpr int kTknSeedBlockBytes = 256;
// Enciphers the 256-byte block under the token key ("=" and 344 base64 characters); an
// enciphering failure is reported (-6) and leaves the stored seed as it was.
[[nodiscard]] int TknSetSeed(TknContext* ctx, const std::uint8_t block[256], int bits);
// The whole block when size is 346 or more, else the first 16 bytes (8 of a compact record).
[[nodiscard]] int TknGetSeed(TknContext* ctx, std::uint8_t* out, int* bits, int size);

[[nodiscard]] int TknAddBatchAttribute(TknContext* ctx, const char* name, const char* value, int encipher);
[[nodiscard]] int TknGetBatchAttributeCount(TknContext* ctx, int* out);
[[nodiscard]] int TknFirstBatchAttribute(TknContext* ctx, char* name, int nameLimit, char* value, int valueLimit);
[[nodiscard]] int TknNextBatchAttribute(TknContext* ctx, char* name, int nameLimit, char* value, int valueLimit);
[[nodiscard]] int TknAddTokenAttribute(TknContext* ctx, const char* name, const char* value, int encipher);
[[nodiscard]] int TknGetTokenAttribute(TknContext* ctx, const char* name, int occurrence, char* out, int limit);
[[nodiscard]] int TknFormatTokenAttributes(TknContext* ctx, char* out, int room);
// Standard XML entities; the output holds 513 characters.
[[nodiscard]] int TknEscapeText(const char* text, int count, char* out);

[[nodiscard]] int TknGetBatchCertificate(TknContext* ctx, std::uint8_t* out, int* size);
[[nodiscard]] int TknSetVerifyKey(TknContext* ctx, const std::uint8_t* key, int length);
