// The codes of standard tokens against what nobody here wrote: RFC 4226 Appendix D and RFC 6238
// Appendix B, python3-cryptography's twofactor HOTP and TOTP and the oathtool command on random
// secrets of every length from 1 to 128 bytes, every hash, 6 to 8 digits, periods, counters up
// to 2^64 - 1 and times.

#include "otp/StandardCodes.h"

#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ZEL::Store::StandardCodeStatus;
using ZEL::Store::StandardCodeText;
using ZEL::Tavolix::StandardOtpHash;

constexpr const char* kOathtool = "/usr/bin/oathtool";
constexpr std::uint64_t kMaxCounter = std::numeric_limits<std::uint64_t>::max();

// Takes the characters alone, without the terminating NUL, which as one more byte could change the
// codes.
ZEL::SecretBytes secretOf(const std::string& text) { return ZEL::SecretBytes(text.begin(), text.end()); }

// Reads the code as NUL-terminated text, so leading zeros stay part of the comparison. A refusal
// is recorded here and gives an empty string, so the caller's comparison with a real code fails
// too and the test still runs on to its other cases.
std::string hotp(StandardOtpHash hash, const ZEL::SecretBytes& secret, std::uint64_t counter, int digits) {
    StandardCodeText code;
    const StandardCodeStatus status = ZEL::Store::hotpCode(hash, secret, counter, digits, code);
    EXPECT_EQ(status, StandardCodeStatus::Ok);
    return status == StandardCodeStatus::Ok ? std::string(code.data()) : std::string();
}

// Works as hotp does. Time comes before period, as in totpCode; both are unsigned integers, so
// swapping them would still compile.
std::string totp(StandardOtpHash hash, const ZEL::SecretBytes& secret, std::uint64_t time, std::uint32_t period,
                 int digits) {
    StandardCodeText code;
    const StandardCodeStatus status = ZEL::Store::totpCode(hash, secret, time, period, digits, code);
    EXPECT_EQ(status, StandardCodeStatus::Ok);
    return status == StandardCodeStatus::Ok ? std::string(code.data()) : std::string();
}

// These names have two readers: the Python script looks them up as keys of its algorithms table,
// and oathtool gets them as the value of --totp=. A new spelling has to suit both.
const char* hashName(StandardOtpHash hash) {
    switch (hash) {
    case StandardOtpHash::Sha1: return "sha1";
    case StandardOtpHash::Sha256: return "sha256";
    case StandardOtpHash::Sha512: return "sha512";
    }
    // Reached only by a value that is none of the enumerators. With no default label, compilers
    // can warn when a new hash is left out of the switch.
    return "";
}

TEST(StandardCodes, Rfc4226AppendixD) {
    // The index is the counter: expected[1], 287082, is the code for counter 1.
    const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    const ZEL::SecretBytes secret = secretOf("12345678901234567890");
    for (std::uint64_t count = 0; count < std::size(expected); ++count) {
        EXPECT_EQ(hotp(StandardOtpHash::Sha1, secret, count, 6), expected[count]) << count;
    }
}

TEST(StandardCodes, Rfc6238AppendixB) {
    struct Row {
        std::uint64_t time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    // Time 59 with a period of 30 falls in step 59 / 30 = 1, so its SHA-1 code 94287082 ends in
    // the six digits the HOTP test expects for counter 1. 1111111109 and 1111111111 lie on either
    // side of a step boundary, in steps 37037036 and 37037037. The last time does not fit in 32
    // bits.
    const Row rows[] = {
        {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
    };
    // The appendix's seeds are the ASCII digits repeated to each hash's length.
    const ZEL::SecretBytes seed20 = secretOf("12345678901234567890");
    const ZEL::SecretBytes seed32 = secretOf("12345678901234567890123456789012");
    const ZEL::SecretBytes seed64 = secretOf("1234567890123456789012345678901234567890123456789012345678901234");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.time);
        EXPECT_EQ(totp(StandardOtpHash::Sha1, seed20, row.time, 30, 8), row.sha1);
        EXPECT_EQ(totp(StandardOtpHash::Sha256, seed32, row.time, 30, 8), row.sha256);
        EXPECT_EQ(totp(StandardOtpHash::Sha512, seed64, row.time, 30, 8), row.sha512);
    }
}

