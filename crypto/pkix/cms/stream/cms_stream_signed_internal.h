#pragma once

// What the two SignedData stream filters share: the digest streams that hash the encapsulated
// content on its way through, one "z_cr digest" per digest algorithm of the object, each linked
// directly below the filter (so the last algorithm's stream is the first the content meets).

#include "cms_stream_internal.h"
#include "cms_stream_signed.h"

#include "ZEL/Scoped.h"

#include <cstdint>
#include <vector>

namespace zi_cms_stream {

// What a filter does with the digest of entry `index` (at most ZI_CMS_MAX_DIGEST bytes): a status.
using DigestHandler = int (*)(const Filter* f, std::int32_t index, const std::uint8_t* digest, std::int32_t length);

class DigestStreams {
public:
    // One stream per digest algorithm of the object (info 1008, 1009), each put directly below
    // `stream`. 0 or a status; the streams pushed so far stay on failure, for release().
    [[nodiscard]] int push(Z_BIO* stream, const Filter* f);
    // From the stream directly below `stream` (the last entry's) to the first: each must be the
    // next stream down (10001 otherwise); its digest goes to `handle` and the stream goes. With
    // `onlyAfterReads` a stream counts only when content was read through it (a reader of a
    // message without content). 0 or a status.
    [[nodiscard]] int collect(Z_BIO* stream, const Filter* f, bool onlyAfterReads, DigestHandler handle);
    // Every stream goes (each takes itself out of the chain).
    void release() { streams_.clear(); }
    bool pushed() const { return !streams_.empty(); }

private:
    std::vector<ZEL::UniquePtr<Z_BIO>> streams_;  // in push order
};

// Whether `content` is a SignedData object.
bool isSignedData(void* content);

}  // namespace zi_cms_stream
