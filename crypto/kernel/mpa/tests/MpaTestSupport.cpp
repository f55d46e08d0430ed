/*
 * Lets a test make allocations fail at a chosen point: its own Z_MEM counts a budget down on
 * allocation and passes granted calls to the ledger, which also receives resizes and releases and
 * so keeps account of the blocks.
 */
#include "MpaTestSupport.h"

namespace zel::test {

namespace {

FailingMem* failingOf(Z_MEM* mem) { return reinterpret_cast<FailingMem*>(mem->user); }

}  // namespace

FailingMem::FailingMem(LedgerMem& ledger) : m_ledger(ledger) {
    m_table = *ledger.get()->method;
    m_table.allocate = allocate;
    // Releases and resizes go to the ledger's own object, which keeps the books.
    m_table.release = [](void* ptr, Z_MEM* mem) {
        Z_MEM* inner = failingOf(mem)->m_ledger.get();
        return inner->method->release(ptr, inner);
    };
    m_table.resize = [](void** holder, std::uint32_t newSize, Z_MEM* mem, std::uint32_t oldSize, std::uint32_t flags) {
        Z_MEM* inner = failingOf(mem)->m_ledger.get();
        return inner->method->resize(holder, newSize, inner, oldSize, flags);
    };
    m_mem.method = &m_table;
    m_mem.user = reinterpret_cast<std::uintptr_t>(this);
}

ZiStatus FailingMem::allocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags) {
    FailingMem* self = failingOf(mem);
    // A budget of 2 grants two calls and refuses the third; a negative one is not counted down, so
    // it does not run out.
    if (self->m_budget == 0) return ZI_ST_NO_MEMORY;
    if (self->m_budget > 0) --self->m_budget;
    Z_MEM* inner = self->m_ledger.get();
    return inner->method->allocate(out, size, inner, flags);
}

}  // namespace zel::test
