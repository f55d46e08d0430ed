/*
 * Serves the entropy sources a scripted system instead of the real one. The sampler functions read
 * and advance one shared object, gFake, which a test changes through fake() before or between
 * collections. The fixture's SetUp refills that object before it installs the sampler table, and
 * TearDown removes the table again. Source wraps a single entropy source and returns what a
 * collection gave as plain values. hashDf works the expected conditioned output out separately, so
 * tests can compare the two.
 */
#include "EntropyTestSupport.h"

#include "base/mem.h"
#include "base/cpu_features.h"
#include "provider/entropy/entropy_samplers.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace entropy_test {

namespace {

FakeSystem gFake;

// Both samples are rebuilt on each read of either, so bytes a test writes into ui or memory
// directly are lost; sampleSeed is the way to change them. A seed of 5 draws them from 1005 and
// 2005, which keeps the two samples different.
void refreshSamples(FakeSystem& f) {
    f.ui = zel::test::randomBytes(ZI_ENTROPY_UI_SAMPLE, 1000 + f.sampleSeed);
    f.memory = zel::test::randomBytes(ZI_ENTROPY_MEMORY_SAMPLE, 2000 + f.sampleSeed);
}

int fakeReadFile(const char* name, std::uint8_t* out, std::uint32_t size, std::uint32_t* got) {
    // The name is recorded before the missing-file check, so failed attempts show up in fileNames
    // too.
    gFake.fileNames.push_back(name != nullptr ? name : "");
    if (gFake.fileMissing) return -1;
    *got = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(gFake.file.size()));
    std::copy(gFake.file.begin(), gFake.file.begin() + *got, out);
    return 0;
}

void fakeUi(std::uint8_t out[ZI_ENTROPY_UI_SAMPLE]) {
    refreshSamples(gFake);
    std::copy(gFake.ui.begin(), gFake.ui.end(), out);
}

void fakeMemory(std::uint8_t out[ZI_ENTROPY_MEMORY_SAMPLE]) {
    refreshSamples(gFake);
    std::copy(gFake.memory.begin(), gFake.memory.end(), out);
}

void fakeProcess(std::uint32_t* pid, std::uint32_t* tid, std::uint8_t startup[ZI_ENTROPY_STARTUP_SAMPLE]) {
    *pid = gFake.pid;
    *tid = gFake.tid;
    std::copy(gFake.startup.begin(), gFake.startup.end(), startup);
}

void fakeTimes(std::uint8_t out[ZI_ENTROPY_TIMES_SAMPLE]) { std::memcpy(out, gFake.times, sizeof gFake.times); }

int fakeOsRandom(std::uint8_t* out, std::uint32_t size) {
    if (gFake.osRandomFails) return -1;
    if (gFake.osRandomRepeats) gFake.osRandomAt = 0;
    // A request beyond the end fails whole and leaves the position alone: with 4090 of 4096 bytes
    // used, asking for 16 returns -1. Under osRandomRepeats the position has just gone back to 0,
    // so only the size of a single read matters.
    if (gFake.osRandomAt + size > gFake.osRandomStream.size()) return -1;
    std::copy(gFake.osRandomStream.begin() + gFake.osRandomAt, gFake.osRandomStream.begin() + gFake.osRandomAt + size, out);
    gFake.osRandomAt += size;
    return 0;
}

std::uint64_t fakeCounter() {
    ++gFake.counterReads;
    // The step changes both the lowest and the next 16 bits, and comes before the value is
    // returned: from 1, the first read gives 0x10002. Without counterSteps the reads repeat one
    // value.
    if (gFake.counterSteps) gFake.counter += 0x10001;
    gFake.countersSeen.push_back(gFake.counter);
    return gFake.counter;
}

std::uint64_t fakeCycles() {
    if (gFake.cyclesStep) gFake.cycles += 977;
    gFake.cyclesSeen.push_back(gFake.cycles);
    return gFake.cycles;
}

// The entries are matched to the members by position, so their order must follow the struct's
// declaration.
const ZI_ENTROPY_SAMPLERS kFakeSamplers = {fakeReadFile, fakeUi,       fakeMemory,  fakeProcess,
                                          fakeTimes,    fakeOsRandom, fakeCounter, fakeCycles};

// Leaf 0 names leaf 1 as the highest, with the vendor text split over ebx, edx and ecx in that
// order. Other leaves read as zeros.
ZI_CPUID_REGS noTscCpuid(std::uint32_t leaf) {
    ZI_CPUID_REGS r{};
    if (leaf == 0) {
        r.eax = 1;
        std::memcpy(&r.ebx, "Genu", 4);
        std::memcpy(&r.edx, "ineI", 4);
        std::memcpy(&r.ecx, "ntel", 4);
    } else if (leaf == 1) {
        r.eax = 0x000306A9;
        r.edx = 0x00008000;  // CMOV, no time-stamp counter
    }
    return r;
}

}  // namespace

