#pragma once

struct Z_KEYWRAP_METHOD;

// The AES key wrap of RFC 3394, "rfc3394 aeskw". Unwrapping reports integrity by flag: the
// caller must discard the output when the flag is 0.
const Z_KEYWRAP_METHOD* zi_keywrap_method();
