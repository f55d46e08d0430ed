#pragma once

// A digest context made by the kernel's own context functions (zi_digest_ctx_new and the
// rest); any status other than 0 throws, which fails the calling test with the record's name
// and the operation. Every context shares one process-wide memory object, so that a
// duplicate (made with its source's memory object) may outlive its source.

#include "harness/Bytes.h"
#include "kernel/digest.h"
#include "ZEL/Scoped.h"

#include <cstdint>

namespace zel::test {

class DigestContext {
public:
    explicit DigestContext(const Z_DIGEST_METHOD* method);
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;

    Z_DIGEST_CTX* get() const { return ctx_.get(); }
    const Z_DIGEST_METHOD* method() const { return ctx_->method; }
    // The framing and core states inside the context's block.
    void* framingState() const { return ctx_->framing; }
    void* coreState() const { return ctx_->core; }

    void init();
    void update(const std::uint8_t* data, std::uint32_t length);
    void update(const Bytes& data);
    Bytes final();
    // One whole message on the running context: update and final.
    Bytes digest(const Bytes& message);

    // zi_digest_ctx_export_state (size query, then the state) and zi_digest_ctx_import_state,
    // which must consume the whole string.
    Bytes exportState();
    void importState(const Bytes& state);

    // zi_digest_ctx_dup into `copy`, which holds a context (perhaps of another record) that
    // the duplicate replaces.
    void duplicateInto(DigestContext& copy);

private:
    void check(ZiStatus status, const char* what) const;

    ZEL::UniquePtr<Z_DIGEST_CTX> ctx_;
};

}  // namespace zel::test
