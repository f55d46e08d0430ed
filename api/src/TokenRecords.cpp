/*
 * Copies a token's cached attributes into the fixed-size records that callers of the public API
 * read. The basic record is filled here field by field; the extended one is filled by the engine
 * through a cast to the engine's own declaration, and then has its serial rewritten as Latin-1.
 * That cast holds only while both declarations share one layout, which the assertions check at
 * compile time.
 */
#include "TokenRecords.h"

#include "ApiState.h"

#include "engine/tokens/TokenAttributes.h"
#include "engine/tokens/TokenExtendedInfo.h"
#include "plugin/ZtpQString.h"

#include <cstring>

namespace ZEL::Tavolix::Api {
namespace {

// The user id field is wider than what it shows.
inline constexpr std::size_t kBasicInfoUserIdBytes = 24;

using EngineRecord = ZEL::Tavolix::tagTOKENEXTENDEDINFO;
using PublicRecord = ::tagTOKENEXTENDEDINFO;

// The engine fills its own declaration of the record; both must be one layout.
static_assert(sizeof(EngineRecord) == sizeof(PublicRecord));
// Equal sizes alone would not show two fields of the same size trading places, so the offsets are
// compared as well. A field added to the record belongs in both declarations and in this list.
static_assert(offsetof(EngineRecord, serialNumber) == offsetof(PublicRecord, serialNumber));
static_assert(offsetof(EngineRecord, reserved) == offsetof(PublicRecord, reserved));
static_assert(offsetof(EngineRecord, reservedNumber) == offsetof(PublicRecord, reservedNumber));
static_assert(offsetof(EngineRecord, iconType) == offsetof(PublicRecord, iconType));
static_assert(offsetof(EngineRecord, birthDate) == offsetof(PublicRecord, birthDate));
static_assert(offsetof(EngineRecord, deathDate) == offsetof(PublicRecord, deathDate));
static_assert(offsetof(EngineRecord, interval) == offsetof(PublicRecord, interval));
static_assert(offsetof(EngineRecord, digits) == offsetof(PublicRecord, digits));
static_assert(offsetof(EngineRecord, pinRequired) == offsetof(PublicRecord, pinRequired));
static_assert(offsetof(EngineRecord, url) == offsetof(PublicRecord, url));
static_assert(offsetof(EngineRecord, userId) == offsetof(PublicRecord, userId));
static_assert(offsetof(EngineRecord, firstName) == offsetof(PublicRecord, firstName));
static_assert(offsetof(EngineRecord, lastName) == offsetof(PublicRecord, lastName));
static_assert(offsetof(EngineRecord, label) == offsetof(PublicRecord, label));
static_assert(offsetof(EngineRecord, extendedAttributes) == offsetof(PublicRecord, extendedAttributes));
static_assert(offsetof(EngineRecord, deviceSerialNumber) == offsetof(PublicRecord, deviceSerialNumber));
static_assert(offsetof(EngineRecord, algorithmType) == offsetof(PublicRecord, algorithmType));
static_assert(offsetof(EngineRecord, eventCount) == offsetof(PublicRecord, eventCount));
static_assert(offsetof(EngineRecord, fobStyle) == offsetof(PublicRecord, fobStyle));

// The bytes go over unconverted, with an explicit length, so the source needs no NUL at its end.
void copyBytes(char* field, std::size_t fieldSize, const ZtpBytes& text) {
    copyBounded(field, fieldSize, reinterpret_cast<const char*>(text.data()), text.length());
}

// Serial numbers cross the API as Latin-1, as GetCurrentCode, SelectToken and DeleteToken
// read them; the engine and the store hold them as UTF-8.
void copySerialAsLatin1(char* field, std::size_t fieldSize, const TokenAttributes& token) {
    // An accented letter such as é is two bytes in UTF-8 but one in Latin-1. The conversion lets a
    // caller hand the serial back to SelectToken just as it was received.
    const QByteArray serial = ztpToQString(token.serialNumber()).toLatin1();
    copyBounded(field, fieldSize, serial);
}

}  // namespace

void fillTokenBasicInfo(const std::shared_ptr<TokenAttributes>& token, ::tagTOKENBASICINFO* record) {
    if (!token || record == nullptr) return;
    // Clearing the whole record first keeps old bytes of the caller's buffer out of the fields and
    // out of the space behind them.
    std::memset(record, 0, sizeof *record);
    record->size = static_cast<INT>(sizeof *record);
    copySerialAsLatin1(record->serialNumber, sizeof record->serialNumber, *token);
    copyBytes(record->userId, kBasicInfoUserIdBytes, token->userId());
}

void fillTokenExtendedInfo(const std::shared_ptr<TokenAttributes>& token, ::tagTOKENEXTENDEDINFO* record) {
    ZEL::Tavolix::fillTokenExtendedInfo(token, reinterpret_cast<EngineRecord*>(record));
    // The engine's function is called before this test and so receives null arguments too; the
    // test guards the serial rewrite, which dereferences both.
    if (!token || record == nullptr) return;
    // The engine's UTF-8 serial can be longer than the Latin-1 one, so the field is cleared lest
    // the old tail remain behind the new text.
    std::memset(record->serialNumber, 0, sizeof record->serialNumber);
    copySerialAsLatin1(record->serialNumber, sizeof record->serialNumber, *token);
}

}  // namespace ZEL::Tavolix::Api
