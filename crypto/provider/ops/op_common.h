#pragma once

// What the provider's operation objects share: their reason notes on the crypto object,
// their state allocation, big-endian number fields of saved states, and the random object
// they draw from.

#include "dispatch/cr_impl.h"

#include <cstdint>

struct Z_DIGEST_CTX;

// Library number of the provider's reason notes: the object's error list receives
// (library, reason, place) for every failure an operation object reports.
inline constexpr std::int32_t ZI_OP_LIBRARY = 1;

// Records (ZI_OP_LIBRARY, reason, place) in the object's error list; failures are ignored.
void zi_op_note(Z_CR* object, std::int32_t reason, std::int32_t place);

// Returns `code` after noting (reason, place): the common shape of every refusal.
[[nodiscard]] int zi_op_fail(Z_CR* object, std::int32_t reason, std::int32_t place, int code);

// Zero-filled state of `size` bytes from the object's memory, stored as its implementation
// state. The caller frees it with zi_op_state_free.
[[nodiscard]] int zi_op_state_new(Z_CR* object, std::uint32_t size, void** out);
void zi_op_state_free(Z_CR* object, std::uint32_t size);

// The item's second element (request 2).
[[nodiscard]] int zi_op_item_extra(const Z_RES_ITEM* item, const void** out);

// The 32-bit integer a caller's setting points at (read as bytes, whatever its alignment);
// 10017 for a null value.
[[nodiscard]] int zi_op_read_int(const void* value, std::int32_t* out);
// Writes `value` as the 32-bit integer an info request answers with: sizes, counts and
// switches the operations hold wider or unsigned are answered in that form.
[[nodiscard]] int zi_op_give_int(void* out, std::int64_t value);
// A number the digest (or HMAC) method reports, ZI_DIGEST_INFO_*, answered as a 32-bit
// integer; the method's failure is mapped to a library code and nothing is written.
[[nodiscard]] int zi_op_give_digest_number(Z_DIGEST_CTX* digest, std::int32_t id, void* out);
// The digest (or HMAC) method's name, answered as a text pointer the method owns.
[[nodiscard]] int zi_op_give_digest_name(Z_DIGEST_CTX* digest, void* out);

// The size query of a final step: a missing output buffer asks for the length (0), one shorter
// than `needed` gets 10016; either way *outLength is set to `needed`, *rc to the answer and
// true is returned. False when `out` can take the result.
bool zi_op_length_only(const void* out, std::uint32_t* outLength, std::uint32_t needed, int* rc);

// Big-endian fields of the saved states.
void zi_op_put32(std::uint8_t* p, std::uint32_t value);
std::uint32_t zi_op_get32(const std::uint8_t* p);

// The random object an operation draws from: its own (when set) or the crypto context's
// default one (context info 0), which the context makes on first request.
[[nodiscard]] int zi_op_random_object(Z_CR* object, Z_CR* own, Z_CR** out);

// Replaces a held random object: the new one gains a reference (control 1001), the old
// one is released.
[[nodiscard]] int zi_op_hold_random(Z_CR** slot, Z_CR* object);

// The crypto object's item list (its settings tree), addressed by (class, id): what the
// operation objects keep there for their callers and for the chains they drive. A value
// written again replaces the earlier one.
Z_ITEM* zi_op_stored(const Z_CR* object, std::int32_t cls, std::int32_t id);
[[nodiscard]] int zi_op_store_bytes(Z_CR* object, std::int32_t cls, std::int32_t id, const void* data, std::uint32_t length);
[[nodiscard]] int zi_op_store_int(Z_CR* object, std::int32_t cls, std::int32_t id, std::int32_t tag, std::int32_t value);
// A pointer kept as it is (tags 272 and 273): the tree neither copies nor frees it.
[[nodiscard]] int zi_op_store_pointer(Z_CR* object, std::int32_t cls, std::int32_t id, std::int32_t tag, void* pointer);
void zi_op_store_remove(Z_CR* object, std::int32_t cls, std::int32_t id);

// Duplicates an object's digest or HMAC context into another object's slot: the slot's old
// context is released only once the copy exists, so a failed copy leaves the target as it was.
// Library codes (kernel statuses are mapped).
[[nodiscard]] int zi_op_copy_digest_ctx(Z_DIGEST_CTX** target, Z_DIGEST_CTX* source);
