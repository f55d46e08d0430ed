#pragma once

// What the two EnvelopedData stream filters share: the bits of their flag field.

#include "cms_stream_enveloped.h"
#include "cms_stream_internal.h"

#include <cstdint>

namespace zi_cms_stream {

inline constexpr std::uint32_t kEnvCipherPushed = 0x1;
inline constexpr std::uint32_t kEnvSelectionSet = 0x2 | 0x4;
inline constexpr std::uint32_t kEnvKeyObtained = 0x8;
inline constexpr std::uint32_t kEnvInsideContentInfo = 0x10;

}  // namespace zi_cms_stream