TEST(StandardCodes, RefusesWhatNoTokenHolds) {
    StandardCodeText code;
    const ZEL::SecretBytes none;
    const ZEL::SecretBytes tooLong(ZEL::Tavolix::kStandardOtpMaxSecretBytes + 1, 7);
    const ZEL::SecretBytes one(1, 7);
    EXPECT_EQ(ZEL::Store::hotpCode(StandardOtpHash::Sha1, none, 0, 6, code), StandardCodeStatus::BadSecret);
    EXPECT_EQ(ZEL::Store::hotpCode(StandardOtpHash::Sha1, tooLong, 0, 6, code), StandardCodeStatus::BadSecret);
    // The length of 4 is an allowed one, so it is the null pointer alone that must be refused.
    EXPECT_EQ(ZEL::Store::hotpCode(StandardOtpHash::Sha1, nullptr, 4, 0, 6, code), StandardCodeStatus::BadSecret);
    // 5 and 9 are the nearest values outside the allowed 6 to 8 digits.
    EXPECT_EQ(ZEL::Store::hotpCode(StandardOtpHash::Sha1, one, 0, 5, code), StandardCodeStatus::BadDigits);
    EXPECT_EQ(ZEL::Store::hotpCode(StandardOtpHash::Sha1, one, 0, 9, code), StandardCodeStatus::BadDigits);
    // Here 9 is the period and 6 the digits. Periods of 9 and 86401 seconds sit just outside the
    // range of 10 to 86400 that randomCases draws from.
    EXPECT_EQ(ZEL::Store::totpCode(StandardOtpHash::Sha1, one, 0, 9, 6, code), StandardCodeStatus::BadPeriod);
    EXPECT_EQ(ZEL::Store::totpCode(StandardOtpHash::Sha1, one, 0, 86401, 6, code), StandardCodeStatus::BadPeriod);
    EXPECT_EQ(code[0], '\0');  // a refusal leaves no code
}

// Random cases from a fixed seed: every secret length from 1 to 128 bytes for each hash, with
// counters spread over the whole 64-bit range and its top end.
struct RandomCase {
    StandardOtpHash hash;
    ZEL::SecretBytes secret;
    int digits;
    std::uint64_t counter;  // HOTP
    std::uint32_t period;   // TOTP
    std::uint64_t time;     // TOTP
};

