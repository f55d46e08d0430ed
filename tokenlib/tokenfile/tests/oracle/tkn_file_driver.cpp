// The library's side of the whole-file comparison with the Python second implementation
// (compare_files.py).
//   tkn_file_driver write SCRIPT OUT   writes the batch that SCRIPT describes through the setters
//   tkn_file_driver read FILE WRAP IN1 IN2   prints what the getters read from FILE
// SCRIPT has one request per line, texts in hexadecimal ("-" for an empty one); the entropy line
// gives the bytes every draw takes, in order. The printed lines are described in
// compare_files.py, which prints the same lines from the model.

#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknStatus.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A lone "-" stands for no bytes. Digits are taken in pairs, so "0aff" gives 0x0a and 0xff, and
// std::stoi throws on a pair that does not start with a hexadecimal digit.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Zero bytes inside the value survive in the string, but the requests below pass c_str(), which
// ends at the first of them.
std::string text(const std::string& hex) {
    const Bytes b = fromHex(hex);
    return std::string(b.begin(), b.end());
}

// Nothing to print gives "-", so an empty text still takes up a word on its line and matches the
// notation used in the script.
std::string hex(const void* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out.empty() ? "-" : out;
}
// Needs a terminated string, and stops at its first zero byte.
std::string hex(const char* s) { return hex(s, std::strlen(s)); }

// The fixed supply that replaces random bytes: next is the offset of the first byte not yet handed
// out, and it only moves forward.
struct Stream {
    Bytes bytes;
    std::size_t next = 0;
};

// Serves a request in full or not at all. With 20 bytes supplied, a draw of 16 moves next to 16;
// another draw of 16 would need 32, so it returns 1 and leaves both out and next unchanged. user
// must be the Stream registered with TknSetEntropySource.
int draw(std::uint8_t* out, int count, void* user) {
    auto* s = static_cast<Stream*>(user);
    if (s->next + static_cast<std::size_t>(count) > s->bytes.size()) return 1;
    std::memcpy(out, s->bytes.data() + s->next, static_cast<std::size_t>(count));
    s->next += static_cast<std::size_t>(count);
    return 0;
}

// The four fields between the day and the weekday are zero, and the weekday and day of the year
// are worked out from the date, so scripts give only year, month and day.
TknDateTime date(int y, int m, int d) { return TknDateTime{y, m, d, 0, 0, 0, 0, TknWeekday(y, m, d), TknDayOfYear(y, m, d)}; }

using IntSetter = int (*)(TknContext*, int);
using IntGetter = int (*)(TknContext*, int*);
using TextSetter = int (*)(TknContext*, const char*);
using TextGetter = int (*)(TknContext*, char*, int);
using DateSetter = int (*)(TknContext*, const TknDateTime*);
using DateGetter = int (*)(TknContext*, TknDateTime*);

// Each name maps to its setter, used by write, and its getter, used by read. A std::map iterates
// in key order, not in the order listed here, so the output runs from DefAddPIN to Version;
// renaming a key can move its line. A name that is not in the table makes at() throw.
const std::map<std::string, std::pair<IntSetter, IntGetter>> kHeaderInts = {
    {"Version", {TknSetVersion, TknGetVersion}},
    {"NumTokens", {TknSetNumTokens, TknGetNumTokens}},
    {"DefDigits", {TknSetDefDigits, TknGetDefDigits}},
    {"DefInterval", {TknSetDefInterval, TknGetDefInterval}},
    {"DefAlg", {TknSetDefAlg, TknGetDefAlg}},
    {"DefMode", {TknSetDefMode, TknGetDefMode}},
    {"DefPrecision", {TknSetDefPrecision, TknGetDefPrecision}},
    {"DefSmallWin", {TknSetDefSmallWin, TknGetDefSmallWin}},
    {"DefMediumWin", {TknSetDefMediumWin, TknGetDefMediumWin}},
    {"DefLargeWin", {TknSetDefLargeWin, TknGetDefLargeWin}},
    {"DefAddPIN", {TknSetDefAddPIN, TknGetDefAddPIN}},
    {"DefKeypad", {TknSetDefKeypad, TknGetDefKeypad}},
    {"DefProtLevel", {TknSetDefProtLevel, TknGetDefProtLevel}},
    {"DefRevision", {TknSetDefRevision, TknGetDefRevision}},
    {"DefTimeDerivedSeeds", {TknSetDefTimeDerivedSeeds, TknGetDefTimeDerivedSeeds}},
    {"DefAppDerivedSeeds", {TknSetDefAppDerivedSeeds, TknGetDefAppDerivedSeeds}},
    {"DefCopyProtection", {TknSetDefCopyProtection, TknGetDefCopyProtection}},
    {"DefPinType", {TknSetDefPinType, TknGetDefPinType}},
    {"DefFormFactor", {TknSetDefFormFactor, TknGetDefFormFactor}},
};
// Secret is only read back. Its setter is null, so an htext line must not name it.
const std::map<std::string, std::pair<TextSetter, TextGetter>> kHeaderTexts = {
    {"Origin", {TknSetOrigin, TknGetOrigin}},         {"Dest", {TknSetDest, TknGetDest}},
    {"Name", {TknSetName, TknGetName}},               {"Purpose", {TknSetPurpose, TknGetPurpose}},
    {"FirstToken", {TknSetFirstToken, TknGetFirstToken}}, {"LastToken", {TknSetLastToken, TknGetLastToken}},
    {"Secret", {nullptr, TknGetSecret}},
};
const std::map<std::string, std::pair<DateSetter, DateGetter>> kHeaderDates = {
    {"DefBirth", {TknSetDefBirth, TknGetDefBirth}}, {"DefDeath", {TknSetDefDeath, TknGetDefDeath}}};
