// Freed memory searched for a token's secret, as bytes and as the base32 text a link writes it
// in, while links are read and their offers dropped: after a good read, and after a read that a
// later fault of the same link or of a later link refuses. No block given back still holds it.

#include "otpauth/OtpauthLinks.h"

#include "PythonLinks.h"
#include "harness/ReleaseWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ZEL::Tavolix;

// Longer than any text a string keeps inside itself, so every copy of it lives in a block.
constexpr std::string_view kSecret = "release-watch-secret-bytes-0123456789ab";

void readAndDrop(const std::string& text) {
    try {
        const std::vector<StandardTokenOffer> offers = readOtpauthText(text);
        EXPECT_FALSE(offers.empty());
    } catch (const OtpauthError&) {}
}

TEST(OtpauthSecretRelease, ReadingLinksLeavesNoSecretInFreedMemory) {
    const std::string secret = "b'" + std::string(kSecret) + "'";
    const auto links = zel::test::pythonLinks({
        "b32(" + secret + ")",
        "key_uri('totp', 'ACME:alice', [('secret', b32(" + secret + "))])",
        "key_uri('totp', 'ACME:alice', [('secret', b32(" + secret + ", padding=False, lower=True)), ('digits', '5')])",
        "migration_link(migration_payload([otp_parameters(" + secret + ", name='a'), otp_parameters(" + secret +
            ", name='b', type=1, counter=3)]))",
        "migration_link(migration_payload([otp_parameters(" + secret + ", name='a'), otp_parameters(" + secret +
            ", name='b', type=3)]))",
    });
    for (const auto& link : links) ASSERT_TRUE(link);
    const std::string base32 = *links[0];
    const std::string& keyLink = *links[1];
    const std::string& keyLinkRefused = *links[2];
    const std::string& migration = *links[3];
    const std::string& migrationRefused = *links[4];
    const std::string keyThenBad = keyLink + "\n" + migration + "\notpauth://hotp/x?secret=GEZDGNBV";

    const std::vector<zel::test::ReleaseCase> cases = {
        {"a key link read and dropped", [&] { readAndDrop(keyLink); }},
        {"a key link refused after its secret", [&] { readAndDrop(keyLinkRefused); }},
        {"a migration link read and dropped", [&] { readAndDrop(migration); }},
        {"a migration link refused at its second token", [&] { readAndDrop(migrationRefused); }},
        {"good links refused at a later line", [&] { readAndDrop(keyThenBad); }},
    };
    {
        SCOPED_TRACE("the secret's bytes");
        zel::test::expectNoReleaseHoldsSecret(cases, kSecret);
    }
    {
        SCOPED_TRACE("the secret's base32 text");
        zel::test::expectNoReleaseHoldsSecret(cases, base32.substr(0, 32));
    }
}

}  // namespace
