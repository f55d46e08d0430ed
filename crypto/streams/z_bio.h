#pragma once

// Streams: small objects that move bytes through a method record (a table of operations).
// A source/sink stream reads or writes a resource (the C-file stream); a filter stream
// passes what it reads or writes on to the stream below it in a chain, transforming it on
// the way. Every entry point calls the stream's application callback, when one is
// installed, before and after the operation; failures are recorded in the thread's error
// queue under library 32.

#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_MEM;
struct Z_LIB_CTX;
struct Z_BIO;

// Stream types.
enum : std::int32_t {
    Z_BIO_TYPE_FILE = 1026,
    Z_BIO_TYPE_DIGEST = 520,
    Z_BIO_TYPE_CIPHER = 536,
    Z_BIO_TYPE_TEMPLATE = 548,
};

// Flags: which operation a retry concerns, whether to retry, flush after every write, and
// a retry for lack of room or data. The retry bits together form the retry mask.
enum : std::int32_t {
    Z_BIO_FLAG_READ = 0x01,
    Z_BIO_FLAG_WRITE = 0x02,
    Z_BIO_FLAG_SPECIAL = 0x04,
    Z_BIO_FLAG_SHOULD_RETRY = 0x08,
    Z_BIO_FLAG_FLUSH_EACH_WRITE = 0x10,
    Z_BIO_FLAG_SIZE = 0x40,
    Z_BIO_FLAG_RETRY_MASK = 0x4f,
};

// Commands (Z_BIO_ctrl). Source streams answer 0 to those they do not know; filters pass
// them on to the next stream.
enum : std::int32_t {
    Z_BIO_CTRL_RESET = 1,
    Z_BIO_CTRL_EOF = 2,
    Z_BIO_CTRL_POSITION = 3,
    Z_BIO_CTRL_GET_CLOSE = 8,
    Z_BIO_CTRL_SET_CLOSE = 9,
    Z_BIO_CTRL_FLUSH = 11,
    Z_BIO_CTRL_DUPLICATE = 12,
    Z_BIO_CTRL_CHAIN_SETTING = 14,
    Z_BIO_CTRL_SET_FILE = 106,
    Z_BIO_CTRL_GET_FILE = 107,
    Z_BIO_CTRL_OPEN_BITS = 108,
    Z_BIO_CTRL_SEEK = 128,
    Z_BIO_CTRL_TELL = 133,
    Z_BIO_CTRL_OPEN = 136,
    Z_BIO_CTRL_CRYPTO_CONTEXT = 147,
    Z_BIO_CTRL_CHAIN_CALLBACK = 149,
    Z_BIO_CTRL_OPEN_WIDE = 167,
    Z_BIO_CTRL_DIGESTED_READS = 190,
    Z_BIO_CTRL_FILTER_INIT = 200,
};

// Mode bits of command 108 (open by name): read, write, append, text.
enum : std::int64_t {
    Z_BIO_OPEN_READ = 0x02,
    Z_BIO_OPEN_WRITE = 0x04,
    Z_BIO_OPEN_APPEND = 0x08,
    Z_BIO_OPEN_TEXT = 0x10,
    Z_BIO_OPEN_KEEP_MODE = 0x20,  // command 106: leave the descriptor's translation mode alone
};

// Callback codes: the operation before it runs; ORed with 0x80 after it.
enum : std::int32_t {
    Z_BIO_CB_FREE = 1,
    Z_BIO_CB_READ = 2,
    Z_BIO_CB_WRITE = 3,
    Z_BIO_CB_GETS = 5,
    Z_BIO_CB_CTRL = 6,
    Z_BIO_CB_RETURN = 0x80,
};

using Z_BIO_CALLBACK = std::int64_t (*)(Z_BIO* stream, std::int32_t code, const void* argument, std::int32_t number,
                                        std::int64_t longNumber, std::int64_t result);

