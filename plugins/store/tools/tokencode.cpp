// tokencode: prints the current code, the next code and the seconds remaining of a software
// token, for checking a token by hand. The seed is read as hexadecimal text from a file or
// from standard input, never from the command line, where other users could see it.
//
//   tokencode --serial TEXT [--seed-file PATH|-] [--time SECONDS] [--algorithm 0|1|3]
//             [--mode 0..3] [--digits 4..8] [--interval SECONDS] [--time-derived]
//             [--app-derived] [--event-count N] [--birth YYYYMMDD] [--death YYYYMMDD]

#include "engine/tokens/Token.h"
#include "engine/tokens/TokenAttributes.h"
#include "otp/PluginCodeCalculator.h"
#include "tokendb/CompactDate.h"

#include "ZEL/SecretMemory.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace ZEL::Tavolix;

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitNoCode = 2;
constexpr std::size_t kMaxSeedBytes = 64;  // more than any token holds; longer input is refused

// Values used when an option is absent. Only the serial has no usable default: parseOptions fails
// while it is empty.
struct Options {
    std::string serial;
    std::string seedFile = "-";
    long long time = -1;  // -1: now
    int algorithm = kOtpAlgorithmAesTime;
    int mode = 0;
    int digits = 8;
    int interval = 60;
    bool timeDerived = false;
    bool appDerived = false;
    long long eventCount = 0;
    ZtpCompactDate birth;
    ZtpCompactDate death;
};

constexpr const char* kUsage =
    "usage: tokencode --serial TEXT [--seed-file PATH|-] [--time SECONDS] [--algorithm 0|1|3]\n"
    "                 [--mode 0..3] [--digits 4..8] [--interval SECONDS] [--time-derived]\n"
    "                 [--app-derived] [--event-count N] [--birth YYYYMMDD] [--death YYYYMMDD]\n"
    "The seed is read as hexadecimal text from the seed file, or from standard input.\n";

constexpr const char* kHelp =
    "Prints the current code, the next code and the seconds remaining of a software token,\n"
    "for checking a token by hand. The seed is never taken from the command line.\n"
    "\n"
    "  --serial TEXT        the token's serial number (required)\n"
    "  --seed-file PATH|-   the file holding the seed as hexadecimal text; - (the default)\n"
    "                       reads it from standard input\n"
    "  --time SECONDS       the moment, in seconds since 1970 (UTC); default now\n"
    "  --algorithm 0|1|3    0 the 64-bit legacy algorithm, 1 AES time-based (default),\n"
    "                       3 AES event-based\n"
    "  --mode 0..3          the token's mode (default 0)\n"
    "  --digits 4..8        the code's length (default 8)\n"
    "  --interval SECONDS   the code's period, 10 to 86400 (default 60)\n"
    "  --time-derived       the seed is derived with the token's time\n"
    "  --app-derived        the seed is derived for the application\n"
    "  --event-count N      the event counter of an event-based token\n"
    "  --birth YYYYMMDD     the token's first day\n"
    "  --death YYYYMMDD     the token's last day\n"
    "  -h, --help           show this help and end\n"
    "\n"
    "Exit status: 0 a code was printed, 1 a usage error or an unreadable seed, 2 no code.\n";

void usage() { std::cerr << kUsage; }

// Help counts only as the sole argument. Beside other options, parseOptions treats --help as an
// unknown name, or as the value of the option before it.
bool wantsHelp(int argc, char** argv) {
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

// Accepts a whole decimal number from low to high, both included. On failure *out keeps its old
// value, so a caller's default survives.
bool parseNumber(const char* text, long long low, long long high, long long* out) {
    // An empty argument needs its own test: strtoll would return 0 with end at the terminating
    // null, and it would pass as a valid 0.
    if (text == nullptr || *text == 0) return false;
    // strtoll sets errno on overflow but does not reset it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    // The whole text must be used up: "60s" stops at the "s", so *end is not null and the value is
    // refused.
    if (errno != 0 || *end != 0 || value < low || value > high) return false;
    *out = value;
    return true;
}

// Stores the date without a terminating null: the text must be exactly as long as the field, so
// the copy fills it completely. *out is untouched on failure.
bool parseDate(const char* text, ZtpCompactDate* out) {
    if (text == nullptr || std::strlen(text) != sizeof out->text || !isPossibleCompactDate(text)) return false;
    std::memcpy(out->text, text, sizeof out->text);
    return true;
}

// Reads the arguments from left to right; a repeated option overwrites the earlier value. On
// false, *o may already hold some of the options, so the caller must not use it.
bool parseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        // The two flags take no value and are handled before the check for one, so that they may
        // stand last on the line.
        if (name == "--time-derived") {
            o->timeDerived = true;
            continue;
        }
        if (name == "--app-derived") {
            o->appDerived = true;
            continue;
        }
        // Every other option needs a value. The next argument is taken as that value whatever it
        // looks like, even when it begins with dashes.
        if (value == nullptr) return false;
        ++i;
        if (name == "--serial") {
            o->serial = value;
        } else if (name == "--seed-file") {
            o->seedFile = value;
        } else if (name == "--time" && parseNumber(value, 0, UINT_MAX, &n)) {
            // The UINT_MAX limit lets main narrow the time to unsigned without loss.
            o->time = n;
        } else if (name == "--algorithm" && parseNumber(value, 0, 3, &n)) {
            o->algorithm = static_cast<int>(n);
        } else if (name == "--mode" && parseNumber(value, 0, 3, &n)) {
            o->mode = static_cast<int>(n);
        } else if (name == "--digits" && parseNumber(value, 4, 8, &n)) {
            o->digits = static_cast<int>(n);
        } else if (name == "--interval" && parseNumber(value, 10, 86400, &n)) {
            o->interval = static_cast<int>(n);
        } else if (name == "--event-count" && parseNumber(value, 0, UINT_MAX, &n)) {
            o->eventCount = n;
        } else if (name == "--birth" && parseDate(value, &o->birth)) {
        } else if (name == "--death" && parseDate(value, &o->death)) {
        } else {
            // Reached by an unknown name and also by a known one whose value failed its check,
            // since the name and the check share one condition. The date branches are empty
            // because parseDate has already stored the result.
            return false;
        }
    }
    return !o->serial.empty();
}

