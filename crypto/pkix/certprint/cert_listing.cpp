// The text listing of a certificate: its fields one to a line under a prefix, the hex dumps
// of its serial number, public key and signature, and its extensions.

#include "cert_print.h"
#include "cert_print_internal.h"

#include "asn1/oid.h"
#include "streams/bio_text.h"
#include "cert/printing/ext_print.h"
#include "z_cert_io.h"
#include "z_err.h"
#include "z_time.h"

namespace zi_cert_text {
namespace {

// Writes a certificate as indented text by reading one field at a time from the object and
// printing it to the stream. printCertificateListing fetches the object's memory and builds a
// Listing, whose run() calls the field writers in order and stops at the first one that returns an
// error. Lines written before the error stay in the stream, so a failed listing is a truncated
// one. The algorithm and name writers share one 512-byte work buffer, so a text has to be printed
// before the next writer overwrites it.
constexpr std::uint32_t kWorkSize = 512;
constexpr std::int32_t kTimeSize = 20;  // the display form's room; one more byte ends the text
constexpr const char* kDefaultPrefix = "    ";
constexpr const char* kPartial = "  ...... (partial dump)\n";

// Type names of the listing; any other type (an attribute certificate's among them) has none.
struct TypeName {
    std::int32_t type;
    const char* name;
};
// type() searches this table from the top. A type without a row ends the whole listing with
// Z_ERR_BAD_VALUE, not just its own line.
constexpr TypeName kTypeNames[] = {{0, "NULL"}, {Z_CERT_TYPE_X509, "X509"}, {3, "URL"}};

// Owns the time context and the time made from it while validity() runs. Both pointers start as
// null, so the destructor can run after any step of the setup has failed.
struct Times {
    Z_TIME_CTX* ctx = nullptr;
    Z_TIME* time = nullptr;
    Times() = default;
    // A copy would free the same two pointers a second time.
    Times(const Times&) = delete;
    Times& operator=(const Times&) = delete;
    ~Times() {
        // The time goes before the context it was made from, the reverse of the order in
        // validity().
        Z_TIME_free(time);
        static_cast<void>(Z_TIME_CTX_free(ctx));
    }
};

class Listing {
public:
    // The stream, object and prefix are only borrowed and must outlive the Listing. A constructor
    // cannot return an error, so a failed work buffer shows up in run().
    Listing(Z_BIO* stream, Z_CERT* object, Z_MEM* mem, const char* prefix)
        : stream_(stream), object_(object), mem_(mem), p_(prefix), work_(mem, kWorkSize) {}

    [[nodiscard]] int run() {
        // Checked before the heading, so an allocation failure leaves the stream untouched.
        if (!work_.ok()) return Z_ERR_ALLOC_FAILURE;
        Z_BIO_printf(stream_, "Certificate\n");
        int rc = type();
        if (rc == 0) rc = version();
        if (rc == 0) rc = typedDump(Z_CERT_INFO_SERIAL, "%sSerial Number:\n", true);
        // The label "Signature Type" appears twice in a listing: here for the inner algorithm id
        // and again below for the one that goes with the signature.
        if (rc == 0) rc = algorithm(Z_CERT_INFO_INNER_ALG_ID, "%sSignature Type: %s\n", zi_sigalg_to_string);
        if (rc == 0) rc = name(issuerText, "%sIssuer: %s\n", "%sIssuer: %s");
        if (rc == 0) rc = validity();
        if (rc == 0) rc = name(subjectText, "%sSubject: %s\n", "%sSubject: %s");
        if (rc == 0) rc = typedDump(Z_CERT_INFO_PUBLIC_KEY_INFO, "%sSubject Public Key Info:\n", false);
        if (rc == 0) rc = algorithm(Z_CERT_INFO_SIGNATURE_ALG_ID, "%sSignature Type: %s\n", zi_sigalg_to_string);
        if (rc == 0) rc = algorithm(Z_CERT_INFO_SIGNATURE_DIGEST, "%sSignature Digest Type: %s\n", zi_digest_alg_to_string);
        if (rc == 0) rc = typedDump(Z_CERT_INFO_SIGNATURE, "%sSignature:\n", false);
        if (rc == 0) rc = zi_cert_print_extensions(object_, ZI_CERT_PRINT_TEXT, p_, stream_);
        return rc;
    }

private:
    [[nodiscard]] int type() {
        std::int32_t type = 0;
        const int rc = Z_CERT_get_info(object_, Z_CERT_INFO_TYPE, &type);
        if (rc != 0) return rc;
        for (const TypeName& row : kTypeNames) {
            if (row.type != type) continue;
            Z_BIO_printf(stream_, "%sType: %s\n", p_, row.name);
            return 0;
        }
        return Z_ERR_BAD_VALUE;
    }

    [[nodiscard]] int version() {
        std::int32_t version = 0;
        const char* text = nullptr;
        int rc = Z_CERT_get_info(object_, Z_CERT_INFO_VERSION, &version);
        if (rc == 0) rc = Z_CERT_get_info(object_, Z_CERT_INFO_VERSION_TEXT, &text);
        // A null text must not reach the %s below, even when the call itself succeeded.
        if (rc == 0 && text == nullptr) rc = Z_ERR_FAILED;
        if (rc == 0) Z_BIO_printf(stream_, "%sVersion: %d (%s)\n", p_, version, text);
        return rc;
    }

