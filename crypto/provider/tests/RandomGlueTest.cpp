// The provider's random glue over the built-in list: the entropy-source items and the
// collectors built from them, the unique-value generator, the one-time-pad random object and
// the bridges between random objects and random contexts.

#include "EntropyTestSupport.h"

#include "asn1/time_value.h"
#include "base/err_list.h"
#include "dispatch/providers.h"
#include "base/status.h"
#include "base/thread_id.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/seedgen.h"
#include "provider/entropy/entropy_items.h"
#include "provider/entropy/entropy_samplers.h"
#include "provider/entropy/entropy_sources.h"
#include "kernel/rand/rand_ctx.h"
#include "provider/random/random_glue.h"

#include "harness/Bytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace entropy_test;
using zel::test::toHex;

// A library and crypto context over a list, and a key-derivation object in it to ask from.
class Glue : public InjectedSamples {
protected:
    // The order matters: the injected samples come first, then the global state, then the objects
    // built on it. A null list selects the built-in one.
    void SetUp() override {
        InjectedSamples::SetUp();
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        open(nullptr);
    }
    void TearDown() override {
        // Undoes SetUp backwards: the objects go before the global state they were created under.
        close();
        Z_GLOBAL_cleanup();
        InjectedSamples::TearDown();
    }
    // Each object is created inside the one before it: library context, crypto context, then the
    // key-derivation object that the tests hand over as the caller. Tests that need another list
    // call close() first, because open() overwrites the three pointers without freeing them.
    void open(Z_RES_LIST list) {
        ASSERT_EQ(Z_LIB_CTX_new(list, 0, &lib), 0);
        ASSERT_EQ(Z_CR_CTX_new(lib, 0, &crypto), 0);
        ASSERT_EQ(Z_CR_new(crypto, Z_CR_KIND_KDF, 60004, 0, &asking), 0);
    }
    void close() {
        Z_CR_free(asking);
        Z_CR_CTX_free(crypto);
        Z_LIB_CTX_free(lib);
        // The pointers are reset so that, if a following open() stops halfway, the close() in
        // TearDown does not meet objects already freed.
        asking = nullptr;
        crypto = nullptr;
        lib = nullptr;
    }
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* crypto = nullptr;
    Z_CR* asking = nullptr;
};

// The built-in list without the SHA-2 digests.
std::vector<const Z_RES_ITEM*> withoutSha2() {
    // Holds pointers to the built-in items, not copies, in their original order.
    std::vector<const Z_RES_ITEM*> list;
    for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) {
        // Type and subtype are tested together, so an item of another type that happens to carry
        // one of these numbers stays in the list.
        const bool sha2 = (*l)->type == ZI_RES_CR_IMPL && ((*l)->subtype == 162 || (*l)->subtype == 163 ||
                                                          (*l)->subtype == 164 || (*l)->subtype == 165);
        if (!sha2) list.push_back(*l);
    }
    // Walkers of a resource list stop at a null entry, so a list built by hand has to end with
    // one.
    list.push_back(nullptr);
    return list;
}

// Lists the names from the head along the next pointers, so the result shows the order in which
// the sources are linked, the whitener included.
std::vector<std::string> chainNames(Z_ENTROPY_SOURCE* head) {
    std::vector<std::string> names;
    for (Z_ENTROPY_SOURCE* s = head; s != nullptr; s = s->next) {
        const char* name = nullptr;
        // A source without a name of its own answers a failure and leaves the name null.
        static_cast<void>(zi_entropy_source_get_info(s, ZI_ENTROPY_INFO_NAME, 0, &name));
        names.push_back(name != nullptr ? name : "(fixed)");
        // The next source answers the name query of a source without its own (none here).
    }
    return names;
}

// ---- entropy-source items and collectors -----------------------------------------------------------

