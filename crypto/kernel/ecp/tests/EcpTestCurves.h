#pragma once

// A prime curve whose prime takes the generic (Montgomery) field, for the tests that run the
// same checks on a NIST curve and on a curve without a fast reduction.

#include "kernel/ecp/ecp_point.h"

namespace zel::test {

// brainpoolP256r1 (RFC 5639).
inline const zi::ecp::CurveParams kBrainpool256 = {
    "brainpoolP256r1",
    "a9fb57dba1eea9bc3e660a909d838d726e3bf623d52620282013481d1f6e5377",
    "7d5a0975fc2c3057eef67530417affe7fb8055c126dc5c6ce94a4b44f330b5d9",
    "26dc5c6ce94a4b44f330b5d9bbd77cbf958416295cf7e1ce6bccdc18ff8c07b6",
    "8bd2aeb9cb7e57cb2c4b482ffc81b7afb9de27e1e3bd23c23a4453bd9ace3262",
    "547ef835c3dac4fd97f8461a14611dc9c27745132ded8e545c1d54c72f046997",
    "a9fb57dba1eea9bc3e660a909d838d718c397aa3b561a6f7901e0e82974856a7",
};

// A curve over the largest 64-bit prime, one word wide (the smallest size a generated curve has),
// with a = -3: the first b from 1 up whose order is prime, and h G for the point of smallest x,
// as pari-gp finds them (ellcard, isprime).
inline const zi::ecp::CurveParams kWord64 = {
    "word64",
    "ffffffffffffffc5",
    "ffffffffffffffc2",
    "16b",
    "1",
    "13",
    "ffffffff3fc141c5",
};

}  // namespace zel::test
