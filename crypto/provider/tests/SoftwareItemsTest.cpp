// Every algorithm item of the software provider in the built-in list, asked every request:
// the answers and codes its family gives, the fixed key lengths and the methods behind it.

#include "ProviderTables.h"

#include "dispatch/providers.h"
#include "z_lib_ctx.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/digest.h"
#include "kernel/keywrap/pk_encoding.h"
#include "provider/alg_names.h"
#include "base/cpu_features.h"
#include "provider/item_data.h"
#include "provider/kdf/kdf_objects.h"
#include "provider/ops/pbe/pbe_op.h"
#include "provider/random/random_glue.h"
#include "provider/random/random_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Looks up algorithm items by id in the default list and compares their answers with a table of
// expected numbers, method names and records. rows() gives one Row per item, and the parameterised
// tests run once for each row. ask() sends a request into a buffer filled with a pattern, so a
// refused request can be shown to write nothing. kRules says which requests a family answers and
// which code it gives otherwise, while two switches check the contents by family. A new item needs
// a row, and a new family needs a kRules entry and its own cases. The last test compares the table
// with the list of present items.
enum class Family { Cipher, Digest, Hmac, KeyWrap, Kdf, UniqueValue, Random, RandomWithData, EntropyRandom, PaddingRandom,
                    Pbes1, Pbes2 };

// Numbers are those of the algorithms' standards and of the kernel records' documented
// parameters; `a`, `b`, `c` mean per family: cipher block, key, IV; digest length, block;
// HMAC block, MAC length; key wrap key length, the ECB cipher's id; key derivation type (1
// PBKDF1, 2 PBKDF2, 3 X9.63), the digest or HMAC id, the maximum key length (-1: 2^32 - 1);
// PBES1 the key derivation, the inner cipher and RC2's effective bits.
struct Row {
    // Matched against the item's subtype, and used again to name the test.
    std::int32_t id;
    Family family;
    // For RandomWithData, a is the digest id and b the strength: 100016 expects 165 and 192. The
    // two rows of that family with zeros, 100001 and 100003, are checked against written-out id
    // lists instead.
    std::int32_t a, b, c;
    // Null in rows whose family has no method name to compare.
    const char* method;       // the record behind the item (cipher, digest, or the HMAC's digest)
    // -1 expects a record without a fixed length, although b still gives the length that request
    // 1102 reports: id 5 has b 16 and -1 here, while id 97 has 5 in both. Rows of other families
    // do not use it.
    std::int32_t fixedKey;    // ciphers: the data record's fixed key length
};

// GoogleTest finds this function by argument lookup and prints the id in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << "algorithm " << row.id; }

// The provider picks this method by the processor it runs on, so the expected name has to be
// worked out on the same machine. A change to the provider's choice must be repeated in these
// three functions.
const char* cbcChoice() { return zi_cpu_has_feature(ZI_CPU_AES) ? "aes-cbc x86 intel" : "aes-cbc core2 64"; }
const char* xtsChoice() { return zi_cpu_has_feature(ZI_CPU_AES) ? "xts aes x86 intel len" : "xts aes small ecb"; }
const char* gcmChoice() {
    // The wider condition, with carry-less multiplication beside AES, is asked as one mask; AES
    // support by itself is not the question here.
    return zi_cpu_has_feature(ZI_CPU_AES | ZI_CPU_PCLMUL) ? "gcm x86 intel" : "gcm 8k aes small";
}