    // A field read as bytes (the serial number) or as a typed item, under its heading.
    [[nodiscard]] int typedDump(std::int32_t id, const char* heading, bool plainBytes) {
        const std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        int rc = 0;
        // The serial number comes back in a Z_DATA and the other dumped fields in a Z_CERT_ITEM,
        // so the flag has to match the id. After this branch only pointer and length matter.
        if (plainBytes) {
            Z_DATA bytes{};
            rc = Z_CERT_get_info(object_, id, &bytes);
            data = bytes.data;
            length = bytes.length;
        } else {
            Z_CERT_ITEM item{};
            rc = Z_CERT_get_info(object_, id, &item);
            data = item.data;
            length = item.length;
        }
        if (rc != 0) return rc;
        // The heading is itself the format and needs exactly one %s, for the prefix. It is written
        // after the read, so an unreadable field leaves no heading behind.
        Z_BIO_printf(stream_, heading, p_);
        dump(stream_, data, length, kListingDump);
        return 0;
    }

    // Reads a numeric algorithm id, lets nameOf write its name into the work buffer and prints
    // both through line, which must take two strings: the prefix, then the name.
    [[nodiscard]] int algorithm(std::int32_t id, const char* line, int (*nameOf)(std::int32_t, std::int32_t, char*)) {
        std::int32_t algorithm = 0;
        int rc = Z_CERT_get_info(object_, id, &algorithm);
        if (rc == 0) rc = nameOf(algorithm, kWorkSize, work_.text());
        if (rc == 0) Z_BIO_printf(stream_, line, p_, work_.text());
        return rc;
    }

    // A name that does not fit the work buffer shows the part that did.
    [[nodiscard]] int name(int (*text)(Z_CERT*, Z_MEM*, std::uint32_t, char*), const char* whole, const char* part) {
        const int rc = text(object_, mem_, kWorkSize, work_.text());
        // The buffer is zero-terminated even in this case, so up to 511 characters can be printed.
        // The part format has no newline, because kPartial continues the same line and ends it.
        if (rc == Z_ERR_BUFFER_TOO_SMALL) {
            Z_BIO_printf(stream_, part, p_, work_.text());
            Z_BIO_printf(stream_, "%s", kPartial);
            return 0;
        }
        if (rc == 0) Z_BIO_printf(stream_, whole, p_, work_.text());
        return rc;
    }

    // Loads one validity field into the shared time object, replacing the value from the call
    // before, and formats it. The text buffer needs kTimeSize + 1 bytes.
    [[nodiscard]] int timeText(Times& times, std::int32_t field, char* text) {
        int rc = zi_cert_get_time(object_, field, times.time);
        std::int32_t written = 0;
        if (rc == 0) {
            rc = Z_TIME_to_string(times.time, Z_TIME_FORM_DISPLAY, reinterpret_cast<std::uint8_t*>(text), &written,
                                  kTimeSize);
        }
        // The end comes from the reported count: a full text of 20 characters puts the zero at
        // index 20, the last of the 21 bytes.
        if (rc == 0) text[written] = '\0';
        return rc;
    }

    // Gets from the certificate to its context and from there to the library context, which the
    // time context is created from. Both times are turned into text before the first line is
    // printed, so a failure leaves no half-written section.
    [[nodiscard]] int validity() {
        Z_CERT_CTX* ctx = nullptr;
        Z_LIB_CTX* lib = nullptr;
        Times times;
        int rc = Z_CERT_get_info(object_, Z_CERT_INFO_CTX, &ctx);
        if (rc == 0) rc = Z_CERT_get_info(ctx, Z_CERT_CTX_INFO_LIB_CTX, &lib);
        if (rc == 0) rc = Z_TIME_CTX_new(lib, mem_, &times.ctx);
        if (rc == 0) rc = Z_TIME_new(times.ctx, mem_, 0, &times.time);
        char notBefore[kTimeSize + 1];
        char notAfter[kTimeSize + 1];
        if (rc == 0) rc = timeText(times, Z_CERT_INFO_NOT_BEFORE, notBefore);
        if (rc == 0) rc = timeText(times, Z_CERT_INFO_NOT_AFTER, notAfter);
        if (rc != 0) return rc;
        Z_BIO_printf(stream_, "%sValidity:\n", p_);
        Z_BIO_printf(stream_, "%s    Not Before:\n", p_);
        Z_BIO_printf(stream_, "%s        %s\n", p_, notBefore);
        Z_BIO_printf(stream_, "%s    Not After:\n", p_);
        Z_BIO_printf(stream_, "%s        %s\n", p_, notAfter);
        return 0;
    }

    Z_BIO* stream_;
    Z_CERT* object_;
    Z_MEM* mem_;
    const char* p_;
    WorkBuffer work_;
};

}  // namespace

// A null prefix becomes four spaces, while an empty one is kept and gives lines without an indent.
// Nothing is written if the object's memory cannot be had.
int printCertificateListing(Z_BIO* stream, Z_CERT* object, const char* prefix) {
    Z_MEM* mem = nullptr;
    const int rc = memoryOf(object, &mem);
    if (rc != 0) return rc;
    Listing listing(stream, object, mem, prefix != nullptr ? prefix : kDefaultPrefix);
    return listing.run();
}

}  // namespace zi_cert_text
