// Fuzz target: the DER cursor. Any input is walked element by element, into every constructed
// element, under DER's rules; each element read is written again by the builder, which must
// give back exactly the bytes read (DER has one encoding per value). The header reader also
// runs under BER's rules, and the integer readers on every element.

#include "harness/FuzzSeeds.h"

#include "asn1/der_builder.h"
#include "asn1/der_cursor.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;

constexpr int kMaxDepth = 64;

std::vector<Seed> seeds() {
    return {
        zel::fuzz::hexSeed("300d06092a864886f70d0101010500"),  // AlgorithmIdentifier (rsaEncryption)
        zel::fuzz::hexSeed("30800201010000"),                  // indefinite length
        zel::fuzz::hexSeed("048105" "4142434445"),              // non-minimal length
        zel::fuzz::hexSeed("bf8a3a03020100"),                   // high tag number around an INTEGER
        zel::fuzz::hexSeed("02020080"),                         // INTEGER 128
        zel::fuzz::hexSeed("9f800100"),                         // padded tag number
    };
}

// Rebuilds one element from what the cursor read, the constructed ones from their children.
bool rebuild(ZiDerBuilder* out, const ZiDerElement& element, int depth) {
    if (!element.constructed() || depth > kMaxDepth) {
        return zi_der_ok(out->addElement(element.fullTag(), element.content, element.contentLength));
    }
    ZiDerBuilder child;
    if (!zi_der_ok(out->open(element.fullTag(), &child))) return false;
    ZiDerCursor content(element);
    while (!content.atEnd()) {
        ZiDerElement inner;
        if (content.next(&inner) != 0) {
            // Not DER inside: the rest of the content is kept as it is.
            if (!zi_der_ok(child.addBytes(element.content + content.position(), content.left()))) return false;
            break;
        }
        ZiDerCursor copy(inner.start, inner.total());
        std::uint32_t value = 0;
        const std::uint8_t* magnitude = nullptr;
        std::uint32_t length = 0;
        static_cast<void>(copy.expectUint32(&value));  // any answer will do: the target looks for crashes
        copy = ZiDerCursor(inner.start, inner.total());
        static_cast<void>(copy.expectUnsigned(&magnitude, &length));  // any answer will do: the target looks for crashes
        if (!rebuild(&child, inner, depth + 1)) return false;
    }
    return zi_der_ok(child.close());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    const auto length = static_cast<std::uint32_t>(size);
    ZiDerHeader header;
    if (zi_der_ok(zi_der_read_header(data, length, ZiDerRules::Ber, &header))) {
        if (header.headerLength > length || (!header.indefinite && header.contentLength > length - header.headerLength)) {
            zel::fuzz::fail("a BER header reaches past the input");
        }
    }
    ZiDerCursor cursor(data, length);
    ZiDerElement element;
    if (cursor.next(&element) != 0) return 0;
    ZiDerBuilder builder;
    if (!rebuild(&builder, element, 0)) zel::fuzz::fail("the builder refused what the cursor read");
    ZEL::SecretBytes out;
    if (!zi_der_ok(builder.finish(&out))) zel::fuzz::fail("the builder did not finish");
    if (out.size() != element.total() || std::memcmp(out.data(), element.start, out.size()) != 0) {
        zel::fuzz::fail("the builder wrote other bytes than the cursor read");
    }
    return 0;
}
