#pragma once

// The structure filters: "OP DER converter" turns the BER that the next stream holds into
// DER as it is read. Filters of this family report their states through a state callback
// (command 149 installs it, 150 reads it) and name them through a state-name function
// (command 152).

#include "z_bio.h"

#include <cstdint>

// Commands of the structure filters.
enum : std::int32_t {
    ZI_BIO_CTRL_SET_STATE_CALLBACK = 149,
    ZI_BIO_CTRL_GET_STATE_CALLBACK = 150,
    ZI_BIO_CTRL_STATE_NAME = 152,
};

// States (the stream's num field).
enum : std::int32_t {
    ZI_BIO_STATE_INIT = 0,
    ZI_BIO_STATE_DER_BUFFERING = 8,
    ZI_BIO_STATE_DER_CONVERTED = 9,
    ZI_BIO_STATE_READ_HEADER = 8,
    ZI_BIO_STATE_READ_CONTENT = 9,
    ZI_BIO_STATE_READ_TRAILER = 10,
    ZI_BIO_STATE_WRITE_HEADER = 16,
    ZI_BIO_STATE_WRITE_CONTENT = 17,
    ZI_BIO_STATE_WRITE_TRAILER = 18,
};

// State codes given to the callback: the state ORed with the operation.
enum : std::int32_t {
    ZI_BIO_STATE_IN_READ = 0x20,
    ZI_BIO_STATE_IN_WRITE = 0x40,
    ZI_BIO_STATE_IN_CTRL = 0x80,
};

// callback(stream, method type, state code, result, flags, user data)
using ZiBioStateCallback = int (*)(Z_BIO* stream, std::int32_t type, std::int32_t state, std::int32_t result,
                                   std::int32_t flags, void* user);
struct ZI_BIO_STATE_CALLBACK {
    ZiBioStateCallback callback;
    void* user;
};

// Command 152's argument.
struct ZI_BIO_STATE_NAME_BUFFER {
    std::int32_t size;
    char* buffer;
};

// Names of states, cut to size - 1 characters and zero-terminated; non-zero only when an
// operation suffix was added and the whole text fit. The converter's names only its read states.
using ZiBioStateNameFn = int (*)(std::int32_t state, std::int32_t size, char* buffer);
int zi_bio_state_name(std::int32_t state, std::int32_t size, char* buffer);
int zi_bio_der_state_name(std::int32_t state, std::int32_t size, char* buffer);

const Z_BIO_METHOD* zi_bio_der_converter_method();
// The library context a converter was set up with (command 200), or null.
Z_LIB_CTX* zi_bio_der_converter_lib(const Z_BIO* stream);

// Takes a filter out of its chain: its neighbours close up and it keeps no links.
void zi_bio_unlink(Z_BIO* stream);

// Calls the state callback when one is installed.
void zi_bio_state_report(Z_BIO* stream, const ZI_BIO_STATE_CALLBACK& callback, std::int32_t state, std::int32_t result,
                         std::int32_t flags);
