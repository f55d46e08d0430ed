#pragma once

struct Z_STACK;

// The process-wide list of stream extra-data handlers (registry index 8), made on first use.
// Null when no default memory object stands or the list cannot be made.
Z_STACK* zi_bio_method_list_get();
