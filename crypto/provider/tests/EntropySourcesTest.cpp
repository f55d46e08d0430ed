// The entropy sources over injected samples: each source's credit rule, the same-as-last
// rule, the "File" source's one reading per process, the whitener's gathering, priming and
// repeat check (its output against Hash_df written from SP 800-90A), the user-callback and
// fixed-bytes sources.

#include "EntropyTestSupport.h"

#include "base/status.h"
#include "z_data.h"
#include "kernel/kdf/kdf_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/sha/sha_methods.h"
#include "base/cpu_features.h"
#include "provider/entropy/entropy_samplers.h"
#include "provider/entropy/entropy_sources.h"

#include "harness/Bytes.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

using namespace entropy_test;
using zel::test::Bytes;
using zel::test::toHex;

// Runs entropy sources against scripted samples and checks the bytes given, the bits credited and
// the status returned. A test sets the shared fake's values, makes a source, then calls collect
// with the bits wanted and the room in bytes; several sources refuse a sample equal to their last
// one, so the fake has to change between collects that should succeed. The whitener tests chain
// sources behind one that gathers from them and hashes the result. The last test leaves the fake
// aside and calls the system's own file reader and random generator.
class EntropySources : public InjectedSamples {};

// ---- the credit rules --------------------------------------------------------------------------

TEST_F(EntropySources, FileIsReadOncePerProcessAndCreditedNothing) {
    fake().file = Bytes(100, 0x3C);
    Source file(zi_entropy_file_method(), mem());
    ASSERT_EQ(zi_entropy_source_set_info(file.get(), ZI_ENTROPY_FILE, ZI_ENTROPY_ARG_FILE_NAME, const_cast<char*>("seed.bin")),
              ZI_ST_OK);
    // The first argument is the number of bits wanted and the second the room in bytes. With a
    // 100-byte file and room for 100, the 64 bytes that come back show the source's own limit, not
    // the caller's.
    Collected c = file.collect(128, 100);
    EXPECT_EQ(c.rc, ZI_ST_OK);
    EXPECT_EQ(c.bytes, Bytes(64, 0x3C)) << "the first 64 bytes of the file";
    EXPECT_EQ(c.bits, 0u) << "an entropy file is mixed in, never counted";
    EXPECT_EQ(fake().fileNames, std::vector<std::string>({"seed.bin"}));
    // A spent file is not an error: the collect succeeds with no bytes.
    Collected again = file.collect(128, 100);
    EXPECT_EQ(again.rc, ZI_ST_OK);
    EXPECT_TRUE(again.bytes.empty());
    // This source is new and was given no file name, so the count of names staying at 1 shows that
    // it did not try to read at all.
    Source other(zi_entropy_file_method(), mem());
    EXPECT_TRUE(other.collect(128, 100).bytes.empty()) << "one reading per process, by any File source";
    EXPECT_EQ(fake().fileNames.size(), 1u);
}

TEST_F(EntropySources, AMissingFileGivesNothing) {
    fake().fileMissing = true;
    Source file(zi_entropy_file_method(), mem());
    // The reader's failure is not passed on. The caller sees success with no bytes and no credit,
    // the same answer as from a file already read.
    Collected c = file.collect(128, 100);
    EXPECT_EQ(c.rc, ZI_ST_OK);
    EXPECT_TRUE(c.bytes.empty());
    EXPECT_EQ(c.bits, 0u);
}

