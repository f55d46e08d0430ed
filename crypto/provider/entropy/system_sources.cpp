// The ten system entropy sources. Each samples one part of the running system (through the
// samplers of entropy_samplers.h), returns at most what the caller's buffer holds, and
// credits bits by its own rule; a source whose sample equals the one it kept last time fails
// with ZI_RAND_ST_NOTHING_NEW and keeps its state. Each owns one info id: get_info with it
// answers ZI_ST_NOT_PROVIDED and set_info with it is accepted; ids it does not own go down
// the chain.
//
// Two rules differ from the first description of these sources, so that every generator's
// seed comes from the operating system's generator: "/dev/urandom" returns 64 bytes of
// getrandom(2) output and credits 8 bits per byte, and the entropy file is mixed in but
// credited nothing ("Registry" reads getrandom(2) as well, at its own credit).

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"
#include "kernel/rand/rand_ids.h"
#include "base/cpu_features.h"
#include "provider/entropy/entropy_samplers.h"
#include "provider/entropy/entropy_sources.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// State must be the type whose size stands last in the same source's method record; the cast
// checks nothing.
template <typename State>
State* stateOf(Z_ENTROPY_SOURCE* source) {
    return static_cast<State*>(source->state);
}

ZiStatus answerName(void* answer, const char* name) {
    if (answer == nullptr) return ZI_ST_NULL_ARG;
    *static_cast<const char**>(answer) = name;
    return ZI_ST_OK;
}

// The info answers every system source shares: its name, its own id, the rest passed on.
template <const char* Name, std::int32_t OwnId>
ZiStatus systemGetInfo(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* answer) {
    // The name is answered by each source itself, so a name query never goes down the chain.
    if (id == ZI_ENTROPY_INFO_NAME) return answerName(answer, Name);
    if (id == OwnId) return ZI_ST_NOT_PROVIDED;
    return zi_entropy_pass_get_info(source, id, argument, answer);
}

template <std::int32_t OwnId>
ZiStatus systemSetInfo(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value) {
    if (id == OwnId) return ZI_ST_OK;
    return zi_entropy_pass_set_info(source, id, argument, value);
}

// A sample kept for the same-as-last rule: equal means nothing new (ZI_RAND_ST_NOTHING_NEW, nothing kept).
template <std::size_t N>
bool sameAsLast(std::uint8_t (&last)[N], std::uint32_t* lastLength, const std::uint8_t* sample, std::uint32_t length) {
    // length must not exceed N, since the copy below has no check. The lengths are compared first,
    // so a kept length of 0 never matches a non-empty sample.
    if (*lastLength == length && std::memcmp(last, sample, length) == 0) return true;
    // The whole new sample is kept even when the caller's buffer later takes only part of it, so
    // the next comparison covers all its bytes.
    std::memcpy(last, sample, length);
    *lastLength = length;
    return false;
}

// ---- "File" --------------------------------------------------------------------------------

constexpr char kFileName[] = "File";

// One reading per process, by any "File" source.
std::atomic<bool> gFileRead{false};

struct FileState {
    std::uint8_t last[ZI_ENTROPY_FILE_SAMPLE];
    std::uint32_t lastLength;
    // Owned copy allocated from source->mem; fileSetInfo replaces it and fileCleanup frees it.
    char* fileName;
};

ZiStatus fileCollect(Z_ENTROPY_SOURCE* source, std::uint32_t, std::uint8_t* buffer, std::uint32_t size,
                     std::uint32_t* bytes, std::uint32_t* bits) {
    FileState* s = stateOf<FileState>(source);
    *bytes = *bits = 0;
    // The exchange tests and sets in one step, so of several threads one gets to read. The flag is
    // set before the file is opened, so an attempt that finds no file uses up the reading too.
    if (gFileRead.exchange(true)) return ZI_ST_OK;
    std::uint8_t sample[ZI_ENTROPY_FILE_SAMPLE];
    std::uint32_t got = 0;
    // A missing, unreadable or empty file is no error: the source succeeds with 0 bytes and 0
    // bits, which makes the file optional.
    if (zi_entropy_samplers()->readFile(s->fileName, sample, sizeof sample, &got) != 0 || got == 0) return ZI_ST_OK;
    ZiStatus rc = ZI_ST_OK;
    if (sameAsLast(s->last, &s->lastLength, sample, got)) {
        rc = ZI_RAND_ST_NOTHING_NEW;
    } else {
        *bytes = std::min(size, got);
        // memcpy needs valid pointers even for a length of 0, so an empty request does not reach
        // it.
        if (*bytes != 0) std::memcpy(buffer, sample, *bytes);
        *bits = 0;  // mixed in, never counted as entropy
    }
    zi_mem_wipe(sample, sizeof sample);
    return rc;
}

