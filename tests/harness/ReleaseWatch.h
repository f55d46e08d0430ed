#pragma once

// Watches the blocks the program gives back to the C run time's free (which operator delete
// and Qt's containers end in too) and counts those that still hold a given secret, so a test
// can show that a holder wiped its bytes before it let them go.
//
// Linking this library replaces free for the whole test program, so it goes only into a test
// executable of its own, and never into a sanitizer build (the sanitizers own malloc and
// free). A block moved by realloc is released inside the C library and is not seen.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace zel::test {

class ReleaseWatch {
public:
    // Starts watching for `secret` (at least one byte, kept by the caller while the watch lives).
    explicit ReleaseWatch(std::string_view secret);
    ~ReleaseWatch();
    ReleaseWatch(const ReleaseWatch&) = delete;
    ReleaseWatch& operator=(const ReleaseWatch&) = delete;

    // Blocks released since the watch started, and those among them that held the secret.
    [[nodiscard]] std::size_t released() const;
    [[nodiscard]] std::size_t releasedHoldingSecret() const;
};

// One way of holding and letting go of a secret, by name.
struct ReleaseCase {
    const char* name;
    std::function<void()> run;
};

// Runs each case under a watch; expects it to release at least one block (so it does reach
// free) and none that still held the secret.
void expectNoReleaseHoldsSecret(const std::vector<ReleaseCase>& cases, std::string_view secret);

// Whether `secret` appears anywhere in the `size` bytes at `block`.
[[nodiscard]] bool holdsSecret(const void* block, std::size_t size, std::string_view secret);

}  // namespace zel::test