TEST_F(EntropySources, UserInterfaceCreditsABitPerByte) {
    Source ui(zi_entropy_ui_method(), mem());
    struct Case {
        std::uint32_t bits, size, bytes;
    };
    // The length is the smallest of the bits wanted, the room and the 72-byte sample: 500 bits
    // with room for 100 gives 72, 40 bits gives 40, and room for 10 gives 10. The credit equals
    // the length.
    for (const Case& c : {Case{500, 100, 72}, Case{40, 100, 40}, Case{500, 10, 10}}) {
        // Each row needs a new sample, or the same-as-last rule would refuse it.
        ++fake().sampleSeed;
        Collected got = ui.collect(c.bits, c.size);
        ASSERT_EQ(got.rc, ZI_ST_OK);
        EXPECT_EQ(got.bytes.size(), c.bytes);
        EXPECT_EQ(got.bits, c.bytes);
        EXPECT_EQ(got.bytes, Bytes(fake().ui.begin(), fake().ui.begin() + c.bytes));
    }
    // The seed is unchanged since the last row. That row took only 10 bytes and this call has room
    // for all 72, yet it is refused, so asking for more of an old sample does not make it new.
    EXPECT_EQ(ui.collect(500, 100).rc, ZI_RAND_ST_NOTHING_NEW) << "the same sample twice";
}

TEST_F(EntropySources, MemoryCreditsABitPerTwoBytes) {
    Source memory(zi_entropy_memory_method(), mem());
    struct Case {
        std::uint32_t bits, size, bytes, credit;
    };
    // Two bytes are given for each bit wanted, up to the room and the 72-byte sample, and half the
    // length is credited. 100 bits would need 200 bytes, so 72 are given for 36 bits; 10 bits take
    // 20 bytes; room for 30 gives 15 bits.
    for (const Case& c : {Case{100, 100, 72, 36}, Case{36, 100, 72, 36}, Case{10, 100, 20, 10}, Case{100, 30, 30, 15}}) {
        ++fake().sampleSeed;
        Collected got = memory.collect(c.bits, c.size);
        ASSERT_EQ(got.rc, ZI_ST_OK);
        EXPECT_EQ(got.bytes.size(), c.bytes) << c.bits << "/" << c.size;
        EXPECT_EQ(got.bits, c.credit) << c.bits << "/" << c.size;
    }
    EXPECT_EQ(memory.collect(100, 100).rc, ZI_RAND_ST_NOTHING_NEW);
}

TEST_F(EntropySources, CpuStatisticsGivesNothing) {
    Source cpu(zi_entropy_cpu_method(), mem());
    Collected c = cpu.collect(128, 100);
    EXPECT_EQ(c.rc, ZI_ST_OK);
    EXPECT_TRUE(c.bytes.empty());
    EXPECT_EQ(c.bits, 0u);
}

TEST_F(EntropySources, ProcessStatisticsHashesTheIdsAndTheStartUpRecord) {
    Source stats(zi_entropy_process_stats_method(), mem());
    // A digest has to be set before the first collect. This failed call must not count as the last
    // sample, since the same ids are collected successfully just below.
    EXPECT_EQ(stats.collect(128, 100).rc, ZI_RAND_ST_NO_DIGEST);
    ASSERT_EQ(zi_entropy_source_set_info(stats.get(), ZI_ENTROPY_SET_DIGEST, 1,
                                         const_cast<Z_DIGEST_METHOD*>(zi_method_sha1_c_small32())),
              ZI_ST_OK);
    Collected c = stats.collect(128, 100);
    ASSERT_EQ(c.rc, ZI_ST_OK);
    // The hashed input is the process id in bytes 0 to 3, the thread id in bytes 4 to 7, then the
    // start-up record. OpenSSL's SHA-1 over the same layout gives an independent expected value,
    // so a change of order or width in the source shows here.
    Bytes input(8 + ZI_ENTROPY_STARTUP_SAMPLE);
    std::memcpy(input.data(), &fake().pid, 4);
    std::memcpy(input.data() + 4, &fake().tid, 4);
    std::memcpy(input.data() + 8, fake().startup.data(), ZI_ENTROPY_STARTUP_SAMPLE);
    Bytes sha1(20);
    EVP_Digest(input.data(), input.size(), sha1.data(), nullptr, EVP_sha1(), nullptr);
    EXPECT_EQ(toHex(c.bytes), toHex(sha1));
    // One bit is credited per digest byte, 20 for SHA-1's 20 bytes. A request for 5 bits therefore
    // gets a digest cut to 5 bytes.
    EXPECT_EQ(c.bits, 20u);
    EXPECT_EQ(stats.collect(128, 100).rc, ZI_RAND_ST_NOTHING_NEW) << "the same thread again";
    // A different thread id alone makes the input new, with the process id and start-up record as
    // they were.
    ++fake().tid;
    Collected few = stats.collect(5, 100);
    EXPECT_EQ(few.bytes.size(), 5u);
    EXPECT_EQ(few.bits, 5u);
}

