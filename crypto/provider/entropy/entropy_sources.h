#pragma once

// The software provider's entropy sources (kernel/rand/entropy_source.h has the record and
// the chain calls): the ten system sources, the whitener that condenses a chain with Hash_df,
// the user-callback source and the fixed-bytes source.

#include "kernel/rand/entropy_source.h"

#include <cstdint>

const Z_ENTROPY_METHOD* zi_entropy_file_method();             // "File"
const Z_ENTROPY_METHOD* zi_entropy_ui_method();               // "User Interface"
const Z_ENTROPY_METHOD* zi_entropy_memory_method();           // "Memory Statistics"
const Z_ENTROPY_METHOD* zi_entropy_cpu_method();              // "CPU Statistics"
const Z_ENTROPY_METHOD* zi_entropy_process_stats_method();    // "Process Statistics"
const Z_ENTROPY_METHOD* zi_entropy_process_times_method();    // "Process Times"
const Z_ENTROPY_METHOD* zi_entropy_urandom_method();          // "/dev/urandom"
const Z_ENTROPY_METHOD* zi_entropy_registry_method();         // "Registry"
const Z_ENTROPY_METHOD* zi_entropy_time_method();             // "Time"
const Z_ENTROPY_METHOD* zi_entropy_cycle_counter_method();    // "Cycle Counter"
const Z_ENTROPY_METHOD* zi_entropy_whiten_method();           // "Whiten"
const Z_ENTROPY_METHOD* zi_entropy_user_callback_method();    // "User Callback"
const Z_ENTROPY_METHOD* zi_entropy_fixed_method();            // the fixed-bytes source (no name)

// The user-callback source's request: the function overwrites size with the bytes it
// produced and bits with the bits it credits.
struct ZI_ENTROPY_REQUEST {
    std::uint8_t* buffer;
    std::uint32_t size;
    std::uint32_t bits;
};

// The user-callback record (set_info 4097, argument 1); the function is called as
// collect(record, 0, 0, request).
struct ZI_ENTROPY_CALLBACK {
    void* user;
    int (*collect)(ZI_ENTROPY_CALLBACK* record, std::int32_t, std::int32_t, ZI_ENTROPY_REQUEST* request);
    std::uint64_t application[2];
};

// The whitener's collection area.
inline constexpr std::uint32_t ZI_ENTROPY_COLLECTION = 2048;

// The "File" source reads its file once per process; the first 64 bytes at most.
inline constexpr std::uint32_t ZI_ENTROPY_FILE_SAMPLE = 64;
