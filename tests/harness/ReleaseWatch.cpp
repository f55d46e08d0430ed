#include "harness/ReleaseWatch.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstring>

extern "C" void __libc_free(void* block);

namespace zel::test {
namespace {

std::atomic<const char*> g_secret{nullptr};
std::atomic<std::size_t> g_secretLength{0};
std::atomic<std::size_t> g_released{0};
std::atomic<std::size_t> g_holding{0};

}  // namespace

bool holdsSecret(const void* block, std::size_t size, std::string_view secret) {
    return !secret.empty() && ::memmem(block, size, secret.data(), secret.size()) != nullptr;
}

ReleaseWatch::ReleaseWatch(std::string_view secret) {
    g_released = 0;
    g_holding = 0;
    g_secretLength = secret.size();
    g_secret = secret.data();
}

ReleaseWatch::~ReleaseWatch() { g_secret = nullptr; }

std::size_t ReleaseWatch::released() const { return g_released; }

std::size_t ReleaseWatch::releasedHoldingSecret() const { return g_holding; }

void expectNoReleaseHoldsSecret(const std::vector<ReleaseCase>& cases, std::string_view secret) {
    for (const ReleaseCase& c : cases) {
        ReleaseWatch watch(secret);
        c.run();
        EXPECT_GT(watch.released(), 0u) << c.name;
        EXPECT_EQ(watch.releasedHoldingSecret(), 0u) << c.name;
    }
}

}  // namespace zel::test

// Every block the program frees passes here while a watch is running; the block is searched
// over its whole usable size, since a container may have written past the length it kept.
extern "C" void free(void* block) {
    using namespace zel::test;
    const char* secret = g_secret.load();
    if (block != nullptr && secret != nullptr) {
        ++g_released;
        if (holdsSecret(block, ::malloc_usable_size(block), {secret, g_secretLength.load()})) ++g_holding;
    }
    __libc_free(block);
}
