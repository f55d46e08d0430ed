// Fuzz target: the XML header reader over any window, with the key input of its seeds.

#include "TknReaderFuzz.h"

namespace {

// One seed is a complete header, the other a short one with a character in front of it.
std::vector<zel::fuzz::Seed> seeds() {
    return {tkn_fuzz::text("<TKNHeader>\n        <Version>0</Version>\n        <Name>B</Name>\n"
                           "        <DefFormFactor>0000000a</DefFormFactor>\n        <DefBirth>2015/06/30</DefBirth>\n"
                           "        <BatchAttributes>\n            <A>=QUJD</A>\n        </BatchAttributes>\n"
                           "        <HeaderMAC>AAAAAAAAAAAAAAAAAAAAAA==</HeaderMAC>\n    </TKNHeader>\n"),
            tkn_fuzz::text("#<TKNHeader></TKNHeader>")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tkn_fuzz::runReader(data, size, [](TknContext* ctx) {
        // Set inside the reader because runReader initialises the context just before calling it.
        std::strcpy(ctx->KeyInput1, "pw");
        const int offset = TknDetectFlavour(ctx);
        // Input detected as another flavour ends the run here, so the XML reader sees XML input
        // only.
        if (offset < 0 || ctx->Flavour != kTknFlavourXml) return kTknErrMalformed;
        // Detection returns how far to move, and the header reader starts from there.
        ctx->Position += offset;
        return TknParseXmlHeader(ctx);
    });
}
