// Fuzz target: opening any file as a token batch file and reading every record. Seeds are
// batches the library writes itself.

#include "harness/FuzzSeeds.h"

#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknStatus.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;

// A file that cannot be opened gives an empty seed.
Seed readAll(const std::string& path) {
    Seed out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return out;
}

// The order matters: batch keys are derived once the secret is filled, and token keys again for
// each record, after its SN is set and before it is written.
Seed writtenBatch(int records) {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char folder[] = "/tmp/tkn-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) return {};
    const std::string path = std::string(folder) + "/seed.tvtid";
    TknContext ctx;
    Seed out;
    if (TknContextInit(&ctx) == kTknOk && TknOpen(&ctx, path.c_str(), kTknModeWrite, "pw", nullptr) == kTknOk) {
        ctx.Flavour = kTknFlavourXml;
        std::strcpy(ctx.Name, "Seed");
        std::strcpy(ctx.Origin, "o");
        if (TknGatherEntropy(ctx.BatchSecret, 16) == kTknOk && TknDeriveKeys(&ctx, TknKeyLevel::Batch) == kTknOk) {
            for (int i = 0; i < records; ++i) {
                std::snprintf(ctx.Record.SN, sizeof ctx.Record.SN, "%012d", i);
                std::strcpy(ctx.Record.Seed, "=QUJDRA==");
                ctx.Record.SeedBits = 128;
                if (TknDeriveKeys(&ctx, TknKeyLevel::Token) != kTknOk || TknWriteToken(&ctx) != kTknOk) break;
            }
        }
    }
    // The file is read back only after a successful close, so an unfinished batch is not used as a
    // seed.
    if (TknClose(&ctx) == kTknOk) out = readAll(path);
    // The file goes first because rmdir removes only empty directories.
    std::remove(path.c_str());
    rmdir(folder);
    return out;
}

std::vector<Seed> seeds() {
    const std::string compact = "#0102030405\n";
    return {writtenBatch(0), writtenBatch(2), Seed(compact.begin(), compact.end())};
}

int g_file = -1;
std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    // TknOpen takes a path, so the input lives in an anonymous memory file reached through /proc,
    // which spares a disk file for each run.
    g_file = memfd_create("tkn-fuzz", 0);
    if (g_file < 0) std::abort();
    g_path = "/proc/self/fd/" + std::to_string(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 200000) return 0;
    // Truncating first keeps the tail of a longer earlier input out of this one.
    if (ftruncate(g_file, 0) != 0 || pwrite(g_file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    TknContext ctx;
    if (TknContextInit(&ctx) != kTknOk) return 0;
    // The seeds' key input: a header whose MAC verifies lets the records be read.
    if (TknOpen(&ctx, g_path.c_str(), kTknModeRead, "pw", nullptr) == kTknOk) {
        // The work is in the loop header; the count bounds the time spent on one input.
        for (int rc = TknReadFirstToken(&ctx), n = 0; rc == kTknOk && n < 10000; rc = TknReadNextToken(&ctx), ++n) {
        }
        if (ctx.Position < 0 || ctx.Position > ctx.WindowEnd || ctx.WindowEnd > ctx.BufferSize) {
            zel::fuzz::fail("read position outside the window");
        }
    }
    // Runs whether or not the open succeeded, since the context was initialised.
    static_cast<void>(TknClose(&ctx));
    return 0;
}