TEST_F(Glue, TheEntropySourceItemsStandTwiceAndAreFoundOnce) {
    int listed = 0;
    // Each comparison adds 1 or 0. The ten items below appear twice in the built-in list, which
    // makes 20.
    for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) listed += (*l)->type == ZI_RES_ENTROPY_SOURCE;
    EXPECT_EQ(listed, 20);
    const Z_RES_ITEM* const* items = zi_prov_entropy_items();
    // The low half of the flags is the source's class, 1 or 2, and the high half its place in the
    // list, from 1 to 0xA. Four items are of class 1 (places 1, 7, 9 and 0xA) and six of class 2,
    // and the chain tests below depend on that split.
    const std::uint64_t expected[10] = {0x10001, 0x20002, 0x30002, 0x40002, 0x50002,
                                        0x60002, 0x70001, 0x80002, 0x90001, 0xA0001};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(items[i]->flags, expected[i]) << i;
        EXPECT_EQ(items[i]->provider, &ZI_PROVIDER_SOFTWARE);
        ZI_ENTROPY_METHOD_FN method = nullptr;
        ASSERT_EQ(Z_RES_ITEM_get_data(items[i], &method), 0);
        EXPECT_NE(method(), nullptr);
        // Item data is asked for by a selector number, and a selector the item does not know is
        // refused, not answered with the method.
        EXPECT_EQ(items[i]->getData(items[i], 2, &method), Z_ERR_NOT_SUPPORTED);
    }
}

TEST_F(Glue, CollectorsRunTheirSourcesInReverseListOrder) {
    ZI_ENTROPY_SOURCE_LIST list{};
    ASSERT_EQ(zi_entropy_sources_build(asking, &list), 0);
    // The whitener leads, then all ten sources follow from place 0xA down to place 1. The cycle
    // counter is therefore last in the item list but first to be gathered, and the file is reached
    // last.
    EXPECT_EQ(chainNames(list.seeding),
              std::vector<std::string>({"Whiten", "Cycle Counter", "Time", "Registry", "/dev/urandom", "Process Times",
                                        "Process Statistics", "CPU Statistics", "Memory Statistics", "User Interface",
                                        "File"}));
    // Only the class-1 sources are here, again in reverse: places 0xA, 9, 7 and 1.
    EXPECT_EQ(chainNames(list.fast), std::vector<std::string>({"Whiten", "Cycle Counter", "Time", "/dev/urandom", "File"}));
    zi_entropy_source_free(list.seeding);
    zi_entropy_source_free(list.fast);
}

TEST_F(Glue, ACollectorNeedsASourceOfItsClass) {
    Z_ENTROPY_SOURCE* collector = nullptr;
    const Z_RES_ITEM* const* items = zi_prov_entropy_items();
    const Z_DIGEST_METHOD* digest = nullptr;
    const Z_RES_ITEM* sha1 = nullptr;
    // The collector needs a digest for its whitener. Here SHA-1, id 64 of type 601, is fetched by
    // hand, where zi_entropy_sources_build picks one itself.
    ASSERT_EQ(Z_LIB_CTX_get_resource(lib, 601, 64, 0, nullptr, &sha1), 0);
    ASSERT_EQ(sha1->getData(sha1, 2002, &digest), 0);
    // No item has 4 in the low half of its flags, so no source qualifies. The build then fails and
    // leaves the output pointer null, where a chain of nothing but a whitener would have no
    // entropy to give.
    EXPECT_EQ(zi_entropy_collector_build(asking, digest, items, 10, 0x4, &collector), Z_ERR_NOT_FOUND);
    EXPECT_EQ(collector, nullptr);
    ASSERT_EQ(zi_entropy_collector_build(asking, digest, items, 10, 0x2, &collector), 0);
    EXPECT_EQ(chainNames(collector).size(), 7u) << "the whitener and the six class-2 sources";
    zi_entropy_source_free(collector);
}

