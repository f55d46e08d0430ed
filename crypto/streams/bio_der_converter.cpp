// "OP DER converter": buffers everything the next stream holds behind the two bytes 30 80
// (an indefinite SEQUENCE that wraps it), and at the end of the input converts the whole to
// DER and hands out what the wrapper holds.

#include "bio_filters.h"

#include "asn1/ber.h"
#include "base/mem.h"

#include <climits>
#include <cstring>

namespace {

// A new converter starts with 256 bytes, two of them taken by the wrapper header, so the first
// read from the next stream can fetch up to 254.
constexpr std::int32_t kStartCapacity = 256;
constexpr std::int32_t kGrowth = 256;
constexpr std::int32_t kMinimumRoom = 128;
// Compared with the whole flags field, so this value combined with another bit does not count as
// the end.
constexpr std::int32_t kEndFlags = 0x20;  // the next stream's "part complete" flags

// Lives in the stream's methodData from the init control until destroy. It owns input and
// converted, while lib is borrowed and never freed here. Which of the two buffers a read works on
// is decided by the stream's num, not by a field here.
struct Converter {
    Z_LIB_CTX* lib;
    std::int32_t value;
    std::int32_t capacity;
    std::int32_t buffered;
    std::uint8_t* input;
    std::int32_t convertedLength;
    std::int32_t readPosition;
    std::uint8_t* converted;
    ZI_BIO_STATE_CALLBACK callback;
};

Converter* converterOf(const Z_BIO* stream) { return static_cast<Converter*>(stream->methodData); }

// Frees only the two buffers; the Converter itself stays with the caller.
void releaseBuffers(Z_BIO* stream, Converter* c) {
    if (c->input != nullptr) zi_mem_free(stream->mem, c->input);
    if (c->converted != nullptr) zi_mem_free(stream->mem, c->converted);
    c->input = nullptr;
    c->converted = nullptr;
}

// The buffered BER (wrapper included) as DER in a new buffer; the wrapper's header is skipped
// by the read position.
[[nodiscard]] int convert(Z_BIO* stream, Converter* c) {
    Z_BER_NODES list;
    zi_ber_nodes_init(stream->mem, &list, nullptr, 0, 0);
    std::int32_t consumed = 0;
    int rc = zi_ber_parse(&list, c->input, c->buffered, &consumed) == ZI_BER_OK ? 0 : -1;
    std::int32_t total = 0;
    if (rc == 0 && zi_ber_nodes_to_der(&list, &total) != ZI_BER_OK) rc = -1;
    if (rc == 0 && (total <= 0 || zi_mem_alloc(stream->mem, static_cast<std::uint32_t>(total),
                                               reinterpret_cast<void**>(&c->converted)) != 0)) {
        rc = -1;
    }
    std::int32_t written = 0;
    if (rc == 0 && zi_ber_encode_tree(&list.items[0], c->converted, &written, total) != ZI_BER_OK) rc = -1;
    if (rc == 0) {
        c->convertedLength = written;
        // Taken after the conversion to DER and before the list is freed. With a 3-byte header,
        // for example, reading starts at offset 3, so the caller never sees the added SEQUENCE.
        c->readPosition = list.items[0].node.headerLength;
    }
    zi_ber_nodes_free(&list);
    return rc;
}

// Does at most one read of the next stream per call. It returns -1 both for "call again" and for
// failure, told apart by the retry flags, and -2 once the DER is ready.
int bufferMore(Z_BIO* stream, Converter* c) {
    // With 129 bytes buffered in 256, the room is 127, so the buffer grows to 512 and the next
    // read may fetch 383.
    if (c->capacity - c->buffered < kMinimumRoom) {
        if (c->capacity > INT32_MAX - kGrowth) return -1;
        // The realloc works on a local pointer, so input and capacity change only when it
        // succeeds.
        void* holder = c->input;
        if (zi_mem_realloc(stream->mem, static_cast<std::uint32_t>(c->capacity),
                           static_cast<std::uint32_t>(c->capacity + kGrowth), &holder) != 0) {
            return -1;
        }
        c->input = static_cast<std::uint8_t*>(holder);
        c->capacity += kGrowth;
    }
    const int got = Z_BIO_read(stream->next, c->input + c->buffered, c->capacity - c->buffered);
    if (got > 0) {
        c->buffered += got;
        // Data arrived but no output exists before the end of the input, so the caller is told to
        // retry.
        stream->flags = Z_BIO_FLAG_SHOULD_RETRY;
        return -1;
    }
    // The end is either a plain 0 or a -1 with exactly the part-complete flags; other results pass
    // the next stream's retry state up.
    const bool ended = got == 0 || (got == -1 && stream->next->flags == kEndFlags);
    if (!ended) {
        Z_BIO_copy_next_retry(stream);
        return -1;
    }
    if (convert(stream, c) != 0) return -1;
    stream->num = ZI_BIO_STATE_DER_CONVERTED;
    return -2;  // converted: hand out at once
}

// Copies the smaller of what is left and what was asked. With 200 bytes left and a length of 128,
// calls give 128, 72, then 0 as the end of data.
int handOut(Converter* c, std::uint8_t* out, std::int32_t length) {
    const std::int32_t remaining = c->convertedLength - c->readPosition;
    const std::int32_t n = remaining < length ? remaining : length;
    if (n <= 0) return 0;
    std::memcpy(out, c->converted + c->readPosition, static_cast<std::size_t>(n));
    c->readPosition += n;
    return n;
}

// Each call first clears the retry flags, then buffers or hands out according to num. The state
// callback is reported to on entry, again when the state changes to converted, and on exit with
// the result and flags.
int converterRead(Z_BIO* stream, std::uint8_t* out, std::int32_t length) {
    Z_BIO_clear_retry_flags(stream);
    Converter* c = converterOf(stream);
    if (out == nullptr || stream->next == nullptr || c == nullptr || length < 0) return -1;
    int result = 0;
    std::int32_t state = stream->num | ZI_BIO_STATE_IN_READ;
    zi_bio_state_report(stream, c->callback, state, 1, 0);
    if (stream->num == ZI_BIO_STATE_DER_BUFFERING) {
        result = bufferMore(stream, c);
        // The internal -2 is replaced here by the byte count, so it never reaches the caller.
        if (result == -2) {
            state = stream->num | ZI_BIO_STATE_IN_READ;
            zi_bio_state_report(stream, c->callback, state, 1, 0);
            result = handOut(c, out, length);
        }
    } else if (stream->num == ZI_BIO_STATE_DER_CONVERTED) {
        result = handOut(c, out, length);
    } else {
        result = -1;
    }
    zi_bio_state_report(stream, c->callback, state, result, stream->flags);
    return result;
}

// Allocates nothing; until the init control runs, methodData is null and reads return -1.
int plainCreate(Z_BIO* stream) {
    stream->init = 0;
    stream->methodData = nullptr;
    return 1;
}

int converterDestroy(Z_BIO* stream) {
    if (stream == nullptr) return 0;
    // With shutdown at 0, the converter and its buffers are left in place and success is returned.
    if (stream->shutdown == 0) return 1;
    if (stream->init != 0) {
        Converter* c = converterOf(stream);
        if (c != nullptr) {
            // The buffers go first, since their pointers are inside the struct freed next.
            releaseBuffers(stream, c);
            zi_mem_free(stream->mem, c);
        }
        stream->methodData = nullptr;
        zi_bio_unlink(stream);
    }
    stream->init = 0;
    return 1;
}

std::int64_t converterCtrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    Converter* c = converterOf(stream);
    switch (command) {
    case Z_BIO_CTRL_FILTER_INIT: {
        const auto* block = static_cast<const ZI_BIO_FILTER_INIT*>(argument);
        // A second init is refused and leaves the existing buffers untouched.
        if (c != nullptr) return 0;
        void* memory = nullptr;
        // Zeroed memory matters: converted must start null for releaseBuffers, and lib stays null
        // when no block is given.
        if (zi_mem_alloc_zero(stream->mem, sizeof(Converter), &memory) != 0) return 0;
        c = static_cast<Converter*>(memory);
        if (zi_mem_alloc(stream->mem, kStartCapacity, reinterpret_cast<void**>(&c->input)) != 0) {
            zi_mem_free(stream->mem, c);
            return 0;
        }
        // Sets the wrapper header before any input, so buffered starts at 2 and the stream's bytes
        // follow it.
        c->input[0] = 0x30;
        c->input[1] = 0x80;
        c->capacity = kStartCapacity;
        c->buffered = 2;
        if (block != nullptr) {
            c->lib = block->lib;
            c->value = block->value;
        }
        stream->methodData = c;
        stream->num = ZI_BIO_STATE_DER_BUFFERING;
        stream->init = 1;
        return 1;
    }
    case ZI_BIO_CTRL_SET_STATE_CALLBACK:
        if (c == nullptr || argument == nullptr) return 0;
        c->callback = *static_cast<const ZI_BIO_STATE_CALLBACK*>(argument);
        return 1;
    case ZI_BIO_CTRL_GET_STATE_CALLBACK:
        if (c == nullptr || argument == nullptr) return 0;
        *static_cast<ZI_BIO_STATE_CALLBACK*>(argument) = c->callback;
        return 1;
    // Needs no Converter, so it also works before init; number is the state to name.
    case ZI_BIO_CTRL_STATE_NAME: {
        const auto* name = static_cast<const ZI_BIO_STATE_NAME_BUFFER*>(argument);
        if (name == nullptr) return 0;
        return zi_bio_der_state_name(static_cast<std::int32_t>(number), name->size, name->buffer);
    }
    default:
        // Commands not handled above go to the next stream, or give 0 when there is none.
        return stream->next == nullptr ? 0 : Z_BIO_ctrl(stream->next, command, number, argument);
    }
}

// Filled by position, so the order must match Z_BIO_METHOD; slots without a handler here are null.
constexpr Z_BIO_METHOD kConverterMethod = {
    Z_BIO_TYPE_TEMPLATE, "OP DER converter", nullptr, converterRead, nullptr, nullptr, converterCtrl, plainCreate,
    converterDestroy,
};

}  // namespace

const Z_BIO_METHOD* zi_bio_der_converter_method() { return &kConverterMethod; }

Z_LIB_CTX* zi_bio_der_converter_lib(const Z_BIO* stream) {
    // The read function identifies the stream's kind. Without this check, another filter's
    // methodData would be cast to Converter.
    if (stream == nullptr || stream->method == nullptr || stream->method->read != converterRead) return nullptr;
    const Converter* c = converterOf(stream);
    return c != nullptr ? c->lib : nullptr;
}