struct Z_BIO_METHOD {
    std::int32_t type;
    const char* name;
    int (*write)(Z_BIO* stream, const std::uint8_t* data, std::int32_t length);
    int (*read)(Z_BIO* stream, std::uint8_t* out, std::int32_t length);
    int (*puts)(Z_BIO* stream, const char* text);
    int (*gets)(Z_BIO* stream, char* buffer, std::int32_t size);
    std::int64_t (*ctrl)(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument);
    int (*create)(Z_BIO* stream);
    int (*destroy)(Z_BIO* stream);
};

struct ZI_BIO_EX_DATA;

struct Z_BIO {
    const Z_BIO_METHOD* method;
    Z_BIO_CALLBACK callback;
    void* callbackArgument;
    std::int32_t init;      // the method has a usable resource
    std::int32_t shutdown;  // close the resource when the stream goes
    std::int32_t flags;
    std::int32_t retryReason;
    std::int32_t num;       // the method's own number
    void* methodData;       // the method's own state
    Z_BIO* next;            // the stream below this one
    Z_BIO* previous;        // the stream above
    std::int32_t references;
    std::int32_t bytesRead;
    std::int32_t bytesWritten;
    ZI_BIO_EX_DATA* extraData;
    Z_MEM* mem;
};

// A new stream over the method, from the memory object (null: the process default one).
// Null when the memory or the method's create fails.
Z_BIO* Z_BIO_new(const Z_BIO_METHOD* method, Z_MEM* mem);
// Read and gets: -2 without a method slot or before the stream is initialised. Write: 0 for
// a null stream, -2 as read.
[[nodiscard]] int Z_BIO_read(Z_BIO* stream, std::uint8_t* buffer, std::int32_t length);
[[nodiscard]] int Z_BIO_write(Z_BIO* stream, const std::uint8_t* data, std::int32_t length);
[[nodiscard]] int Z_BIO_gets(Z_BIO* stream, char* buffer, std::int32_t size);
std::int64_t Z_BIO_ctrl(Z_BIO* stream, std::int32_t command, std::int64_t number, void* argument);
// Drops a reference; the last one frees the stream (not the rest of its chain). 1, or 0 for
// a null stream or a callback that refused.
int Z_BIO_free(Z_BIO* stream);
ZEL_DELETER(Z_BIO, Z_BIO_free);

void Z_BIO_set_flags(Z_BIO* stream, std::int32_t bits);
[[nodiscard]] std::int32_t Z_BIO_get_retry_flags(Z_BIO* stream);
[[nodiscard]] std::int32_t Z_BIO_should_retry(Z_BIO* stream);  // -1 for a null stream
void Z_BIO_clear_retry_flags(Z_BIO* stream);
void Z_BIO_set_retry_read(Z_BIO* stream);
void zi_bio_set_retry_write(Z_BIO* stream);
void zi_bio_set_retry_special(Z_BIO* stream);
void zi_bio_set_retry_size(Z_BIO* stream);
// The next stream's retry flags and reason, copied into this stream.
void Z_BIO_copy_next_retry(Z_BIO* stream);

// Applies a setting to the stream and every stream below it: what 0 installs callback a with
// argument b, 1 sends command 14 with a, 2 sends command 149 with the pair {a, b}. 1, or 0
// for a null stream or another `what`.
[[nodiscard]] int Z_BIO_set_chain_callback(Z_BIO* stream, std::int32_t what, void* a, void* b);

// The block a filter's command 200 receives (lookup/bio_resource.h makes filters).
struct ZI_BIO_FILTER_INIT {
    Z_LIB_CTX* lib;
    std::int32_t value;
    void* data;
};

// The resource type under which stream methods stand; request 1 of their items gives the
// method record.
inline constexpr std::int32_t ZI_RES_BIO_METHOD = 3100;

// A stream over a C file opened with the mode text ("rb", "wb").
Z_BIO* Z_BIO_new_file(Z_MEM* mem, const char* name, const char* mode);
// The "FILE pointer" method.
const Z_BIO_METHOD* zi_bio_file_method();

// The pair command 136 takes.
struct ZI_BIO_FILE_NAME {
    const char* name;
    const char* mode;
};

// The pair command 167 takes: a wide file name and mode text.
struct ZI_BIO_WIDE_FILE_NAME {
    const wchar_t* name;
    const wchar_t* mode;
};
