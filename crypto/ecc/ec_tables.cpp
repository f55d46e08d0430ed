// Table sizes and the prime-curve table road.

#include "ecc/ec_tables.h"

#include "kernel/ecp/ecp_fixed.h"
#include "kernel/ectable/ectable.h"

namespace zi::ecc {

// Works out the shape of precomputed point tables, passes prime-curve table work to the kernel,
// and finds a table inside a stored buffer. The header byte is two to the power of the table's
// width, so width 2 gives 4, and the size follows from header, order bits and element length. The
// prime-curve wrappers turn a kernel status into 0 or its number.
std::uint32_t baseTableHeader(std::uint32_t elementBytes) { return 1u << zi_ec_precomp_width(elementBytes); }

// Zero doubles as the failure result; storedTablePart reads it as "no such table".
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
    const ZiStatus st = zi_ecp_mul_fixed_base_checked(mem, c, k, kLength, table, tableLength, q);
    return st == ZI_ST_OK ? 0 : st.number();
}

int primeTableCheck(Z_MEM* mem, const zi::ecp::CurveBytes& curve, const std::uint8_t* table, std::size_t tableLength) {
    // The curve is set up just for this check. If its numbers are refused, that code is returned
    // and the table is not read.
    zi::ecp::Curve c;
    ZiStatus st = zi::ecp::curveSetupFromBytes(mem, curve, &c);
    if (st == ZI_ST_OK) st = zi_ecp_precomp_check(c, table, tableLength);
    return st == ZI_ST_OK ? 0 : st.number();
}

bool storedTablePart(const std::uint8_t* buffer, std::size_t bufferLength, StoredPart part, std::uint32_t orderBits,
                     std::uint32_t elementBytes, std::size_t* offset, std::size_t* length) {
    // Two bytes are the least that hold the kind byte and the first table's header byte, both read
    // here.
    if (buffer == nullptr || bufferLength < 2 || (buffer[0] != kOneTable && buffer[0] != kTwoTables)) return false;
    const std::uint32_t baseHeader = baseTableHeader(elementBytes);
    const std::size_t baseSize = tableSize(baseHeader, orderBits, elementBytes);
    // Written as a subtraction so that a large size cannot overflow a sum; the length is at least
    // 2 by now.
    if (baseSize == 0 || buffer[1] != baseHeader || bufferLength - 1 < baseSize) return false;
    if (part == StoredPart::Base) {
        *offset = 1;
        *length = baseSize;
        return true;
    }
    const std::size_t at = 1 + baseSize;
    const std::size_t publicSize = tableSize(kPublicTableHeader, orderBits, elementBytes);
    // The test above guarantees bufferLength >= at, so the difference cannot wrap. It must come
    // before the read of buffer[at]: with a base table of 100 bytes in a buffer of 101, at is 101,
    // nothing remains, and the length test ends it.
    if (buffer[0] != kTwoTables || publicSize == 0 || bufferLength - at < publicSize ||
        buffer[at] != kPublicTableHeader)
        return false;
    *offset = at;
    *length = publicSize;
    return true;
}

}  // namespace zi::ecc
