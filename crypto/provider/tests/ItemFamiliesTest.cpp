// The get-data functions of the provider's item families, over items made here: which
// requests each family answers, what it gives, and its code for every other request.

#include "base/status.h"
#include "provider/item_data.h"
#include "z_cr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

const Z_PROVIDER kTestProvider = {1, 5, "TEST", 0};

// The function pointers in both records are null because the tests only compare the records'
// addresses and run no operation through them.
const ZI_CR_CIPHER_IMPL kCipherRecord = {{{1, Z_CR_KIND_CIPHER}, nullptr, nullptr, nullptr, nullptr, nullptr},
                                         nullptr, nullptr, nullptr, nullptr};
const ZI_CR_IMPL kRecord = {{1, Z_CR_KIND_RANDOM}, nullptr, nullptr, nullptr, nullptr, nullptr};
const int kElement = 7;

// Three variants of the same item data, each complete or lacking exactly one pointer, so a changed
// answer can be put down to that pointer.
const ZI_PROV_ITEM_DATA kWithElement = {&kRecord, &kElement};
const ZI_PROV_ITEM_DATA kWithoutElement = {&kRecord, nullptr};
const ZI_PROV_ITEM_DATA kWithoutRecord = {nullptr, &kElement};

// The item only points to its data, so the data must outlive it. The get-data function finds that
// data through the item it is handed.
Z_RES_ITEM makeItem(ZI_RES_GET_DATA_FN get, const void* data) {
    return {601, 1, 0, &kTestProvider, get, nullptr, data};
}

// Every family is asked the whole list, including numbers that only other families answer and
// some, such as 0, -1 and 9999, that have no entry in any family's table.
const std::vector<std::int32_t> kRequests = {0,    1,    2,    3,    1050, 1101, 1102, 1103, 1104, 1201,
                                             1202, 1301, 1302, 2001, 2002, 2003, 9999, -1, 1000000};

// What a request should do: its code, and what it writes (nothing, the record or the element).
enum class Writes { Nothing, Record, Element };
struct Expect {
    int rc;
    Writes writes;
};

// An entry in answers wins over otherwise. For pbes1, request 1103 has an entry and expects
// Z_ERR_NOT_SUPPORTED, while 1102 has none and falls to otherwise, Z_ERR_BAD_TYPE.
struct FamilyCase {
    const char* name;
    ZI_RES_GET_DATA_FN get;
    std::map<std::int32_t, Expect> answers;  // requests with their own answer
    Expect otherwise;
};

// GoogleTest finds this by argument-dependent lookup and prints the family's name in place of the
// struct's raw bytes.
void PrintTo(const FamilyCase& family, std::ostream* os) { *os << family.name; }

constexpr Expect kRecordOut{0, Writes::Record};
constexpr Expect kElementOut{0, Writes::Element};

// The expected behaviour of each family, used both for the parameterised tests and for the loop in
// WithoutAnElement. The last two families return 0 for requests they do not know and write
// nothing, so for them a zero code alone does not mean that a pointer was given. For ecdsa_verify
// that includes request 2.
std::vector<FamilyCase> families() {
    const Expect refused{Z_ERR_NOT_SUPPORTED, Writes::Nothing};
    const Expect badType{Z_ERR_BAD_TYPE, Writes::Nothing};
    return {
        {"pbes1", zi_prov_get_pbes1, {{1, kRecordOut}, {2, kElementOut}, {1101, refused}, {1103, refused}, {1104, refused}},
         badType},
        // Without an asking crypto object there is no inner cipher to ask.
        {"pbes2",
         zi_prov_get_pbes2,
         {{1, kRecordOut},
          {2, kElementOut},
          {1101, {Z_ERR_NOT_AVAILABLE, Writes::Nothing}},
          {1103, {Z_ERR_NOT_AVAILABLE, Writes::Nothing}},
          {1104, {Z_ERR_NOT_AVAILABLE, Writes::Nothing}}},
         badType},
        {"public_key", zi_prov_get_pkey, {{1, kRecordOut}, {2, kElementOut}}, refused},
        {"digest_and_sign", zi_prov_get_sig_digest, {{1, kRecordOut}, {2, kElementOut}}, refused},
        {"random", zi_prov_get_random, {{1, kRecordOut}, {2, kElementOut}}, refused},
        {"entropy_random", zi_prov_get_entropy_random, {{1, kRecordOut}, {2, kElementOut}}, refused},
        {"key_derivation", zi_prov_get_kdf, {{1, kRecordOut}, {2, kElementOut}}, badType},
        {"single_record", zi_prov_get_single, {{1, kRecordOut}}, refused},
        {"ecdsa_verify", zi_prov_get_ecdsa_verify, {{1, kRecordOut}}, {0, Writes::Nothing}},
        {"dsa", zi_prov_get_dsa, {{1, kRecordOut}, {2, kElementOut}}, {0, Writes::Nothing}},
    };
}