std::vector<Row> rows() {
    using F = Family;
    // Values go by position. {20005, Cipher, 16, 24, 16, cbcChoice(), 24} expects blocks of 16
    // bytes, a 24-byte key, a 16-byte IV and a fixed key length of 24. {231, KeyWrap, 24, 145}
    // expects a 24-byte key and names item 145, which has its own row with the same key length.
    return {
        {41001, F::Cipher, 1, 8, 0, "cipher-null C", -1},
        {5, F::Cipher, 1, 16, 0, "rc4 C small", -1},
        {97, F::Cipher, 1, 5, 0, "rc4 C small", 5},
        {20004, F::Cipher, 16, 16, 16, cbcChoice(), 16},
        {20005, F::Cipher, 16, 24, 16, cbcChoice(), 24},
        {20006, F::Cipher, 16, 32, 16, cbcChoice(), 32},
        {31, F::Cipher, 8, 8, 8, "des-cbc C small", 8},
        {45, F::Cipher, 1, 8, 8, "des-ofb64 C small", 8},
        {30, F::Cipher, 1, 8, 8, "des-cfb64 C small", 8},
        {29, F::Cipher, 8, 8, 0, "des-ecb C small", 8},
        {32, F::Cipher, 8, 16, 0, "des3-ecb C small", 16},
        {33, F::Cipher, 8, 24, 0, "des3-ecb C small", 24},
        {43, F::Cipher, 8, 16, 8, "des3-cbc C small", 16},
        {44, F::Cipher, 8, 24, 8, "des3-cbc C small", 24},
        {60, F::Cipher, 1, 16, 8, "des3-cfb64 C small", 16},
        {61, F::Cipher, 1, 24, 8, "des3-cfb64 C small", 24},
        {62, F::Cipher, 1, 16, 8, "des3-ofb64 C small", 16},
        {63, F::Cipher, 1, 24, 8, "des3-ofb64 C small", 24},
        {98, F::Cipher, 8, 5, 8, "rc2-cbc C small", 5},
        {37, F::Cipher, 8, 16, 8, "rc2-cbc C small", -1},
        {38, F::Cipher, 8, 16, 0, "rc2-ecb C small", -1},
        {39, F::Cipher, 1, 16, 8, "rc2-cfb64 C small", -1},
        {40, F::Cipher, 1, 16, 8, "rc2-ofb64 C small", -1},
        {118, F::Cipher, 8, 16, 8, "rc5-32-cbc k8 64", -1},
        {120, F::Cipher, 8, 16, 8, "rc5-32-cbc k8 64", -1},
        {121, F::Cipher, 8, 16, 0, "rc5-32-ecb k8 64", -1},
        {122, F::Cipher, 1, 16, 8, "rc5-32-cfb64 k8 64", -1},
        {123, F::Cipher, 1, 16, 8, "rc5-32-ofb64 k8 64", -1},
        {44001, F::Cipher, 8, 16, 8, "rc5-32-cbc k8 64", -1},
        {20007, F::Cipher, 1, 32, 16, xtsChoice(), 32},
        {20008, F::Cipher, 1, 48, 16, xtsChoice(), 48},
        {20009, F::Cipher, 1, 64, 16, xtsChoice(), 64},
        {20001, F::Cipher, 1, 16, 12, gcmChoice(), -1},
        {20002, F::Cipher, 1, 16, 12, gcmChoice(), -1},
        {20003, F::Cipher, 1, 16, 12, gcmChoice(), -1},
        {201, F::Cipher, 1, 16, 14, "ccm aes tiny", 16},
        {202, F::Cipher, 1, 24, 14, "ccm aes tiny", 24},
        {203, F::Cipher, 1, 32, 14, "ccm aes tiny", 32},
        {262, F::Cipher, 16, 16, 16, "cam-cbc C tiny", 16},
        {261, F::Cipher, 16, 16, 0, "cam-ecb C tiny", 16},
        {263, F::Cipher, 1, 16, 16, "cam-cfb128 C tiny", 16},
        {264, F::Cipher, 1, 16, 16, "cam-ofb128 C tiny", 16},
        {266, F::Cipher, 16, 24, 16, "cam-cbc C tiny", 24},
        {265, F::Cipher, 16, 24, 0, "cam-ecb C tiny", 24},
        {267, F::Cipher, 1, 24, 16, "cam-cfb128 C tiny", 24},
        {268, F::Cipher, 1, 24, 16, "cam-ofb128 C tiny", 24},
        {270, F::Cipher, 16, 32, 16, "cam-cbc C tiny", 32},
        {269, F::Cipher, 16, 32, 0, "cam-ecb C tiny", 32},
        {271, F::Cipher, 1, 32, 16, "cam-cfb128 C tiny", 32},
        {272, F::Cipher, 1, 32, 16, "cam-ofb128 C tiny", 32},
        {142, F::Cipher, 16, 16, 16, "aes-cbc C tiny", 16},
        {141, F::Cipher, 16, 16, 0, "aes-ecb C tiny", 16},
        {144, F::Cipher, 1, 16, 16, "aes-cfb128 C tiny", 16},
        {143, F::Cipher, 1, 16, 16, "aes-ofb128 C tiny", 16},
        {198, F::Cipher, 1, 16, 16, "aes-ctr C tiny", 16},
        {146, F::Cipher, 16, 24, 16, "aes-cbc C tiny", 24},
        {145, F::Cipher, 16, 24, 0, "aes-ecb C tiny", 24},
        {148, F::Cipher, 1, 24, 16, "aes-cfb128 C tiny", 24},
        {147, F::Cipher, 1, 24, 16, "aes-ofb128 C tiny", 24},
        {199, F::Cipher, 1, 24, 16, "aes-ctr C tiny", 24},
        {150, F::Cipher, 16, 32, 16, "aes-cbc C tiny", 32},
        {149, F::Cipher, 16, 32, 0, "aes-ecb C tiny", 32},
        {152, F::Cipher, 1, 32, 16, "aes-cfb128 C tiny", 32},
        {151, F::Cipher, 1, 32, 16, "aes-ofb128 C tiny", 32},
        {200, F::Cipher, 1, 32, 16, "aes-ctr C tiny", 32},
        {50001, F::Digest, 0, 1, 0, "digest-null C", 0},
        {64, F::Digest, 20, 64, 0, "sha1 C small32", 0},
        {165, F::Digest, 28, 64, 0, "sha224 C small", 0},
        {162, F::Digest, 32, 64, 0, "sha256 C small", 0},
        {163, F::Digest, 48, 128, 0, "sha384 C small", 0},
        {164, F::Digest, 64, 128, 0, "sha512 C small", 0},
        {3, F::Digest, 16, 16, 0, "md2 C small", 0},
        {9, F::Digest, 16, 64, 0, "md4 C small", 0},
        {4, F::Digest, 16, 64, 0, "md5 C small", 0},
        {50100, F::Hmac, 64, 20, 0, "sha1 C small32", 0},
        {50101, F::Hmac, 64, 28, 0, "sha224 C small", 0},
        {50102, F::Hmac, 64, 32, 0, "sha256 C small", 0},
        {50103, F::Hmac, 128, 48, 0, "sha384 C small", 0},
        {50104, F::Hmac, 128, 64, 0, "sha512 C small", 0},
        {50105, F::Hmac, 64, 16, 0, "md5 C small", 0},
        {230, F::KeyWrap, 16, 141, 0, "rfc3394 aeskw", 0},
        {231, F::KeyWrap, 24, 145, 0, "rfc3394 aeskw", 0},
        {232, F::KeyWrap, 32, 149, 0, "rfc3394 aeskw", 0},
        {60003, F::Kdf, 1, 64, 20, nullptr, 0},
        {60001, F::Kdf, 1, 3, 16, nullptr, 0},
        {60002, F::Kdf, 1, 4, 16, nullptr, 0},
        {60004, F::Kdf, 2, 50100, -1, nullptr, 0},
        {60005, F::Kdf, 2, 50101, -1, nullptr, 0},
        {60006, F::Kdf, 2, 50102, -1, nullptr, 0},
        {60007, F::Kdf, 2, 50103, -1, nullptr, 0},
        {60008, F::Kdf, 2, 50104, -1, nullptr, 0},
        {60009, F::Kdf, 3, 64, 0, nullptr, 0},
        {60010, F::Kdf, 3, 162, 0, nullptr, 0},
        {60011, F::Kdf, 3, 163, 0, nullptr, 0},
        {60012, F::Kdf, 3, 164, 0, nullptr, 0},
        {60013, F::Kdf, 3, 165, 0, nullptr, 0},
        {20101, F::UniqueValue, 0, 0, 0, nullptr, 0},
        {100009, F::Random, 0, 0, 0, nullptr, 0},
        {100001, F::RandomWithData, 0, 0, 0, nullptr, 0},
        {100003, F::RandomWithData, 0, 0, 0, nullptr, 0},
        {100006, F::Random, 0, 0, 0, nullptr, 0},
        {100007, F::Random, 0, 0, 0, nullptr, 0},
        {100004, F::EntropyRandom, 0, 0, 0, nullptr, 0},
        {100005, F::EntropyRandom, 0, 0, 0, nullptr, 0},
        {100012, F::RandomWithData, 4, 0, 0, nullptr, 0},
        {100014, F::RandomWithData, 64, 0, 0, nullptr, 0},
        {100015, F::RandomWithData, 64, 128, 0, nullptr, 0},
        {100016, F::RandomWithData, 165, 192, 0, nullptr, 0},
        {100017, F::RandomWithData, 162, 256, 0, nullptr, 0},
        {100018, F::RandomWithData, 163, 256, 0, nullptr, 0},
        {100019, F::RandomWithData, 164, 256, 0, nullptr, 0},
        {100010, F::Random, 0, 0, 0, nullptr, 0},
        {100011, F::Random, 0, 0, 0, nullptr, 0},
        {100002, F::PaddingRandom, 0, 0, 0, nullptr, 0},
        {213, F::Pbes1, 60001, 31, 0, nullptr, 0},
        {214, F::Pbes1, 60001, 37, 64, nullptr, 0},
        {215, F::Pbes1, 60002, 31, 0, nullptr, 0},
        {216, F::Pbes1, 60002, 37, 64, nullptr, 0},
        {217, F::Pbes1, 60003, 31, 0, nullptr, 0},
        {218, F::Pbes1, 60003, 37, 64, nullptr, 0},
        {227, F::Pbes2, 0, 0, 0, nullptr, 0},
    };
}