// 16 bits for the 36-byte sample, less 3 when the thread and process kernel times share their
// low words, 3 when the user times do, 4 without a message time; d = 288 / credit sample
// bits stand behind each credited bit.
TEST_F(EntropySources, ProcessTimesCreditByHowMuchTheTimesSay) {
    struct Case {
        bool kernelEqual, userEqual, noMessage;
        std::uint32_t bitsWanted;
        std::uint32_t bytes, credit;
    };
    // The divisions drop their remainders: 288 / 13 gives d = 22. In the first row d = 288 / 16 =
    // 18, and 100 bits would need 100 x 18 / 8 = 225 bytes, so the whole 36-byte sample is given
    // and only its 16 bits are credited. The last two rows want less than the sample holds, and
    // get just the bytes that stand behind those bits.
    const Case cases[] = {
        {false, false, false, 100, 36, 16},
        {true, false, false, 100, 36, 13},  // d = 22
        {true, true, false, 100, 36, 10},   // d = 28
        {true, true, true, 100, 36, 6},     // d = 48: 6 bits for 36 bytes
        {false, false, false, 8, 18, 8},    // d = 18: 8 x 18 / 8 bytes
        {true, true, true, 3, 18, 3},       // 3 x 48 / 8
    };
    for (const Case& c : cases) {
        Source times(zi_entropy_process_times_method(), mem());
        fake().setTimes(c.kernelEqual, c.userEqual, c.noMessage);
        Collected got = times.collect(c.bitsWanted, 100);
        ASSERT_EQ(got.rc, ZI_ST_OK);
        EXPECT_EQ(got.bytes.size(), c.bytes) << c.kernelEqual << c.userEqual << c.noMessage << " " << c.bitsWanted;
        EXPECT_EQ(got.bits, c.credit) << c.kernelEqual << c.userEqual << c.noMessage << " " << c.bitsWanted;
        // The times are not set again between the two collects, so the second is refused even in
        // the rows that took only 18 of the 36 bytes.
        EXPECT_EQ(times.collect(c.bitsWanted, 100).rc, ZI_RAND_ST_NOTHING_NEW);
    }
}

TEST_F(EntropySources, UrandomGivesSixtyFourBytesOfTheSystemGenerator) {
    Source urandom(zi_entropy_urandom_method(), mem());
    Collected c = urandom.collect(128, 100);
    ASSERT_EQ(c.rc, ZI_ST_OK);
    EXPECT_EQ(c.bytes, Bytes(fake().osRandomStream.begin(), fake().osRandomStream.begin() + 64));
    // The bits wanted limit the credit but not the length: 64 bytes still come back for 128 bits.
    // Asking for 1000 shows the full credit, 64 x 8 = 512.
    EXPECT_EQ(c.bits, 128u) << "no more than wanted";
    EXPECT_EQ(urandom.collect(1000, 100).bits, 512u);
    EXPECT_EQ(urandom.collect(1000, 10).bytes.size(), 10u);
    fake().osRandomFails = true;
    // A failure of the system generator is reported with the same status as a repeated sample.
    EXPECT_EQ(urandom.collect(128, 100).rc, ZI_RAND_ST_NOTHING_NEW);
}

