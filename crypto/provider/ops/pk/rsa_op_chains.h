#pragma once

// What the RSA items need of the RSA operation objects: their implementation records (one
// for keys used in their public direction, one for the private) and the handler adders and
// extra set-ups of the algorithm descriptors.

#include "dispatch/cr_impl.h"
#include "pk_handlers.h"

// Option bits of the RSA descriptors: results left-padded to the modulus length; the SSL
// variant of the type 2 padding.
inline constexpr std::uint32_t ZI_RSA_OPTION_LEFT_PAD = 0x10;
inline constexpr std::uint32_t ZI_RSA_OPTION_SSL = 0x100;

extern const ZI_CR_ASYM_IMPL zi_rsa_cipher_public_impl;
extern const ZI_CR_ASYM_IMPL zi_rsa_cipher_private_impl;
extern const ZI_CR_SIGNATURE_IMPL zi_rsa_signature_public_impl;
extern const ZI_CR_SIGNATURE_IMPL zi_rsa_signature_private_impl;

[[nodiscard]] int zi_rsa_add_cipher_handlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType);
[[nodiscard]] int zi_rsa_add_signature_handlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType);
[[nodiscard]] int zi_rsa_add_pss_handlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType);
[[nodiscard]] int zi_rsa_oaep_setup(Z_CR* object, Z_PK_OP_STATE* state);
[[nodiscard]] int zi_rsa_pss_setup(Z_CR* object, Z_PK_OP_STATE* state);

// The detach slot every RSA operation object shares: chain, lists, random objects, state.
int zi_rsa_op_detach(Z_CR* object);
// Get-info and set-info through the object's parameter list.
int zi_rsa_op_get_info(Z_CR* object, std::int32_t id, void* out);
int zi_rsa_op_set_info(Z_CR* object, std::int32_t id, void* value);
