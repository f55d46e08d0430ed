#pragma once

// The callback record of long computations: the application hands it to key and parameter
// generation, which pass it down unchanged; every long loop polls it at its documented points
// and stops with status 1 (ZI_MPA_ST_CANCELLED) when the function answers non-zero.

#include <cstdint>

struct Z_CANCEL_CB {
    std::int32_t (*function)(void* argument);
    void* argument;
    void* reentry;  // the probable-prime test's re-entrancy marker
};

// 1 when the record holds a function and that function, called with the record's argument,
// answers non-zero; else 0. A plain call: no answer is remembered.
int zi_cancel_cb_poll(const Z_CANCEL_CB* record);
