// The hand-checking tool: its output against the calculation it runs, the seed taken from
// standard input or a file, and its refusals.

#include "engine/tokens/Token.h"
#include "otp/PluginCodeCalculator.h"

#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace ZEL::Tavolix;
using zel::test::runProcess;

namespace {

const char* kTool = TOKENCODE_PATH;
// 32 hexadecimal digits, so 16 bytes; the 'keybits': 128 in the oracle's script has to agree with
// this length.
const std::string kSeedHex = "3a915e07c244d81f66b320ef8d7519a4";

// Runs the calculator inside the test with the settings the tool is given, then lays the result
// out as the tool prints it. A match shows that the tool passes its options on correctly; whether
// the codes themselves are right is checked against oracleCodes.
std::string expectedOutput(int algorithm, bool timeDerived, int digits, int interval, unsigned time, int eventCount) {
    std::vector<unsigned char> seed;
    // Two digits make one byte: "3a" becomes 58.
    for (std::size_t i = 0; i < kSeedHex.size(); i += 2) seed.push_back(static_cast<unsigned char>(std::stoi(kSeedHex.substr(i, 2), nullptr, 16)));
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(ZtpBytes(reinterpret_cast<const unsigned char*>("000123456789"), 12));
    attributes->setAlgorithmType(algorithm);
    attributes->setDigits(digits);
    attributes->setInterval(interval);
    attributes->setTimeDerivedSeed(timeDerived);
    attributes->setEventCount(eventCount);
    auto token = std::make_shared<Token>();
    token->setAttributes(attributes);
    token->setSeed(ZtpBytes(seed.data(), static_cast<unsigned>(seed.size())));
    PluginCodeCalculator calculator;
    // EXPECT rather than ASSERT, because a gtest ASSERT can only return from a void function.
    EXPECT_EQ(calculator.load(token), kCalcOk);
    EXPECT_EQ(calculator.calculate(&time), kCalcOk);
    auto p = calculator.passcode();
    return "current " + p->tokencode().toStdString() + "\nnext " + p->nextTokencode().toStdString() +
           "\nseconds remaining " + std::to_string(p->secondsRemaining()) + "\n";
}

// The current and next codes of the second implementation of the algorithms, written from
// their description, for each (algorithm, time) case, in one run of the interpreter.
std::vector<std::vector<std::string>> oracleCodes(const std::vector<std::pair<int, long long>>& cases) {
    // With -c, sys.argv[1] is the oracle's folder and sys.argv[2] the seed. Offsets 0 and 1 give
    // the current and the next code, printed as one pair per input line. Serial, 8 digits and the
    // 60 second interval are fixed here, so the tool has to be run with the same values.
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import compare\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if not line: continue\n"
        "    alg, time = (int(x) for x in line.split())\n"
        "    r = compare.expected_result({'serial': '000123456789', 'alg': alg, 'digits': 8,"
        " 'interval': 60, 'mode': 0, 'tds': 0, 'ads': 0, 'key': sys.argv[2], 'keybits': 128,"
        " 'time': time, 'offsets': [0, 1]})\n"
        "    print(r['codes'][0], r['codes'][1])\n";
    // A null pointer must not reach std::string, so an unset variable becomes an empty prefix.
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    const std::string oracleDir = std::string(source ? source : "") + "/plugins/store/tests/oracle";
    std::string input;
    // One case per line, algorithm first: "1 2147483648".
    for (const auto& [algorithm, time] : cases) input += std::to_string(algorithm) + " " + std::to_string(time) + "\n";
    auto result = runProcess({zel::test::kSystemPython, "-c", script, oracleDir, kSeedHex}, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::vector<std::string>> codes;
    std::istringstream in(result.out);
    // Pairs come back in the order of the cases, which lets the caller match them by index.
    for (std::string current, next; in >> current >> next;) codes.push_back({current, next});
    return codes;
}

}  // namespace

// Times after 2038-01-19 03:14:07 (no longer a signed 32-bit count) up to the last second
// the calculation's unsigned count holds.
TEST(TokencodeTool, TakesTimesPast2038) {
    // Three algorithms at five times make 15 cases. The times include both sides of the signed
    // limit, 2147483647 and 2147483648, and end at 2^32 - 1; long long holds them all.
    std::vector<std::pair<int, long long>> cases;
    for (int algorithm : {0, 1, 3})
        for (long long time : {2147483647LL, 2147483648LL, 2200000000LL, 4102444800LL, 4294967295LL})
            cases.emplace_back(algorithm, time);
    const std::vector<std::vector<std::string>> codes = oracleCodes(cases);
    // Must stop the test on a mismatch, since the loop indexes codes by case.
    ASSERT_EQ(codes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [algorithm, time] = cases[i];
        // Digits and interval are left out, so the tool's defaults have to be the oracle's 8 and
        // 60.
        auto result = runProcess({kTool, "--serial", "000123456789", "--algorithm", std::to_string(algorithm),
                                  "--time", std::to_string(time)},
                                 kSeedHex);
        ASSERT_EQ(result.exitCode, 0) << time << " " << result.err;
        // The remainder counts from the start of the minute: 4294967295 % 60 is 15, which leaves
        // 45. On an exact minute such as 4102444800 a full 60 is expected, not 0.
        EXPECT_EQ(result.out, "current " + codes[i][0] + "\nnext " + codes[i][1] + "\nseconds remaining " +
                                  std::to_string(60 - time % 60) + "\n")
            << algorithm << " " << time;
    }
}

TEST(TokencodeTool, PrintsTheCalculationsCodesAndSecondsRemaining) {
    struct Case {
        std::vector<std::string> args;
        int algorithm;
        bool timeDerived;
        int digits;
        int interval;
        int eventCount;
    };
    // Each row pairs the tool's options with the same settings for the calculator, and the two
    // must be changed together. The first row gives no options and so pins the defaults: algorithm
    // 1, no time-derived seed, 8 digits, 60 seconds, event count 0.
    const Case cases[] = {
        {{}, 1, false, 8, 60, 0},
        {{"--time-derived", "--digits", "6"}, 1, true, 6, 60, 0},
        {{"--algorithm", "0", "--interval", "30"}, 0, false, 8, 30, 0},
        {{"--algorithm", "3", "--event-count", "41"}, 3, false, 8, 60, 41},
    };
    // Half way through a minute, yet exactly on a boundary for the row with a 30 second interval.
    const unsigned time = 1715076210;  // 2024-05-07 10:03:30 UTC
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kTool, "--serial", "000123456789", "--time", std::to_string(time)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The seed ends in a newline here and has none in TakesTimesPast2038, so both forms must
        // be accepted.
        auto result = runProcess(argv, kSeedHex + "\n");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, expectedOutput(c.algorithm, c.timeDerived, c.digits, c.interval, time, c.eventCount));
    }
}

