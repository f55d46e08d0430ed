/*
 * Supplies the two ends of a stream chain for tests, with no file or other resource behind them.
 * Bytes leave a SourceState through sourceRead and arrive in a SinkState through sinkWrite, while
 * the test keeps both states and can inspect them afterwards. The method tables share one set of
 * control, create and destroy functions, and methodData ties a stream to its state. That pointer
 * must be set before the first read or write, as newSource and newSink do.
 */
#include "TestStreams.h"

#include "base/mem.h"

#include <algorithm>
#include <cstring>

namespace zel::test {

namespace {

// The counter is tested before it grows, so with stall set the first, third and fifth reads ask
// for a retry. With five bytes, chunk 2 and ample room, unstalled reads return 2, 2, 1 and then 0.
int sourceRead(Z_BIO* stream, std::uint8_t* out, std::int32_t length) {
    auto* s = static_cast<SourceState*>(stream->methodData);
    // Clearing first keeps a retry flag from an earlier stalled call from surviving a read that
    // succeeds.
    Z_BIO_clear_retry_flags(stream);
    if (s->stall && (s->reads++ % 2 == 0)) {
        Z_BIO_set_retry_read(stream);
        return -1;
    }
    const std::size_t n = std::min({s->chunk, s->data.size() - s->position, static_cast<std::size_t>(length)});
    if (n == 0) return 0;
    std::memcpy(out, s->data.data() + s->position, n);
    s->position += n;
    return static_cast<int>(n);
}

int sinkWrite(Z_BIO* stream, const std::uint8_t* data, std::int32_t length) {
    auto* s = static_cast<SinkState*>(stream->methodData);
    Z_BIO_clear_retry_flags(stream);
    if (s->stall && (s->writes++ % 2 == 0)) {
        zi_bio_set_retry_write(stream);
        return -1;
    }
    // Accepting fewer bytes than offered makes the caller resend the remainder: with chunk 3, a
    // write of 8 bytes takes 3, 3 and 2.
    const std::size_t n = std::min(s->chunk, static_cast<std::size_t>(length));
    s->data.insert(s->data.end(), data, data + n);
    return static_cast<int>(n);
}

std::int64_t testCtrl(Z_BIO*, std::int32_t command, std::int64_t, void*) { return command == Z_BIO_CTRL_FLUSH ? 1 : 0; }
// Marks the stream usable at once, although methodData is still to be filled in by whoever created
// it.
int testCreate(Z_BIO* stream) {
    stream->init = 1;
    return 1;
}
int testDestroy(Z_BIO*) { return 1; }

constexpr Z_BIO_METHOD kSource = {1, "test source", nullptr, sourceRead, nullptr, nullptr, testCtrl, testCreate, testDestroy};
constexpr Z_BIO_METHOD kSink = {2, "test sink", sinkWrite, nullptr, nullptr, nullptr, testCtrl, testCreate, testDestroy};

}  // namespace

const Z_BIO_METHOD* testSourceMethod() { return &kSource; }
const Z_BIO_METHOD* testSinkMethod() { return &kSink; }

Z_MEM* testMemory() {
    static Z_MEM* mem = [] {
        Z_MEM* m = nullptr;
        (void)zi_mem_new_default(&m);
        return m;
    }();
    return mem;
}

Z_BIO* newSource(SourceState* state) {
    Z_BIO* stream = Z_BIO_new(&kSource, testMemory());
    if (stream != nullptr) stream->methodData = state;
    return stream;
}

Z_BIO* newSink(SinkState* state) {
    Z_BIO* stream = Z_BIO_new(&kSink, testMemory());
    if (stream != nullptr) stream->methodData = state;
    return stream;
}

// Sets both links without taking a reference; neither pointer may be null.
void chain(Z_BIO* filter, Z_BIO* below) {
    filter->next = below;
    below->previous = filter;
}

}  // namespace zel::test
