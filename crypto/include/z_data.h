#pragma once

#include <cstdint>

// A length-and-data pair: how byte strings travel through info ids, settings and
// control calls ({length; data}). It never owns its bytes.
struct Z_DATA {
    std::uint32_t length;
    std::uint8_t* data;
};
