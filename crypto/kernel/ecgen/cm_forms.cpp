// The reduced forms of determinant -D.

#include "kernel/ecgen/cm_forms.h"

void zi_cm_forms_init(Z_MEM* memory, Z_CM_FORMS* list) {
    list->head = nullptr;
    list->count = 0;
    list->memory = memory;
}

void zi_cm_forms_free(Z_CM_FORMS* list) {
    list->head = nullptr;
    list->count = 0;
}

ZiStatus zi_cm_reduced_forms(std::uint32_t /*D*/, Z_CM_FORMS* /*list*/) { return ZI_MPA_ST_NO_MEMORY; }