struct Written {
    int rc;
    const void* pointer;
};
// A valid address that no family should hand out. Starting from it rather than from null lets a
// test tell an answer of null from no answer at all.
constexpr const void* kUntouched = &kTestProvider;

// The output is a pointer here, so the pointer result means something only for requests that write
// one. A request that writes an integer needs its own variable, as the key length check further
// down does.
Written ask(const Z_RES_ITEM& item, std::int32_t request) {
    const void* out = kUntouched;
    int rc = item.getData(&item, request, &out);
    return {rc, out};
}

class ItemFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ItemFamily, AnswersItsRequestsAndRefusesTheRest) {
    const FamilyCase& family = GetParam();
    Z_RES_ITEM item = makeItem(family.get, &kWithElement);
    for (std::int32_t request : kRequests) {
        auto found = family.answers.find(request);
        Expect expect = found != family.answers.end() ? found->second : family.otherwise;
        // Code and pointer are both checked, so a family that refuses a request but still writes
        // to the output fails. For digest_and_sign, request 2 must give 0 and the address of
        // kElement, and request 1102 must give Z_ERR_NOT_SUPPORTED with the output left at
        // kUntouched.
        Written got = ask(item, request);
        EXPECT_EQ(got.rc, expect.rc) << "request " << request;
        const void* wanted = expect.writes == Writes::Record    ? static_cast<const void*>(&kRecord)
                             : expect.writes == Writes::Element ? static_cast<const void*>(&kElement)
                                                                : kUntouched;
        EXPECT_EQ(got.pointer, wanted) << "request " << request;
    }
}