// The five values fill the 36 bytes without gaps, at offsets 0, 8, 16, 24 and 32. setTimes(true,
// false, false) makes both kernel times 0x1111 and leaves the user times at 0x2222 and 0x4444.
void FakeSystem::setTimes(bool kernelEqual, bool userEqual, bool noMessage) {
    const std::uint64_t threadKernel = 0x1111, threadUser = 0x2222;
    const std::uint64_t processKernel = kernelEqual ? threadKernel : 0x3333;
    const std::uint64_t processUser = userEqual ? threadUser : 0x4444;
    const std::uint32_t message = noMessage ? 0 : 0x5555;
    std::memcpy(times, &threadKernel, 8);
    std::memcpy(times + 8, &threadUser, 8);
    std::memcpy(times + 16, &processKernel, 8);
    std::memcpy(times + 24, &processUser, 8);
    std::memcpy(times + 32, &message, 4);
}

FakeSystem& fake() { return gFake; }

Source::Source(const Z_ENTROPY_METHOD* method, Z_MEM* mem) {
    // A constructor cannot hold a fatal assertion, so a failure here is recorded and the test runs
    // on.
    EXPECT_EQ(zi_entropy_source_new(m_source.out(), method, mem), ZI_ST_OK);
}

Collected Source::collect(std::uint32_t bitsWanted, std::uint32_t size) {
    Collected c;
    Bytes buffer(size, 0xEE);
    std::uint32_t bytes = 0;
    c.rc = zi_entropy_source_collect(m_source.get(), bitsWanted, buffer.data(), size, &bytes, &c.bits);
    // The clamp keeps the copy inside the buffer even if the reported count exceeds the size.
    c.bytes.assign(buffer.begin(), buffer.begin() + std::min(bytes, size));
    return c;
}

void InjectedSamples::SetUp() {
    // Assigning over the object keeps references from fake() valid while dropping the previous
    // test's settings and logs.
    gFake = FakeSystem{};
    gFake.startup = zel::test::randomBytes(ZI_ENTROPY_STARTUP_SAMPLE, 3);
    gFake.osRandomStream = zel::test::randomBytes(4096, 4);
    gFake.setTimes(false, false, false);
    ASSERT_EQ(zi_mem_new_default(&m_mem), 0);
    zi_entropy_set_samplers_for_testing(&kFakeSamplers);
    zi_entropy_file_forget_reading_for_testing();
}

void InjectedSamples::TearDown() {
    zi_entropy_set_samplers_for_testing(nullptr);
    zi_mem_destroy(m_mem);
}

WithoutTimeStampCounter::WithoutTimeStampCounter() {
    zi_cpu_set_cpuid_for_testing(noTscCpuid);
    zi_cpu_reset_for_testing();
}

WithoutTimeStampCounter::~WithoutTimeStampCounter() {
    zi_cpu_set_cpuid_for_testing(nullptr);
    zi_cpu_reset_for_testing();
}

void append64(Bytes* out, std::uint64_t value) {
    std::uint8_t bytes[8];
    // The value goes in with the host's byte order.
    std::memcpy(bytes, &value, 8);
    out->insert(out->end(), bytes, bytes + 8);
}

// Digests of a counter byte, the bit count and the input are joined until they cover the request.
// For 440 bits with SHA-256, two rounds give 64 bytes, cut to 55. The digest must be a name
// OpenSSL knows.
std::string hashDf(const char* digest, const Bytes& input, std::uint32_t bits) {
    const EVP_MD* md = EVP_get_digestbyname(digest);
    Bytes temp;
    for (std::uint8_t counter = 1; temp.size() * 8 < bits; ++counter) {
        // The bit count is written as four bytes, high byte first: 440 becomes 00 00 01 B8.
        Bytes block = {counter, static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                       static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
        block.insert(block.end(), input.begin(), input.end());
        Bytes out(EVP_MAX_MD_SIZE);
        unsigned int n = 0;
        EVP_Digest(block.data(), block.size(), out.data(), &n, md, nullptr);
        temp.insert(temp.end(), out.begin(), out.begin() + n);
    }
    temp.resize((bits + 7) / 8);  // whole-byte requests only in these tests
    return zel::test::toHex(temp);
}

}  // namespace entropy_test
