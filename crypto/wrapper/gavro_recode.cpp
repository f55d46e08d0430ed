#include "wrapper/gavro_recode.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "codec/base64.h"

#include <limits>

namespace ZEL::Crypto::detail {
namespace {

// The line mode without line breaks.
constexpr std::int32_t kNoLineBreaks = 0;

using Coder = int (*)(const std::uint8_t* in, std::int32_t length, std::uint8_t* out, std::int32_t capacity,
                      std::int32_t* written);

[[nodiscard]] int encodeCall(const std::uint8_t* in, std::int32_t length, std::uint8_t* out, std::int32_t capacity,
                             std::int32_t* written) {
    return Z_BASE64_encode(in, length, kNoLineBreaks, out, capacity, written);
}

[[nodiscard]] int decodeCall(const std::uint8_t* in, std::int32_t length, std::uint8_t* out, std::int32_t capacity,
                             std::int32_t* written) {
    return Z_BASE64_decode(in, length, nullptr, out, capacity, written);
}

// A size query, then the call into an output of that size, cut to what was written. A size
// of 0 (nothing to code, or text that cannot be whole groups) is a failure.
[[nodiscard]] int run(Coder coder, const Bytes& input, Bytes& output) {
    if (input.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return CRYPTO_FAILED;
    const auto length = static_cast<std::int32_t>(input.size());
    const std::uint8_t* in = input.empty() ? nullptr : input.data();
    std::int32_t size = 0;
    if (coder(in, length, nullptr, 0, &size) != 0 || size <= 0) return CRYPTO_FAILED;
    output.resize(static_cast<std::size_t>(size));
    std::int32_t written = 0;
    if (coder(in, length, output.data(), size, &written) != 0 || written < 0 || written > size) return CRYPTO_FAILED;
    output.resize(static_cast<std::size_t>(written));
    return CRYPTO_OK;
}

}  // namespace

Gavro_Recode::Gavro_Recode(int id) {
    if (id != CRYPTO_BASE64) throw CryptoFactoryException();
}

int Gavro_Recode::encode(const Bytes& input, Bytes& output) { return run(encodeCall, input, output); }
int Gavro_Recode::decode(const Bytes& input, Bytes& output) { return run(decodeCall, input, output); }
void Gavro_Recode::noOperation() {}

}  // namespace ZEL::Crypto::detail