ZiStatus fileSetInfo(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value) {
    if (id != ZI_ENTROPY_FILE) return zi_entropy_pass_set_info(source, id, argument, value);
    if (argument != ZI_ENTROPY_ARG_FILE_NAME) return ZI_ST_OK;
    if (value == nullptr) return ZI_ST_NULL_ARG;
    FileState* s = stateOf<FileState>(source);
    // The memory layer's own call, whose status is of this family (zi_str_dup answers in
    // library codes).
    const char* name = static_cast<const char*>(value);
    const std::size_t nameLength = zi_str_len(name) + 1;
    char* copy = nullptr;
    ZiStatus rc = zi_mem_call_alloc(reinterpret_cast<void**>(&copy), static_cast<std::uint32_t>(nameLength), source->mem, 0);
    if (rc != ZI_ST_OK) return rc;
    std::memcpy(copy, name, nameLength);
    // The old name goes only after the new copy is complete: a failed allocation leaves the old
    // name in use, and value may even point into the old name.
    zi_mem_free(source->mem, s->fileName);
    s->fileName = copy;
    return ZI_ST_OK;
}

void fileCleanup(Z_ENTROPY_SOURCE* source) {
    FileState* s = stateOf<FileState>(source);
    // Freed before the wipe, which clears the pointer that the free needs.
    zi_mem_free(source->mem, s->fileName);
    zi_mem_wipe(s, sizeof *s);
}

constexpr Z_ENTROPY_METHOD kFile = {
    nullptr, fileCleanup, fileCollect, nullptr, systemGetInfo<kFileName, ZI_ENTROPY_FILE>, fileSetInfo,
    sizeof(FileState),
};

// ---- "User Interface" ------------------------------------------------------------------------

constexpr char kUiName[] = "User Interface";

// Shared by the user-interface and memory sources, whose samples are both 72 bytes; a larger
// sample would overrun last in sameAsLast.
struct LastSample72 {
    std::uint8_t last[72];
    std::uint32_t lastLength;
};

ZiStatus uiCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                   std::uint32_t* bytes, std::uint32_t* bits) {
    LastSample72* s = stateOf<LastSample72>(source);
    std::uint8_t sample[ZI_ENTROPY_UI_SAMPLE];
    zi_entropy_samplers()->userInterface(sample);
    *bytes = *bits = 0;
    if (sameAsLast(s->last, &s->lastLength, sample, sizeof sample)) return ZI_RAND_ST_NOTHING_NEW;
    *bytes = std::min({bitsWanted, size, ZI_ENTROPY_UI_SAMPLE});  // 1 bit per byte
    // With size 40 and bitsWanted 100 this gives 40 bytes and 40 bits; with bitsWanted 20 it gives
    // 20 of each.
    std::memcpy(buffer, sample, *bytes);
    *bits = *bytes;
    zi_mem_wipe(sample, sizeof sample);
    return ZI_ST_OK;
}

constexpr Z_ENTROPY_METHOD kUi = {
    nullptr, nullptr, uiCollect, nullptr, systemGetInfo<kUiName, ZI_ENTROPY_UI>, systemSetInfo<ZI_ENTROPY_UI>,
    sizeof(LastSample72),
};

// ---- "Memory Statistics" -----------------------------------------------------------------------

constexpr char kMemoryName[] = "Memory Statistics";

ZiStatus memoryCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                       std::uint32_t* bytes, std::uint32_t* bits) {
    LastSample72* s = stateOf<LastSample72>(source);
    std::uint8_t sample[ZI_ENTROPY_MEMORY_SAMPLE];
    zi_entropy_samplers()->memory(sample);
    *bytes = *bits = 0;
    if (sameAsLast(s->last, &s->lastLength, sample, sizeof sample)) return ZI_RAND_ST_NOTHING_NEW;
    // 1 bit per 2 bytes.
    std::uint32_t n = std::min(size, ZI_ENTROPY_MEMORY_SAMPLE);
    // For a full 72-byte sample the credit is 36. If bitsWanted is 20, the output shrinks to 40
    // bytes and 20 bits; 2 * bitsWanted cannot exceed n because credit is at least bitsWanted
    // there.
    std::uint32_t credit = n / 2;
    if (credit >= bitsWanted) {
        n = 2 * bitsWanted;
        credit = bitsWanted;
    }
    std::memcpy(buffer, sample, n);
    *bytes = n;
    *bits = credit;
    zi_mem_wipe(sample, sizeof sample);
    return ZI_ST_OK;
}