TEST(TokencodeTool, ReadsTheSeedFromAFile) {
    zel::test::TempDir dir;
    std::string path = (dir.path() / "seed.txt").string();
    // The same 16 bytes as kSeedHex, split by a space and line ends that the tool has to skip. The
    // unnamed stream closes at the end of this statement, so the file is complete before the tool
    // starts.
    std::ofstream(path) << "3a915e07 c244d81f\n66b320ef 8d7519a4\n";
    auto result = runProcess({kTool, "--serial", "000123456789", "--time", "1715076210", "--seed-file", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expectedOutput(1, false, 8, 60, 1715076210, 0));
}

// Exit code 1 stands for arguments or a seed that cannot be taken as given, 2 for well-formed
// input that yields no code, such as a death date in 2020 with a time in 2024.
TEST(TokencodeTool, Refusals) {
    struct Case {
        std::vector<std::string> args;
        std::string seed;
        int exitCode;
    };
    // Several rows sit next to a limit: 4294967296 is one more than the last time
    // TakesTimesPast2038 accepts. The two seeds of repeated 'a' separate the exit codes: 200
    // digits are 100 bytes and give 1, while 40 digits are 20 bytes and give 2.
    const Case cases[] = {
        {{}, kSeedHex, 1},                                               // no serial
        {{"--serial", "1", "--digits", "9"}, kSeedHex, 1},               // digits out of range
        {{"--serial", "1", "--time", "soon"}, kSeedHex, 1},              // not a number
        {{"--serial", "1", "--birth", "2024-1-1"}, kSeedHex, 1},         // not YYYYMMDD
        {{"--serial", "1", "--birth", "20240230"}, kSeedHex, 1},         // no such day
        {{"--serial", "1", "--death", "20231301"}, kSeedHex, 1},         // no such month
        {{"--serial", "1", "--time", "4294967296"}, kSeedHex, 1},        // beyond the calculation's seconds
        {{"--serial", "1"}, "3a9", 1},                                   // half a byte
        {{"--serial", "1"}, "zz", 1},                                    // not hexadecimal
        {{"--serial", "1"}, "", 1},                                      // no seed
        {{"--serial", "1", "--seed-file", "/nonexistent/seed"}, "", 1},  // unreadable file
        {{"--serial", "1", "--time", "1715076210", "--death", "20200101"}, kSeedHex, 2},
        {{"--serial", "1", "--algorithm", "2"}, kSeedHex, 2},
        {{"--serial", "1"}, std::string(200, 'a'), 1},                   // longer than any seed
        {{"--serial", "1"}, std::string(40, 'a'), 2},                    // 20 bytes: refused by the engine
    };
    for (const Case& c : cases) {
        // Starts with the tool alone, so that the first row can leave out the serial.
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto result = runProcess(argv, c.seed);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.seed << " " << result.err;
        // A refusal must leave standard output empty, so that nothing there can be mistaken for a
        // code.
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}
