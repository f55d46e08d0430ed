/*
 * Pairs each toolkit type with its own free call, here because the header only declares the types
 * and includes no toolkit header.
 */
#include "wrapper/toolkit_handles.h"

#include "z_cr.h"
#include "z_pkey.h"

namespace ZEL::Crypto::detail {

void ToolkitFree::operator()(Z_CR* object) const { Z_CR_free(object); }
void ToolkitFree::operator()(Z_PKEY* key) const { Z_PKEY_free(key); }
void ToolkitFree::operator()(Z_PKEY_CTX* ctx) const { Z_PKEY_CTX_free(ctx); }
void ToolkitFree::operator()(Z_SKEY* key) const { Z_SKEY_free(key); }

}  // namespace ZEL::Crypto::detail
