// Fuzz target: the reader of the OTP signature a module writes, over arbitrary layouts.
// Input: one byte with the longest value allowed, then the output as the module would leave
// it. The pointer fields (the parameter array's, and each parameter's value) are read as
// offsets from the output's start and turned into addresses, so that they land inside, across
// and outside the output. An accepted value must be no longer than allowed and be the bytes
// its parameter points at.

#include "harness/FuzzSeeds.h"

#include "brandle/OtpSignature.h"
#include "brandle/Pkcs11Names.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;

// An offset from the field's bytes, kept within a little beyond the output on both sides.
std::uintptr_t addressAt(const std::uint8_t* base, std::size_t size, const std::uint8_t* field) {
    std::int64_t raw = 0;
    std::memcpy(&raw, field, sizeof raw);
    const std::int64_t span = static_cast<std::int64_t>(size) + 64;
    const std::int64_t offset = raw % span - 32;
    return reinterpret_cast<std::uintptr_t>(base) + static_cast<std::uintptr_t>(offset);
}

void writeAddress(std::uint8_t* field, std::uintptr_t address) { std::memcpy(field, &address, sizeof address); }

// A well-formed output: the record, a flags parameter, the value parameter, then the value.
Seed wellFormed(std::uint8_t maxLength, const char* value, CK_ULONG valueType) {
    const std::size_t infoSize = sizeof(CK_OTP_SIGNATURE_INFO);
    const std::size_t paramsSize = 2 * sizeof(CK_OTP_PARAM);
    const std::size_t valueLength = std::strlen(value);
    std::vector<std::uint8_t> out(infoSize + paramsSize + valueLength, 0);
    const auto offset = [](std::size_t o) { return static_cast<std::int64_t>(o) + 32; };
    const std::int64_t paramsAt = offset(infoSize);
    const CK_ULONG count = 2;
    std::memcpy(out.data(), &paramsAt, 8);
    std::memcpy(out.data() + 8, &count, sizeof count);
    CK_OTP_PARAM params[2] = {{CK_OTP_FLAGS, nullptr, 0}, {valueType, nullptr, valueLength}};
    std::memcpy(out.data() + infoSize, params, sizeof params);
    const std::int64_t valueAt = offset(infoSize + paramsSize);
    std::memcpy(out.data() + infoSize + sizeof(CK_OTP_PARAM) + offsetof(CK_OTP_PARAM, pValue), &valueAt, 8);
    std::memcpy(out.data() + infoSize + paramsSize, value, valueLength);
    Seed seed{maxLength};
    seed.insert(seed.end(), out.begin(), out.end());
    return seed;
}

std::vector<Seed> seeds() {
    return {wellFormed(8, "24681357", CK_OTP_VALUE), wellFormed(6, "24681357", CK_OTP_VALUE),
            wellFormed(8, "1234", CK_OTP_TIME), wellFormed(16, "", CK_OTP_VALUE)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t maxLength = data[0];
    std::vector<std::uint8_t> output(data + 1, data + size);
    std::uint8_t* base = output.data();
    const std::size_t length = output.size();
    const std::size_t infoSize = sizeof(CK_OTP_SIGNATURE_INFO);
    if (length >= infoSize) {
        const std::uintptr_t params = addressAt(base, length, base + offsetof(CK_OTP_SIGNATURE_INFO, pParams));
        writeAddress(base + offsetof(CK_OTP_SIGNATURE_INFO, pParams), params);
        CK_ULONG count = 0;
        std::memcpy(&count, base + offsetof(CK_OTP_SIGNATURE_INFO, ulCount), sizeof count);
        // Where the parameter array lies inside, its value fields become addresses too.
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(base);
        for (CK_ULONG i = 0; i < count && params >= begin; ++i) {
            const std::size_t at = (params - begin) + i * sizeof(CK_OTP_PARAM);
            if (at > length || length - at < sizeof(CK_OTP_PARAM)) break;
            std::uint8_t* field = base + at + offsetof(CK_OTP_PARAM, pValue);
            writeAddress(field, addressAt(base, length, field));
        }
    }
    ZEL::SecretString value;
    if (ZEL::Brandle::readOtpSignatureValue(base, length, maxLength, &value)) {
        if (value.size() > maxLength) zel::fuzz::fail("a value longer than allowed was accepted");
        if (value.size() > 0) {
            // The accepted bytes lie inside the output.
            const char* first = value.data();
            bool found = false;
            for (std::size_t o = 0; !found && o + value.size() <= length; ++o) {
                found = std::memcmp(base + o, first, value.size()) == 0;
            }
            if (!found) zel::fuzz::fail("an accepted value is not bytes of the output");
        }
    } else if (!value.empty()) {
        zel::fuzz::fail("a refused signature left a value");
    }
    return 0;
}
