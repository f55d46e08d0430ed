// The generic stream entry points: creation and release, read, write, gets and ctrl with
// the application callback around each, the retry flags and chain-wide settings.

#include "z_bio.h"

#include "bio_ex_data.h"
#include "bio_handlers.h"
#include "base/err_queue.h"
#include "base/mem.h"
#include "base/status.h"

namespace {

// Library number of the stream errors, their functions and reasons.
constexpr std::uint32_t kLibrary = 32;
constexpr const char* kModule = "bio_lib";

enum : std::uint32_t {
    kCtrlFunction = 101,
    kGetsFunction = 102,
    kNewFunction = 103,
    kReadFunction = 105,
    kWriteFunction = 106,
};

enum : std::uint32_t {
    kNoMemory = 33,
    kLostReference = 42,
    kUninitialised = 109,
    kUnsupported = 110,
};

void record(std::uint32_t function, std::uint32_t reason, std::int32_t line) {
    zi_err_put(kLibrary, function, reason, kModule, line);
}

// The callback before an operation: its answer, or 1 when there is no callback.
std::int64_t before(Z_BIO* stream, std::int32_t code, const void* argument, std::int32_t number,
                    std::int64_t longNumber) {
    if (stream->callback == nullptr) return 1;
    return stream->callback(stream, code, argument, number, longNumber, 1);
}

// The callback after an operation: its answer becomes the operation's result.
std::int64_t after(Z_BIO* stream, std::int32_t code, const void* argument, std::int32_t number,
                   std::int64_t longNumber, std::int64_t result) {
    if (stream->callback == nullptr) return result;
    // The added bit lets one callback function tell this second call from the first, and the last
    // argument is now the real result instead of 1.
    return stream->callback(stream, code | Z_BIO_CB_RETURN, argument, number, longNumber, result);
}

// Fills a zeroed stream and lets the method set itself up. On failure it answers 0 with the extra
// data already released, so the caller has only the stream's own block left to free.
int initialise(Z_BIO* stream, const Z_BIO_METHOD* method, Z_MEM* mem) {
    *stream = Z_BIO{};
    stream->method = method;
    stream->shutdown = 1;
    // The creator holds the one reference; a single Z_BIO_free therefore releases the stream.
    stream->references = 1;
    stream->mem = mem;
    if (zi_mem_alloc_zero(mem, sizeof(ZI_BIO_EX_DATA), reinterpret_cast<void**>(&stream->extraData)) != 0) return 0;
    Z_STACK* handlers = zi_bio_method_list_get();
    // The handlers run before the method's create, so a "new" callback sees the stream without its
    // method data.
    zi_bio_ex_data_run(handlers, stream, stream->extraData);
    if (method != nullptr && method->create != nullptr && method->create(stream) == 0) {
        // Undoes the handler pass in order: the "free" callbacks and the value list first, then
        // the block that holds them.
        zi_bio_ex_data_free(handlers, stream, stream->extraData);
        zi_mem_free(mem, stream->extraData);
        stream->extraData = nullptr;
        return 0;
    }
    return 1;
}

}  // namespace

Z_BIO* Z_BIO_new(const Z_BIO_METHOD* method, Z_MEM* mem) {
    // A null memory object is replaced by the default one here, so the stream records the object
    // that its release must use.
    if (mem == nullptr && (zi_mem_get_default(&mem) != 0 || mem == nullptr)) return nullptr;
    void* block = nullptr;
    if (zi_mem_alloc_zero(mem, sizeof(Z_BIO), &block) != 0) {
        record(kNewFunction, kNoMemory, __LINE__);
        return nullptr;
    }
    auto* stream = static_cast<Z_BIO*>(block);
    if (initialise(stream, method, mem) == 0) {
        zi_mem_free(mem, stream);
        return nullptr;
    }
    return stream;
}