// The fast chain's whitened output over injected samples: Hash_df with SHA-256 of the second
// gathering; over a list without SHA-2 digests, with SHA-1.
TEST_F(Glue, TheWhiteningDigestFallsBackToSha1) {
    for (bool sha2 : {true, false}) {
        SCOPED_TRACE(sha2 ? "SHA-256" : "SHA-1");
        std::vector<const Z_RES_ITEM*> reduced = withoutSha2();
        // The first pass keeps the context from SetUp with the full list. The second replaces it
        // with one over the reduced list, so the same build call has to settle for SHA-1.
        if (!sha2) {
            close();
            open(reduced.data());
        }
        // A fresh fake per pass restarts the random stream and the recorded readings. The indexes
        // and offsets used below count from the start of the pass.
        fake() = FakeSystem{};
        fake().osRandomStream = zel::test::randomBytes(4096, 8);
        fake().cyclesStep = true;
        fake().counterSteps = true;
        zi_entropy_file_forget_reading_for_testing();
        // With the file missing, the last source of the chain has nothing to add to the expected
        // input.
        fake().fileMissing = true;
        ZI_ENTROPY_SOURCE_LIST list{};
        ASSERT_EQ(zi_entropy_sources_build(asking, &list), 0);
        Bytes out(32);
        std::uint32_t bytes = 0, bits = 0;
        // Asks for 128 bits of entropy in a buffer of 32 bytes. The three sources reach that
        // figure exactly, 24 + 1 + 103 = 128, so the file is not needed.
        ASSERT_EQ(zi_entropy_source_collect(list.fast, 128, out.data(), 32, &bytes, &bits), ZI_ST_OK);
        // Each gathering: cycles (8 bytes, 24 bits), time (8, 1), 64 bytes of the system
        // generator for the other 103 bits.
        Bytes second;
        // Index 1 is the second gathering. The first used stream bytes 0 to 63, so the second
        // holds bytes 64 to 127, and the digest input is 8 + 8 + 64 = 80 bytes.
        append64(&second, fake().cyclesSeen[1]);
        append64(&second, fake().countersSeen[1]);
        second.insert(second.end(), fake().osRandomStream.begin() + 64, fake().osRandomStream.begin() + 128);
        EXPECT_EQ(toHex(out), hashDf(sha2 ? "SHA256" : "SHA1", second, 256));
        // The entropy credited is what was gathered, 128 bits, not the 256 bits of output length.
        EXPECT_EQ(bits, 128u);
        zi_entropy_source_free(list.seeding);
        zi_entropy_source_free(list.fast);
    }
}

TEST_F(Glue, TheEntropyFileIsNamedByTheEnvironment) {
    const char* saved = std::getenv(ZI_ENTROPY_FILE_VARIABLE);
    // The text is copied because setenv and unsetenv may invalidate the pointer getenv returned.
    // Afterwards that pointer is only compared with null.
    const std::string keep = saved != nullptr ? saved : "";
    // The cast gives both list elements the same type, without which the loop's initializer list
    // could not be deduced. The null pass stands for an unset variable.
    for (const char* value : {static_cast<const char*>(nullptr), "/var/lib/zel/seed"}) {
        if (value != nullptr) setenv(ZI_ENTROPY_FILE_VARIABLE, value, 1);
        else unsetenv(ZI_ENTROPY_FILE_VARIABLE);
        zi_entropy_file_forget_reading_for_testing();
        fake().fileNames.clear();
        ZI_ENTROPY_SOURCE_LIST list{};
        ASSERT_EQ(zi_entropy_sources_build(asking, &list), 0);
        // "File" closes the chain; reach it with a collect of the last source.
        Z_ENTROPY_SOURCE* file = list.fast;
        while (file->next != nullptr) file = file->next;
        Bytes out(8);
        std::uint32_t bytes = 0, bits = 0;
        // Only the file name the source asks for matters here, not whether the fake file gave bytes.
        static_cast<void>(zi_entropy_source_collect(file, 8, out.data(), 8, &bytes, &bits));
        ASSERT_EQ(fake().fileNames.size(), 1u);
        // Without the variable the source falls back to the relative name "entropy".
        EXPECT_EQ(fake().fileNames[0], value != nullptr ? value : "entropy");
        zi_entropy_source_free(list.seeding);
        zi_entropy_source_free(list.fast);
    }
    // The environment belongs to the whole process, so the earlier state is put back for the tests
    // that run after this one.
    if (saved != nullptr) setenv(ZI_ENTROPY_FILE_VARIABLE, keep.c_str(), 1);
    else unsetenv(ZI_ENTROPY_FILE_VARIABLE);
}

