// The Linux counterparts of what the entropy sources sampled on Windows:
// - "File": the entropy file, opened for reading only when it exists;
// - "User Interface" (window handles, positions, queue status): the system's interrupt,
//   context-switch and process counters from /proc/stat, where input devices show, and the
//   monotonic clock;
// - "Memory Statistics" (memory status, working-set limits): sysinfo() and the process's
//   resource usage (largest resident size, page faults);
// - "Process Statistics" (process and thread ids, start-up information): getpid, gettid and
//   the parent, session, user and group ids;
// - "Process Times" (thread and process times, message time): getrusage for the thread and
//   the process, and the monotonic clock in milliseconds;
// - "Registry" (the random seed value) and "/dev/urandom": getrandom(2);
// - "Time" (the performance counter): CLOCK_MONOTONIC in nanoseconds;
// - "Cycle Counter": the time-stamp counter.

#include "provider/entropy/entropy_samplers.h"

#include "base/cpu_features.h"
#include "z_err.h"
#include "z_fresh_random.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void put64(std::uint8_t* out, std::uint64_t value) { std::memcpy(out, &value, sizeof value); }

std::uint64_t clockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

[[nodiscard]] int readFile(const char* name, std::uint8_t* out, std::uint32_t size, std::uint32_t* got) {
    if (name == nullptr) return -1;
    // Non-blocking: a FIFO put in the file's place gives nothing instead of a stalled collect.
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    std::uint32_t total = 0;
    while (total < size) {
        ssize_t n = read(fd, out + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::uint32_t>(n);
    }
    close(fd);
    *got = total;
    return 0;
}

// Reads the first number after `label` on its line of /proc/stat (0 when absent).
std::uint64_t procStatNumber(const char* text, const char* label) {
    const char* at = std::strstr(text, label);
    if (at == nullptr) return 0;
    return std::strtoull(at + std::strlen(label), nullptr, 10);
}

void userInterface(std::uint8_t out[ZI_ENTROPY_UI_SAMPLE]) {
    std::memset(out, 0, ZI_ENTROPY_UI_SAMPLE);
    char text[4096] = {};
    std::uint32_t got = 0;
    if (readFile("/proc/stat", reinterpret_cast<std::uint8_t*>(text), sizeof text - 1, &got) == 0) text[got] = 0;
    const std::uint64_t values[9] = {
        procStatNumber(text, "\nintr "),          procStatNumber(text, "\nctxt "),
        procStatNumber(text, "\nprocesses "),     procStatNumber(text, "\nprocs_running "),
        procStatNumber(text, "\nprocs_blocked "), procStatNumber(text, "\nsoftirq "),
        clockNs(CLOCK_MONOTONIC),                 clockNs(CLOCK_BOOTTIME),
        clockNs(CLOCK_REALTIME),
    };
    for (int i = 0; i < 9; ++i) put64(out + 8 * i, values[i]);
}

void memory(std::uint8_t out[ZI_ENTROPY_MEMORY_SAMPLE]) {
    std::memset(out, 0, ZI_ENTROPY_MEMORY_SAMPLE);
    struct sysinfo info {};
    sysinfo(&info);
    const std::uint64_t status[7] = {info.totalram,  info.freeram,  info.sharedram, info.bufferram,
                                     info.totalswap, info.freeswap, info.procs};
    for (int i = 0; i < 7; ++i) put64(out + 8 * i, status[i]);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    put64(out + 56, static_cast<std::uint64_t>(usage.ru_maxrss));
    put64(out + 64, static_cast<std::uint64_t>(usage.ru_minflt));
}

void process(std::uint32_t* pid, std::uint32_t* tid, std::uint8_t startup[ZI_ENTROPY_STARTUP_SAMPLE]) {
    *pid = static_cast<std::uint32_t>(getpid());
    *tid = static_cast<std::uint32_t>(syscall(SYS_gettid));
    std::memset(startup, 0, ZI_ENTROPY_STARTUP_SAMPLE);
    const std::uint64_t record[4] = {static_cast<std::uint64_t>(getppid()), static_cast<std::uint64_t>(getsid(0)),
                                     static_cast<std::uint64_t>(getuid()), static_cast<std::uint64_t>(getgid())};
    std::memcpy(startup, record, sizeof record);
}

std::uint64_t hundredNs(const timeval& tv) {
    return static_cast<std::uint64_t>(tv.tv_sec) * 10000000u + static_cast<std::uint64_t>(tv.tv_usec) * 10u;
}

void processTimes(std::uint8_t out[ZI_ENTROPY_TIMES_SAMPLE]) {
    struct rusage thread {}, self {};
    getrusage(RUSAGE_THREAD, &thread);
    getrusage(RUSAGE_SELF, &self);
    put64(out, hundredNs(thread.ru_stime));
    put64(out + 8, hundredNs(thread.ru_utime));
    put64(out + 16, hundredNs(self.ru_stime));
    put64(out + 24, hundredNs(self.ru_utime));
    const std::uint32_t milliseconds = static_cast<std::uint32_t>(clockNs(CLOCK_MONOTONIC) / 1000000u);
    std::memcpy(out + 32, &milliseconds, sizeof milliseconds);
}

[[nodiscard]] int osRandom(std::uint8_t* out, std::uint32_t size) {
    return Z_RAND_fresh_bytes(out, size) == Z_OK ? 0 : -1;
}

std::uint64_t counter() { return clockNs(CLOCK_MONOTONIC); }

std::uint64_t cycles() { return zi_read_cycle_counter(); }

constexpr ZI_ENTROPY_SAMPLERS kSystem = {readFile, userInterface, memory, process, processTimes, osRandom, counter, cycles};

std::atomic<const ZI_ENTROPY_SAMPLERS*> gSamplers{&kSystem};

}  // namespace

const ZI_ENTROPY_SAMPLERS* zi_entropy_samplers() { return gSamplers.load(); }

void zi_entropy_set_samplers_for_testing(const ZI_ENTROPY_SAMPLERS* samplers) {
    gSamplers.store(samplers != nullptr ? samplers : &kSystem);
}
