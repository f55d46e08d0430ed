#pragma once

// A digest context laid out by hand over a method record: framing and core states in
// zeroed, 8-byte aligned areas, the pointers set as the kernel's context functions set
// them. Lets tests and benchmarks drive the framing and core tables of a record directly.

#include "kernel/digest.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::test {

class HandDigestCtx {
public:
    // Runs the framing init with `initFlags` (0: a new message; 1: keep the core's chaining
    // values, as before an import).
    explicit HandDigestCtx(const Z_DIGEST_METHOD* method, std::uint32_t initFlags = 0)
        : framing_(words(method->framing->stateSize)),
          core_(method->core ? words(method->core->stateSize) : 0) {
        ctx_.method = method;
        ctx_.framing = framing_.data();
        ctx_.core = method->core ? core_.data() : nullptr;
        ctx_.blockSize = static_cast<std::int32_t>(sizeof(Z_DIGEST_CTX) + 8 * (framing_.size() + core_.size()));
        check(method->framing->init(&ctx_, initFlags), "init");
    }

    HandDigestCtx(const HandDigestCtx&) = delete;
    HandDigestCtx& operator=(const HandDigestCtx&) = delete;

    Z_DIGEST_CTX* ctx() { return &ctx_; }
    const Z_DIGEST_METHOD* method() const { return ctx_.method; }
    void* framingState() { return ctx_.framing; }
    void* coreState() { return ctx_.core; }

    void init(std::uint32_t flags = 0) { check(ctx_.method->framing->init(&ctx_, flags), "init"); }

    void update(const std::uint8_t* data, std::uint32_t length) {
        check(ctx_.method->framing->update(&ctx_, data, length), "update");
    }
    void update(const std::vector<std::uint8_t>& data) {
        update(data.data(), static_cast<std::uint32_t>(data.size()));
    }

    std::vector<std::uint8_t> final() {
        std::vector<std::uint8_t> out(ctx_.method->digestLength);
        check(ctx_.method->framing->final(&ctx_, out.data()), "final");
        return out;
    }

    // One whole message on the running context: update and final.
    std::vector<std::uint8_t> digest(const std::vector<std::uint8_t>& message) {
        update(message);
        return final();
    }

private:
    static std::size_t words(std::uint32_t bytes) { return (bytes + 7) / 8; }

    void check(int status, const char* what) const {
        if (status != 0) {
            throw std::runtime_error(std::string(ctx_.method->name) + ": framing " + what +
                                     " returned " + std::to_string(status));
        }
    }

    Z_DIGEST_CTX ctx_{};
    std::vector<std::uint64_t> framing_;
    std::vector<std::uint64_t> core_;
};

}  // namespace zel::test