TEST_F(Glue, TheSingleSourceBuilderSharesOneFixedSource) {
    ZI_ENTROPY_SOURCE_LIST list{};
    ASSERT_EQ(zi_entropy_single_source_build(asking, &list), 0);
    // Both roles point at one object, so it is freed once below, unlike the two separate chains of
    // the full builder.
    EXPECT_EQ(list.seeding, list.fast);
    EXPECT_EQ(list.seeding->method, zi_entropy_fixed_method());
    EXPECT_EQ(zi_entropy_sources_builder.build, zi_entropy_sources_build);
    EXPECT_EQ(zi_entropy_single_source_builder.build, zi_entropy_single_source_build);
    zi_entropy_source_free(list.seeding);
}

// ---- unique values ------------------------------------------------------------------------------------

[[nodiscard]] int fixedClock(std::int64_t* seconds, std::uint32_t* nanoseconds) {
    *seconds = 0x0123456789LL;
    *nanoseconds = 0;
    return 0;
}

// Pins the clock so that the digest part of a unique value can be recomputed here. The thread id
// and the counter stay real, and the tests read them from the first value.
class UniqueValues : public Glue {
protected:
    void SetUp() override {
        Glue::SetUp();
        zi_time_set_clock_for_testing(fixedClock);
        ASSERT_EQ(Z_LIB_CTX_get_resource(lib, ZI_RES_CR_IMPL, ZI_ALG_UNIQUE_VALUE, 0, nullptr, &item), 0);
    }
    void TearDown() override {
        // The clock hook outlives the fixture, so it is removed here, or later tests would run
        // with the fixed time.
        zi_time_set_clock_for_testing(nullptr);
        Glue::TearDown();
    }
    // Without rc the call must succeed. A caller that expects a failure passes rc and checks the
    // code itself.
    Bytes value(std::uint32_t length, int* rc = nullptr) {
        Bytes out(length);
        ZI_UNIQUE_OUTPUT output = {length, out.data()};
        const ZI_UNIQUE_VALUE_RECORD* record = nullptr;
        EXPECT_EQ(Z_RES_ITEM_get_data(item, &record), 0);
        int status = record->produce(item, asking, &output);
        if (rc != nullptr) *rc = status;
        else EXPECT_EQ(status, 0);
        return out;
    }
    // The digest of the tag, the (fixed) time and the asking object's address, led by `lead`
    // when the value is 8 bytes or shorter.
    Bytes tail(const char* digest, const Bytes& lead) {
        // The digest input is the lead, if there is one, then tag, time and address of 8 bytes
        // each: 24 bytes without a lead and 32 with one. The order has to match the generator's
        // exactly.
        Bytes input = lead;
        const std::uint8_t tag[8] = {'Q', 'L', 'N', 'X', '-', 'S', 'W', 0};
        input.insert(input.end(), tag, tag + 8);
        // The fixed clock's 0x0123456789 seconds as a 64-bit big-endian number.
        const Bytes time = {0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89};
        input.insert(input.end(), time.begin(), time.end());
        std::uint8_t address[8];
        const void* p = asking;
        // The address goes in as it lies in memory, in the machine's own byte order, and takes
        // pointers to be 8 bytes wide.
        std::memcpy(address, &p, 8);
        input.insert(input.end(), address, address + 8);
        Bytes out(EVP_MAX_MD_SIZE);
        unsigned int n = 0;
        EVP_Digest(input.data(), input.size(), out.data(), &n, EVP_get_digestbyname(digest), nullptr);
        out.resize(n);
        return out;
    }
    const Z_RES_ITEM* item = nullptr;
};

Bytes plusOne(Bytes lead) {
    // Bytes 0 to 2 hold the thread and bytes 3 to 7 a big-endian counter. The loop runs from byte
    // 7 down to byte 3 and goes on only while a byte wraps to zero: an ending of 03 FF becomes 04
    // 00. A carry out of byte 3 is dropped, so the thread bytes never change.
    for (std::size_t i = lead.size(); i-- > 3;) {
        if (++lead[i] != 0) break;
    }
    return lead;
}

