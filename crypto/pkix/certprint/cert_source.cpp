// The C-source forms of a certificate or request: a function that rebuilds the object from
// its DER, arrays of its subject name, public key and encoding, and its DER as a declared
// array or as bare elements. The emitted text is fixed; it is written, never compiled here.

#include "cert_print.h"
#include "cert_print_internal.h"

#include "streams/bio_text.h"
#include "z_err.h"

#include <optional>

namespace zi_cert_text {
namespace {

// The object's DER in work memory: measured first, encoded when it is needed.
struct Der {
    // Only the memory pointer is kept here. The buffer does not exist until load() has run, so
    // load() must succeed before fill() or any use of buffer.
    explicit Der(Z_MEM* mem) : mem(mem) {}
    // A null output pointer makes the encoder report the length alone, and the buffer is then
    // allocated to exactly that size.
    [[nodiscard]] int load(Z_CERT* object) {
        const int rc = Z_CERT_to_binary(object, 0, nullptr, &length);
        if (rc != 0) return rc;
        buffer.emplace(mem, length);
        return buffer->ok() ? 0 : Z_ERR_ALLOC_FAILURE;
    }
    // Overwrites whatever the buffer held, so name texts kept there must be printed first. The
    // length goes in as the room available and comes back as the size written.
    [[nodiscard]] int fill(Z_CERT* object) { return Z_CERT_to_binary(object, length, buffer->bytes(), &length); }
    Z_MEM* mem;
    std::optional<WorkBuffer> buffer;
    std::uint32_t length = 0;
};

// The subject comment, and the issuer's for certificates, written through the DER-sized buffer.
[[nodiscard]] int nameComments(Z_BIO* stream, Z_CERT* object, Z_MEM* mem, Der& der, const SourceNames& names) {
    // The buffer is borrowed for text before it holds the DER. A subject that needs more than
    // der.length bytes, terminator included, ends the form here with nothing written.
    int rc = subjectText(object, mem, der.length, der.buffer->text());
    if (rc != 0) return rc;
    Z_BIO_printf(stream, "/* subject: %s */\n", der.buffer->text());
    if (!names.withIssuer) return 0;
    // Reuses the same buffer, which is possible because the subject has already been printed.
    rc = issuerText(object, mem, der.length, der.buffer->text());
    if (rc != 0) return rc;
    Z_BIO_printf(stream, "/* issuer: %s */\n", der.buffer->text());
    return 0;
}

// Writes the name comments, then a C function holding the DER as a static array and the call that
// decodes it. The order is fixed by the shared buffer: measure, print the names through it, then
// fill it with the DER.
[[nodiscard]] int function(Z_BIO* stream, Z_CERT* object, Z_MEM* mem, const char* name, const SourceNames& names) {
    Der der(mem);
    int rc = der.load(object);
    if (rc == 0) rc = nameComments(stream, object, mem, der, names);
    if (rc == 0) rc = der.fill(object);
    if (rc != 0) return rc;
    Z_BIO_printf(stream, names.functionHead, name);
    Z_BIO_printf(stream, names.dataHead, static_cast<int>(der.length));
    dump(stream, der.buffer->bytes(), der.length, kFunctionDump);
    Z_BIO_printf(stream, "\t\t};\n");
    Z_BIO_printf(stream, "\tconst unsigned char *p;\n");
    Z_BIO_printf(stream, "\tunsigned int consumed_len;\n\n");
    Z_BIO_printf(stream, "\tp= (const unsigned char *)%s;\n", names.dataName);
    // Printed through %s because decodeCall is finished text and not a format.
    Z_BIO_printf(stream, "%s", names.decodeCall);
    Z_BIO_printf(stream, "\t};\n");
    return 0;
}

// Measures the name's encoding, allocates that much and encodes it into a buffer of its own,
// leaving the caller's Der alone. The array is opened only after the encoding has succeeded.
[[nodiscard]] int subjectNameArray(Z_BIO* stream, Z_CERT* object, Z_MEM* mem, const char* prefix) {
    ZEL::UniquePtr<Z_CERT_NAME> subject;
    int rc = Z_CERT_get_subject_name(object, mem, 0, subject.out());
    std::uint32_t length = 0;
    if (rc == 0) rc = Z_CERT_NAME_to_binary(subject.get(), 0, nullptr, &length);
    if (rc != 0) return rc;
    WorkBuffer der(mem, length);
    if (!der.ok()) return Z_ERR_ALLOC_FAILURE;
    rc = Z_CERT_NAME_to_binary(subject.get(), length, der.bytes(), &length);
    if (rc != 0) return rc;
    Z_BIO_printf(stream, "\nunsigned char %s_subject_name[%d]={\n", prefix, static_cast<int>(length));
    dump(stream, der.bytes(), length, kArrayDump);
    Z_BIO_printf(stream, "};\n\n");
    return 0;
}

// Writes the name comments and then three arrays: subject name, public key and whole encoding. A
// failure part of the way leaves the finished arrays in the stream.
[[nodiscard]] int arrays(Z_BIO* stream, Z_CERT* object, Z_MEM* mem, const char* prefix, const SourceNames& names) {
    Der der(mem);
    int rc = der.load(object);
    if (rc == 0) rc = nameComments(stream, object, mem, der, names);
    if (rc == 0) rc = subjectNameArray(stream, object, mem, prefix);
    Z_CERT_ITEM publicKey{};
    if (rc == 0) rc = Z_CERT_get_info(object, Z_CERT_INFO_PUBLIC_KEY_INFO, &publicKey);
    if (rc != 0) return rc;
    Z_BIO_printf(stream, "unsigned char %s_public_key[%d]={\n", prefix, static_cast<int>(publicKey.length));
    dump(stream, publicKey.data, publicKey.length, kArrayDump);
    Z_BIO_printf(stream, "};\n\n");
    // The buffer is free for the DER from here on, as the name comments have been printed.
    rc = der.fill(object);
    if (rc != 0) return rc;
    Z_BIO_printf(stream, names.wholeArray, prefix, static_cast<int>(der.length));
    dump(stream, der.buffer->bytes(), der.length, kArrayDump);
    Z_BIO_printf(stream, "};\n");
    return 0;
}

// No names are printed, so the DER can be filled straight after it is measured and an object
// without a subject still works. With declared false only the bare elements come out, for use
// inside braces supplied elsewhere.
[[nodiscard]] int elements(Z_BIO* stream, Z_CERT* object, Z_MEM* mem, bool declared, const SourceNames& names) {
    Der der(mem);
    int rc = der.load(object);
    if (rc == 0) rc = der.fill(object);
    if (rc != 0) return rc;
    if (declared) Z_BIO_printf(stream, "static unsigned char %s[%d]={\n", names.dataName, static_cast<int>(der.length));
    dump(stream, der.buffer->bytes(), der.length, kElementDump);
    if (declared) Z_BIO_printf(stream, "\t};\n");
    return 0;
}

}  // namespace

// The text replaces the default function name or array prefix. The declaration and element forms
// ignore it.
int printSource(Z_BIO* stream, Z_CERT* object, std::int32_t format, const char* text, const SourceNames& names) {
    Z_MEM* mem = nullptr;
    const int rc = memoryOf(object, &mem);
    if (rc != 0) return rc;
    switch (format) {
        case ZI_CERT_PRINT_C_FUNCTION:
            return function(stream, object, mem, text != nullptr ? text : names.functionName, names);
        case ZI_CERT_PRINT_C_ARRAYS: return arrays(stream, object, mem, text != nullptr ? text : names.arrayPrefix, names);
        case ZI_CERT_PRINT_C_DECLARATION: return elements(stream, object, mem, true, names);
        case ZI_CERT_PRINT_C_ELEMENTS: return elements(stream, object, mem, false, names);
        default: return Z_ERR_NOT_IMPLEMENTED;
    }
}

}  // namespace zi_cert_text