// An item whose operation object does not exist yet has no record to give.
TEST_P(ItemFamily, WithoutARecordRequestOneGives10011) {
    // Only the record is missing; the element is still set. The expected code is the same for all
    // families, even those that answer unknown requests with Z_ERR_BAD_TYPE or 0.
    Z_RES_ITEM item = makeItem(GetParam().get, &kWithoutRecord);
    Written got = ask(item, 1);
    EXPECT_EQ(got.rc, Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(got.pointer, kUntouched);
}

// The family names become part of the test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, ItemFamily, ::testing::ValuesIn(families()),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

// Of the families that give a second element, only the random generators refuse request 2
// when they have none; the others hand out the empty element.
TEST(ItemFamilies, WithoutAnElement) {
    for (const FamilyCase& family : families()) {
        auto found = family.answers.find(2);
        // Passes over single_record and ecdsa_verify, whose tables have no entry for request 2.
        if (found == family.answers.end() || found->second.writes != Writes::Element) continue;
        Z_RES_ITEM item = makeItem(family.get, &kWithoutElement);
        Written got = ask(item, 2);
        // The whole name is compared, so entropy_random is not caught here and belongs to the
        // families that answer 0 with a null element. Their callers must check the pointer as well
        // as the code.
        if (std::string(family.name) == "random") {
            EXPECT_EQ(got.rc, Z_ERR_NOT_SUPPORTED);
            EXPECT_EQ(got.pointer, kUntouched);
        } else {
            EXPECT_EQ(got.rc, 0) << family.name;
            EXPECT_EQ(got.pointer, nullptr) << family.name;
        }
    }
}

// The families whose items stand in the list give their record once one is set.
TEST(ItemFamilies, RecordFamiliesGiveTheirRecord) {
    // The item holds the address of the record's base, yet the table below expects the address of
    // the whole cipher record. The two are equal because base is its first member.
    const ZI_PROV_CIPHER_DATA cipher = {&kCipherRecord.base, 16, nullptr, nullptr};
    const ZI_PROV_DIGEST_ITEM digest = {&kRecord, {nullptr, nullptr, 601, 1}};
    const ZI_PROV_HMAC_ITEM hmac = {&kRecord, {nullptr, nullptr, nullptr}};
    const ZI_PROV_KEYWRAP_DATA wrap = {&kRecord, {16, 8, nullptr, nullptr, 141}};
    // What counts as the element differs: cipher and key wrap items give their whole data struct,
    // digest and HMAC items the member inside it that follows the record.
    struct Case {
        ZI_RES_GET_DATA_FN get;
        const void* data;
        const void* record;
        const void* element;
    };
    for (const Case& c : {Case{zi_prov_get_cipher, &cipher, &kCipherRecord, &cipher},
                          Case{zi_prov_get_digest, &digest, &kRecord, &digest.digest},
                          Case{zi_prov_get_hmac, &hmac, &kRecord, &hmac.hmac},
                          Case{zi_prov_get_keywrap, &wrap, &kRecord, &wrap}}) {
        Z_RES_ITEM item = makeItem(c.get, c.data);
        EXPECT_EQ(ask(item, 1).rc, 0);
        EXPECT_EQ(ask(item, 1).pointer, c.record);
        EXPECT_EQ(ask(item, 2).pointer, c.element);
    }
}

// A cipher or digest item whose accessor gives no method reports it instead of answering.
TEST(ItemFamilies, MissingMethodsAreReported) {
    // The lambda captures nothing, so it converts to the plain function pointer the struct holds.
    // With a key length of -1 the length has to come from the method too, which is why 1102 is
    // among the failing requests below.
    const ZI_PROV_CIPHER_DATA variable = {nullptr, -1, [] { return static_cast<const Z_CIPHER_METHOD*>(nullptr); },
                                          nullptr};
    Z_RES_ITEM cipher = makeItem(zi_prov_get_cipher, &variable);
    for (std::int32_t request : {1101, 1102, 1103, 1104, 2001}) {
        EXPECT_EQ(ask(cipher, request).rc, Z_ERR_METHOD_UNDEFINED) << request;
    }
    // A fixed key length needs no method.
    const ZI_PROV_CIPHER_DATA fixed = {nullptr, 24, variable.method, nullptr};
    Z_RES_ITEM fixedItem = makeItem(zi_prov_get_cipher, &fixed);
    std::int32_t key = 0;
    // This request writes a 32-bit integer, so it is called directly with a matching variable
    // instead of through ask. The accessor still returns null, yet the answer is the 24 stored in
    // the item.
    EXPECT_EQ(fixedItem.getData(&fixedItem, 1102, &key), 0);
    EXPECT_EQ(key, 24);

    // The record can stay null because request 1 is not asked of this item; the accessor is
    // present but returns no method.
    const ZI_PROV_DIGEST_ITEM digest = {nullptr, {[] { return static_cast<const Z_DIGEST_METHOD*>(nullptr); }, nullptr,
                                                  601, 1}};
    Z_RES_ITEM digestItem = makeItem(zi_prov_get_digest, &digest);
    for (std::int32_t request : {1201, 1202, 2002}) {
        EXPECT_EQ(ask(digestItem, request).rc, Z_ERR_METHOD_UNDEFINED) << request;
    }
}

}  // namespace