TEST_F(EntropySources, RegistryReadsTheSystemGeneratorAtTwoBitsPerByte) {
    Source registry(zi_entropy_registry_method(), mem());
    Collected c = registry.collect(1000, 100);
    ASSERT_EQ(c.rc, ZI_ST_OK);
    // 1000 bits at two per byte would take 500 bytes, but one reading gives at most 80, worth 160
    // bits. For 20 bits, 10 bytes are enough.
    EXPECT_EQ(c.bytes.size(), 80u);
    EXPECT_EQ(c.bits, 160u);
    Collected few = registry.collect(20, 100);
    EXPECT_EQ(few.bytes.size(), 10u);
    EXPECT_EQ(few.bits, 20u);
    fake().osRandomRepeats = true;  // the same value twice
    // This collect only puts the repeating value in place as the last sample, so its result is not
    // looked at; the next one must be refused.
    registry.collect(20, 100);
    EXPECT_EQ(registry.collect(20, 100).rc, ZI_RAND_ST_NOTHING_NEW);
}

TEST_F(EntropySources, TimeCreditsOneBit) {
    Source time(zi_entropy_time_method(), mem());
    fake().counter = 0x1122334455667788ull;
    Collected c = time.collect(128, 100);
    ASSERT_EQ(c.rc, ZI_ST_OK);
    EXPECT_EQ(c.bytes.size(), 8u);
    EXPECT_EQ(c.bits, 1u);
    // The counter has not moved since the first collect, yet three bytes come back: this source
    // accepts the same reading twice. The whitener's repeat test depends on that.
    EXPECT_EQ(time.collect(128, 3).bytes.size(), 3u);
}

TEST_F(EntropySources, CycleCounterCreditsThreeBitsPerByte) {
    Source cycles(zi_entropy_cycle_counter_method(), mem());
    fake().cycles = 1000;
    Collected c = cycles.collect(128, 100);
    ASSERT_EQ(c.rc, ZI_ST_OK);
    EXPECT_EQ(c.bytes.size(), 8u);
    // The counter's 8 bytes at three bits each give 24, well under the 128 wanted.
    EXPECT_EQ(c.bits, 24u);
    EXPECT_EQ(cycles.collect(128, 100).rc, ZI_RAND_ST_NOTHING_NEW) << "the counter did not move";
    // Without this change the next collect would be refused like the one above.
    fake().cycles = 2000;
    Collected few = cycles.collect(7, 100);
    EXPECT_EQ(few.bytes.size(), 2u);
    EXPECT_EQ(few.bits, 7u);
}

TEST_F(EntropySources, CycleCounterWithoutATimeStampCounterGivesNothing) {
    WithoutTimeStampCounter noTsc;
    Source cycles(zi_entropy_cycle_counter_method(), mem());
    Collected c = cycles.collect(128, 100);
    // A processor without the counter is answered with success and no bytes, not with an error.
    EXPECT_EQ(c.rc, ZI_ST_OK);
    EXPECT_TRUE(c.bytes.empty());
}