// The first type-601 item of the id in the built-in list.
const Z_RES_ITEM* builtIn(std::int32_t id) {
    for (Z_RES_LIST list = Z_RES_LIST_get_default(); *list != nullptr; ++list) {
        // Type and subtype must both match, so an item of another type with the same number is
        // passed over.
        if ((*list)->type == 601 && (*list)->subtype == id) return *list;
    }
    // Null lets the caller report the missing id: SetUp and the key wrap check both assert on it.
    return nullptr;
}

// What a request writes: a pointer or a 32-bit number, over a buffer that shows untouched bytes.
struct Answer {
    int rc;
    // The members share their storage, so the request decides which one to read: lengths are in
    // number, records and methods in pointer. The 16 bytes leave room beyond a pointer, where a
    // write that is too long would show.
    union {
        const void* pointer;
        std::int32_t number;
        unsigned char bytes[16];
    };
    // Checks all 16 bytes against the fill pattern, so even a zero or a null pointer written by a
    // refused request is noticed.
    bool untouched() const {
        for (unsigned char b : bytes) {
            if (b != 0xA5) return false;
        }
        return true;
    }
};

Answer ask(const Z_RES_ITEM* item, std::int32_t request) {
    Answer answer;
    // A pattern other than zero is needed, since a null answer could not be told from an untouched
    // buffer otherwise.
    std::memset(answer.bytes, 0xA5, sizeof answer.bytes);
    // Calls the item's own function directly, so the code seen is the provider's answer and not
    // one changed by a layer above it.
    answer.rc = item->getData(item, request, answer.bytes);
    return answer;
}

