#pragma once

// The node operations of public-key method chains that the provider's chain builder and push
// use, and the asymmetric-cipher request sent down a chain. A node's control is its method's
// init (code 1, which also makes the node's state) and cleanup (code 2); a chain is owned by
// the node in front of it.

#include "base/status.h"
#include "kernel/pk/pk_node.h"

#include <cstdint>

struct Z_MEM;

// A zero-filled node from the memory object, marked owned; 10017 for a null out pointer.
[[nodiscard]] ZiStatus zi_pk_chain_node_new(Z_PK_CHAIN** out, Z_MEM* mem);
// Frees the node's old next chain (every node of it), then links the new one; returns 0.
[[nodiscard]] ZiStatus zi_pk_chain_set_next(Z_PK_CHAIN* node, Z_PK_CHAIN* chain);
// Cleans up the old method (control 2), stores the new one and initialises it (control 1);
// 10012 for a null node, 10019 for a null method or one without a control.
[[nodiscard]] ZiStatus zi_pk_chain_set_method(Z_PK_CHAIN* node, const Z_PK_METHOD* method);
// Encryption (flag non-zero) or decryption (flag 0) by the head's dispatch; the written length
// goes to *outLength only on success.
[[nodiscard]] ZiStatus zi_pk_chain_crypt(Z_PK_CHAIN* head, const std::uint8_t* in, std::uint32_t* outLength,
                                         std::uint32_t inLength, std::uint8_t* out, std::uint32_t capacity,
                                         std::uint32_t passThrough, int flag);
// Runs the node's cleanup, wipes and frees its state, and frees the node when it is owned.
void zi_pk_chain_node_free(Z_PK_CHAIN* node);
