// The reduced forms of determinant -D: for each i with 3 i^2 <= D, every divisor A of
// i^2 + D from 2i (1 for i = 0) up to its square root, with C the cofactor, keeps
// |B| <= A <= C. Forms with 0 < B < A < C have a twin (A, -B, C) of the same value up to
// conjugation, so the list keeps one node for both.

#include "kernel/ecgen/cm_forms.h"

#include "base/mem.h"
#include "kernel/ecgen/cm_search.h"

void zi_cm_forms_init(Z_MEM* memory, Z_CM_FORMS* list) {
    list->head = nullptr;
    list->count = 0;
    list->memory = memory;
}

void zi_cm_forms_free(Z_CM_FORMS* list) {
    Z_CM_FORM* node = list->head;
    while (node != nullptr) {
        Z_CM_FORM* next = node->next;
        zi_mem_free_wipe(list->memory, node, sizeof(Z_CM_FORM));
        node = next;
    }
    list->head = nullptr;
    list->count = 0;
}

ZiStatus zi_cm_reduced_forms(std::uint32_t D, Z_CM_FORMS* list) {
    const std::uint64_t d = D;
    for (std::uint64_t i = 0; 3 * i * i <= d; ++i) {
        const std::uint64_t value = i * i + d;  // A C
        for (std::uint64_t A = i == 0 ? 1 : 2 * i; A * A <= value; ++A) {
            if (value % A != 0) continue;
            const std::uint64_t C = value / A;
            if (zi_gcd3(A, 2 * i, C) != 1) continue;
            void* block = nullptr;
            if (zi_mem_alloc_zero(list->memory, sizeof(Z_CM_FORM), &block) != 0 || block == nullptr)
                return ZI_MPA_ST_NO_MEMORY;
            auto* node = static_cast<Z_CM_FORM*>(block);
            node->A = static_cast<std::uint32_t>(A);
            node->i = static_cast<std::uint32_t>(i);
            node->C = static_cast<std::uint32_t>(C);
            node->paired = i > 0 && A != C && A != 2 * i ? 1 : 0;
            node->next = list->head;
            list->head = node;
            list->count += node->paired != 0 ? 2 : 1;
        }
    }
    return ZI_ST_OK;
}