int Z_BIO_read(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length) {
    if (stream == nullptr || stream->method == nullptr || stream->method->read == nullptr) {
        record(kReadFunction, kUnsupported, __LINE__);
        return -2;
    }
    std::int64_t allowed = before(stream, Z_BIO_CB_READ, buffer, length, 0);
    // An answer of 0 or less becomes the result at once: the method is not called, and neither is
    // the callback's second call. This comes before the init check, so a refusal also wins over
    // the error for an uninitialised stream.
    if (allowed <= 0) return static_cast<int>(allowed);
    if (stream->init == 0) {
        record(kReadFunction, kUninitialised, __LINE__);
        return -2;
    }
    int result = stream->method->read(stream, buffer, length);
    // Counts what the method delivered, before the callback gets the chance to replace the result.
    if (result > 0) stream->bytesRead += result;
    return static_cast<int>(after(stream, Z_BIO_CB_READ, buffer, length, 0, result));
}

int Z_BIO_write(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    // A null stream quietly gives 0 here, while read and gets record an error and give -2.
    if (stream == nullptr) return 0;
    if (stream->method == nullptr || stream->method->write == nullptr) {
        record(kWriteFunction, kUnsupported, __LINE__);
        return -2;
    }
    std::int64_t allowed = before(stream, Z_BIO_CB_WRITE, data, length, 0);
    if (allowed <= 0) return static_cast<int>(allowed);
    if (stream->init == 0) {
        record(kWriteFunction, kUninitialised, __LINE__);
        return -2;
    }
    int result = stream->method->write(stream, data, length);
    if (result > 0) stream->bytesWritten += result;
    // The flush goes through the generic entry, so the callback sees it as a ctrl operation of its
    // own, between the two calls for the write. Its result is dropped and does not change that of
    // the write.
    if (stream->flags & Z_BIO_FLAG_FLUSH_EACH_WRITE) Z_BIO_ctrl(stream, Z_BIO_CTRL_FLUSH, 0, nullptr);
    if (stream->references <= 0) {
        record(kWriteFunction, kLostReference, __LINE__);
        return 0;
    }
    return static_cast<int>(after(stream, Z_BIO_CB_WRITE, data, length, 0, result));
}

int Z_BIO_gets(Z_BIO* stream, char* buffer, std::int32_t size) {
    if (stream == nullptr || stream->method == nullptr || stream->method->gets == nullptr) {
        record(kGetsFunction, kUnsupported, __LINE__);
        return -2;
    }
    std::int64_t allowed = before(stream, Z_BIO_CB_GETS, buffer, size, 0);
    if (allowed <= 0) return static_cast<int>(allowed);
    if (stream->init == 0) {
        record(kGetsFunction, kUninitialised, __LINE__);
        return -2;
    }
    // Only read and write keep byte totals; what gets delivers is not added to bytesRead.
    int result = stream->method->gets(stream, buffer, size);
    return static_cast<int>(after(stream, Z_BIO_CB_GETS, buffer, size, 0, result));
}

std::int64_t Z_BIO_ctrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument) {
    if (stream == nullptr) return 0;
    if (stream->method == nullptr || stream->method->ctrl == nullptr) {
        record(kCtrlFunction, kUnsupported, __LINE__);
        return -2;
    }
    // The callback receives the command in the place where the other operations pass a length.
    // There is no init check in this function, because commands such as opening a file are what
    // bring a stream to the initialised state.
    std::int64_t allowed = before(stream, Z_BIO_CB_CTRL, argument, command, number);
    if (allowed <= 0) return allowed;
    std::int64_t result = stream->method->ctrl(stream, command, number, argument);
    return after(stream, Z_BIO_CB_CTRL, argument, command, number, result);
}

