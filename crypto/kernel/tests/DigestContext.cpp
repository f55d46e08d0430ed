/*
 * Wraps the kernel's digest context functions for tests and turns a status other than 0 into an
 * exception. The constructor creates and initialises the context, so updates can follow at once,
 * then the final call; another message starts with a new init. State can leave as a byte string
 * and enter another context, or be duplicated straight into one. The contexts all draw on one
 * memory object that is never freed.
 */
#include "DigestContext.h"

#include "base/mem.h"

#include <stdexcept>
#include <string>

namespace zel::test {
namespace {

// Made once and kept for the whole run (still reachable at exit, so no leak report).
Z_MEM* sharedMemory() {
    static Z_MEM* const mem = [] {
        Z_MEM* m = nullptr;
        if (zi_mem_new_default(&m) != 0) throw std::runtime_error("no memory object");
        return m;
    }();
    return mem;
}

}  // namespace

DigestContext::DigestContext(const Z_DIGEST_METHOD* method) {
    const ZiStatus status = zi_digest_ctx_new(ctx_.out(), method, sharedMemory());
    if (status != 0) {
        // Builds its own message, because after a failed creation there may be no context for
        // check to take the record's name from.
        throw std::runtime_error(std::string("zi_digest_ctx_new failed for ") + method->name + ": " +
                                 std::to_string(status.number()));
    }
    check(zi_digest_init(ctx_.get()), "init");
}

void DigestContext::init() { check(zi_digest_init(ctx_.get()), "init"); }

void DigestContext::update(const std::uint8_t* data, std::uint32_t length) {
    check(zi_digest_update(ctx_.get(), data, length), "update");
}

void DigestContext::update(const Bytes& data) { update(data.data(), static_cast<std::uint32_t>(data.size())); }

Bytes DigestContext::final() {
    Bytes out(ctx_->method->digestLength);
    check(zi_digest_final(ctx_.get(), out.data()), "final");
    return out;
}

Bytes DigestContext::digest(const Bytes& message) {
    update(message);
    return final();
}

Bytes DigestContext::exportState() {
    std::uint32_t length = 0;
    // A null buffer asks only for the size, which then serves as the capacity of the second call.
    check(zi_digest_ctx_export_state(ctx_.get(), nullptr, &length, 0), "export size");
    Bytes state(length);
    std::uint32_t written = 0;
    check(zi_digest_ctx_export_state(ctx_.get(), state.data(), &written, length), "export");
    if (written != length) throw std::runtime_error("export wrote a different length than it announced");
    return state;
}

void DigestContext::importState(const Bytes& state) {
    std::uint32_t consumed = 0;
    check(zi_digest_ctx_import_state(ctx_.get(), state.data(), &consumed, static_cast<std::uint32_t>(state.size())),
          "import");
    if (consumed != state.size()) throw std::runtime_error("import left part of the state unread");
}

void DigestContext::duplicateInto(DigestContext& copy) {
    // The duplicate replaces the context the copy holds, so the call is handed that context.
    Z_DIGEST_CTX* slot = copy.ctx_.release();
    const ZiStatus status = zi_digest_ctx_dup(&slot, ctx_.get());
    // Ownership is taken back before the status is checked, so whatever pointer the call left in
    // the slot is still held by the copy when check throws.
    copy.ctx_.reset(slot);
    check(status, "dup");
}

void DigestContext::check(ZiStatus status, const char* what) const {
    if (status != 0) {
        throw std::runtime_error(std::string(ctx_ != nullptr ? ctx_->method->name : "digest") + ": " + what +
                                 " returned " + std::to_string(status.number()));
    }
}

}  // namespace zel::test
