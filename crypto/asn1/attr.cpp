/*
 * Releases an attribute record, reading its borrowed bit before the record itself goes.
 */
#include "asn1/attr.h"

void zi_attr_free(Z_MEM* mem, Z_ATTR* attribute) {
    if (attribute == nullptr) return;
    if (!(attribute->borrowed & 1)) {
        zi_mem_free(mem, attribute->type);
        zi_mem_free(mem, attribute->value);
    }
    zi_mem_free(mem, attribute);
}
