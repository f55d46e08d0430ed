// Fuzz target: a token record of a file (any text in the read window) turned into a Token, and
// the Token's extended attributes (any text, as a store or a file hands them over) turned back
// into record attributes. Whatever arrives, the token's seed, checksum and texts stay within
// their limits and writing the token back never overruns the record.

#include "harness/FuzzSeeds.h"

#include "tokendb/databases/TokenRecordConversion.h"
#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknFormatSteps.h"
#include "tokenfile/TknStatus.h"

#include "plugin/ZtpQString.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace ZEL::Tavolix;

constexpr std::uint32_t kMostSeedBytes = 256;
constexpr std::uint32_t kMostChecksumBytes = 8;

zel::fuzz::Seed text(const std::string& s) { return zel::fuzz::Seed(s.begin(), s.end()); }

std::vector<zel::fuzz::Seed> seeds() {
    return {text("    <TKN>\n        <SN>000000000001</SN>\n        <Seed>=QUJD</Seed>\n"
                 "        <Birth>2024/05/31</Birth>\n        <Death>2029/02/28</Death>\n        <Digits>6</Digits>\n"
                 "        <Alg>1</Alg>\n        <Interval>60</Interval>\n        <Mode>0</Mode>\n"
                 "        <FormFactor>20000000</FormFactor>\n        <TokenAttributes>\n"
                 "            <Nickname>QmFzZTY0X2xhYmVs</Nickname>\n            <CryptoChecksum>86)C86)C86)C</CryptoChecksum>\n"
                 "            <TOOLBAR_SITEURL1>https://a.example/</TOOLBAR_SITEURL1>\n"
                 "        </TokenAttributes>\n        <TokenMAC>AAAAAAAAAAAAAAAAAAAAAA==</TokenMAC>\n    </TKN>\n"),
            text("<TokenAttributes>\n\t<A>x &amp; &lt;y&gt;</A>\n\t<B></B>\n\t<>\n</TokenAttributes>")};
}

std::unique_ptr<TknContext> newContext() {
    auto ctx = std::make_unique<TknContext>();
    std::memset(ctx.get(), 0, sizeof(TknContext));
    if (TknContextInit(ctx.get()) != kTknOk) return nullptr;
    ctx->Flavour = kTknFlavourXml;
    static_cast<void>(TknSetName(ctx.get(), "Fuzz"));
    return ctx;
}

void checkToken(const Token& token) {
    if (token.seedLength() > kMostSeedBytes) zel::fuzz::fail("seed over 256 bytes");
    if (token.cryptoChecksum().length() > kMostChecksumBytes) zel::fuzz::fail("checksum over 8 bytes");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<TknContext> reading = newContext();
    if (!reading) return 0;
    const int n = static_cast<int>(size < static_cast<std::size_t>(reading->BufferSize) ? size : reading->BufferSize);
    std::memcpy(reading->WorkBuffer, data, static_cast<std::size_t>(n));
    reading->WindowEnd = n;
    reading->Position = 0;
    std::shared_ptr<Token> token;
    if (TknParseTokenRecord(reading.get()) == kTknOk && tokenFromRecord(reading.get(), token) == kTknOk && token) {
        checkToken(*token);
        std::unique_ptr<TknContext> writing = newContext();
        if (writing) {
            static_cast<void>(recordFromToken(writing.get(), *token));
            static_cast<void>(TknClose(writing.get()));
        }
    }
    static_cast<void>(TknClose(reading.get()));

    // The same bytes as a token's extended attributes, written into a record.
    auto extended = std::make_shared<Token>();
    extended->attributes()->setExtendedAttributes(ZtpBytes(data, static_cast<unsigned>(size)));
    std::unique_ptr<TknContext> writing = newContext();
    if (writing) {
        static_cast<void>(TknSetSN(writing.get(), "000000000001"));
        static_cast<void>(recordAttributesFromExtended(writing.get(), *extended));
        if (writing->Record.AttributeCount < 0 || writing->Record.AttributeCount > kTknMaxTokenAttributes) {
            zel::fuzz::fail("attribute count");
        }
        static_cast<void>(TknClose(writing.get()));
    }
    return 0;
}
