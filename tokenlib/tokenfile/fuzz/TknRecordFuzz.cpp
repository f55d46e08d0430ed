// Fuzz target: the XML record reader over any window, record after record.

#include "TknReaderFuzz.h"

namespace {

// The first record is full and includes an attribute whose value is a single blank; the second has
// nothing but an SN, so reading continues from one record into the next.
std::vector<zel::fuzz::Seed> seeds() {
    return {tkn_fuzz::text("    <TKN>\n        <SN>000000000001</SN>\n        <Seed>=QUJD</Seed>\n"
                           "        <Birth>2024/05/31</Birth>\n        <Digits>6</Digits>\n"
                           "        <FormFactor>1000000b</FormFactor>\n        <TokenAttributes>\n"
                           "            <A> </A>\n            <B>=QUJD</B>\n        </TokenAttributes>\n"
                           "        <TokenMAC>AAAAAAAAAAAAAAAAAAAAAA==</TokenMAC>\n    </TKN>\n"
                           "    <TKN><SN>2</SN></TKN>\n")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tkn_fuzz::runReader(data, size, [](TknContext* ctx) {
        // No header is read here, so the flavour is set by hand before each record. Up to 8
        // records are read, stopping at the first failure or when the position stands still.
        ctx->Flavour = kTknFlavourXml;
        return TknParseTokenRecord(ctx);
    }, 8);
}
