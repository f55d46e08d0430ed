#pragma once

// The token batch file context: all the state of one open token batch file, in one record
// that the caller owns. Every operation takes the context first and answers 0 or a negative
// status (TknStatus.h); none throws.

#include "tokenfile/TknDate.h"
#include "ZEL/Scoped.h"

#include <cstdint>
#include <cstdio>

inline constexpr int kTknDefaultBufferSize = 30000;
inline constexpr int kTknWindowStep = 15000;
inline constexpr int kTknKeyInputLimit = 32;
inline constexpr int kTknMaxBatchAttributes = 100;
inline constexpr int kTknMaxTokenAttributes = 50;
inline constexpr int kTknSignatureLimit = 512;
inline constexpr int kTknCertificateLimit = 10000;

inline constexpr std::int32_t kTknFlavourCompact = 0;
inline constexpr std::int32_t kTknFlavourXml = 1;
inline constexpr std::int32_t kTknModeNotOpen = -1;
inline constexpr std::int32_t kTknModeRead = 0;
inline constexpr std::int32_t kTknModeWrite = 1;

// The current token record: the one being read or written.
struct TknTokenRecord {
    char SN[13];
    std::int32_t SeedBits;
    char Seed[346];
    TknDateTime Birth;
    TknDateTime Death;
    std::int32_t Digits, Interval, Alg, Mode, Precision, SmallWin, MediumWin, LargeWin, AddPIN, LocalPIN,
        TimeDerivedSeeds, AppDerivedSeeds, Keypad, ProtLevel, Revision, CopyProtection, PinType;
    std::uint32_t FormFactor;
    std::int32_t AttributeCount;
    char AttributeNames[kTknMaxTokenAttributes][49];
    char AttributeValues[kTknMaxTokenAttributes][513];
    char UserFirstName[25];
    char UserLastName[25];
    char UserLogin[49];
    char TokenMAC[33];
};

struct TknVerification;  // the signature check's toolkit objects (TknSignature.cpp)

struct TknContext {
    std::int32_t Flavour;
    std::int32_t Version;
    char Origin[33], Dest[33], Name[33], Secret[33];
    char Purpose[129];
    char Comment[257];
    char FirstToken[13], LastToken[13];
    std::int32_t NumTokens;
    TknDateTime DefBirth, DefDeath;
    std::int32_t DefDigits, DefInterval, DefAlg, DefMode, DefPrecision, DefSmallWin, DefMediumWin, DefLargeWin,
        DefAddPIN, DefLocalPIN, DefKeypad, DefProtLevel, DefRevision, DefTimeDerivedSeeds, DefAppDerivedSeeds,
        DefCopyProtection, DefPinType, DefFormFactor;
    std::int32_t BatchAttributeCount;
    char BatchAttributeNames[kTknMaxBatchAttributes][49];    // 48 characters and a terminator
    char BatchAttributeValues[kTknMaxBatchAttributes][513];  // 512 characters and a terminator
    char HeaderMAC[33];
    std::uint8_t HeaderMacComputed[16];
    std::uint8_t BatchMacKey[16], BatchEncryptKey[16], BatchSecret[16];
    TknTokenRecord Record;
    std::uint8_t TokenMacComputed[16];
    std::uint8_t TokenMacKey[16], TokenEncryptKey[16];
    char BatchSignature[kTknSignatureLimit + 1];
    char BatchCertificate[kTknCertificateLimit + 1];
    std::FILE* FileHandle;
    std::uint8_t* FileBuffer;
    std::int32_t FileLoaded;
    std::int32_t Wrapping;
    std::int32_t LoadedLength;
    std::int32_t FilePosition;
    std::int32_t OpenMode;
    std::int32_t RecordCount;
    std::int32_t RecordValuesSet;
    std::int32_t BufferSize;
    std::uint8_t* WorkBuffer;
    std::int32_t Position;
    std::int32_t WindowEnd;
    std::int32_t WindowBase;
    std::int32_t RecordStart;
    std::int32_t BatchAttributeCursor;
    char KeyInput1[kTknKeyInputLimit + 1], KeyInput2[kTknKeyInputLimit + 1];
    TknVerification* Verification;  // the verification key and signature object, or none
    // A file being written goes to a temporary beside its path and is renamed over it only
    // when closing succeeded, so a failed write never leaves a truncated file.
    char* WritePath;
    char* TempPath;
    // A file opened for reading is read whole, once, at its first open (TknFileImage.h): the
    // header, the trailer, the signature check and the records all come from these bytes.
    std::uint8_t* FileImage;
    std::int32_t ImageLength;
    std::int32_t ImagePosition;
};

// Zero-fills the context, applies the initial values and allocates both 30000-byte buffers.
// 0; -1 null context; -18 when an allocation fails.
[[nodiscard]] int TknContextInit(TknContext* ctx);
// Resizes both buffers keeping their contents; 0; -1 null context or allocation failure.
[[nodiscard]] int TknSetBufferSize(TknContext* ctx, int size);
[[nodiscard]] int TknEnableWrapping(TknContext* ctx);
// Opens `path` (UTF-8) for reading (mode 0: header and trailer read) or writing (mode 1).
// Key inputs (null for none) are kept cut to 32 characters. A file is read only when it is a
// regular file of at most kTknMostFileBytes (else -2), and only at the first open of the
// context: a second open for reading works on the bytes read then.
[[nodiscard]] int TknOpen(TknContext* ctx, const char* path, int mode, const char* keyInput1, const char* keyInput2);
[[nodiscard]] int TknWriteToken(TknContext* ctx);
[[nodiscard]] int TknReadFirstToken(TknContext* ctx);
[[nodiscard]] int TknReadNextToken(TknContext* ctx);
[[nodiscard]] int TknVerifyBatch(TknContext* ctx);
// Finishes and closes the file, releases buffers and toolkit objects. A failed final write
// is reported (-4) and the file at the path is left as it was before the open.
[[nodiscard]] int TknClose(TknContext* ctx);
ZEL_VALUE_RELEASE(TknContext, TknClose);

// Resets the current record (after init and after each record written).
void TknResetRecord(TknContext* ctx);
