/*
 * Flattens a token's attributes into the fixed-layout C record. The filling zeroes the whole
 * record first and then writes it field by field, which is what leaves the reserved members at
 * zero and gives short texts a zeroed tail. Texts go through copyText, which cuts and terminates
 * them, and dates through copyDate, which copies a fixed width without a terminator.
 */
#include "engine/tokens/TokenExtendedInfo.h"

#include "engine/tokens/ExtendedAttributes.h"
#include "engine/tokens/TokenAttributes.h"

#include <QByteArray>

#include <cstring>

namespace ZEL::Tavolix {
namespace {

// Copies up to field - 1 bytes, stopping at the source's length or its first NUL, and ends
// with a NUL; the field was zeroed, so the rest stays zero.
void copyText(char* field, std::size_t fieldSize, const unsigned char* source, std::size_t length) {
    if (source == nullptr || fieldSize == 0) return;
    std::size_t n = 0;
    // One byte is held back for the NUL: 300 bytes for a 256-byte field give a limit of 255, and
    // the NUL lands at index 255.
    const std::size_t limit = std::min(length, fieldSize - 1);
    while (n < limit && source[n] != 0) ++n;
    std::memcpy(field, source, n);
    field[n] = 0;
}

template <std::size_t N>
void copyText(char (&field)[N], const ZtpBytes& source) {
    copyText(field, N, source.data(), source.length());
}

template <std::size_t N>
void copyDate(char (&field)[N], const ZtpCompactDate& date) {
    // A date has no terminator, so both widths must agree; a mismatch stops the build instead of
    // cutting a date or reading past it.
    static_assert(N == sizeof date.text);
    std::memcpy(field, date.text, N);
}

}  // namespace

void fillTokenExtendedInfo(const std::shared_ptr<TokenAttributes>& token, tagTOKENEXTENDEDINFO* record) {
    if (!token || record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    copyText(record->serialNumber, token->serialNumber());
    record->iconType = token->iconType();
    copyDate(record->birthDate, token->birthDate());
    copyDate(record->deathDate, token->deathDate());
    record->interval = token->interval();
    record->digits = token->digits();
    record->pinRequired = token->pinRequired() ? 1 : 0;
    copyText(record->url, token->url());
    copyText(record->userId, token->userId());
    copyText(record->firstName, token->firstName());
    copyText(record->lastName, token->lastName());
    copyText(record->label, token->label());
    copyText(record->extendedAttributes, token->extendedAttributes());
    record->algorithmType = token->algorithmType();
    record->eventCount = token->eventCount();
    record->fobStyle = token->fobStyle() ? 1 : 0;
    // Held in a local because copyText reads through a pointer into its buffer.
    const QByteArray deviceSerial = deviceSerialNumberOf(token).toUtf8();
    copyText(record->deviceSerialNumber, sizeof record->deviceSerialNumber,
             reinterpret_cast<const unsigned char*>(deviceSerial.constData()), static_cast<std::size_t>(deviceSerial.size()));
}

}  // namespace ZEL::Tavolix
