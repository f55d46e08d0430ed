#pragma once

// What the listing and the C-source writers share: the work buffer they take from the
// object's memory, the hex dump settings of each form and the name texts.

#include "base/mem.h"
#include "z_cert.h"

#include <cstdint>

struct Z_BIO;

namespace zi_cert_text {

// Memory from the object's memory object, given back on every path.
class WorkBuffer {
public:
    WorkBuffer(Z_MEM* mem, std::uint32_t size);
    bool ok() const { return static_cast<bool>(block_); }
    std::uint8_t* bytes() { return block_.get<std::uint8_t>(); }
    char* text() { return block_.get<char>(); }
    std::uint32_t size() const { return size_; }

private:
    ZiMemBlock block_;
    std::uint32_t size_;
};

// The object's memory (info 32790).
[[nodiscard]] int memoryOf(Z_CERT* object, Z_MEM** mem);
// The subject's or issuer's one-line text in a buffer of `size` bytes; 10016 leaves the part
// that fitted there, zero-terminated.
[[nodiscard]] int subjectText(Z_CERT* object, Z_MEM* mem, std::uint32_t size, char* buffer);
[[nodiscard]] int issuerText(Z_CERT* object, Z_MEM* mem, std::uint32_t size, char* buffer);

// Hex dump settings: {prefix mode, separator, indent, bytes a line}.
struct DumpForm {
    std::int32_t prefix;
    char separator;
    std::int32_t indent;
    std::int32_t perLine;
};
inline constexpr DumpForm kListingDump = {0, ':', 8, 16};
inline constexpr DumpForm kFunctionDump = {1, ',', 16, 12};
inline constexpr DumpForm kArrayDump = {1, ',', 0, 16};
inline constexpr DumpForm kElementDump = {1, ',', 8, 10};

void dump(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length, const DumpForm& form);

// The text listings (4096).
[[nodiscard]] int printCertificateListing(Z_BIO* stream, Z_CERT* object, const char* prefix);
[[nodiscard]] int printRequestListing(Z_BIO* stream, Z_CERT* object, const char* prefix);

// The C-source forms 4097 to 4100 of either kind.
struct SourceNames {
    const char* functionName;    // the default of 4097
    const char* arrayPrefix;     // the default of 4098
    bool withIssuer;             // certificates name their issuer in a comment
    const char* functionHead;    // "int %s(...)\n\t{\n"
    const char* dataHead;        // "\tstatic unsigned char ..._data[%d]={\n"
    const char* dataName;        // "cert_data" or "req_data"
    const char* decodeCall;      // the return statement
    const char* wholeArray;      // "unsigned char %s_certificate[%d]={\n" or "..._cert_req..."
};
[[nodiscard]] int printSource(Z_BIO* stream, Z_CERT* object, std::int32_t format, const char* text,
                              const SourceNames& names);

}  // namespace zi_cert_text