TEST_F(EntropySources, NamesAndOwnIds) {
    struct Case {
        const Z_ENTROPY_METHOD* (*method)();
        const char* name;
        std::int32_t ownId;
    };
    const Case cases[] = {
        {zi_entropy_file_method, "File", ZI_ENTROPY_FILE},
        {zi_entropy_ui_method, "User Interface", ZI_ENTROPY_UI},
        {zi_entropy_memory_method, "Memory Statistics", ZI_ENTROPY_MEMORY},
        {zi_entropy_cpu_method, "CPU Statistics", ZI_ENTROPY_CPU},
        {zi_entropy_process_stats_method, "Process Statistics", ZI_ENTROPY_PROCESS_STATS},
        {zi_entropy_process_times_method, "Process Times", ZI_ENTROPY_PROCESS_TIMES},
        {zi_entropy_urandom_method, "/dev/urandom", ZI_ENTROPY_URANDOM},
        {zi_entropy_registry_method, "Registry", ZI_ENTROPY_REGISTRY},
        {zi_entropy_time_method, "Time", ZI_ENTROPY_TIME},
        {zi_entropy_cycle_counter_method, "Cycle Counter", ZI_ENTROPY_CYCLE_COUNTER},
        {zi_entropy_whiten_method, "Whiten", ZI_ENTROPY_WHITEN},
        {zi_entropy_user_callback_method, "User Callback", ZI_ENTROPY_USER_CALLBACK},
    };
    for (const Case& c : cases) {
        Source s(c.method(), mem());
        const char* name = nullptr;
        ASSERT_EQ(zi_entropy_source_get_info(s.get(), ZI_ENTROPY_INFO_NAME, 0, &name), ZI_ST_OK);
        EXPECT_STREQ(name, c.name);
        std::uint32_t answer = 0;
        // This status shows that the source recognised its own id. Success here would mean that
        // the id had passed down the chain unrecognised, as 9999 does below.
        EXPECT_EQ(zi_entropy_source_get_info(s.get(), c.ownId, 0, &answer), ZI_ST_NOT_PROVIDED) << c.name;
        // An id the source does not own goes down the chain, whose end answers 0.
        EXPECT_EQ(zi_entropy_source_get_info(s.get(), 9999, 0, &answer), ZI_ST_OK) << c.name;
    }
}

// ---- the whitener ------------------------------------------------------------------------------

class Whitener : public InjectedSamples {
protected:
    // The base set-up comes first because the whitener is made with the fixture's memory object.
    // The derivation method and its digest are set here, while the chain stays empty until a test
    // calls chain().
    void SetUp() override {
        InjectedSamples::SetUp();
        whiten = std::make_unique<Source>(zi_entropy_whiten_method(), mem());
        ASSERT_EQ(zi_entropy_source_set_info(whiten->get(), ZI_ENTROPY_WHITEN, ZI_ENTROPY_ARG_WHITEN_METHOD,
                                             const_cast<Z_KDF_METHOD*>(zi_kdf_hash_df_method())),
                  ZI_ST_OK);
        ASSERT_EQ(zi_entropy_source_set_info(whiten->get(), ZI_ENTROPY_WHITEN, ZI_ENTROPY_ARG_WHITEN_DIGEST,
                                             const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())),
                  ZI_ST_OK);
    }
    void TearDown() override {
        whiten.reset();  // the chain goes before the memory object
        InjectedSamples::TearDown();
    }
    // The new source is handed to the whitener and not released here; it goes when the whitener
    // does. Sources are visited from the last one added to the first.
    void chain(const Z_ENTROPY_METHOD* method) {
        Z_ENTROPY_SOURCE* s = nullptr;
        ASSERT_EQ(zi_entropy_source_new(&s, method, mem()), ZI_ST_OK);
        ASSERT_EQ(zi_entropy_source_add(whiten->get(), s), ZI_ST_OK);
    }
    std::unique_ptr<Source> whiten;
};

TEST_F(Whitener, WithoutSourcesItFails) {
    EXPECT_EQ(whiten->collect(128, 32).rc, ZI_RAND_ST_EMPTY_CHAIN);
}

TEST_F(Whitener, APassWithoutCreditFails) {
    chain(zi_entropy_cpu_method());
    // The only source succeeds but credits 0 bits, so further passes would never reach the 128
    // wanted. A whole pass without credit ends the gathering with an error, unlike the empty
    // chain, which has its own status.
    EXPECT_EQ(whiten->collect(128, 32).rc, ZI_RAND_ST_NOTHING_NEW);
}