constexpr Z_ENTROPY_METHOD kMemory = {
    nullptr, nullptr, memoryCollect, nullptr, systemGetInfo<kMemoryName, ZI_ENTROPY_MEMORY>,
    systemSetInfo<ZI_ENTROPY_MEMORY>, sizeof(LastSample72),
};

// ---- "CPU Statistics" and "/dev/urandom" ------------------------------------------------------

constexpr char kCpuName[] = "CPU Statistics";

// Succeeds with 0 bytes and 0 bits and reads no state, which is why its method record gives a
// state size of 0.
ZiStatus nothingCollect(Z_ENTROPY_SOURCE*, std::uint32_t, std::uint8_t*, std::uint32_t, std::uint32_t* bytes,
                        std::uint32_t* bits) {
    *bytes = *bits = 0;
    return ZI_ST_OK;
}

constexpr Z_ENTROPY_METHOD kCpu = {
    nullptr, nullptr, nothingCollect, nullptr, systemGetInfo<kCpuName, ZI_ENTROPY_CPU>, systemSetInfo<ZI_ENTROPY_CPU>,
    0,
};

constexpr char kUrandomName[] = "/dev/urandom";
constexpr std::uint32_t kUrandomBytes = 64;

// 64 bytes of the operating system's generator, more than any strength asks for, so the
// whitened chain holds a full seed from it whatever the other sources credited.
ZiStatus urandomCollect(Z_ENTROPY_SOURCE*, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                        std::uint32_t* bytes, std::uint32_t* bits) {
    *bytes = *bits = 0;
    // bitsWanted limits the credit and not the bytes: with size 100 and bitsWanted 256 the source
    // returns 64 bytes and credits min(512, 256) = 256 bits.
    const std::uint32_t n = std::min(size, kUrandomBytes);
    if (n == 0) return ZI_ST_OK;
    // A failing generator is reported with the same status as a repeated sample, and the counts
    // stay 0.
    if (zi_entropy_samplers()->osRandom(buffer, n) != 0) return ZI_RAND_ST_NOTHING_NEW;
    *bytes = n;
    *bits = static_cast<std::uint32_t>(std::min<std::uint64_t>(8ull * n, bitsWanted));
    return ZI_ST_OK;
}

constexpr Z_ENTROPY_METHOD kUrandom = {
    nullptr, nullptr, urandomCollect, nullptr, systemGetInfo<kUrandomName, ZI_ENTROPY_URANDOM>,
    systemSetInfo<ZI_ENTROPY_URANDOM>, 0,
};

// ---- "Process Statistics" ------------------------------------------------------------------------

constexpr char kProcessStatsName[] = "Process Statistics";

// digest and last are owned and belong to the same digest method: processStatsSetInfo replaces
// both together with digestLength, which also gives the size to wipe.
struct ProcessStatsState {
    std::uint8_t* last;  // two digest lengths of room
    std::uint32_t lastLength;
    Z_DIGEST_CTX* digest;
    std::uint32_t digestLength;
};

