#pragma once

// What the system entropy sources read from the running system, behind one table that tests
// replace to inject samples. On Linux each source reads the counterpart of what it read on
// Windows (see entropy_samplers.cpp).

#include <cstdint>

inline constexpr std::uint32_t ZI_ENTROPY_UI_SAMPLE = 72;
inline constexpr std::uint32_t ZI_ENTROPY_MEMORY_SAMPLE = 72;
inline constexpr std::uint32_t ZI_ENTROPY_TIMES_SAMPLE = 36;
inline constexpr std::uint32_t ZI_ENTROPY_STARTUP_SAMPLE = 32;
inline constexpr std::uint32_t ZI_ENTROPY_SEED_VALUE = 80;

struct ZI_ENTROPY_SAMPLERS {
    // Up to `size` bytes of the named file into out; 0 and *got, or non-zero when it cannot
    // be read.
    int (*readFile)(const char* name, std::uint8_t* out, std::uint32_t size, std::uint32_t* got);
    void (*userInterface)(std::uint8_t out[ZI_ENTROPY_UI_SAMPLE]);
    void (*memory)(std::uint8_t out[ZI_ENTROPY_MEMORY_SAMPLE]);
    // The process and thread identifiers and the process's start-up record.
    void (*process)(std::uint32_t* pid, std::uint32_t* tid, std::uint8_t startup[ZI_ENTROPY_STARTUP_SAMPLE]);
    // Thread kernel, thread user, process kernel and process user times (100 ns units) and
    // the message time, laid out as the 36-byte sample.
    void (*processTimes)(std::uint8_t out[ZI_ENTROPY_TIMES_SAMPLE]);
    // The operating system's random generator: 0 when `size` bytes were written.
    int (*osRandom)(std::uint8_t* out, std::uint32_t size);
    std::uint64_t (*counter)();  // the high-resolution counter
    std::uint64_t (*cycles)();   // the processor's time-stamp counter
};

const ZI_ENTROPY_SAMPLERS* zi_entropy_samplers();
// Tests only: the sources read from `samplers` until this is called again with null.
void zi_entropy_set_samplers_for_testing(const ZI_ENTROPY_SAMPLERS* samplers);
// Tests only: lets the next "File" collect read its file again.
void zi_entropy_file_forget_reading_for_testing();
