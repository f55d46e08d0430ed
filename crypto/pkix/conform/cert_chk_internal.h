#pragma once

// The certificate side of the checks' shared pieces: findings recorded on the certificate, and
// its extensions read by OID or by the module's extension id.

#include "cert_chk.h"
#include "chk_common.h"

#include <cstdint>

namespace zi_chk {

// The library of every certificate finding and the source module it names.
inline constexpr std::uint32_t kCertLibrary = 35;
inline constexpr const char* kCertSource = "zi_cert_chk";

// The findings of one check on a certificate.
Findings certFindings(Z_CERT* certificate, std::uint32_t function);

// One extension of a certificate, read for a check. `read` answers 0 when the certificate has it,
// 10008 when it has not, another code when it cannot be read.
class CertExtension : public Extension {
public:
    explicit CertExtension(Z_CERT* certificate) : certificate_(certificate) {}
    [[nodiscard]] int readByOid(const std::uint8_t* oid, std::uint32_t length);
    [[nodiscard]] int readById(std::int32_t id);
    Z_MEM* mem() const { return mem_; }

private:
    [[nodiscard]] int start();
    Z_CERT* certificate_;
    Z_MEM* mem_ = nullptr;
};

// The certificate's library context and memory.
[[nodiscard]] int certContext(Z_CERT* certificate, Z_LIB_CTX** lib, Z_MEM** mem);

// Z_CERT_is_ca's answer: 255 for a CA, 0 otherwise (also without basic constraints).
[[nodiscard]] int certCaFlag(Z_CERT* certificate, std::int32_t* flag);

}  // namespace zi_chk