// The same seed and limit give the same cases on every run. All values come from one generator in
// a fixed order, so adding, removing or moving a draw changes every case after it. The time stays
// below timeLimit, which must not be zero because it is used as a divisor. Cases come out grouped
// by hash, and by rising length within each hash.
std::vector<RandomCase> randomCases(std::uint64_t seed, std::uint64_t timeLimit) {
    std::mt19937_64 random(seed);
    std::vector<RandomCase> cases;
    const StandardOtpHash hashes[] = {StandardOtpHash::Sha1, StandardOtpHash::Sha256, StandardOtpHash::Sha512};
    for (StandardOtpHash hash : hashes) {
        for (int length = ZEL::Tavolix::kStandardOtpMinSecretBytes; length <= ZEL::Tavolix::kStandardOtpMaxSecretBytes;
             ++length) {
            // The digits, counter, period and time given here are placeholders; each is set below.
            RandomCase c{hash, ZEL::SecretBytes(static_cast<std::size_t>(length)), 6, 0, 30, 0};
            for (auto& byte : c.secret) byte = static_cast<std::uint8_t>(random());
            c.digits = 6 + static_cast<int>(random() % 3);
            // The length picks the kind of counter: multiples of 4 get one of the last four
            // values, lengths such as 1, 5 and 9 get one below 1000, and the rest get any 64-bit
            // value.
            switch (length % 4) {
            case 0: c.counter = kMaxCounter - random() % 4; break;  // the top of the range
            case 1: c.counter = random() % 1000; break;
            default: c.counter = random(); break;
            }
            // Every fifth length keeps the common period of 30 and makes no draw. The others take
            // 10 plus a remainder of 0 to 86390, so both 10 and 86400 can occur.
            c.period = length % 5 == 0 ? 30 : static_cast<std::uint32_t>(10 + random() % (86400 - 10 + 1));
            c.time = random() % timeLimit;
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

TEST(StandardCodes, EqualPythonCryptographyOnRandomCases) {
    // The library's TOTP divides the time as a float: times below 2^34 keep that exact for
    // every period.
    const std::vector<RandomCase> cases = randomCases(0x5eed0104, std::uint64_t{1} << 34);
    std::ostringstream input;
    for (const RandomCase& c : cases) {
        // One line per case, its six fields in the order the script unpacks them. An empty secret
        // would leave only five words and break the unpacking, but the lengths start at 1.
        input << hashName(c.hash) << ' ' << zel::test::toHex(c.secret) << ' ' << c.digits << ' ' << c.counter << ' '
              << c.period << ' ' << c.time << '\n';
    }
    // enforce_key_length=False is needed because the library otherwise refuses keys shorter than
    // 16 bytes. Each input line is answered by one line holding the HOTP code, then the TOTP code.
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.twofactor.hotp import HOTP
from cryptography.hazmat.primitives.twofactor.totp import TOTP
algorithms = {"sha1": hashes.SHA1, "sha256": hashes.SHA256, "sha512": hashes.SHA512}
for line in sys.stdin:
    name, key, digits, counter, period, time = line.split()
    key, digits = bytes.fromhex(key), int(digits)
    h = HOTP(key, digits, algorithms[name](), enforce_key_length=False).generate(int(counter))
    t = TOTP(key, digits, algorithms[name](), int(period), enforce_key_length=False).generate(int(time))
    print(h.decode(), t.decode())
)";
    std::istringstream answers(zel::test::runPython(script, input.str()));
    std::size_t compared = 0;
    for (const RandomCase& c : cases) {
        std::string expectedHotp, expectedTotp;
        // Stops at the first missing answer, since every later comparison would only fail against
        // empty strings.
        ASSERT_TRUE(answers >> expectedHotp >> expectedTotp) << "python3 answered " << compared << " cases";
        SCOPED_TRACE(std::string(hashName(c.hash)) + " secret of " + std::to_string(c.secret.size()) + " bytes");
        EXPECT_EQ(hotp(c.hash, c.secret, c.counter, c.digits), expectedHotp) << "counter " << c.counter;
        EXPECT_EQ(totp(c.hash, c.secret, c.time, c.period, c.digits), expectedTotp)
            << "time " << c.time << " period " << c.period;
        ++compared;
    }
    // Three hashes times 128 lengths make 384 cases. This also fails if randomCases stops covering
    // every length from 1.
    EXPECT_EQ(compared, 3u * ZEL::Tavolix::kStandardOtpMaxSecretBytes);
}

// Returns what the tool prints, one code per line. A failed run is recorded with its error output
// but does not stop the caller, so callers check the number of lines before they index into them.
std::vector<std::string> oathtool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{kOathtool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const zel::test::ProcessResult result = zel::test::runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream text(result.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

TEST(StandardCodes, EqualOathtoolOnRandomCases) {
    ASSERT_TRUE(std::filesystem::exists(kOathtool)) << kOathtool << " is missing: run scripts/setup";
    // oathtool computes HOTP with SHA-1 only and TOTP with each hash; its times go past 2^32.
    const std::vector<RandomCase> cases = randomCases(0x0a7104, std::uint64_t{1} << 40);
    constexpr int kWindow = 2;  // each HOTP call also answers the two counters after
    // Each case starts two processes, so only every third one is run. The 128 cases of a hash are
    // not a multiple of 3, so the lengths shift from hash to hash: SHA-1 gets 1, 4, 7 and so on,
    // SHA-256 gets 2, 5, 8, and SHA-512 gets 3, 6, 9. Together they still meet every length once.
    for (std::size_t i = 0; i < cases.size(); i += 3) {
        const RandomCase& c = cases[i];
        const std::string key = zel::test::toHex(c.secret);
        SCOPED_TRACE(std::string(hashName(c.hash)) + " secret of " + std::to_string(c.secret.size()) + " bytes");
        // Keeps the window from running past the last counter: a counter of 2^64 - 1 starts at
        // 2^64 - 3 and ends on itself. The subtraction is on the constant's side because c.counter
        // + kWindow could wrap round to a small number.
        const std::uint64_t first = c.counter > kMaxCounter - kWindow ? kMaxCounter - kWindow : c.counter;
        const std::vector<std::string> hotpCodes =
            oathtool({"--hotp", "-d", std::to_string(c.digits), "-c", std::to_string(first), "-w",
                      std::to_string(kWindow), key});
        ASSERT_EQ(hotpCodes.size(), static_cast<std::size_t>(kWindow + 1));
        for (int step = 0; step <= kWindow; ++step) {
            // SHA-1 whatever the case's hash, so this also tries the secrets drawn for the other
            // two hashes.
            EXPECT_EQ(hotp(StandardOtpHash::Sha1, c.secret, first + static_cast<std::uint64_t>(step), c.digits),
                      hotpCodes[static_cast<std::size_t>(step)])
                << "counter " << first + static_cast<std::uint64_t>(step);
        }
        // The @ marks the time as seconds since the epoch. The key is passed in hex, which
        // oathtool reads by default.
        const std::vector<std::string> totpCodes =
            oathtool({std::string("--totp=") + hashName(c.hash), "-d", std::to_string(c.digits), "-s",
                      std::to_string(c.period), "-N", "@" + std::to_string(c.time), key});
        ASSERT_EQ(totpCodes.size(), 1u);
        EXPECT_EQ(totp(c.hash, c.secret, c.time, c.period, c.digits), totpCodes[0])
            << "time " << c.time << " period " << c.period;
    }
}

}  // namespace