// Hashes the process id, thread id and start-up record, so the raw values do not reach the buffer;
// the digest is cut to size.
ZiStatus processStatsCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                             std::uint32_t* bytes, std::uint32_t* bits) {
    ProcessStatsState* s = stateOf<ProcessStatsState>(source);
    *bytes = *bits = 0;
    // A digest method must have been given through set_info first.
    if (s->digest == nullptr) return ZI_RAND_ST_NO_DIGEST;
    std::uint32_t pid = 0, tid = 0;
    std::uint8_t startup[ZI_ENTROPY_STARTUP_SAMPLE];
    zi_entropy_samplers()->process(&pid, &tid, startup);
    // Large enough for every digest that processStatsSetInfo accepts, since it rejects lengths
    // over 64.
    std::uint8_t digest[64];
    ZiStatus rc = zi_digest_init(s->digest);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s->digest, reinterpret_cast<const std::uint8_t*>(&pid), 4);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s->digest, reinterpret_cast<const std::uint8_t*>(&tid), 4);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s->digest, startup, sizeof startup);
    if (rc == ZI_ST_OK) rc = zi_digest_final(s->digest, digest);
    // Runs whether or not hashing worked; a failed step skips the later ones through rc.
    zi_mem_wipe(startup, sizeof startup);
    if (rc != ZI_ST_OK) return ZI_RAND_ST_NOTHING_NEW;
    const std::uint32_t length = s->digestLength;
    // Equal inputs give an equal digest, so a second collect on the same thread usually has
    // nothing new, while another thread differs by its id.
    if (s->lastLength == length && std::memcmp(s->last, digest, length) == 0) return ZI_RAND_ST_NOTHING_NEW;
    std::memcpy(s->last, digest, length);
    s->lastLength = length;
    // A 32-byte digest with size 64 and bitsWanted 20 gives 20 bytes and 20 bits; with bitsWanted
    // 100 it gives 32 of each.
    std::uint32_t n = std::min(size, length);  // 1 bit per byte
    if (n >= bitsWanted) n = bitsWanted;
    std::memcpy(buffer, digest, n);
    *bytes = n;
    *bits = n;
    zi_mem_wipe(digest, sizeof digest);
    return ZI_ST_OK;
}

ZiStatus processStatsSetInfo(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value) {
    if (id == ZI_ENTROPY_PROCESS_STATS) return ZI_ST_OK;
    // An argument other than 1 falls through to the chain without touching this source's state.
    if (id == ZI_ENTROPY_SET_DIGEST && argument == 1) {
        ProcessStatsState* s = stateOf<ProcessStatsState>(source);
        const auto* method = static_cast<const Z_DIGEST_METHOD*>(value);
        if (method == nullptr) return ZI_ST_NULL_ARG;
        // The new context and buffer are complete before the old ones are touched, so a failure
        // leaves the source working with its earlier digest.
        Z_DIGEST_CTX* made = nullptr;
        ZiStatus rc = zi_digest_ctx_new(&made, method, source->mem);
        std::int32_t length = 0;
        if (rc == ZI_ST_OK) rc = zi_digest_ctx_ctrl(made, ZI_DIGEST_INFO_DIGEST_LENGTH, &length, nullptr);
        // The upper limit protects the 64-byte digest array in processStatsCollect, and the lower
        // one keeps a zero or negative length out of the unsigned conversion below.
        if (rc == ZI_ST_OK && (length <= 0 || length > 64)) rc = ZI_ST_BAD_PARAMETER;
        void* last = nullptr;
        if (rc == ZI_ST_OK) rc = zi_mem_call_alloc(&last, 2 * static_cast<std::uint32_t>(length), source->mem, ZI_MEM_ZERO);
        if (rc != ZI_ST_OK) {
            zi_release_done(zi_digest_ctx_free(made));
            return rc;
        }
        zi_release_done(zi_digest_ctx_free(s->digest));
        // Needs the old digestLength, so it must come before the assignment below.
        zi_mem_free_wipe(source->mem, s->last, 2 * s->digestLength);
        s->digest = made;
        s->digestLength = static_cast<std::uint32_t>(length);
        s->last = static_cast<std::uint8_t*>(last);
        // Accepted lengths are at least 1, so a kept length of 0 makes the next sample count as
        // new.
        s->lastLength = 0;
        // Other sources of the chain that hash take the digest as well.
    }
    // Reached for foreign ids and also after a new digest was stored, so the status comes from the
    // chain even when this source has taken the digest.
    return zi_entropy_pass_set_info(source, id, argument, value);
}

void processStatsCleanup(Z_ENTROPY_SOURCE* source) {
    ProcessStatsState* s = stateOf<ProcessStatsState>(source);
    zi_release_done(zi_digest_ctx_free(s->digest));
    zi_mem_free_wipe(source->mem, s->last, 2 * s->digestLength);
    // With the pointer cleared, a later collect answers ZI_RAND_ST_NO_DIGEST instead of using the
    // released context.
    s->digest = nullptr;
    s->last = nullptr;
}

constexpr Z_ENTROPY_METHOD kProcessStats = {
    nullptr, processStatsCleanup, processStatsCollect, nullptr,
    systemGetInfo<kProcessStatsName, ZI_ENTROPY_PROCESS_STATS>, processStatsSetInfo, sizeof(ProcessStatsState),
};

// ---- "Process Times" --------------------------------------------------------------------------

