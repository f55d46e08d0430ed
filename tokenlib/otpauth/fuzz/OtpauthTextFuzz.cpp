// Fuzz target: a text of otpauth links as a file or a paste gives it. Whatever the text, the
// reader either throws OtpauthError or gives tokens that hold what the model accepts:
// - every token's parameters lie in the model's ranges, and its secret holds 1 to 128 bytes;
// - no more tokens than the bound;
// - isOtpauthLink holds for a text that gave tokens (a text of links starts with one).

#include "harness/FuzzSeeds.h"

#include "otpauth/OtpauthLinks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;
using namespace ZEL::Tavolix;

Seed text(const std::string& s) { return Seed(s.begin(), s.end()); }

std::vector<Seed> seeds() {
    return {
        text("otpauth://totp/ACME%20Co:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=ACME+Co&algorithm=SHA256"
             "&digits=8&period=60"),
        text("otpauth://hotp/Bank:bob?secret=gezdgnbvgy3tqojq&counter=18446744073709551615&digits=7&algorithm=sha512"),
        text("\xEF\xBB\xBF otpauth://totp/x?secret=GEZDGNBV\r\n\n otpauth://hotp/%E6%9D%B1:y?secret=ME======"
             "&counter=1&image=a%2Fb#frag\n"),
        text("otpauth-migration://offline?data=CggKAQESAWEwAgoICgECEgFiMAI%3D"),
        text("otpauth-migration://offline?data=CiEKBQECAwQFEgpBQ01FOmFsaWNlGgRBQ01FIAIoAjABOAUQARgBIAAoBw"),
        text("otpauth://totp/a%00b?secret=GEZDGNBV&digits=6&digits=8&period=0\notpauth-migration://offline?data=C"),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<StandardTokenOffer> offers;
    try {
        offers = readOtpauthText(input);
    } catch (const OtpauthError&) {
        return 0;
    }
    if (offers.empty() || offers.size() > kMostOtpauthTokens) zel::fuzz::fail("a read gave no tokens or too many");
    if (!isOtpauthLink(input)) zel::fuzz::fail("a text that gave tokens is not taken for links");
    for (const StandardTokenOffer& offer : offers) {
        if (!isValidStandardOtp(offer.parameters)) zel::fuzz::fail("a token's parameters lie outside the model");
        if (offer.secret.empty() || offer.secret.size() > static_cast<std::size_t>(kStandardOtpMaxSecretBytes))
            zel::fuzz::fail("a secret of a length the model refuses");
    }
    return 0;
}
