#pragma once

// Driving the combined-mode records (GCM, CCM, XTS) in tests: one message at a time through a
// cipher context, with the data cut into pieces and the state optionally moved into a fresh
// context midway.

#include "KernelTestSupport.h"

#include "harness/Bytes.h"
#include "kernel/cipher.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zel::test {

// Cut points in [0, length], sorted, starting with 0 and ending with length.
std::vector<std::size_t> randomCuts(std::mt19937_64& rng, std::size_t length, std::size_t maxPieces = 5);

struct GcmResult {
    Bytes output;
    Bytes tag;  // 16 bytes
};

// Key, IV, additional data, then data; the additional data and the data each in random pieces
// when rng is given, and the state exported and imported into a fresh context before one
// piece of data when moveState is set.
GcmResult gcmRun(const Z_CIPHER_METHOD* method, const Bytes& key, const Bytes& iv, const Bytes& aad,
                 const Bytes& data, bool encrypt, std::mt19937_64* rng = nullptr, bool moveState = false);

// A control call with a value and a pointer.
ZiStatus ctrl(Z_CIPHER_CTX* ctx, std::int32_t id, std::int32_t value, void* pointer);

// Runs a Python script under Debian's python3 with the cryptography package: it reads one
// case per input line and prints one answer per line.
std::vector<std::string> pythonLines(const std::string& script, const std::string& input);

}  // namespace zel::test