constexpr char kProcessTimesName[] = "Process Times";
constexpr std::uint32_t kFullTimesCredit = 16;

struct ProcessTimesState {
    std::uint8_t last[ZI_ENTROPY_TIMES_SAMPLE];
    std::uint32_t lastLength;
};

// memcpy reads the word without needing alignment. For the 8-byte times this takes the first four
// bytes, the low half on a little-endian machine.
std::uint32_t low32(const std::uint8_t* sample, std::uint32_t offset) {
    std::uint32_t v;
    std::memcpy(&v, sample + offset, 4);
    return v;
}

// The sample's credit: 16 bits, less when the times say little.
std::uint32_t timesCredit(const std::uint8_t* sample) {
    // The deductions add up to at most 10, so the result lies between 6 and 16 and the division in
    // processTimesCollect never meets 0.
    std::uint32_t credit = kFullTimesCredit;
    if (low32(sample, 0) == low32(sample, 16)) credit -= 3;  // thread and process kernel times
    if (low32(sample, 8) == low32(sample, 24)) credit -= 3;  // thread and process user times
    if (low32(sample, 32) == 0) credit -= 4;                 // no message time
    return credit;
}

ZiStatus processTimesCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                             std::uint32_t* bytes, std::uint32_t* bits) {
    ProcessTimesState* s = stateOf<ProcessTimesState>(source);
    std::uint8_t sample[ZI_ENTROPY_TIMES_SAMPLE];
    zi_entropy_samplers()->processTimes(sample);
    *bytes = *bits = 0;
    if (sameAsLast(s->last, &s->lastLength, sample, sizeof sample)) return ZI_RAND_ST_NOTHING_NEW;
    // 288 sample bits at credit 16 give 18 bits per credited bit; at credit 10 the division rounds
    // 28.8 down to 28.
    const std::uint32_t perBit = ZI_ENTROPY_TIMES_SAMPLE * 8 / timesCredit(sample);  // sample bits per credited bit
    std::uint32_t n = std::min(size, ZI_ENTROPY_TIMES_SAMPLE);
    std::uint32_t credit = n * 8 / perBit;
    // With the full sample at 18 bits per credit and bitsWanted 8, n becomes 8 * 18 / 8 = 18 bytes
    // and the credit 8.
    if (credit >= bitsWanted) {
        n = bitsWanted * perBit / 8;
        credit = bitsWanted;
    }
    std::memcpy(buffer, sample, n);
    *bytes = n;
    *bits = credit;
    zi_mem_wipe(sample, sizeof sample);
    return ZI_ST_OK;
}

constexpr Z_ENTROPY_METHOD kProcessTimes = {
    nullptr, nullptr, processTimesCollect, nullptr, systemGetInfo<kProcessTimesName, ZI_ENTROPY_PROCESS_TIMES>,
    systemSetInfo<ZI_ENTROPY_PROCESS_TIMES>, sizeof(ProcessTimesState),
};

// ---- "Registry" -------------------------------------------------------------------------------

constexpr char kRegistryName[] = "Registry";

struct RegistryState {
    std::uint8_t last[ZI_ENTROPY_SEED_VALUE];
    std::uint32_t lastLength;
};

ZiStatus registryCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                         std::uint32_t* bytes, std::uint32_t* bits) {
    RegistryState* s = stateOf<RegistryState>(source);
    *bytes = *bits = 0;
    std::uint8_t value[ZI_ENTROPY_SEED_VALUE];
    if (zi_entropy_samplers()->osRandom(value, sizeof value) != 0) return ZI_RAND_ST_NOTHING_NEW;
    ZiStatus rc = ZI_ST_OK;
    // Eighty fresh random bytes practically never repeat, so a match points to a generator that is
    // stuck.
    if (sameAsLast(s->last, &s->lastLength, value, sizeof value)) {
        rc = ZI_RAND_ST_NOTHING_NEW;
    } else {
        // A full 80-byte value earns 160 bits; with bitsWanted 100 it is cut to 50 bytes and 100
        // bits.
        std::uint32_t n = std::min(size, ZI_ENTROPY_SEED_VALUE);  // 2 bits per byte
        std::uint32_t credit = 2 * n;
        if (bitsWanted < credit) {
            n = bitsWanted / 2;
            credit = bitsWanted;
        }
        std::memcpy(buffer, value, n);
        *bytes = n;
        *bits = credit;
    }
    zi_mem_wipe(value, sizeof value);
    return rc;
}

