#pragma once

// Streams for filter tests: a source that hands out its bytes in small pieces (and, when
// asked, answers every other read with "retry"), and a sink that takes at most a few bytes
// per write (and, when asked, refuses every other write with "retry").

#include "streams/z_bio.h"

#include "harness/Bytes.h"

#include <cstddef>

namespace zel::test {

struct SourceState {
    Bytes data;
    std::size_t position = 0;
    std::size_t chunk = 1;
    bool stall = false;  // every other read asks for a retry
    int reads = 0;
};

struct SinkState {
    Bytes data;
    std::size_t chunk = 1;
    bool stall = false;
    int writes = 0;
};

const Z_BIO_METHOD* testSourceMethod();
const Z_BIO_METHOD* testSinkMethod();

// A memory object for the streams of a test process.
Z_MEM* testMemory();

// A new initialised test stream over the state, which must outlive it.
Z_BIO* newSource(SourceState* state);
Z_BIO* newSink(SinkState* state);

// Puts `filter` on top of `below`.
void chain(Z_BIO* filter, Z_BIO* below);

}  // namespace zel::test
