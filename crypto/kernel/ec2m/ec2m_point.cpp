// Binary-curve point records, their byte forms, and the curve's work record.

#include "kernel/ec2m/ec2m.h"

#include "kernel/ec2m/ec2m_field_ops.h"

#include "base/mem.h"

using zi::ec2m::FieldChain;

namespace {

template <class T>
ZiStatus allocRecord(Z_MEM* mem, T** out) {
    void* block = nullptr;
    if (mem == nullptr || zi_mem_call_alloc(&block, sizeof(T), mem, 0) || block == nullptr) {
        return ZI_GF2M_ST_NO_MEMORY;
    }
    *out = static_cast<T*>(block);
    return ZI_ST_OK;
}

void freeOwnedElem(Z_MEM* mem, Z_GF2M_ELEM** e) {
    if (*e == nullptr) return;
    zi_gf2m_elem_free(*e);
    zi_mem_free_wipe(mem, *e, sizeof(Z_GF2M_ELEM));
    *e = nullptr;
}

ZiStatus copyOwnedElem(Z_MEM* mem, const Z_GF2M_ELEM* source, std::int32_t m, Z_GF2M_ELEM** out) {
    if (ZiStatus rc = allocRecord(mem, out)) return rc;
    zi_gf2m_elem_init(mem, *out);
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, *out)) return rc;
    return zi_gf2m_elem_copy(source, *out);
}

}  // namespace

ZiStatus zi_gf2m_affine_point_new(Z_MEM* mem, Z_GF2M_AFFINE_POINT** out) {
    if (*out != nullptr) return ZI_GF2M_ST_NO_MEMORY;
    Z_GF2M_AFFINE_POINT* p = nullptr;
    if (ZiStatus rc = allocRecord(mem, &p)) return rc;
    p->infinity = 0;
    p->mem = mem;
    zi_gf2m_elem_init(mem, &p->x);
    zi_gf2m_elem_init(mem, &p->y);
    *out = p;
    return ZI_ST_OK;
}

void zi_gf2m_affine_point_free(Z_GF2M_AFFINE_POINT* p) {
    if (p == nullptr) return;
    zi_gf2m_elem_free(&p->x);
    zi_gf2m_elem_free(&p->y);
    zi_mem_free_wipe(p->mem, p, sizeof *p);
}

ZiStatus zi_gf2m_affine_point_alloc(std::int32_t bits, Z_GF2M_AFFINE_POINT* p) {
    if (ZiStatus rc = zi_gf2m_elem_alloc(bits, &p->x)) return rc;
    return zi_gf2m_elem_alloc(bits, &p->y);
}

ZiStatus zi_gf2m_affine_point_alloc_for(Z_GF2M_AFFINE_POINT* p, Z_GF2M_ARITH* const* holder) {
    if (holder == nullptr || *holder == nullptr) return ZI_GF2M_ST_NO_MEMORY;
    return zi_gf2m_affine_point_alloc((*holder)->m, p);
}

ZiStatus zi_gf2m_affine_point_copy(const Z_GF2M_AFFINE_POINT* source, Z_GF2M_AFFINE_POINT* target) {
    if (ZiStatus rc = zi_gf2m_elem_copy(&source->x, &target->x)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_copy(&source->y, &target->y)) return rc;
    target->infinity = source->infinity;
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_affine_point_copy_ctx(void*, const Z_GF2M_AFFINE_POINT* source, Z_GF2M_AFFINE_POINT* target) {
    return zi_gf2m_affine_point_copy(source, target);
}

ZiStatus zi_gf2m_affine_point_to_octets(Z_GF2M_AFFINE_POINT* p, std::uint32_t size, std::uint32_t* outLength,
                                        std::uint8_t* buffer) {
    constexpr std::uint8_t kUncompressed = 0x04;
    if (size < 1) return ZI_GF2M_ST_BUFFER_TOO_SMALL;
    buffer[0] = kUncompressed;
    std::uint32_t xLength = 0, yLength = 0;
    if (ZiStatus rc = zi_gf2m_elem_to_bytes(&p->x, size - 1, &xLength, buffer + 1)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_to_bytes(&p->y, size - 1 - xLength, &yLength, buffer + 1 + xLength)) return rc;
    *outLength = 1 + xLength + yLength;
    return ZI_ST_OK;
}

ZiStatus zi_gf2m_affine_point_from_octets(const std::uint8_t* data, Z_GF2M_AFFINE_POINT* p) {
    const auto length = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(p->x.bits));
    if (ZiStatus rc = zi_gf2m_elem_from_bytes(data + 1, length, &p->x)) return rc;
    return zi_gf2m_elem_from_bytes(data + 1 + length, length, &p->y);
}

