// The hand-checking tool: its output against the calculation it runs, the seed taken from
// standard input or a file, and its refusals.

#include "engine/tokens/Token.h"
#include "otp/PluginCodeCalculator.h"

#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace ZEL::Tavolix;
using zel::test::runProcess;

namespace {

// The path comes from a macro that the build has to define.
const char* kTool = TOKENCODE_PATH;
// 32 digits, so a seed of 16 bytes.
const std::string kSeedHex = "3a915e07c244d81f66b320ef8d7519a4";

// Builds the text the tool should print by running PluginCodeCalculator on a token with the same
// settings. It shows that the tool passes its options on correctly, not that the codes themselves
// are right. The serial number is fixed here, so tests that use it must pass the same one to the
// tool.
std::string expectedOutput(int algorithm, bool timeDerived, int digits, int interval, unsigned time, int eventCount) {
    std::vector<unsigned char> seed;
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
    EXPECT_EQ(calculator.load(token), kCalcOk);
    // time is a by-value parameter, so the calculator gets the address of a local copy and cannot
    // alter the caller's value.
    EXPECT_EQ(calculator.calculate(&time), kCalcOk);
    auto p = calculator.passcode();
    return "current " + p->tokencode().toStdString() + "\nnext " + p->nextTokencode().toStdString() +
           "\nseconds remaining " + std::to_string(p->secondsRemaining()) + "\n";
}

}  // namespace

TEST(TokencodeTool, PrintsTheCalculationsCodesAndSecondsRemaining) {
    struct Case {
        std::vector<std::string> args;
        int algorithm;
        bool timeDerived;
        int digits;
        int interval;
        int eventCount;
    };
    // The first row passes no options, which pins the defaults: algorithm 1, 8 digits, interval
    // 60, event count 0 and no time-derived seed. Each later row changes some of them, and its
    // other columns must repeat the defaults.
    const Case cases[] = {
        {{}, 1, false, 8, 60, 0},
        {{"--time-derived", "--digits", "6"}, 1, true, 6, 60, 0},
        {{"--algorithm", "0", "--interval", "30"}, 0, false, 8, 30, 0},
        {{"--algorithm", "3", "--event-count", "41"}, 3, false, 8, 60, 41},
    };
    // This is 30 seconds into a minute, so it falls in the middle of a 60-second interval but
    // exactly on the start of a 30-second one, which the third case uses.
    const unsigned time = 1715076210;  // 2024-05-07 10:03:30 UTC
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kTool, "--serial", "000123456789", "--time", std::to_string(time)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto result = runProcess(argv, kSeedHex + "\n");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, expectedOutput(c.algorithm, c.timeDerived, c.digits, c.interval, time, c.eventCount));
    }
}

TEST(TokencodeTool, ReadsTheSeedFromAFile) {
    zel::test::TempDir dir;
    std::string path = (dir.path() / "seed.txt").string();
    // The same 16 bytes as kSeedHex, split by spaces and a line break that the tool has to skip.
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool starts.
    std::ofstream(path) << "3a915e07 c244d81f\n66b320ef 8d7519a4\n";
    auto result = runProcess({kTool, "--serial", "000123456789", "--time", "1715076210", "--seed-file", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expectedOutput(1, false, 8, 60, 1715076210, 0));
}

TEST(TokencodeTool, Refusals) {
    struct Case {
        std::vector<std::string> args;
        std::string seed;
        int exitCode;
    };
    // Exit code 1 stands for arguments or a seed the tool cannot accept, 2 for a well-formed
    // request that gets no code. The death date row fixes the time in 2024, so a token that ended
    // in 2020 is past its end whenever the test runs. 200 digits make 100 bytes.
    const Case cases[] = {
        {{}, kSeedHex, 1},                                               // no serial
        {{"--serial", "1", "--digits", "9"}, kSeedHex, 1},               // digits out of range
        {{"--serial", "1", "--time", "soon"}, kSeedHex, 1},              // not a number
        {{"--serial", "1", "--birth", "2024-1-1"}, kSeedHex, 1},         // not YYYYMMDD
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
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto result = runProcess(argv, c.seed);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.seed << " " << result.err;
        // A refusal must leave standard output empty, so a script reading it cannot take part of a
        // message for a code.
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}