TEST_F(UniqueValues, LongValuesLeadWithTheThreadAndCounter) {
    // The calls to value() in this test depend on their order, since each one moves the counter
    // on. At 64 bytes, SHA-256 would reach only 8 + 32 = 40, so SHA-512 is used and 56 of its 64
    // bytes fill the rest.
    const Bytes first = value(64);
    const Bytes lead(first.begin(), first.begin() + 8);
    const std::uint32_t thread = static_cast<std::uint32_t>(zi_thread_id());
    EXPECT_EQ(lead[0], static_cast<std::uint8_t>(thread >> 16));
    EXPECT_EQ(lead[1], static_cast<std::uint8_t>(thread >> 8));
    EXPECT_EQ(lead[2], static_cast<std::uint8_t>(thread));
    const Bytes sha512 = tail("SHA512", {});
    EXPECT_EQ(toHex(Bytes(first.begin() + 8, first.end())), toHex(Bytes(sha512.begin(), sha512.begin() + 56)));
    // The next value counts one further.
    const Bytes second = value(9);
    EXPECT_EQ(toHex(Bytes(second.begin(), second.begin() + 8)), toHex(plusOne(lead)));
    EXPECT_EQ(second[8], tail("SHA1", {})[0]) << "9 bytes: SHA-1 (20 + 8 >= 9)";
    // Up to 8 bytes the lead goes into the digest, which fills the whole value.
    const Bytes third = value(8);
    // Two steps on from the first lead: one for the 9-byte value and one for this.
    const Bytes sha1 = tail("SHA1", plusOne(plusOne(lead)));
    EXPECT_EQ(toHex(third), toHex(Bytes(sha1.begin(), sha1.begin() + 8)));
    // 40 bytes is the longest value SHA-256 can fill, 8 + 32, and here the digest is used whole.
    const Bytes sha256 = value(40);
    EXPECT_EQ(toHex(Bytes(sha256.begin() + 8, sha256.end())), toHex(tail("SHA256", {})));
}

TEST_F(UniqueValues, WithoutADigestNoValue) {
    close();
    std::vector<const Z_RES_ITEM*> list;
    for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) {
        // Only ids 64, 162 and 164 are removed. The digests 163 and 165 stay in the list, and the
        // generator must still fail without turning to them.
        const bool digest = (*l)->type == ZI_RES_CR_IMPL && ((*l)->subtype == 64 || (*l)->subtype == 162 ||
                                                             (*l)->subtype == 164);
        if (!digest) list.push_back(*l);
    }
    list.push_back(nullptr);
    ASSERT_EQ(Z_LIB_CTX_new(list.data(), 0, &lib), 0);
    ASSERT_EQ(Z_CR_CTX_new(lib, 0, &crypto), 0);
    // The asking object has to exist in the new context as well, because the generator looks for
    // its digests there and records its error on this object.
    ASSERT_EQ(Z_CR_new(crypto, Z_CR_KIND_KDF, 60006, 0, &asking), 0);
    ASSERT_EQ(Z_LIB_CTX_get_resource(lib, ZI_RES_CR_IMPL, ZI_ALG_UNIQUE_VALUE, 0, nullptr, &item), 0);
    int rc = 0;
    value(16, &rc);
    EXPECT_EQ(rc, Z_ERR_NOT_AVAILABLE);
    Zi_ERR_LIST* errors = nullptr;
    ASSERT_EQ(Z_CR_get_info(asking, Z_CR_INFO_ERRORS, &errors), 0);
    ASSERT_NE(errors, nullptr);
    ASSERT_GT(errors->count, 0);
    // An error code packs the library into its top 8 bits and the reason into its low 12 bits. The
    // newest entry is the last one.
    EXPECT_EQ(errors->entries[errors->count - 1]->code >> 24, 1u) << "library 1";
    EXPECT_EQ(errors->entries[errors->count - 1]->code & 0xFFF, 1502u);
}

// ---- the one-time-pad random object ---------------------------------------------------------------------