// Besides the requests that some family answers, this holds 0, 3, 1001, 1050, 2004, 9999 and -1,
// which no family in kRules answers, so the refusing path is tried with numbers around and between
// the known ones.
const std::vector<std::int32_t> kRequests = {0,    1,    2,    3,    1001, 1050, 1101, 1102, 1103, 1104,
                                             1201, 1202, 1301, 1302, 2001, 2002, 2003, 2004, 9999, -1};

// The requests each family answers, and its code for the others.
struct FamilyRules {
    std::vector<std::int32_t> answered;
    // The code for requests outside the answered set, except where pbeCipherNumberCode gives
    // another.
    int otherwise;
};

// The lookups use at(), which throws for a family without an entry. Random lacks request 2 because
// its items have no second element, and PaddingRandom lacks request 1 because no object belongs to
// it.
const std::map<Family, FamilyRules> kRules = {
    {Family::Cipher, {{1, 2, 1101, 1102, 1103, 1104, 2001}, Z_ERR_BAD_TYPE}},
    {Family::Digest, {{1, 2, 1201, 1202, 2002}, Z_ERR_BAD_TYPE}},
    {Family::Hmac, {{1, 2, 1301, 1302}, Z_ERR_NOT_SUPPORTED}},
    {Family::KeyWrap, {{1, 2}, Z_ERR_NOT_SUPPORTED}},
    {Family::Kdf, {{1, 2}, Z_ERR_BAD_TYPE}},
    {Family::UniqueValue, {{1, 2}, Z_ERR_BAD_TYPE}},
    {Family::Random, {{1}, Z_ERR_NOT_SUPPORTED}},
    {Family::RandomWithData, {{1, 2}, Z_ERR_NOT_SUPPORTED}},
    {Family::EntropyRandom, {{1, 2}, Z_ERR_NOT_SUPPORTED}},
    {Family::PaddingRandom, {{2003}, Z_ERR_NOT_SUPPORTED}},
    {Family::Pbes1, {{1, 2}, Z_ERR_BAD_TYPE}},
    {Family::Pbes2, {{1, 2}, Z_ERR_BAD_TYPE}},
};

// The block, IV and padding requests of the password-based ciphers: PBES1 has no answer,
// PBES2's item alone (without an asking object) none either.
[[nodiscard]] int pbeCipherNumberCode(Family family, std::int32_t request) {
    // Request 1102, the key length, is left out on purpose of this special case: it gets the
    // family's ordinary code. The returned 0 means that there is no exception, not that the
    // request succeeds.
    if (request != 1101 && request != 1103 && request != 1104) return 0;
    if (family == Family::Pbes1) return Z_ERR_NOT_SUPPORTED;
    if (family == Family::Pbes2) return Z_ERR_NOT_AVAILABLE;
    return 0;
}

bool answers(Family family, std::int32_t request) {
    for (std::int32_t r : kRules.at(family).answered) {
        if (r == request) return true;
    }
    return false;
}

// GoogleTest takes letters, digits and underscores in a parameter name, so spaces and hyphens are
// replaced. An id without a name falls back to its number.
std::string algName(std::int32_t id) {
    const char* name = zi_id_table_find(zi_alg_name_table(), id, ZI_ID_TABLE_NAME, nullptr);
    std::string text = name ? name : std::to_string(id);
    for (char& c : text) {
        if (c == ' ' || c == '-') c = '_';
    }
    return text;
}

class SoftwareItem : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        item = builtIn(GetParam().id);
        // A fatal failure in SetUp keeps the test body from running, so the tests below can use
        // item without a null check.
        ASSERT_NE(item, nullptr) << "no item for " << GetParam().id;
    }
    const Z_RES_ITEM* item = nullptr;
};

