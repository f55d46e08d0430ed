#pragma once

// ECDSA signatures between the fixed-width form r || s (each N bytes, N the order's byte
// length) and DER, SEQUENCE { INTEGER r, INTEGER s }. The reader takes strict DER only: minimal
// lengths, minimal non-negative INTEGERs and nothing after the SEQUENCE or inside it after s, so
// one signature has one encoding.

#include <cstdint>

struct Z_MEM;

inline constexpr int ZI_ECDSA_ST_DER_MALFORMED = 260;
inline constexpr int ZI_ECDSA_ST_DER_TOO_WIDE = 10022;
inline constexpr int ZI_ECDSA_ST_DER_NO_MEMORY = 256;
inline constexpr int ZI_ECDSA_ST_DER_BUFFER = 268;

// r || s in `buffer` (length in, an even number) replaced by its DER form (length out); 268 when
// the buffer is smaller than the input or than the DER form, or the work buffer cannot be had.
[[nodiscard]] int zi_ecdsa_sig_to_der(Z_MEM* mem, std::uint8_t* buffer, std::uint32_t* length, std::uint32_t size);

// DER into a new 2N-byte r || s from mem: 260 malformed, 10022 an INTEGER with more than N
// significant bytes, 256 no memory. The caller wipes and frees *out with zi_mem_free_wipe.
[[nodiscard]] int zi_ecdsa_sig_from_der(Z_MEM* mem, const std::uint8_t* der, std::uint32_t length, std::uint32_t n,
                                        std::uint8_t** out, std::uint32_t* outLength);
