#pragma once

// Drives the CMS streams over the test source and sink: a message written through a top-level
// stream in pieces of a chosen size into a sink that takes a chosen number of bytes per write,
// and a message read through a top-level stream from a source that hands out a chosen number of
// bytes per read, into a buffer of a chosen size. Retries are repeated; a hard failure ends.

#include "CmsFixture.h"

#include "TestStreams.h"
#include "asn1/node_tree.h"
#include "pkix/cms/stream/cms_stream.h"

#include <algorithm>

namespace zel::test {

struct StreamResult {
    Octets bytes;
    bool ok = false;  // ended with 0 (reading) or a finish of 0 (writing)
    int retries = 0;  // reads that answered -1 and asked to be repeated
};

class CmsStreamTest : public CmsTest {
protected:
    static constexpr int kRetryLimit = 1000000;

    void* newContent(std::uint32_t type) {
        void* object = nullptr;
        EXPECT_EQ(zi_cms_ctx_new_content(ctx, type, nullptr, &object), 0);
        owned.push_back(object);
        return object;
    }
    void TearDown() override {
        for (void* object : owned) static_cast<void>(Z_CMS_free(object));
        for (Z_NODE_TREE* tree : trees) zi_node_tree_free(tree);
        CmsTest::TearDown();
    }

    // A filter made from its method with the set-up record {lib, 0, {content, a node tree of the
    // fixture}}; null when the set-up refuses.
    Z_BIO* filterOver(const Z_BIO_METHOD* method, void* content) { return filterOver(method, content, lib); }
    Z_BIO* filterOver(const Z_BIO_METHOD* method, void* content, Z_LIB_CTX* library) {
        trees.push_back(zi_node_tree_new(testMemory()));
        Z_BIO* filter = Z_BIO_new(method, testMemory());
        if (filter == nullptr) return nullptr;
        ZI_CMS_STREAM_SETUP pair{content, trees.back()};
        ZI_BIO_FILTER_INIT setup{library, 0, &pair};
        if (Z_BIO_ctrl(filter, Z_BIO_CTRL_FILTER_INIT, 0, &setup) != 1) {
            static_cast<void>(Z_BIO_free(filter));
            return nullptr;
        }
        return filter;
    }

    Z_BIO* topOver(void* content, std::int32_t flagWord = 0) {
        Z_BIO* top = nullptr;
        EXPECT_EQ(zi_cms_stream_new(lib, testMemory(), flagWord, content, &top), 0);
        return top;
    }

    // Writes `data` in pieces of `piece` bytes, then finishes. `setup` runs on the top-level
    // stream before the first write.
    template <typename Setup>
    StreamResult write(void* content, const Octets& data, std::size_t piece, std::size_t sinkChunk, Setup setup,
                       std::int32_t flagWord = 0) {
        SinkState sink;
        sink.chunk = sinkChunk;
        Z_BIO* below = newSink(&sink);
        Z_BIO* top = topOver(content, flagWord);
        StreamResult result;
        if (top == nullptr || below == nullptr) return result;
        zi_cms_stream_push(top, below);
        setup(top);
        const bool failed = !writeAll(top, data, piece);
        const std::int64_t finished = failed ? -1 : finish(top);
        result.ok = !failed && finished == 0;
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
        result.bytes = sink.data;
        return result;
    }
    StreamResult write(void* content, const Octets& data, std::size_t piece, std::size_t sinkChunk = 1 << 20) {
        return write(content, data, piece, sinkChunk, [](Z_BIO*) {});
    }

    // Writes `data` in pieces of `piece` bytes, offering again what a write did not take. false
    // on a hard failure.
    static bool writeAll(Z_BIO* top, const Octets& data, std::size_t piece) {
        std::size_t at = 0;
        for (int tries = 0; at < data.size() && tries < kRetryLimit; ++tries) {
            const auto n = static_cast<std::int32_t>(std::min(piece, data.size() - at));
            const int written = Z_BIO_write(top, data.data() + at, n);
            if (written > 0) {
                at += static_cast<std::size_t>(written);
            } else if (Z_BIO_should_retry(top) <= 0) {
                return false;
            }
        }
        return at == data.size();
    }

    // Finishing is staged: command 151 is repeated while the stream asks to be called again.
    // Its last answer (0 when the message is complete).
    static std::int64_t finish(Z_BIO* top, int* calls = nullptr) {
        std::int64_t finished = -1;
        for (int tries = 0; tries < kRetryLimit; ++tries) {
            if (calls != nullptr) ++*calls;
            finished = Z_BIO_ctrl(top, ZI_CMS_STREAM_CTRL_FINISH, 0, nullptr);
            if (finished >= 0 || Z_BIO_should_retry(top) <= 0) break;
        }
        return finished;
    }

    // Reads through `reader` (a top-level stream or a filter over `below`) until 0 or a hard failure.
    static StreamResult readAll(Z_BIO* reader, std::size_t readSize) {
        StreamResult result;
        Octets buffer(readSize);
        for (int tries = 0; tries < kRetryLimit; ++tries) {
            const int got = Z_BIO_read(reader, buffer.data(), static_cast<std::int32_t>(readSize));
            if (got > 0) {
                result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + got);
            } else if (got == 0) {
                result.ok = true;
                break;
            } else if (Z_BIO_should_retry(reader) <= 0) {
                break;
            } else {
                ++result.retries;
            }
        }
        return result;
    }

    template <typename Setup>
    StreamResult read(void* content, const Octets& message, std::size_t sourceChunk, std::size_t readSize, Setup setup,
                      std::int32_t flagWord = 0, bool stall = false) {
        SourceState source;
        source.data = message;
        source.chunk = sourceChunk;
        source.stall = stall;
        Z_BIO* below = newSource(&source);
        Z_BIO* top = topOver(content, flagWord);
        StreamResult result;
        if (top == nullptr || below == nullptr) return result;
        zi_cms_stream_push(top, below);
        setup(top);
        result = readAll(top, readSize);
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
        return result;
    }
    StreamResult read(void* content, const Octets& message, std::size_t sourceChunk, std::size_t readSize) {
        return read(content, message, sourceChunk, readSize, [](Z_BIO*) {});
    }

    // How much of `message` the stream below had handed over when the first content came out of
    // the top-level stream (its size when none came out).
    template <typename Setup>
    std::size_t takenBeforeFirstContent(void* content, const Octets& message, std::size_t sourceChunk, Setup setup) {
        SourceState source;
        source.data = message;
        source.chunk = sourceChunk;
        Z_BIO* below = newSource(&source);
        Z_BIO* top = topOver(content);
        std::size_t taken = message.size();
        if (top != nullptr && below != nullptr) {
            zi_cms_stream_push(top, below);
            setup(top);
            std::uint8_t byte = 0;
            for (int tries = 0; tries < kRetryLimit; ++tries) {
                const int got = Z_BIO_read(top, &byte, 1);
                if (got > 0) {
                    taken = source.position;
                    break;
                }
                if (got == 0 || Z_BIO_should_retry(top) <= 0) break;
            }
        }
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
        return taken;
    }

    std::vector<void*> owned;
    std::vector<Z_NODE_TREE*> trees;
};

}  // namespace zel::test