class OtpObject : public Glue {
protected:
    void SetUp() override {
        Glue::SetUp();
        ASSERT_EQ(Z_CR_new(crypto, Z_CR_KIND_RANDOM, 100009, 0, &otp), 0);
    }
    void TearDown() override {
        // The object goes before the crypto context it was created in, which the base class frees.
        Z_CR_free(otp);
        Glue::TearDown();
    }
    // Passes the address of an integer. Settings that take an object, such as the fallback, are
    // made with Z_CR_set_info directly.
    [[nodiscard]] int set(std::int32_t id, std::int32_t value) { return Z_CR_set_info(otp, id, &value); }
    std::int32_t get(std::int32_t id) {
        // Starts at -1, so that a query which writes nothing is not mistaken for a real 0.
        std::int32_t value = -1;
        EXPECT_EQ(Z_CR_get_info(otp, id, &value), 0) << id;
        return value;
    }
    Bytes generate(std::uint32_t n, int* rc) {
        Bytes out(n);
        std::uint32_t written = 0;
        *rc = Z_CR_random_generate(otp, n, out.data(), &written);
        // Keeps only the bytes reported as written, and none if the report exceeds the buffer.
        out.resize(written <= n ? written : 0);
        return out;
    }
    Z_CR* otp = nullptr;
};

TEST_F(OtpObject, HandsOutItsPadOnce) {
    ASSERT_EQ(set(ZI_OTP_SET_TEST, 0), 0);
    EXPECT_EQ(get(ZI_OTP_SET_TEST), 0);
    const Bytes pad = zel::test::randomBytes(16, 5);
    ASSERT_EQ(Z_CR_random_seed(otp, pad.data(), 16), 0);
    int rc = 0;
    EXPECT_EQ(generate(16, &rc), pad);
    EXPECT_EQ(rc, 0);
    // The 16 pad bytes are spent, so even one more byte is refused, and the total below stays at
    // 16.
    generate(1, &rc);
    EXPECT_EQ(rc, Z_ERR_FAILED);
    EXPECT_EQ(get(ZI_OTP_INFO_TOTAL), 16);
    const char* name = nullptr;
    ASSERT_EQ(Z_CR_get_info(otp, ZI_RANDOM_INFO_NAME, &name), 0);
    EXPECT_STREQ(name, "One-Time-Pad Random");
}

TEST_F(OtpObject, TheContinuousTestComparesBlocks) {
    // The comparison is on by default. The same id sets the mode and reads the state: 0 is off, 1
    // is on, and 2 means that a comparison has failed.
    EXPECT_EQ(get(ZI_OTP_SET_TEST), 1);
    EXPECT_EQ(set(ZI_OTP_SET_BLOCK, 19), Z_ERR_FAILED);
    EXPECT_EQ(set(ZI_OTP_SET_BLOCK, 65), Z_ERR_FAILED);
    ASSERT_EQ(set(ZI_OTP_SET_BLOCK, 20), 0);
    EXPECT_EQ(get(ZI_OTP_SET_BLOCK), 20);
    // Two equal blocks of 20 bytes. The first has nothing before it to be compared with and is
    // handed out; the second is refused, although the pad still holds its bytes.
    const Bytes twice(40, 0x9A);
    ASSERT_EQ(Z_CR_random_seed(otp, twice.data(), 40), 0);
    int rc = 0;
    EXPECT_EQ(generate(20, &rc), Bytes(20, 0x9A));
    generate(20, &rc);
    EXPECT_EQ(rc, Z_ERR_FAILED) << "the second block repeats the first";
    EXPECT_EQ(get(ZI_OTP_SET_TEST), 2) << "failed";
    EXPECT_EQ(set(ZI_OTP_SET_TEST, 3), Z_ERR_BAD_VALUE);
    ASSERT_EQ(set(ZI_OTP_SET_TEST, 2), 0);
}

