#pragma once

// The digest-with-signature pairs of the signature algorithms as resource items: for a table of
// pairs, the item data that hands each pair to the digest-with-signature object, and the item
// that offers it for signing and verifying. One table per algorithm (RSA, DSA, ECDSA) serves.

#include "dispatch/providers.h"
#include "provider/item_data.h"
#include "provider/ops/op_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

namespace zi::prov {

template <const auto& Pairs>
class SigDigestItems {
public:
    static constexpr std::size_t kCount = std::size(Pairs);

    static Z_RES_ITEM item(std::size_t i) {
        constexpr std::uint64_t kSignAndVerify = 0x6;
        return {ZI_RES_CR_IMPL, Pairs[i].combined, kSignAndVerify, &ZI_PROVIDER_SOFTWARE, zi_prov_get_sig_digest,
                nullptr, &kData[i]};
    }

private:
    template <std::size_t... I>
    static std::array<ZI_PROV_ITEM_DATA, kCount> data(std::index_sequence<I...>) {
        return {{{&zi_sig_digest_op_impl.base, &Pairs[I]}...}};
    }
    static inline const std::array<ZI_PROV_ITEM_DATA, kCount> kData = data(std::make_index_sequence<kCount>{});
};

}  // namespace zi::prov
