#pragma once

// Filter streams made from the resource list: the method is found under resource type 3100
// with the filter's subtype and selection bits, and the new stream is initialised with
// command 200 and the block {library context, value, data}.

#include "streams/z_bio.h"

#include <cstdint>

// 0, or the lookup's code, 10005 when the stream cannot be made, 10001 when command 200
// refuses (the stream is freed).
[[nodiscard]] int zi_bio_new_from_resource(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t value, std::int32_t subtype,
                             std::uint32_t flags, void* data, Z_BIO** out);