int Z_BIO_free(Z_BIO* stream) {
    if (stream == nullptr) return 0;
    // Each call gives up one reference: with a count of 2 the first call only lowers it to 1 and
    // answers 1, and the second goes on to the release.
    if (--stream->references > 0) return 1;
    if (stream->callback != nullptr) {
        std::int64_t allowed = stream->callback(stream, Z_BIO_CB_FREE, nullptr, 0, 0, 1);
        if (allowed <= 0) return static_cast<int>(allowed);
    }
    Z_MEM* mem = stream->mem;
    // The handlers' "free" callbacks run before the method's destroy, so they still find the
    // method's data in place, such as an open file.
    zi_bio_ex_data_free(zi_bio_method_list_get(), stream, stream->extraData);
    zi_mem_free(mem, stream->extraData);
    stream->extraData = nullptr;
    if (stream->method != nullptr && stream->method->destroy != nullptr) stream->method->destroy(stream);
    zi_mem_free(mem, stream);
    return 1;
}

// ---- retry flags ----

void Z_BIO_set_flags(Z_BIO* stream, std::int32_t bits) {
    // Bits are only added; earlier ones stand until they are cleared.
    if (stream != nullptr) stream->flags |= bits;
}

std::int32_t Z_BIO_get_retry_flags(Z_BIO* stream) {
    return stream != nullptr ? stream->flags & Z_BIO_FLAG_RETRY_MASK : 0;
}

std::int32_t Z_BIO_should_retry(Z_BIO* stream) {
    // The answer is the flag bit itself rather than 1, so test it against 0. A null stream gives
    // -1.
    return stream != nullptr ? stream->flags & Z_BIO_FLAG_SHOULD_RETRY : -1;
}

void Z_BIO_clear_retry_flags(Z_BIO* stream) {
    if (stream != nullptr) stream->flags &= ~Z_BIO_FLAG_RETRY_MASK;
}

// The direction bit says what the stream waits for, and the common bit is the one
// Z_BIO_should_retry tests; the setters below follow the same pattern.
void Z_BIO_set_retry_read(Z_BIO* stream) { Z_BIO_set_flags(stream, Z_BIO_FLAG_READ | Z_BIO_FLAG_SHOULD_RETRY); }
void zi_bio_set_retry_write(Z_BIO* stream) { Z_BIO_set_flags(stream, Z_BIO_FLAG_WRITE | Z_BIO_FLAG_SHOULD_RETRY); }
void zi_bio_set_retry_special(Z_BIO* stream) {
    Z_BIO_set_flags(stream, Z_BIO_FLAG_SPECIAL | Z_BIO_FLAG_SHOULD_RETRY);
}
void zi_bio_set_retry_size(Z_BIO* stream) { Z_BIO_set_flags(stream, Z_BIO_FLAG_SIZE | Z_BIO_FLAG_SHOULD_RETRY); }

void Z_BIO_copy_next_retry(Z_BIO* stream) {
    if (stream == nullptr || stream->next == nullptr) return;
    // The next stream's bits are joined to those already set, while the reason is overwritten. A
    // filter that wants to mirror the next stream exactly has to clear its own retry flags first.
    stream->flags |= stream->next->flags & Z_BIO_FLAG_RETRY_MASK;
    stream->retryReason = stream->next->retryReason;
}

// ---- chains and filters ----

int Z_BIO_set_chain_callback(Z_BIO* stream, std::int32_t what, void* a, void* b) {
    if (stream == nullptr || what < 0 || what > 2) return 0;
    // The pair lives only for this call, so a method that wants to keep the two pointers must copy
    // them out of the array.
    void* pair[2] = {a, b};
    // The walk goes forward from the given stream, so streams before it in the chain keep their
    // settings.
    for (Z_BIO* s = stream; s != nullptr; s = s->next) {
        switch (what) {
        case 0:
            s->callback = reinterpret_cast<Z_BIO_CALLBACK>(a);
            s->callbackArgument = b;
            break;
        case 1: Z_BIO_ctrl(s, Z_BIO_CTRL_CHAIN_SETTING, 0, a); break;
        default: Z_BIO_ctrl(s, Z_BIO_CTRL_CHAIN_CALLBACK, 0, pair); break;
        }
    }
    // Says only that the chain was walked: the answers of the single ctrl calls are dropped,
    // including those of streams that do not know the command.
    return 1;
}
