#pragma once

// The reduced binary quadratic forms (A, B = 2i, C) of determinant -D, A C - i^2 = D, that
// stand for the class group of discriminant -4D: the complex-multiplication curve builders
// evaluate the class polynomial at one point per form.

#include "kernel/mpa/mpa.h"

#include <cstdint>

struct Z_MEM;

// One form; a paired form stands for both (A, B, C) and (A, -B, C).
struct Z_CM_FORM {
    Z_CM_FORM* next;
    std::uint32_t A;
    std::uint32_t i;  // the middle coefficient is B = 2i
    std::uint32_t C;
    std::int32_t paired;
};

// The forms of one D, newest first; `count` is the class number (paired forms count twice).
struct Z_CM_FORMS {
    Z_CM_FORM* head;
    std::uint32_t count;
    Z_MEM* memory;
};

void zi_cm_forms_init(Z_MEM* memory, Z_CM_FORMS* list);
// Releases every node (each wiped first) and leaves the list empty.
void zi_cm_forms_free(Z_CM_FORMS* list);
ZEL_VALUE_INIT(Z_CM_FORMS, zi_cm_forms_init);
ZEL_VALUE_RELEASE(Z_CM_FORMS, zi_cm_forms_free);

// Adds to the list every reduced form (A, 2i, C) with A C = i^2 + D and gcd(A, 2i, C) = 1;
// 256 when a node cannot be allocated.
[[nodiscard]] ZiStatus zi_cm_reduced_forms(std::uint32_t D, Z_CM_FORMS* list);
