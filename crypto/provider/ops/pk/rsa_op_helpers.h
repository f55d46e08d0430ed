#pragma once

// Two helpers every RSA operation object shares: the left padding of a result to the modulus
// length, and the hand-over of the CRT and further-prime triples of a private key (the key's
// component ids 22 to 24 for the second prime, 25 to 27 for the third, and so on) to the
// object's class-33 items and from there to the node chain.

#include <cstdint>

struct Z_CR;
struct Z_PKEY;
struct Z_PK_CHAIN;

// n = the byte length of the object's modulus item (class 33, id 16): Z_ERR_INIT_NOT_CALLED
// (10013) without one; Z_ERR_BUFFER_TOO_SMALL (10016) when `size` is below n; a result of
// *length < n bytes is moved to the end of n bytes behind zero bytes and *length becomes n.
[[nodiscard]] int zi_rsa_result_pad(Z_CR* object, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* length);

// Copies the key's triples into class-33 items, the second prime's first. An absent first
// number of a triple ends the copy with 0; an absent second or third number is left out, and
// the copy goes on to the next triple only when the triple's third number was there. Any other
// failure of the key or the store is returned.
[[nodiscard]] int zi_rsa_crt_items(Z_CR* object, Z_PKEY* key);

// Drops every stored triple (an init with a public key keeps none of a private key's primes).
void zi_rsa_crt_items_drop(Z_CR* object);

// Hands every stored triple whose first item exists to the chain, in order, with those of its
// other two items that exist; the first failure is returned.
[[nodiscard]] int zi_rsa_crt_items_to_chain(Z_CR* object, Z_PK_CHAIN* chain);
