// Table sizes and the prime-curve table road.

#include "ecc/ec_tables.h"

#include "kernel/ecp/ecp_fixed.h"
#include "kernel/ectable/ectable.h"

namespace zi::ecc {

std::uint32_t baseTableHeader(std::uint32_t elementBytes) { return 1u << zi_ec_precomp_width(elementBytes); }

std::size_t tableSize(std::uint32_t header, std::uint32_t orderBits, std::uint32_t elementBytes) {
    std::size_t size = 0;
    return zi_ec_precomp_size(header, orderBits, elementBytes, &size) == ZI_ST_OK ? size : 0;
}

int primeTableBuild(Z_MEM* mem, const zi::ecp::Curve& c, const std::uint8_t* point, std::size_t pointLength,
                    std::uint32_t header, std::uint8_t* out, std::size_t capacity, std::size_t* outLength) {
    const ZiStatus st = zi_ecp_precomp_build(mem, c, point, pointLength, header, out, capacity, outLength);
    return st == ZI_ST_OK ? 0 : st.number();
}

int primeFixedBase(Z_MEM* mem, const zi::ecp::Curve& c, const std::uint8_t* k, std::size_t kLength,
                   const std::uint8_t* table, std::size_t tableLength, zi::ecp::JPoint* q) {
    const ZiStatus st = zi_ecp_mul_fixed_base(mem, c, k, kLength, table, tableLength, q);
    return st == ZI_ST_OK ? 0 : st.number();
}

}  // namespace zi::ecc
