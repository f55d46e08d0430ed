#pragma once

// Seeds of the libFuzzer targets. Each target makes its own seeds, valid inputs built by the
// code under test: run with ZEL_FUZZ_SEEDS naming a folder, it writes them there (seed-0,
// seed-1, ...) and exits before fuzzing, so a corpus always matches the formats of today.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zel::fuzz {

using Seed = std::vector<std::uint8_t>;

// A seed written as hex digits (pairs; an odd last digit is ignored).
inline Seed hexSeed(const char* text) {
    auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
    Seed out;
    for (std::size_t i = 0; text[i] != 0 && text[i + 1] != 0; i += 2) {
        out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    }
    return out;
}

// Call from LLVMFuzzerInitialize.
inline void writeSeedsIfAsked(std::vector<Seed> (*makeSeeds)()) {
    const char* folder = std::getenv("ZEL_FUZZ_SEEDS");
    if (folder == nullptr || *folder == 0) return;
    const std::vector<Seed> seeds = makeSeeds();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(folder) + "/seed-" + std::to_string(i);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        std::fclose(f);
    }
    std::fprintf(stderr, "%zu seeds written to %s\n", seeds.size(), folder);
    std::exit(0);
}

// A finding: the target's own check failed (the sanitizers report the rest).
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace zel::fuzz
