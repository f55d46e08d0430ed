#pragma once

// The size of the buffer an ECDSA signature is written into: the longest DER
// SEQUENCE { INTEGER r, INTEGER s } for a group order of that many bits (both integers as long
// as the order with a leading zero octet).

#include <cstdint>

std::uint32_t zi_crl_ecdsa_max_der(std::uint32_t orderBits);
