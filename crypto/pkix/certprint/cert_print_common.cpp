// The pieces the certificate and request printers share.

#include "cert_print_internal.h"

#include "streams/bio_text.h"
#include "z_err.h"

namespace zi_cert_text {
namespace {

// Gives the printers the object's memory, a work buffer taken from it, name texts of limited size
// and a hex dump set up by a DumpForm. The subject and issuer texts both run through nameText and
// differ only in the getter they pass.
constexpr std::int32_t kShareBytes = 1;

[[nodiscard]] int nameText(int (*get)(Z_CERT*, Z_MEM*, std::int32_t, Z_CERT_NAME**), Z_CERT* object, Z_MEM* mem,
                           std::uint32_t size, char* buffer) {
    // Without this, size - 1 below would wrap round to a huge index.
    if (size == 0) return Z_ERR_BUFFER_TOO_SMALL;
    buffer[0] = '\0';
    ZEL::UniquePtr<Z_CERT_NAME> held;
    int rc = get(object, mem, kShareBytes, held.out());
    if (rc == 0) rc = Z_CERT_NAME_to_string(held.get(), size, buffer);
    // Done on failure too, so a caller told that the buffer is too small can still print the start
    // of the text.
    buffer[size - 1] = '\0';
    return rc;
}

}  // namespace

WorkBuffer::WorkBuffer(Z_MEM* mem, std::uint32_t size) : block_(mem), size_(size) {
    // A failed allocation leaves the buffer empty, which ok() reports.
    static_cast<void>(block_.allocate(size == 0 ? 1 : size, 0));
}

int memoryOf(Z_CERT* object, Z_MEM** mem) { return Z_CERT_get_info(object, Z_CERT_INFO_MEM, mem); }

int subjectText(Z_CERT* object, Z_MEM* mem, std::uint32_t size, char* buffer) {
    return nameText(Z_CERT_get_subject_name, object, mem, size, buffer);
}

int issuerText(Z_CERT* object, Z_MEM* mem, std::uint32_t size, char* buffer) {
    return nameText(Z_CERT_get_issuer_name, object, mem, size, buffer);
}

void dump(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length, const DumpForm& form) {
    static_cast<void>(Z_BIO_dump_hex(stream, data, length, form.prefix, form.separator, form.indent, form.perLine));
}

}  // namespace zi_cert_text