TEST_P(SoftwareItem, BelongsToTheSoftwareProvider) {
    EXPECT_EQ(item->provider, &ZI_PROVIDER_SOFTWARE);
    EXPECT_EQ(item->match, nullptr);
    // Shifting by 32 leaves the upper half of the flags, which must be empty. The lower half may
    // hold bits, as the password-based items show with 0x18.
    EXPECT_EQ(item->flags >> 32, 0u) << "no validated-mode marks, not disabled, not hardware";
}

// Requests outside the family's set give the family's code and write nothing.
TEST_P(SoftwareItem, OtherRequestsGiveTheFamilysCode) {
    const Row& row = GetParam();
    for (std::int32_t request : kRequests) {
        // Answered requests are left to the tests further down.
        if (answers(row.family, request)) continue;
        Answer answer = ask(item, request);
        const int pbeCode = pbeCipherNumberCode(row.family, request);
        // For Pbes1, request 1101 expects Z_ERR_NOT_SUPPORTED from the exception, while 1102
        // expects Z_ERR_BAD_TYPE from kRules.
        EXPECT_EQ(answer.rc, pbeCode != 0 ? pbeCode : kRules.at(row.family).otherwise) << "request " << request;
        EXPECT_TRUE(answer.untouched()) << "request " << request;
    }
}

// Request 1 hands out the operation object of the item's family: a version-1 record of the
// family's kind, the same record that the item's data record (request 2) begins with.
std::int32_t kindOf(Family family) {
    switch (family) {
    case Family::Cipher: return 2;
    case Family::Digest: return 3;
    case Family::Hmac: return 7;
    case Family::KeyWrap: return 11;
    case Family::PaddingRandom: return 0;
    // The password-based schemes are used as ciphers, so their records carry the cipher kind.
    case Family::Pbes1:
    case Family::Pbes2: return 2;
    case Family::Kdf:
    case Family::UniqueValue:
    case Family::Random:
    case Family::RandomWithData:
    // These families are checked in branches of their own before kindOf is called, so -1 stands
    // for no kind to compare.
    case Family::EntropyRandom: break;
    }
    return -1;
}

TEST_P(SoftwareItem, HandsOutItsFamilysImplementationRecord) {
    const Row& row = GetParam();
    if (row.family == Family::Kdf) {
        const ZI_CR_IMPL* record = nullptr;
        ASSERT_EQ(Z_RES_ITEM_get_data(item, &record), 0);
        EXPECT_EQ(record->header.kind, Z_CR_KIND_KDF);
        // Pointers are compared, not contents. Types 1 and 2 share one object, and type 3 has its
        // own; what sets the items of one object apart is their data record.
        EXPECT_EQ(record, row.a == 3 ? &zi_x963_kdf_object.base : &zi_pbkdf_object.base);
        return;
    }
    if (row.family == Family::UniqueValue) {
        const ZI_CR_IMPL* record = nullptr;
        ASSERT_EQ(Z_RES_ITEM_get_data(item, &record), 0);
        EXPECT_EQ(record, &zi_unique_value_record.base);
        return;
    }
    if (row.family == Family::Random || row.family == Family::RandomWithData ||
        row.family == Family::EntropyRandom) {
        // Several ids lead to one object: 100015 to 100019 share the HMAC generator and differ in
        // digest or strength, which the next test checks. A new random row needs an entry here,
        // since at() throws for an id that is not found.
        const std::map<std::int32_t, const ZI_CR_IMPL*> records = {
            {100009, &zi_otp_random_object.base},        {100001, &zi_random_preference_object.base},
            {100003, &zi_random_preference_object.base}, {100006, &zi_fips186_random_object.base},
            {100007, &zi_fips186_random_object.base},
            {100004, &zi_entropy_random_object.base},    {100005, &zi_entropy_random_object.base},
            {100012, &zi_md5_random_object.base},        {100014, &zi_hashdf_random_object.base},
            {100015, &zi_hmac_random_object.base},       {100016, &zi_hmac_random_object.base},
            {100017, &zi_hmac_random_object.base},       {100018, &zi_hmac_random_object.base},
            {100019, &zi_hmac_random_object.base},       {100010, &zi_ec_random_object.base},
            {100011, &zi_ec_random_object.base},
        };
        const ZI_CR_IMPL* record = nullptr;
        ASSERT_EQ(Z_RES_ITEM_get_data(item, &record), 0);
        EXPECT_EQ(record, records.at(row.id));
        EXPECT_EQ(record->header.kind, Z_CR_KIND_RANDOM);
        return;
    }
    if (row.family == Family::PaddingRandom) {
        // Returning here also keeps this family away from the general checks below, which need an
        // object record.
        EXPECT_EQ(ask(item, 1).rc, Z_ERR_NOT_SUPPORTED) << "no object binds to PADDING RANDOM";
        return;
    }
    // Cipher, digest, HMAC, key wrap and the two password-based families come this far and share
    // the checks that follow.
    Answer answer = ask(item, 1);
    ASSERT_EQ(answer.rc, 0);
    const auto* record = static_cast<const ZI_CR_IMPL*>(answer.pointer);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->header.version, 1);
    EXPECT_EQ(record->header.kind, kindOf(row.family));
    EXPECT_NE(record->attach, nullptr);
    EXPECT_NE(record->detach, nullptr);
    const ZI_CR_IMPL* viaData = nullptr;
    EXPECT_EQ(Z_RES_ITEM_get_data(item, &viaData), 0);
    // The direct request and the library call must lead to the same record in memory; an equal
    // copy would not do.
    EXPECT_EQ(viaData, record);
}

