#pragma once

// What the entropy tests share: a fake running system whose samples a test sets (installed as
// the entropy sources' samplers for the fixture's lifetime), an owning entropy source, and
// Hash_df written from SP 800-90A over OpenSSL's digests.

#include "harness/Bytes.h"
#include "kernel/rand/entropy_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Z_MEM;

namespace entropy_test {

using zel::test::Bytes;

struct FakeSystem {
    Bytes file;
    bool fileMissing = false;
    std::vector<std::string> fileNames;
    int sampleSeed = 0;  // the user-interface and memory samples follow it
    Bytes ui, memory;
    std::uint32_t pid = 4242, tid = 17;
    Bytes startup;
    std::uint8_t times[36] = {};
    Bytes osRandomStream;  // what the system generator hands out, in order
    std::size_t osRandomAt = 0;
    bool osRandomFails = false;
    bool osRandomRepeats = false;  // every read starts from the stream's beginning
    std::uint64_t counter = 1;
    bool counterSteps = false;
    int counterReads = 0;
    std::vector<std::uint64_t> countersSeen;
    std::uint64_t cycles = 1;
    bool cyclesStep = false;
    std::vector<std::uint64_t> cyclesSeen;

    // Thread and process kernel and user times; equal low words and a zero message time
    // lower the credit.
    void setTimes(bool kernelEqual, bool userEqual, bool noMessage);
};

FakeSystem& fake();

struct Collected {
    ZiStatus rc;
    Bytes bytes;
    std::uint32_t bits = 0;
};

class Source {
public:
    Source(const Z_ENTROPY_METHOD* method, Z_MEM* mem);
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    Z_ENTROPY_SOURCE* get() const { return m_source.get(); }
    Collected collect(std::uint32_t bitsWanted, std::uint32_t size);

private:
    ZEL::UniquePtr<Z_ENTROPY_SOURCE> m_source;
};

// Installs the fake system (fresh for each test) and lets the "File" source read again.
class InjectedSamples : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    Z_MEM* mem() const { return m_mem; }

private:
    Z_MEM* m_mem = nullptr;
};

// A processor without a time-stamp counter, for the object's lifetime.
class WithoutTimeStampCounter {
public:
    WithoutTimeStampCounter();
    ~WithoutTimeStampCounter();
};

void append64(Bytes* out, std::uint64_t value);
// Hash_df (SP 800-90A 10.3.1) of the input to `bits` bits, right-aligned, as hex.
std::string hashDf(const char* digest, const Bytes& input, std::uint32_t bits);

}  // namespace entropy_test