ZiStatus zi_gf2m_affine_point_from_ranges(void*, const std::uint8_t* data, const std::uint8_t* end,
                                          const std::uint8_t* xStart, const std::uint8_t* yStart,
                                          Z_GF2M_AFFINE_POINT* p) {
    if (xStart < data || yStart < xStart || end < yStart) return ZI_GF2M_ST_BAD_INPUT;
    if (ZiStatus rc = zi_gf2m_elem_from_bytes(xStart, static_cast<std::uint32_t>(yStart - xStart), &p->x)) return rc;
    return zi_gf2m_elem_from_bytes(yStart, static_cast<std::uint32_t>(end - yStart), &p->y);
}

ZiStatus zi_gf2m_affine_point_to_ranges(void*, Z_GF2M_AFFINE_POINT* p, const std::uint8_t* end,
                                        std::uint32_t* outLength, std::uint8_t* buffer, std::uint32_t xOffset,
                                        std::uint32_t yOffset) {
    const std::uint8_t* yAt = buffer + yOffset;
    if (yOffset < xOffset || end < yAt) return ZI_GF2M_ST_BUFFER_TOO_SMALL;
    std::uint32_t xLength = 0, yLength = 0;
    if (ZiStatus rc = zi_gf2m_elem_to_bytes(&p->x, yOffset - xOffset, &xLength, buffer + xOffset)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_to_bytes(&p->y, static_cast<std::uint32_t>(end - yAt), &yLength,
                                            buffer + yOffset)) {
        return rc;
    }
    *outLength = xLength + yLength;
    return ZI_ST_OK;
}

void zi_gf2m_point_init(Z_MEM* mem, Z_GF2M_POINT* p) {
    zi_gf2m_elem_init(mem, &p->x);
    zi_gf2m_elem_init(mem, &p->y);
    zi_gf2m_elem_init(mem, &p->z);
    p->mem = mem;
}

void zi_gf2m_point_free(Z_GF2M_POINT* p) {
    zi_gf2m_elem_free(&p->x);
    zi_gf2m_elem_free(&p->y);
    zi_gf2m_elem_free(&p->z);
}

ZiStatus zi_gf2m_point_alloc(std::int32_t bits, Z_GF2M_POINT* p) {
    if (ZiStatus rc = zi_gf2m_elem_alloc(bits, &p->x)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_alloc(bits, &p->y)) return rc;
    return zi_gf2m_elem_alloc(bits, &p->z);
}

void zi_gf2m_work_new(Z_MEM* mem, Z_GF2M_WORK** out) {
    *out = nullptr;
    Z_GF2M_WORK* w = nullptr;
    if (allocRecord(mem, &w)) return;
    w->arith = nullptr;
    w->a = nullptr;
    w->b = nullptr;
    zi_gf2m_elem_init(mem, &w->c);
    for (auto& t : w->t) zi_gf2m_elem_init(mem, &t);
    w->a_nonzero = 0;
    w->mem = mem;
    *out = w;
}

void zi_gf2m_work_free(Z_GF2M_WORK** holder) {
    Z_GF2M_WORK* w = *holder;
    if (w == nullptr) return;
    zi_gf2m_elem_free(&w->c);
    for (auto& t : w->t) zi_gf2m_elem_free(&t);
    freeOwnedElem(w->mem, &w->a);
    freeOwnedElem(w->mem, &w->b);
    zi_mem_free_wipe(w->mem, w, sizeof *w);
    *holder = nullptr;
}

ZiStatus zi_gf2m_work_setup(const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_EC_FIELD_DESC* field, Z_GF2M_WORK* w) {
    if (ZiStatus rc = zi_ec_field_desc_get_arith(field, &w->arith)) return rc;
    const std::int32_t m = w->arith->m;
    for (auto& t : w->t) {
        if (ZiStatus rc = zi_gf2m_elem_alloc(m, &t)) return rc;
    }
    if (a->bits != m || b->bits != m) return ZI_GF2M_ST_SIZE_MISMATCH;
    if (ZiStatus rc = copyOwnedElem(w->mem, a, m, &w->a)) return rc;
    if (ZiStatus rc = copyOwnedElem(w->mem, b, m, &w->b)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, &w->c)) return rc;
    // c = b^(2^(m-2)): one squaring, then m - 3 more.
    FieldChain f(w->arith);
    f.sqr(w->b, &w->c);
    for (std::int32_t i = 0; i < m - 3; ++i) f.sqr(&w->c, &w->c);
    if (f.rc) return f.rc;
    w->a_nonzero = zi::ec2m::elemIsZero(w->a) ? 0 : 1;
    return ZI_ST_OK;
}
