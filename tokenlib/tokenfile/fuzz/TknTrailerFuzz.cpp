// Fuzz target: the trailer reader over any tail window.

#include "TknReaderFuzz.h"

namespace {

// Each input goes to TknParseTrailer through runReader, and the initialiser hands the two starting
// inputs, a filled trailer and an empty one, to writeSeedsIfAsked before the first run.
std::vector<zel::fuzz::Seed> seeds() {
    return {tkn_fuzz::text("    <TKNTrailer>\n        <BatchSignature>QUJD</BatchSignature>\n"
                           "        <BatchCertificate>MIIB&amp</BatchCertificate>\n    </TKNTrailer>\n</TKNBatch>\n"),
            tkn_fuzz::text("<TKNTrailer></TKNTrailer>")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tkn_fuzz::runReader(data, size, [](TknContext* ctx) { return TknParseTrailer(ctx); });
}
