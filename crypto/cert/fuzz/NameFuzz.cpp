// Fuzz target: names from DER and from text. Input: one byte choosing the form, then the bytes.
// A name that decodes prints in both text forms into a short and a long buffer and writes its
// DER back; a name parsed from text prints and encodes, and its DER decodes again.

#include "CertFuzzContext.h"

#include "cert/names/cert_name.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

std::vector<Seed> seeds() {
    const std::string text = "\x01" "CN=Joe\\, Jr,O=Acme+OU=x,C=US,1.2.3.4=#0c03616263";
    const std::string tableNames = "\x01" "emailAddress=a@b,countryName=US,serialNumber=1,domainComponent=x,userID=y";
    return {zel::fuzz::hexSeed("00301d310d300b06035504030c0473656564310c300a060355040a0c035a656c"),
            Seed(text.begin(), text.end()), Seed(tableNames.begin(), tableNames.end())};
}

void exercise(Z_CERT_NAME* name) {
    char small[8];
    char large[1024];
    for (std::int32_t form : {1, 2}) {
        static_cast<void>(zi_cert_name_to_text(name, form, sizeof small, small));
        static_cast<void>(zi_cert_name_to_text(name, form, sizeof large, large));
    }
    std::uint32_t length = 0;
    if (Z_CERT_NAME_to_binary(name, 0, nullptr, &length) != 0) return;
    Bytes der(length);
    if (Z_CERT_NAME_to_binary(name, length, der.data(), &length) != 0) zel::fuzz::fail("a measured name did not write");
    Z_CERT_NAME* again = nullptr;
    std::uint32_t used = 0;
    if (Z_CERT_NAME_from_binary(name->ctx, nullptr, 0, length, der.data(), &used, &again) != 0) {
        zel::fuzz::fail("a written name does not decode");
    }
    static_cast<void>(Z_CERT_free(again));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Z_CERT_CTX* ctx = zelFuzzCertContext();
    Z_CERT_NAME* name = nullptr;
    if ((data[0] & 1) == 0) {
        const Bytes der(data + 1, data + size);
        std::uint32_t used = 0;
        if (Z_CERT_NAME_from_binary(ctx, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), &used, &name) != 0) {
            return 0;
        }
        if (used > der.size()) zel::fuzz::fail("more bytes consumed than given");
    } else {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        if (zi_cert_name_from_text(ctx, nullptr, text.c_str(), &name) != 0) return 0;
    }
    exercise(name);
    static_cast<void>(Z_CERT_free(name));
    return 0;
}