constexpr Z_ENTROPY_METHOD kRegistry = {
    nullptr, nullptr, registryCollect, nullptr, systemGetInfo<kRegistryName, ZI_ENTROPY_REGISTRY>,
    systemSetInfo<ZI_ENTROPY_REGISTRY>, sizeof(RegistryState),
};

// ---- "Time" and "Cycle Counter" ----------------------------------------------------------------

constexpr char kTimeName[] = "Time";

struct TimeState {
    std::uint32_t word;
};

// Takes up to eight bytes of the counter and credits one bit, whatever bitsWanted says; no earlier
// value is compared, so it never answers ZI_RAND_ST_NOTHING_NEW.
ZiStatus timeCollect(Z_ENTROPY_SOURCE*, std::uint32_t, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* bytes,
                     std::uint32_t* bits) {
    const std::uint64_t now = zi_entropy_samplers()->counter();
    *bytes = std::min<std::uint32_t>(size, sizeof now);
    std::memcpy(buffer, &now, *bytes);
    *bits = 1;
    return ZI_ST_OK;
}

void timeCleanup(Z_ENTROPY_SOURCE* source) { stateOf<TimeState>(source)->word = 0; }

constexpr Z_ENTROPY_METHOD kTime = {
    nullptr, timeCleanup, timeCollect, nullptr, systemGetInfo<kTimeName, ZI_ENTROPY_TIME>,
    systemSetInfo<ZI_ENTROPY_TIME>, sizeof(TimeState),
};

constexpr char kCycleName[] = "Cycle Counter";

struct CycleState {
    std::uint64_t last;
};

ZiStatus cycleCollect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                      std::uint32_t* bytes, std::uint32_t* bits) {
    *bytes = *bits = 0;
    // Without a time-stamp counter the source succeeds with nothing, and the counter is not read.
    if (!zi_cpu_has_feature(ZI_CPU_TSC)) return ZI_ST_OK;
    CycleState* s = stateOf<CycleState>(source);
    const std::uint64_t value = zi_entropy_samplers()->cycles();
    if (value == s->last) return ZI_RAND_ST_NOTHING_NEW;
    s->last = value;
    // All eight bytes earn 24 bits; with bitsWanted 12 the output is 4 bytes and 12 bits.
    std::uint32_t n = std::min<std::uint32_t>(size, sizeof value);  // 3 bits per byte
    std::uint32_t credit = 3 * n;
    if (bitsWanted < credit) {
        n = bitsWanted / 3;
        credit = bitsWanted;
    }
    std::memcpy(buffer, &value, n);
    *bytes = n;
    *bits = credit;
    return ZI_ST_OK;
}

void cycleCleanup(Z_ENTROPY_SOURCE* source) { stateOf<CycleState>(source)->last = 0; }

constexpr Z_ENTROPY_METHOD kCycle = {
    nullptr, cycleCleanup, cycleCollect, nullptr, systemGetInfo<kCycleName, ZI_ENTROPY_CYCLE_COUNTER>,
    systemSetInfo<ZI_ENTROPY_CYCLE_COUNTER>, sizeof(CycleState),
};

}  // namespace

// The method records are static constants shared by every source made from them, so callers hold
// the pointer without freeing it.
const Z_ENTROPY_METHOD* zi_entropy_file_method() { return &kFile; }
const Z_ENTROPY_METHOD* zi_entropy_ui_method() { return &kUi; }
const Z_ENTROPY_METHOD* zi_entropy_memory_method() { return &kMemory; }
const Z_ENTROPY_METHOD* zi_entropy_cpu_method() { return &kCpu; }
const Z_ENTROPY_METHOD* zi_entropy_process_stats_method() { return &kProcessStats; }
const Z_ENTROPY_METHOD* zi_entropy_process_times_method() { return &kProcessTimes; }
const Z_ENTROPY_METHOD* zi_entropy_urandom_method() { return &kUrandom; }
const Z_ENTROPY_METHOD* zi_entropy_registry_method() { return &kRegistry; }
const Z_ENTROPY_METHOD* zi_entropy_time_method() { return &kTime; }
const Z_ENTROPY_METHOD* zi_entropy_cycle_counter_method() { return &kCycle; }

// An existing source keeps its last sample, so rereading an unchanged file through it gives
// ZI_RAND_ST_NOTHING_NEW.
void zi_entropy_file_forget_reading_for_testing() { gFileRead.store(false); }
