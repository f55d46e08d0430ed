// The token files' secret key derivation: 1000 CBC-MACs of five blocks each (5000 AES-128
// blocks) under one key, against the same 5000 blocks through OpenSSL's EVP AES-128-CBC with
// its key set up once and the IV reset for each MAC.

#include "tokenfile/TknContext.h"
#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknCrypto.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kRounds = 1000;
// Five AES blocks of 16 bytes. With 1000 rounds that makes 1000 * 80 / 16 = 5000 blocks per
// derivation, the figure both sides report as items.
constexpr int kMessageBytes = 80;

// The library may call this function several times while it looks for an iteration count, so the
// static context is initialised again on each entry.
void ours(benchmark::State& state) {
    static TknContext ctx;
    if (TknContextInit(&ctx) != 0) {
        state.SkipWithError("cannot initialise the context");
        return;
    }
    // The name is written straight into the context because no file is opened here. The OpenSSL
    // side uses the same fourteen letters as its key.
    std::strcpy(ctx.Name, "BenchmarkBatch");
    std::uint8_t key[16];
    bool failed = false;
    for (auto _ : state) {
        // The derivation runs on every pass, and one failure stays recorded until the check after
        // the loop.
        failed |= TknDeriveSecretKey(&ctx, key, "first input", "second input") != 0;
        benchmark::DoNotOptimize(key);
    }
    if (failed) state.SkipWithError("the derivation failed");
    static_cast<void>(TknClose(&ctx));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRounds * kMessageBytes / 16);
}

void openssl(benchmark::State& state) {
    // Fourteen letters, and the initialiser fills the last two bytes with zero to reach the 16 of
    // an AES-128 key.
    std::uint8_t key[16] = {'B', 'e', 'n', 'c', 'h', 'm', 'a', 'r', 'k', 'B', 'a', 't', 'c', 'h'};
    const std::uint8_t zeroIv[16] = {};
    std::uint8_t message[kMessageBytes] = {'f', 'i', 'r', 's', 't'};
    std::uint8_t out[kMessageBytes];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, zeroIv);
    // The message is a whole number of blocks, so no padding is wanted; EVP_EncryptUpdate already
    // returns all 80 bytes and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::uint8_t sum[16];
    for (auto _ : state) {
        std::memset(sum, 0, sizeof sum);
        for (int i = 0; i < kRounds; ++i) {
            // The round number goes big-endian into the last two bytes, so each message differs:
            // round 999 gives 3 in byte 78 and 231 in byte 79.
            message[79] = static_cast<std::uint8_t>(i);
            message[78] = static_cast<std::uint8_t>(i >> 8);
            int length = 0;
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, zeroIv);  // the IV only: no key set-up
            EVP_EncryptUpdate(ctx, out, &length, message, kMessageBytes);
            // The MAC is the last cipher block, bytes 64 to 79, and the MACs of all rounds are
            // XORed together. The IV reset above keeps each MAC from chaining on the one before.
            for (int j = 0; j < 16; ++j) sum[j] ^= out[kMessageBytes - 16 + j];
        }
        benchmark::DoNotOptimize(sum);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRounds * kMessageBytes / 16);
}

}  // namespace

BENCHMARK(ours)->Name("tkn_derive_secret_key/ours");
BENCHMARK(openssl)->Name("tkn_derive_secret_key/openssl");

// Whole files: writing and reading back a batch of 1000 token records (XML, 256-byte seeds,
// two attributes each), as records per second. The parse tree wipes only the elements each
// record used, so the cost per record follows the record, not the tree's capacity.
namespace {

constexpr int kTokens = 1000;

// The path is chosen once per process, so writer and reader use the same file. mkdtemp replaces
// the X's in the array itself; if it fails, the file goes directly into /tmp.
std::string benchPath() {
    static const std::string path = [] {
        char folder[] = "/tmp/tkn-bench-XXXXXX";
        return std::string(mkdtemp(folder) != nullptr ? folder : "/tmp") + "/batch.tvtid";
    }();
    return path;
}

// Writes one complete batch: open, header fields, then the records, then close. The header is set
// before the first record is written, and the first failing step ends the loop.
bool writeBatch(const std::string& path) {
    static TknContext ctx;
    if (TknContextInit(&ctx) != 0 || TknOpen(&ctx, path.c_str(), 1, "first input", nullptr) != 0) return false;
    bool ok = TknSetFlavour(&ctx, 1) == 0 && TknSetName(&ctx, "BenchmarkBatch") == 0 && TknSetDefDigits(&ctx, 6) == 0;
    std::uint8_t seed[256] = {};
    for (int i = 0; ok && i < kTokens; ++i) {
        // Twelve digits and the terminator: record 7 gets 000000000007.
        char sn[13];
        std::snprintf(sn, sizeof sn, "%012d", i);
        seed[0] = static_cast<std::uint8_t>(i);
        ok = TknSetSN(&ctx, sn) == 0 && TknSetSeed(&ctx, seed, 128) == 0 && TknSetInterval(&ctx, 60) == 0 &&
             TknAddTokenAttribute(&ctx, "Nickname", "token", 0) == 0 && TknAddTokenAttribute(&ctx, "Pin", "1234", 1) == 0 &&
             TknWriteToken(&ctx) == 0;
    }
    // TknClose stands first so that it also runs when a record failed, and its own failure counts
    // too.
    return TknClose(&ctx) == 0 && ok;
}

void writeFile(benchmark::State& state) {
    bool ok = true;
    // The &= does not short-circuit, so each pass writes the file anew even after a failure.
    for (auto _ : state) ok &= writeBatch(benchPath());
    if (!ok) state.SkipWithError("writing failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTokens);
}

void readFile(benchmark::State& state) {
    // The file is written here, untimed, so reading does not depend on the write benchmark having
    // run, for instance under a filter.
    if (!writeBatch(benchPath())) {
        state.SkipWithError("writing failed");
        return;
    }
    static TknContext ctx;
    bool ok = true;
    for (auto _ : state) {
        int read = 0;
        ok &= TknContextInit(&ctx) == 0 && TknOpen(&ctx, benchPath().c_str(), 0, "first input", nullptr) == 0;
        std::uint8_t seed[346];
        int bits = 0;
        // Any nonzero result ends the loop, be it the end of the file or an error. The count check
        // after it tells them apart: a file that stops early gives fewer than 1000 records and
        // fails the run.
        for (int rc = TknReadFirstToken(&ctx); rc == 0; rc = TknReadNextToken(&ctx)) {
            ok &= TknGetSeed(&ctx, seed, &bits, sizeof seed) == 0;
            ++read;
        }
        ok &= TknClose(&ctx) == 0 && read == kTokens;
    }
    if (!ok) state.SkipWithError("reading failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTokens);
}

}  // namespace

BENCHMARK(writeFile)->Name("tkn_file_write_1000_records")->Unit(benchmark::kMillisecond);
BENCHMARK(readFile)->Name("tkn_file_read_1000_records")->Unit(benchmark::kMillisecond);