// Gives 0 to 15 for a digit in either case ('7' is 7, 'a' and 'A' are 10) and -1 for any other
// character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the seed's hexadecimal text (white space ignored); false for anything else, an odd
// number of digits or more than kMaxSeedBytes bytes. Every buffer that held it is wiped.
bool readSeed(const std::string& path, ZEL::SecretBytes* seed) {
    // Declared outside the branch because in may point to it until the loop ends.
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) return false;
        in = &file;
    }
    // Holds the first digit of a byte until its second arrives; -1 means that none is pending.
    int high = -1;
    bool ok = true;
    char c = 0;
    while (ok && in->get(c)) {
        // The cast is required: isspace is undefined for a negative char. White space may even
        // separate the two digits of one byte.
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = hexDigit(c);
        // The size is tested only when a new byte would begin, so 128 digits (64 bytes) and
        // trailing white space pass, and the 129th digit fails.
        if (v < 0 || (high < 0 && seed->size() == kMaxSeedBytes)) {
            ok = false;
        } else if (high < 0) {
            high = v;
        } else {
            // For "4f", high is 4 and v is 15, so the byte is 4 * 16 + 15 = 79.
            seed->push_back(static_cast<unsigned char>(high << 4 | v));
            high = -1;
        }
    }
    // Must be taken before high is overwritten below, or an odd number of digits would go
    // unnoticed.
    bool halfByte = high >= 0;
    high = 0;
    return ok && !halfByte && !seed->empty();
}

// Called only for a status other than kCalcOk. The default covers every status without its own
// text, which is why main prints the number as well.
const char* resultText(CalcStatus result) {
    switch (result) {
    case kCalcNotReady: return "the token could not be loaded";
    case kCalcOutsideLife: return "the time lies outside the token's life";
    default: return "the engine refused the token's settings or seed";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::cout << kUsage << "\n" << kHelp;
        return 0;
    }
    Options o;
    if (!parseOptions(argc, argv, &o)) {
        usage();
        return kExitUsage;
    }
    ZEL::SecretBytes seed;  // wiped on every exit, each buffer it grows through too
    // Read only after the options have been accepted, so a wrong command line ends the program
    // without waiting for standard input.
    bool seedOk = readSeed(o.seedFile, &seed);
    if (!seedOk) {
        std::cerr << "tokencode: the seed must be hexadecimal text of 1 to " << kMaxSeedBytes << " bytes\n";
        return kExitUsage;
    }

    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(ZtpBytes(reinterpret_cast<const unsigned char*>(o.serial.data()),
                                         static_cast<unsigned>(o.serial.size())));
    attributes->setAlgorithmType(o.algorithm);
    attributes->setMode(o.mode);
    attributes->setDigits(o.digits);
    attributes->setInterval(o.interval);
    attributes->setTimeDerivedSeed(o.timeDerived);
    attributes->setAppDerivedSeed(o.appDerived);
    // The counter may be as large as 4294967295, which does not fit a signed 32-bit field. Going
    // through uint32_t keeps its 32 bits, so that value is stored as -1.
    attributes->setEventCount(static_cast<std::int32_t>(static_cast<std::uint32_t>(o.eventCount)));
    attributes->setBirthDate(o.birth);
    attributes->setDeathDate(o.death);
    auto token = std::make_shared<Token>();
    token->setAttributes(attributes);
    {
        ZtpBytes raw(seed.data(), static_cast<unsigned>(seed.size()));
        token->setSeed(raw);
    }
    seed = ZEL::SecretBytes();  // the token keeps its own copy

    // The test is >= 0 because 0 is a moment the user may ask for; only the default of -1 selects
    // the clock.
    unsigned now = static_cast<unsigned>(o.time >= 0 ? o.time : static_cast<long long>(std::time(nullptr)));
    PluginCodeCalculator calculator;
    CalcStatus result = calculator.load(token);
    // Calculates only after a successful load; otherwise the load's status is kept and reported
    // below.
    if (result == kCalcOk) result = calculator.calculate(&now);
    if (result != kCalcOk) {
        std::cerr << "tokencode: no code: " << resultText(result) << " (" << static_cast<int>(result) << ")\n";
        return kExitNoCode;
    }
    // The passcode is read only once both steps have returned kCalcOk. Results go to standard
    // output and errors to standard error, so a script can capture the codes alone.
    auto passcode = calculator.passcode();
    std::cout << "current " << passcode->tokencode().toStdString() << "\n"
              << "next " << passcode->nextTokencode().toStdString() << "\n"
              << "seconds remaining " << passcode->secondsRemaining() << "\n";
    return 0;
}