TEST_P(SoftwareItem, AnswersItsFamilysRequests) {
    const Row& row = GetParam();
    switch (row.family) {
    case Family::Cipher: {
        EXPECT_EQ(ask(item, 1101).number, row.a) << "block length";
        EXPECT_EQ(ask(item, 1102).number, row.b) << "key length";
        EXPECT_EQ(ask(item, 1103).number, row.c) << "IV length";
        // Padding is expected just where data must fill whole blocks: a block of 16 gives 1, and
        // the stream-like modes with block length 1 give 0.
        EXPECT_EQ(ask(item, 1104).number, row.a > 1 ? 1 : 0) << "padding applies";
        // The codes are checked apart from the numbers, so that a right number together with an
        // error code still fails.
        for (std::int32_t request : {1101, 1102, 1103, 1104, 2001}) EXPECT_EQ(ask(item, request).rc, 0) << request;
        const auto* method = static_cast<const Z_CIPHER_METHOD*>(ask(item, 2001).pointer);
        ASSERT_NE(method, nullptr);
        // The names are compared as text. For the items whose method depends on the processor,
        // this is where the choice functions above come in.
        EXPECT_STREQ(method->name, row.method);

        Answer extra = ask(item, 2);
        ASSERT_EQ(extra.rc, 0);
        const auto* data = static_cast<const ZI_PROV_CIPHER_DATA*>(extra.pointer);
        EXPECT_EQ(data->impl, ask(item, 1).pointer);
        EXPECT_EQ(data->fixedKeyLength, row.fixedKey);
        // The data record holds a function that returns the method, not the method itself, so it
        // must be called. It has to give the same record as request 2001.
        EXPECT_EQ(data->method(), method);
        if (row.id == 41001) {
            // CIPHER_NULL alone offers alternatives for setting 30013: itself, once.
            ASSERT_NE(data->alternatives, nullptr);
            EXPECT_EQ(data->alternatives->count, 1);
            EXPECT_STREQ(data->alternatives->methods[0]()->name, "cipher-null C");
            // The list ends with a null entry as well as having a count, and the two must agree.
            EXPECT_EQ(data->alternatives->methods[1], nullptr);
        } else {
            EXPECT_EQ(data->alternatives, nullptr);
        }
        break;
    }
    case Family::Digest: {
        Answer length = ask(item, 1201), block = ask(item, 1202), method = ask(item, 2002);
        EXPECT_EQ(length.rc, 0);
        EXPECT_EQ(length.number, row.a) << "digest length";
        EXPECT_EQ(block.rc, 0);
        EXPECT_EQ(block.number, row.b) << "block length";
        ASSERT_EQ(method.rc, 0);
        EXPECT_STREQ(static_cast<const Z_DIGEST_METHOD*>(method.pointer)->name, row.method);

        Answer extra = ask(item, 2);
        ASSERT_EQ(extra.rc, 0);
        const auto* data = static_cast<const ZI_PROV_DIGEST_DATA*>(extra.pointer);
        // The record and request 2002 must name the same method, so code that takes either way
        // works with one digest.
        EXPECT_EQ(data->method(), method.pointer);
        EXPECT_EQ(data->contextInfo, nullptr);
        EXPECT_EQ(data->type, 601);
        // Type and id point back to the item that the record belongs to.
        EXPECT_EQ(data->id, row.id);
        break;
    }
    case Family::Hmac: {
        Answer block = ask(item, 1301), mac = ask(item, 1302);
        EXPECT_EQ(block.rc, 0);
        EXPECT_EQ(block.number, row.a) << "block length";
        EXPECT_EQ(mac.rc, 0);
        EXPECT_EQ(mac.number, row.b) << "MAC length";

        Answer extra = ask(item, 2);
        ASSERT_EQ(extra.rc, 0);
        const auto* data = static_cast<const ZI_PROV_HMAC_DATA*>(extra.pointer);
        EXPECT_STREQ(data->mac()->name, "hmac");
        // The MAC method has the same name in each of these items, so the digest is what sets them
        // apart: 50103 expects the SHA-384 record, a block of 128 and a MAC of 48 bytes.
        EXPECT_STREQ(data->digest()->name, row.method);
        EXPECT_EQ(data->reserved, nullptr);
        break;
    }
    case Family::KeyWrap: {
        Answer extra = ask(item, 2);
        ASSERT_EQ(extra.rc, 0);
        const auto* data = static_cast<const ZI_PROV_KEYWRAP_DATA*>(extra.pointer);
        EXPECT_EQ(data->impl, ask(item, 1).pointer);
        EXPECT_EQ(data->wrap.keyLength, static_cast<std::uint32_t>(row.a));
        // RFC 3394 works with an initial value of 8 bytes, whatever the key length.
        EXPECT_EQ(data->wrap.ivLength, 8u);
        EXPECT_STREQ(data->wrap.method()->name, row.method);
        EXPECT_EQ(data->wrap.secondAlgorithm, nullptr);
        EXPECT_EQ(data->wrap.cipherAlgorithm, row.b);

        // The wrap's block cipher is the provider's ECB item of the same key size: an ECB
        // record with 16-byte blocks that takes the key-encryption key.
        const Z_RES_ITEM* ecb = builtIn(data->wrap.cipherAlgorithm);
        // Asserted because the next lines send requests to this item.
        ASSERT_NE(ecb, nullptr);
        const auto* cipher = static_cast<const Z_CIPHER_METHOD*>(ask(ecb, 2001).pointer);
        ASSERT_NE(cipher, nullptr);
        EXPECT_TRUE(cipher->flags & ZI_CIPHER_MODE_ECB);
        EXPECT_EQ(cipher->blockSize, 16);
        // Ties two rows together: 231 wraps with a 24-byte key and names 145, whose own key length
        // must then be 24. A wrong id with another key size would be caught here.
        EXPECT_EQ(ask(ecb, 1102).number, row.a);
        break;
    }
    case Family::Kdf: {
        Answer extra = ask(item, 2);
        ASSERT_EQ(extra.rc, 0);
        const auto* data = static_cast<const ZI_PROV_KDF_DATA*>(extra.pointer);
        EXPECT_EQ(data->algorithm, row.id);
        EXPECT_EQ(data->type, row.a);
        EXPECT_EQ(data->digest, row.b);
        // The cast turns -1 from the table into 4294967295, the largest 32-bit value, and leaves
        // 16, 20 and 0 as they are.
        EXPECT_EQ(data->maximumLength, static_cast<std::uint32_t>(row.c));
        break;
    }
    case Family::Pbes1: {
        Answer extra = ask(item, 2);
        ASSERT_EQ(extra.rc, 0);
        const auto* data = static_cast<const ZI_PROV_PBE_DATA*>(extra.pointer);
        EXPECT_EQ(data->kdf, row.a);
        EXPECT_EQ(data->cipher, row.b);
        // 64 in the rows whose inner cipher is 37, an RC2 item, and 0 in those with cipher 31, a
        // DES item, which has no such setting.
        EXPECT_EQ(data->effectiveBits, row.c);
        EXPECT_EQ(ask(item, 1).pointer, static_cast<const void*>(&zi_pbes1_op_impl));
        EXPECT_EQ(item->flags, 0x18u);
        break;
    }
    case Family::Pbes2:
        // The buffer was filled with a pattern, so a null here was really written by the request
        // and is not a leftover.
        EXPECT_EQ(ask(item, 2).pointer, nullptr) << "no second element: the settings choose";
        EXPECT_EQ(ask(item, 1).pointer, static_cast<const void*>(&zi_pbes2_op_impl));
        EXPECT_EQ(item->flags, 0x18u);
        break;
    case Family::UniqueValue: {
        Answer extra = ask(item, 2);
        ASSERT_EQ(extra.rc, 0);
        EXPECT_EQ(extra.pointer, static_cast<const void*>(&zi_unique_state)) << "the generator's shared state";
        break;
    }
    case Family::Random:
        // No second element: request 2 is refused.
        EXPECT_EQ(ask(item, 2).rc, Z_ERR_NOT_SUPPORTED);
        break;
    case Family::RandomWithData: {
        Answer extra = ask(item, 2);
        ASSERT_EQ(extra.rc, 0);
        // These two ids share one generator object and differ in the order in which they try the
        // others.
        if (row.id == 100001 || row.id == 100003) {
            // The trial list: the HMAC generators (SHA-256 first for RANDOM), FIPS 186-2
            // first for FAST RANDOM, and the Dual-EC generator last in both.
            const auto* ids = static_cast<const std::int32_t*>(extra.pointer);
            std::vector<std::int32_t> list;
            // The list of ids ends with a zero, so a list without one would be read past its end.
            for (; *ids != 0; ++ids) list.push_back(*ids);
            const std::vector<std::int32_t> expected =
                row.id == 100001
                    ? std::vector<std::int32_t>{100017, 100016, 100015, 100019, 100018, 100006, 100007, 100010}
                    : std::vector<std::int32_t>{100006, 100007, 100015, 100017, 100016, 100018, 100019, 100010};
            EXPECT_EQ(list, expected);
        } else if (row.id == 100012 || row.id == 100014) {
            // For example, 100012 expects digest 4 and 100014 expects digest 64, the ids that the
            // MD5 and SHA-1 rows have above.
            EXPECT_EQ(static_cast<const ZI_RANDOM_DIGEST_CONFIG*>(extra.pointer)->digest, row.a);
        } else {
            const auto* config = static_cast<const ZI_RANDOM_HMAC_CONFIG*>(extra.pointer);
            EXPECT_EQ(config->digest, row.a);
            // The strength is kept as an unsigned number in the record, hence the cast of the
            // table's signed value.
            EXPECT_EQ(config->strength, static_cast<std::uint32_t>(row.b));
        }
        break;
    }
    case Family::EntropyRandom: {
        Answer extra = ask(item, 2);
        ASSERT_EQ(extra.rc, 0);
        // Both ids share the entropy object, so the builder in the data is what makes them differ.
        EXPECT_EQ(extra.pointer, static_cast<const void*>(row.id == 100004 ? &zi_entropy_sources_builder
                                                                             : &zi_entropy_single_source_builder));
        break;
    }
    case Family::PaddingRandom: {
        // Request 2003 fills the chooser slot of a word selector {memory; chooser; cached; owned}
        // and nothing around it.
        struct Selector {
            // The fields around the chooser act as markers: they are given known values before the
            // request and must still have them afterwards.
            void* mem;
            ZI_WORD_CHOOSER chooser;
            void* cached;
            std::int32_t owned;
        };
        static ZiStatus (*const kEarlier)(Z_WORD_SELECTOR*, const Z_WORD_METHOD**, std::uint32_t, std::uint32_t) =
            [](Z_WORD_SELECTOR*, const Z_WORD_METHOD**, std::uint32_t, std::uint32_t) { return ZiStatus{-1}; };
        // Only the addresses of these two locals matter; they serve as pointer values that the
        // request could not produce by accident.
        int memTag = 0, cacheTag = 0;
        Selector selector{&memTag, kEarlier, &cacheTag, 1};
        // The address of the slot is passed, not that of the selector, so the request has to write
        // one function pointer and nothing more.
        EXPECT_EQ(item->getData(item, 2003, &selector.chooser), 0);
        EXPECT_EQ(selector.chooser, static_cast<const ZI_PROV_PADDING_RANDOM_DATA*>(item->data)->chooser);
        EXPECT_EQ(selector.mem, &memTag);
        EXPECT_EQ(selector.cached, &cacheTag);
        EXPECT_EQ(selector.owned, 1);
        // The provider's chooser answers the generic method for every size.
        for (std::uint32_t bits : {64u, 1024u, 2048u, 4096u}) {
            const Z_WORD_METHOD* method = nullptr;
            // The selector argument is null, so the chooser must reach its answer without reading
            // one. The sizes run from a single word to 4096 bits.
            ASSERT_EQ(selector.chooser(nullptr, &method, bits, ZI_WORD_SIZE_IN_BITS), ZI_ST_OK);
            EXPECT_STREQ(method->name, "Word") << bits;
        }
        EXPECT_EQ(item->getData(item, 2003, nullptr), Z_ERR_NULL_ARG);
        break;
    }
    }
}

// Null output pointers are refused, never written through.
TEST_P(SoftwareItem, NullOutputIsRefused) {
    const Row& row = GetParam();
    // Goes through just the answered requests, where the function would otherwise write its
    // result; the refused ones are left to the test above.
    for (std::int32_t request : kRules.at(row.family).answered) {
        EXPECT_EQ(item->getData(item, request, nullptr), Z_ERR_NULL_ARG) << request;
    }
}

// The rows are built when the tests are registered, so the processor is asked about its features
// at that time. The last argument turns each id into the readable end of the test name, which must
// be unique within the suite.
INSTANTIATE_TEST_SUITE_P(BuiltIn, SoftwareItem, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return algName(info.param.id); });

// The table above covers exactly the items the list holds now.
TEST(SoftwareItems, TheTableCoversEveryPresentItem) {
    std::set<std::int32_t> tabled;
    for (const Row& row : rows()) tabled.insert(row.id);
    // Comparing sets ignores the order of the rows and fails in both directions: for a present
    // item without a row, and for a row whose item is not among the present ones.
    EXPECT_EQ(tabled, provider_tables::kPresent);
}

}  // namespace