TEST_F(OtpObject, WithPadModeOffItDrawsFromAnotherObject) {
    Z_CR* inner = nullptr;
    ASSERT_EQ(Z_CR_new(crypto, Z_CR_KIND_RANDOM, 100009, 0, &inner), 0);
    std::int32_t off = 0;
    ASSERT_EQ(Z_CR_set_info(inner, ZI_OTP_SET_TEST, &off), 0);
    const Bytes innerPad = zel::test::randomBytes(24, 6);
    ASSERT_EQ(Z_CR_random_seed(inner, innerPad.data(), 24), 0);
    // Here the object pointer itself is the value, not the address of a variable.
    ASSERT_EQ(Z_CR_set_info(otp, ZI_OTP_SET_FALLBACK, inner), 0);
    Z_CR_free(inner);  // the object keeps its own reference
    ASSERT_EQ(set(ZI_OTP_SET_TEST, 0), 0);
    ASSERT_EQ(set(ZI_OTP_SET_PAD, 1), 0);  // pad mode off
    int rc = 0;
    EXPECT_EQ(generate(24, &rc), innerPad);
    // Bytes drawn from the other object count toward this object's own total.
    EXPECT_EQ(get(ZI_OTP_INFO_TOTAL), 24);
    ASSERT_EQ(set(ZI_OTP_SET_PAD, 0), 0);  // on again, with an empty pad
    generate(1, &rc);
    EXPECT_EQ(rc, Z_ERR_FAILED);
    const Bytes pad = {1, 2, 3};
    ASSERT_EQ(Z_CR_random_seed(otp, pad.data(), 3), 0);
    ASSERT_EQ(set(ZI_OTP_SET_CLEAR, 0), 0);
    generate(1, &rc);
    EXPECT_EQ(rc, Z_ERR_FAILED) << "the pad was dropped";
    EXPECT_EQ(set(ZI_OTP_SET_CALLBACK, 0), Z_ERR_NOT_SUPPORTED);
}

// A random object inside a context stack, and the seed generator over a random object.
TEST_F(OtpObject, BridgesAndTheSeedGenerator) {
    ASSERT_EQ(set(ZI_OTP_SET_TEST, 0), 0);
    // 200 bytes cover every draw below: 10 through the bridge, then 20 + 20 + 60 by the seed
    // generator, 100 in all.
    const Bytes pad = zel::test::randomBytes(200, 7);
    ASSERT_EQ(Z_CR_random_seed(otp, pad.data(), 200), 0);
    Z_RAND_CTX* bridge = nullptr;
    ASSERT_EQ(zi_cr_random_bridge_new(otp, asking->mem, &bridge), 0);
    Bytes out(10);
    std::uint32_t got = 0;
    ASSERT_EQ(zi_rand_ctx_generate(bridge, out.data(), &got, 10), ZI_ST_OK);
    EXPECT_EQ(out, Bytes(pad.begin(), pad.begin() + 10));
    // Freeing the bridge leaves the random object usable: the seed generator goes on drawing from
    // it where the bridge stopped.
    zi_release_done(zi_rand_ctx_free(bridge));
    // The seed generator: C, then X, then three blocks of 20 for 50 bytes, all drawn from the
    // pad (the seed goes into the pad object, which keeps it as pad bytes).
    Z_SEEDGEN* g = nullptr;
    ASSERT_EQ(zi_seedgen_random_new(otp, &g), 0);
    const std::uint8_t seed[4] = {9, 9, 9, 9};
    // The four seed bytes join the pad behind the 200 already there, so they do not shift the
    // offsets checked below.
    ASSERT_EQ(zi_seedgen_seed(g, seed, 4), ZI_ST_OK);
    Bytes fifty(50);
    // The pad is spent in order: bytes 0 to 9 went through the bridge, 10 to 29 are C, 30 to 49
    // are X, and 50 to 109 are the three blocks. The output takes 50 of those 60 bytes, which
    // leaves 10 unread.
    ASSERT_EQ(zi_seedgen_output(g, fifty.data(), 50), ZI_ST_OK);
    EXPECT_EQ(g->unread, 10u);
    // Draws: 20 for C and 20 for X, then blocks 3, 4 and 5 of the pad after the 10 bytes above.
    EXPECT_EQ(toHex(fifty), toHex(Bytes(pad.begin() + 50, pad.begin() + 100)));
    zi_seedgen_random_free(otp, g);
    // A null generator is accepted and ignored.
    zi_seedgen_random_free(otp, nullptr);
}

}  // namespace
