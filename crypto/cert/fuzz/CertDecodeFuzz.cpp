// Fuzz target: bytes offered to the certificate, attribute-certificate and request decoders.
// Input: one byte choosing the kind, then the DER. What decodes writes back exactly the bytes it
// consumed and answers its fields, names, extensions and key without reading past them.

#include "CertFuzzContext.h"

#include "cert/extensions/cert_ext.h"
#include "z_pkey.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

// Decodes the input as one of three object kinds, checks that encoding it again gives the consumed
// bytes, then queries the result widely. The round trip is checked by explicit failures, whereas
// readEverything ignores the answers and serves only to make the accessors run over odd data.
// Input the decoder refuses ends the run quietly, provided no object came with the refusal.
constexpr std::int32_t kKinds[] = {Z_CERT_TYPE_X509, Z_CERT_TYPE_ATTRIBUTE, Z_CERT_TYPE_REQUEST};

// An attribute certificate asn1crypto wrote, with every holder form (its signature is filler).
constexpr const char* kAttributeCertificateHex =
    "3081db3081b6020101304ea0183013a411300f310d300b06035504030c0473656564020105a113a411300f310d300b0603"
    "5504030c0473656564a21d0a0100300d060960864801650304020105000309000101010101010101a0153013a411300f31"
    "0d300b06035504030c0473656564300d06092a864886f70d01010b05000201093022180f32303236303130313030303030"
    "305a180f32303330303130313030303030305a301430120603550448310b3009a107860575726e3a72300d06092a864886"
    "f70d01010b05000311005a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";

// The leading byte of each seed is the index into kKinds, so every kind starts with an input of
// its own.
std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed((std::string("00") + kZelFuzzCertificateHex).c_str()),
            zel::fuzz::hexSeed((std::string("01") + kAttributeCertificateHex).c_str()),
            zel::fuzz::hexSeed((std::string("02") + kZelFuzzRequestHex).c_str())};
}

// Return codes are dropped on purpose, since a decoded object may well lack a field or hold a key
// that cannot be read.
void readEverything(Z_CERT* cert) {
    for (std::int32_t id : {2, 4, 5, 6, 7, 9, 10, 11, 12, 14, 16, 64, 65, 127}) {
        Z_CERT_ITEM item{};
        Z_DATA bytes{};
        // The out argument is untyped, so its real type must suit the id: id 2 fills a Z_DATA and
        // the others listed fill a Z_CERT_ITEM.
        static_cast<void>(id == 2 ? Z_CERT_get_info(cert, id, &bytes) : Z_CERT_get_info(cert, id, &item));
    }
    std::int32_t number = 0;
    static_cast<void>(Z_CERT_get_info(cert, Z_CERT_INFO_VERSION, &number));
    static_cast<void>(Z_CERT_get_info(cert, Z_CERT_INFO_SIGNATURE_ALG_ID, &number));
    static_cast<void>(Z_CERT_get_info(cert, Z_CERT_INFO_KEY_USAGE, &number));
    char text[512];
    static_cast<void>(Z_CERT_subject_to_string(cert, sizeof text, text));
    Z_PKEY* key = nullptr;
    // The key belongs to the caller once the call succeeds, so it is freed at once.
    if (Z_CERT_get_public_key(cert, nullptr, 0, &key) == 0) static_cast<void>(Z_PKEY_free(key));
    std::int32_t count = 0;
    if (Z_CERT_get_info(cert, Z_CERT_INFO_EXTENSION_COUNT, &count) != 0) return;
    for (std::int32_t i = 0; i < count; ++i) {
        Z_EXT extension{};
        extension.kind = ZI_EXT_KIND_NONE;
        extension.index = i;
        if (Z_CERT_get_info(cert, Z_CERT_INFO_EXTENSION_AT, &extension) == 0) {
            for (std::int32_t id : {1, 3, 16385, 0x4202, 0x4402, 32775, 32776, 32777, 32778, 32779}) {
                Z_DATA out{};
                std::int32_t wide[4] = {};
                // Ids from 32775 up and 16385 get room for four integers, the rest a Z_DATA; the
                // wrong buffer would make the target itself write out of bounds.
                static_cast<void>(Z_EXT_get_info(&extension, id, id >= 32775 || id == 16385 ? static_cast<void*>(wide)
                                                                                             : static_cast<void*>(&out)));
            }
        }
        // Runs after a failed lookup too, which the zeroed extension allows.
        static_cast<void>(Z_EXT_free(&extension));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Z_CERT_CTX* ctx = zelFuzzCertContext();
    // The remainder keeps any byte within the table: 5 gives 5 % 3 = 2, a request.
    const std::int32_t kind = kKinds[data[0] % 3];
    // A copy of exactly the input, so a read past it is seen.
    const Bytes input(data + 1, data + size);
    Z_CERT* cert = nullptr;
    std::uint32_t consumed = 0;
    if (Z_CERT_from_binary(ctx, 0, kind, static_cast<std::uint32_t>(input.size()), input.data(), &consumed, &cert) != 0) {
        if (cert != nullptr) zel::fuzz::fail("a refused object was handed out");
        return 0;
    }
    // Has to come before the comparison below, which forms input.begin() + consumed and would run
    // past the end otherwise.
    if (consumed > input.size()) zel::fuzz::fail("more bytes consumed than given");
    std::uint32_t length = 0;
    // Measures with no buffer first; the write that follows must then succeed with exactly that
    // much room.
    if (Z_CERT_to_binary(cert, 0, nullptr, &length) != 0) zel::fuzz::fail("a decoded object has no length");
    Bytes out(length);
    if (Z_CERT_to_binary(cert, length, out.data(), &length) != 0) zel::fuzz::fail("a measured object did not write");
    // Only the consumed part is compared, so bytes trailing the object are allowed.
    if (out != Bytes(input.begin(), input.begin() + consumed)) zel::fuzz::fail("the encoding is not what was read");
    // Comes after the round trip, so that check sees the object just as it was decoded.
    readEverything(cert);
    static_cast<void>(Z_CERT_free(cert));
    return 0;
}
