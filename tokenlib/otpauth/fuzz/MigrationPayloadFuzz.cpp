// Fuzz target: the protobuf payload of a migration link, read directly (no base64 or
// percent-encoding in front), and the wire reader under it. Whatever the bytes:
// - the wire reader ends (each field consumes at least one byte) and every field it gives lies
//   inside the message, with a number from 1 up;
// - the payload reader either throws OtpauthError or gives 1 to the bound of tokens, each within
//   the model's ranges with a secret of 1 to 128 bytes, its period 30.

#include "harness/FuzzSeeds.h"

#include "otpauth/MigrationPayload.h"
#include "otpauth/ProtobufReader.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using namespace ZEL::Tavolix;

constexpr std::size_t kMostTokens = 64;

std::vector<Seed> seeds() {
    return {
        // Two tokens: secret 01, name "a", TOTP; secret 02, name "b", TOTP.
        zel::fuzz::hexSeed("0a080a010112016130020a080a010212016230021001180120002807"),
        // Secret 0102030405, name "ACME:alice", issuer "ACME", SHA256, eight digits, HOTP, counter 5;
        // version 1, batch fields.
        zel::fuzz::hexSeed("0a210a050102030405120a41434d453a616c6963651a0441434d4520022802300138051001180120002807"),
        // Unknown fields of every wire type around a token.
        zel::fuzz::hexSeed("55010000005901000000000000000a0f0a0177120172300240014d0300000060ff01"),
        // A length past the end, a group, field 0.
        zel::fuzz::hexSeed("0a320a0161"),
        zel::fuzz::hexSeed("1b1c0a00"),
        zel::fuzz::hexSeed("0001"),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> message(data, size);
    try {
        ProtobufReader reader(message);
        std::size_t fields = 0;
        while (const std::optional<ProtobufField> field = reader.next()) {
            if (++fields > size) zel::fuzz::fail("more fields than bytes");
            if (field->number == 0) zel::fuzz::fail("a field numbered 0");
            if (!field->bytes.empty() &&
                (field->bytes.data() < data || field->bytes.data() + field->bytes.size() > data + size))
                zel::fuzz::fail("a field's bytes lie outside the message");
        }
    } catch (const OtpauthError&) {}

    std::vector<StandardTokenOffer> offers;
    try {
        offers = readMigrationPayload(message, kMostTokens);
    } catch (const OtpauthError&) {
        return 0;
    }
    if (offers.empty() || offers.size() > kMostTokens) zel::fuzz::fail("a payload gave no tokens or too many");
    for (const StandardTokenOffer& offer : offers) {
        if (!isValidStandardOtp(offer.parameters) || offer.parameters.period != kStandardOtpDefaultPeriod)
            zel::fuzz::fail("a token's parameters lie outside the model");
        if (offer.secret.empty() || offer.secret.size() > static_cast<std::size_t>(kStandardOtpMaxSecretBytes))
            zel::fuzz::fail("a secret of a length the model refuses");
    }
    return 0;
}