// "Time" credits one bit for 8 bytes: 256 bits fill the 2048-byte collection exactly; one bit
// more finds it full.
TEST_F(Whitener, OneBitSourcesCycleUntilTheCollectionIsFull) {
    chain(zi_entropy_time_method());
    // The counter has to step, or the second gathering would equal the priming one and be refused
    // as a repeat.
    fake().counterSteps = true;
    Collected c = whiten->collect(256, 32);
    EXPECT_EQ(c.rc, ZI_ST_OK);
    EXPECT_EQ(c.bits, 256u);
    // Two gatherings of 256 one-bit reads make 512. The check comes before the next collect, which
    // reads the counter again.
    EXPECT_EQ(fake().counterReads, 512) << "primed with a first gathering, then the one output";
    // 257 bits would take 257 x 8 = 2056 bytes, 8 more than the collection holds.
    EXPECT_EQ(whiten->collect(257, 32).rc, ZI_RAND_ST_SMALL_BUFFER);
}

// The output is Hash_df of the second gathering (the first only primes), exactly the bytes
// asked for; a gathering equal to the previous one fails.
TEST_F(Whitener, OutputIsHashDfOfTheSecondGathering) {
    chain(zi_entropy_time_method());
    chain(zi_entropy_cycle_counter_method());  // visited first: the last one added
    fake().counterSteps = true;
    fake().cyclesStep = true;
    // 45 bytes are more than one SHA-256 output of 32, so Hash_df has to run a second block and
    // cut it to 13 bytes.
    Collected c = whiten->collect(50, 45);
    ASSERT_EQ(c.rc, ZI_ST_OK);
    EXPECT_EQ(c.bytes.size(), 45u);
    // Each gathering: cycles (8 bytes, 24 bits), time (8, 1), cycles (24), time (1): 50 bits.
    Bytes second;
    // Each gathering reads both counters twice, so readings 0 and 1 belong to the priming pass and
    // 2 and 3 to the one that is hashed. Cycles go before time, following the order of visits.
    for (int i = 0; i < 2; ++i) {
        append64(&second, fake().cyclesSeen[2 + i]);
        append64(&second, fake().countersSeen[2 + i]);
    }
    // Hash_df takes the output length in bits and hashes it with the input, so 45 bytes are passed
    // as 360.
    EXPECT_EQ(toHex(c.bytes), hashDf("sha256", second, 45 * 8));
    EXPECT_EQ(c.bits, 50u);
}

TEST_F(Whitener, ARepeatedGatheringFails) {
    chain(zi_entropy_time_method());  // no same-as-last rule: the same counter twice is accepted
    fake().counter = 5;
    // One bit needs a single 8-byte reading, so the priming gathering and the next both hold the
    // counter value 5. The first collect already fails, with no earlier output to compare with.
    EXPECT_EQ(whiten->collect(1, 16).rc, ZI_ST_FAILED);
}

// ---- user callback and fixed bytes --------------------------------------------------------------

struct CallbackSeen {
    std::uint32_t size = 0, bits = 0;
    ZI_ENTROPY_CALLBACK* record = nullptr;
};
// The callback is a plain function pointer and cannot capture a test's locals, so what it sees is
// kept at file scope.
CallbackSeen gSeen;

// The request carries values both ways: on entry the room and the bits wanted, on return the bytes
// written and the bits claimed. They are saved first because the callback overwrites them. Status
// 99 makes the test fail if either integer argument is not zero, and the normal status comes from
// the record, so a test can choose it.
int userCollect(ZI_ENTROPY_CALLBACK* record, std::int32_t a, std::int32_t b, ZI_ENTROPY_REQUEST* request) {
    gSeen = {request->size, request->bits, record};
    if (a != 0 || b != 0) return 99;
    std::memset(request->buffer, 0x6B, 5);
    request->size = 5;
    request->bits = 17;
    return static_cast<int>(record->application[0]);
}