// Holds the record integers that go through a setter and a getter; the others are reached through
// rawRecordField.
const std::map<std::string, std::pair<IntSetter, IntGetter>> kRecordInts = {
    {"Digits", {TknSetDigits, TknGetDigits}},
    {"Interval", {TknSetInterval, TknGetInterval}},
    {"Alg", {TknSetAlg, TknGetAlg}},
    {"Mode", {TknSetMode, TknGetMode}},
    {"AddPIN", {TknSetAddPIN, TknGetAddPIN}},
    {"PinType", {TknSetPinType, TknGetPinType}},
    {"TimeDerivedSeeds", {TknSetTimeDerivedSeeds, TknGetTimeDerivedSeeds}},
    {"AppDerivedSeeds", {TknSetAppDerivedSeeds, TknGetAppDerivedSeeds}},
    {"FormFactor", {TknSetFormFactor, TknGetFormFactor}},
};
const std::map<std::string, std::pair<TextSetter, TextGetter>> kRecordTexts = {
    {"UserFirstName", {TknSetUserFirstName, TknGetUserFirstName}},
    {"UserLastName", {TknSetUserLastName, TknGetUserLastName}},
    {"UserLogin", {TknSetUserLogin, TknGetUserLogin}},
};
const std::map<std::string, std::pair<DateSetter, DateGetter>> kRecordDates = {
    {"Birth", {TknSetBirth, TknGetBirth}}, {"Death", {TknSetDeath, TknGetDeath}}};

// Gives direct access to record fields by name, with no setter or getter between. The table holds
// pointers to members, so one static copy works for any record; the result points into r and lasts
// only as long as r does. An unknown name makes at() throw.
std::int32_t* rawRecordField(TknTokenRecord& r, const std::string& name) {
    static const std::map<std::string, std::int32_t TknTokenRecord::*> fields = {
        {"Precision", &TknTokenRecord::Precision}, {"SmallWin", &TknTokenRecord::SmallWin},
        {"MediumWin", &TknTokenRecord::MediumWin}, {"LargeWin", &TknTokenRecord::LargeWin},
        {"LocalPIN", &TknTokenRecord::LocalPIN},   {"CopyProtection", &TknTokenRecord::CopyProtection},
        {"Keypad", &TknTokenRecord::Keypad},       {"ProtLevel", &TknTokenRecord::ProtLevel},
        {"Revision", &TknTokenRecord::Revision}};
    return &(r.*fields.at(name));
}

// Every request must succeed; the first that does not ends the program with its code.
void check(int rc, const std::string& line) {
    if (rc != kTknOk) {
        std::cerr << "request failed (" << rc << "): " << line << "\n";
        // Exiting here means no later request runs after a failed one, so callers need not test
        // the result.
        std::exit(2);
    }
}

