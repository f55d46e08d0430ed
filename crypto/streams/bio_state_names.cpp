/*
 * Turns a state code into readable text: the low five bits choose the base name, the range of the
 * whole code chooses the operation suffix, and both are joined and cut to the caller's buffer. One
 * routine serves both public naming functions, with a flag that selects the converter's names. Two
 * helpers for filters stand beside it, one passing a state to an installed callback and one
 * closing a chain around a stream.
 */
#include "bio_filters.h"

#include <cstring>

namespace {

// The codes 8 and 9 are shared by two families of filters, so the number alone does not settle the
// name.
const char* baseName(std::int32_t low, bool converter) {
    switch (low) {
    case ZI_BIO_STATE_INIT: return converter ? nullptr : "INIT";
    case 8: return converter ? "DER_BUFFERING" : "READ_HEADER";
    case 9: return converter ? "DER_CONVERTED" : "READ_CONTENT";
    case ZI_BIO_STATE_READ_TRAILER: return converter ? nullptr : "READ_TRAILER";
    case ZI_BIO_STATE_WRITE_HEADER: return converter ? nullptr : "WRITE_HEADER";
    case ZI_BIO_STATE_WRITE_CONTENT: return converter ? nullptr : "WRITE_CONTENT";
    case ZI_BIO_STATE_WRITE_TRAILER: return converter ? nullptr : "WRITE_TRAILER";
    default: return nullptr;
    }
}

const char* suffixOf(std::int32_t state) {
    if (state >= 32 && state <= 63) return " (read)";
    if (state >= 64 && state <= 95) return " (write)";
    if (state >= 128 && state <= 159) return " (ctrl)";
    return nullptr;
}

int name(std::int32_t state, std::int32_t size, char* buffer, bool converter) {
    if (buffer == nullptr || size < 2) return 0;
    // Code 40 is 32 + 8, which gives "READ_HEADER (read)", 18 characters. A size of 19 or more
    // takes it whole and answers 1; a size of 10 keeps "READ_HEAD" and answers 0.
    const char* base = baseName(state & 0x1F, converter);
    const char* suffix = suffixOf(state);
    // An unknown state leaves the buffer untouched, so the caller cannot count on a terminated
    // text after every 0.
    if (base == nullptr || (converter && !(state >= 32 && state <= 63))) return 0;
    // The longest text is a base name of 13 characters with the 8 of " (write)", 22 bytes with its
    // zero; longer names must still fit here.
    char text[40];
    std::strcpy(text, base);
    if (suffix != nullptr) std::strcat(text, suffix);
    const std::size_t length = std::strlen(text);
    const std::size_t copied = length < static_cast<std::size_t>(size) - 1 ? length : static_cast<std::size_t>(size) - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = 0;
    return suffix != nullptr && copied == length ? 1 : 0;
}

}  // namespace

int zi_bio_state_name(std::int32_t state, std::int32_t size, char* buffer) { return name(state, size, buffer, false); }
int zi_bio_der_state_name(std::int32_t state, std::int32_t size, char* buffer) { return name(state, size, buffer, true); }

void zi_bio_state_report(Z_BIO* stream, const ZI_BIO_STATE_CALLBACK& callback, std::int32_t state, std::int32_t result,
                         std::int32_t flags) {
    if (callback.callback != nullptr) {
        (void)callback.callback(stream, stream->method->type, state, result, flags, callback.user);
    }
}

void zi_bio_unlink(Z_BIO* stream) {
    // The neighbours are joined while the stream still holds both links, which are cleared only
    // afterwards. The stream itself is not released.
    if (stream->previous != nullptr) stream->previous->next = stream->next;
    if (stream->next != nullptr) stream->next->previous = stream->previous;
    stream->previous = nullptr;
    stream->next = nullptr;
}