TEST_F(EntropySources, UserCallbackReportsWhatTheApplicationSays) {
    Source user(zi_entropy_user_callback_method(), mem());
    ZI_ENTROPY_CALLBACK record = {nullptr, userCollect, {0, 0}};
    ASSERT_EQ(zi_entropy_source_set_info(user.get(), ZI_ENTROPY_USER_CALLBACK, 1, &record), ZI_ST_OK);
    Collected c = user.collect(64, 30);
    ASSERT_EQ(c.rc, ZI_ST_OK);
    EXPECT_EQ(c.bytes, Bytes(5, 0x6B));
    // The claim of 17 bits is passed on as it stands, neither worked out from the 5 bytes nor
    // raised to the 64 wanted.
    EXPECT_EQ(c.bits, 17u);
    EXPECT_EQ(gSeen.size, 30u);
    EXPECT_EQ(gSeen.bits, 64u);
    EXPECT_NE(gSeen.record, &record) << "the source keeps its own copy of the record";
    record.application[0] = 10021;
    // The source works from its own copy, so the changed status has no effect until the record is
    // set again.
    ASSERT_EQ(zi_entropy_source_set_info(user.get(), ZI_ENTROPY_USER_CALLBACK, 1, &record), ZI_ST_OK);
    EXPECT_EQ(user.collect(64, 30).rc, ZiStatus{static_cast<std::int32_t>(record.application[0])}) << "the application's status comes back unchanged";
}

TEST_F(EntropySources, FixedBytesPadWithAMarker) {
    Source fixed(zi_entropy_fixed_method(), mem());
    const Bytes given = {1, 2, 3, 4, 5, 6};
    Z_DATA data{6, const_cast<std::uint8_t*>(given.data())};
    ASSERT_EQ(zi_entropy_source_set_info(fixed.get(), ZI_ENTROPY_SET_FIXED, 0, &data), ZI_ST_OK);
    // The source keeps its place between collects: these two bytes are used up and the next call
    // starts at 3.
    Collected first = fixed.collect(16, 2);
    EXPECT_EQ(first.bytes, Bytes({1, 2}));
    Collected second = fixed.collect(48, 8);
    // The four bytes left are followed by one marker byte, the low byte of the bits wanted (48 is
    // 0x30), then zeros up to the room of 8. The full 48 bits are credited although only four
    // given bytes remained.
    EXPECT_EQ(second.bytes, Bytes({3, 4, 5, 6, 0x30, 0, 0, 0}));
    EXPECT_EQ(second.bits, 48u);
    Collected empty = fixed.collect(256 + 7, 3);
    // With the given bytes used up, the marker comes first: 263 is 0x107, whose low byte is 7.
    EXPECT_EQ(empty.bytes, Bytes({7, 0, 0})) << "the low byte of the bits wanted";
}

}  // namespace

// ---- the system samplers ----------------------------------------------------------------------

namespace {

// The real file reader: a regular file gives its first bytes; a FIFO in its place (no writer)
// gives nothing at once instead of stalling the collect; a missing file fails.
TEST(SystemSamplers, TheEntropyFileReaderNeverWaits) {
    zel::test::TempDir dir;
    const ZI_ENTROPY_SAMPLERS* system = zi_entropy_samplers();
    zel::test::writeFile(dir / "entropy", std::string(100, 'e'));
    std::uint8_t out[64];
    std::uint32_t got = 0;
    // The file holds 100 bytes and the buffer 64, so the reader fills the buffer and reports 64 as
    // success.
    ASSERT_EQ(system->readFile((dir / "entropy").c_str(), out, sizeof out, &got), 0);
    EXPECT_EQ(got, 64u);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The value 99 shows that the reader itself writes the count of 0. An ordinary blocking open
    // of a FIFO for reading waits until a writer appears, which would hang this test.
    got = 99;
    EXPECT_EQ(system->readFile((dir / "fifo").c_str(), out, sizeof out, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_NE(system->readFile((dir / "missing").c_str(), out, sizeof out, &got), 0);
    // And the system generator answers.
    std::uint8_t a[32] = {}, b[32] = {};
    // Both buffers start as zeros, so a generator that reports success but writes nothing leaves
    // them equal and fails the comparison. Two real 32-byte draws match with a chance of only 1 in
    // 2^256.
    ASSERT_EQ(system->osRandom(a, sizeof a), 0);
    ASSERT_EQ(system->osRandom(b, sizeof b), 0);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