// Carries out the script strictly in line order, against one context. The script is therefore
// responsible for the order the library needs, such as opening before writing tokens.
int write(const std::string& scriptPath, const std::string& outPath) {
    std::ifstream script(scriptPath);
    Stream entropy;
    // Registered before TknContextInit, so every draw from then on comes from the script. Until
    // the entropy line has been read the supply is empty, and a draw of one byte or more fails.
    TknSetEntropySource(draw, &entropy);
    static TknContext ctx;
    check(TknContextInit(&ctx), "init");
    for (std::string line; std::getline(script, line);) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        // Words that are not on the line leave their strings empty. Anything after the third
        // argument stays in the stream, where the date requests pick it up.
        std::string a, b, c;
        in >> a >> b >> c;
        if (op == "entropy") {
            // Replaces the bytes but not the offset, so a second entropy line would carry on from
            // the old position.
            entropy.bytes = fromHex(a);
        } else if (op == "wrap") {
            // read makes the same two calls with the same size, before it opens the file.
            check(TknSetBufferSize(&ctx, 1800000), line);
            check(TknEnableWrapping(&ctx), line);
        } else if (op == "open") {
            check(TknOpen(&ctx, outPath.c_str(), kTknModeWrite, text(a).c_str(), text(b).c_str()), line);
        } else if (op == "flavour") {
            check(TknSetFlavour(&ctx, std::stoi(a)), line);
        } else if (op == "comment") {
            // Goes straight into the context field. strncpy fills the unused part with zeros but
            // never touches the last byte, which must already be zero to end a text that takes up
            // all the rest.
            std::strncpy(ctx.Comment, text(a).c_str(), sizeof ctx.Comment - 1);
        } else if (op == "deflocalpin") {
            ctx.DefLocalPIN = std::stoi(a);
        } else if (op == "hint" || op == "hdef") {
            // Both operation names lead to the same table and the same call.
            check(kHeaderInts.at(a).first(&ctx, std::stoi(b)), line);
        } else if (op == "htext") {
            check(kHeaderTexts.at(a).first(&ctx, text(b).c_str()), line);
        } else if (op == "hdate") {
            // The name, year and month are already in a, b and c, so the lambda reads the day from
            // what is left of the line. For "hdate DefBirth 2024 5 7" b is 2024, c is 5 and x is
            // 7.
            const TknDateTime d = date(std::stoi(b), std::stoi(c), [&] { int x; in >> x; return x; }());
            check(kHeaderDates.at(a).first(&ctx, &d), line);
        } else if (op == "battr") {
            check(TknAddBatchAttribute(&ctx, text(a).c_str(), text(b).c_str(), std::stoi(c)), line);
        } else if (op == "sn") {
            check(TknSetSN(&ctx, text(a).c_str()), line);
        } else if (op == "seed") {
            const Bytes block = fromHex(a);
            // The block is passed as a bare pointer without its length, so the script must supply
            // as many bytes as the setter reads for the given number.
            check(TknSetSeed(&ctx, block.data(), std::stoi(b)), line);
        } else if (op == "rint") {
            check(kRecordInts.at(a).first(&ctx, std::stoi(b)), line);
        } else if (op == "rtext") {
            check(kRecordTexts.at(a).first(&ctx, text(b).c_str()), line);
        } else if (op == "rdate") {
            const TknDateTime d = date(std::stoi(b), std::stoi(c), [&] { int x; in >> x; return x; }());
            check(kRecordDates.at(a).first(&ctx, &d), line);
        } else if (op == "rraw") {
            *rawRecordField(ctx.Record, a) = std::stoi(b);
        } else if (op == "tattr") {
            check(TknAddTokenAttribute(&ctx, text(a).c_str(), text(b).c_str(), std::stoi(c)), line);
        } else if (op == "write") {
            // One write line puts out one token, so the lines that describe a token have to come
            // before it.
            check(TknWriteToken(&ctx), line);
        } else if (!op.empty()) {
            // Blank lines never get here because their op is empty. Anything else unrecognised
            // stops the run, so a misspelt request cannot go unnoticed.
            std::cerr << "unknown request: " << line << "\n";
            return 2;
        }
    }
    // Checked, so a failure while finishing the file ends the program with 2; read ignores the
    // result of its own close.
    check(TknClose(&ctx), "close");
    // The library holds the address of the local entropy object, so it has to be withdrawn before
    // this function returns. It comes after the close so that any draw made while closing still
    // finds its source.
    TknSetEntropySource(nullptr, nullptr);
    return 0;
}

// On failure only the code is printed, since the date then has no agreed content. A successful
// line looks like "DefBirth 2024-05-07 00:00:00".
void printDate(const char* name, int rc, const TknDateTime& d) {
    if (rc != kTknOk) {
        std::printf("%s rc%d\n", name, rc);
    } else {
        std::printf("%s %04d-%02d-%02d %02d:%02d:%02d\n", name, d.year, d.month, d.day, d.hour, d.minute, d.second);
    }
}

void printRecord(TknContext* ctx) {
    char out[600];
    // out is converted only when the getter succeeded, so it is not read before it has been
    // filled. A failure prints the bare word "rc" without its number.
    std::printf("SN %s\n", TknGetSN(ctx, out, 12) == kTknOk ? hex(out).c_str() : "rc");
    // Seed and bit count start at zero, so whatever the getter leaves unwritten prints the same
    // way on each run.
    std::uint8_t seed[346] = {};
    int bits = 0;
    const int seedRc = TknGetSeed(ctx, seed, &bits, sizeof seed);
    // The number of bytes shown depends on the flavour, not on bits: 256 for XML, otherwise 8,
    // both within the 346-byte buffer. The line is printed even when the getter fails.
    std::printf("Seed rc%d %d %s\n", seedRc, bits, hex(seed, ctx->Flavour == kTknFlavourXml ? 256 : 8).c_str());
    for (const auto& [name, accessors] : kRecordDates) {
        TknDateTime d{};
        printDate(name.c_str(), accessors.second(ctx, &d), d);
    }
    for (const auto& [name, accessors] : kRecordInts) {
        // Zeroed for each name, so a getter that fails without writing prints 0 rather than the
        // previous field's value.
        int v = 0;
        const int rc = accessors.second(ctx, &v);
        std::printf("%s rc%d %d\n", name.c_str(), rc, v);
    }
    for (const char* name : {"Precision", "SmallWin", "MediumWin", "LargeWin", "LocalPIN", "CopyProtection", "Keypad",
                             "ProtLevel", "Revision"}) {
        // These values come straight from the record, so there is no return code to print, and
        // they appear in the order of the list above, not in map order.
        std::printf("%s %d\n", name, *rawRecordField(ctx->Record, name));
    }
    for (const auto& [name, accessors] : kRecordTexts) {
        std::printf("%s %s\n", name.c_str(), accessors.second(ctx, out, 48) == kTknOk ? hex(out).c_str() : "rc");
    }
    // Attribute names may repeat, and the getter is asked for the nth one of a name, counting from
    // 1. For the names a, b, a the calls ask for a 1, b 1 and a 2.
    std::map<std::string, int> seen;
    for (int i = 0; i < ctx->Record.AttributeCount; ++i) {
        const std::string name = ctx->Record.AttributeNames[i];
        const int rc = TknGetTokenAttribute(ctx, name.c_str(), ++seen[name], out, 512);
        std::printf("T %s rc%d %s\n", hex(name.c_str()).c_str(), rc, hex(out).c_str());
    }
}

// A failed open is a result to compare, not an error of the driver: its code is printed, the rest
// is left out and the function still returns 0.
int read(const std::string& path, bool wrapped, const std::string& input1, const std::string& input2) {
    static TknContext ctx;
    if (TknContextInit(&ctx) != kTknOk) return 2;
    if (wrapped) {
        check(TknSetBufferSize(&ctx, 1800000), "size");
        check(TknEnableWrapping(&ctx), "wrap");
    }
    const int openRc = TknOpen(&ctx, path.c_str(), kTknModeRead, text(input1).c_str(), text(input2).c_str());
    std::printf("open rc%d\n", openRc);
    if (openRc == kTknOk) {
        std::printf("flavour %d\n", ctx.Flavour);
        std::printf("Comment %s\n", hex(ctx.Comment).c_str());
        std::printf("DefLocalPIN %d\n", ctx.DefLocalPIN);
        char out[600];
        for (const auto& [name, accessors] : kHeaderTexts) {
            const int rc = accessors.second(&ctx, out, 128);
            std::printf("%s rc%d %s\n", name.c_str(), rc, hex(out).c_str());
        }
        for (const auto& [name, accessors] : kHeaderInts) {
            int v = 0;
            const int rc = accessors.second(&ctx, &v);
            std::printf("%s rc%d %d\n", name.c_str(), rc, v);
        }
        for (const auto& [name, accessors] : kHeaderDates) {
            TknDateTime d{};
            printDate(name.c_str(), accessors.second(&ctx, &d), d);
        }
        // The array is one character larger than the 48 passed to the library; out likewise has
        // room beyond the 512 it is given.
        char name[49];
        // The walk ends at the first code other than kTknOk, and that code is not printed.
        for (int rc = TknFirstBatchAttribute(&ctx, name, 48, out, 512); rc == kTknOk;
             rc = TknNextBatchAttribute(&ctx, name, 48, out, 512)) {
            std::printf("A %s %s\n", hex(name).c_str(), hex(out).c_str());
        }
        // rc is declared outside the loop because the code that ended it is printed as the "end"
        // line, which tells a normal end of the file from a record that could not be read.
        int rc = TknReadFirstToken(&ctx);
        for (; rc == kTknOk; rc = TknReadNextToken(&ctx)) {
            std::printf("record\n");
            printRecord(&ctx);
        }
        std::printf("end rc%d\n", rc);
    }
    // Reached after a failed open as well, and its result has no effect on the output or the exit
    // code.
    static_cast<void>(TknClose(&ctx));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "write") return write(args[1], args[2]);
    // WRAP counts as on only when it is exactly "1"; any other word reads without wrapping.
    if (args.size() == 5 && args[0] == "read") return read(args[1], args[2] == "1", args[3], args[4]);
    std::cerr << "usage: tkn_file_driver write SCRIPT OUT | read FILE WRAP IN1 IN2\n";
    return 2;
}
