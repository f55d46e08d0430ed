// Settings of crypto objects: the ids every object answers, settings stored before binding
// and handed over after it, the kinds' own handlers, the saved cipher state, duplicates and
// the error list.

#include "lookup/res_filter.h"
#include "CrFixture.h"

#include "harness/Bytes.h"

namespace {

using namespace testing_cr;

// Z_DATA carries a length and no terminator, so the length has to be passed on.
std::string text(const Z_DATA& d) { return std::string(reinterpret_cast<const char*>(d.data), d.length); }

// ---- ids of every object ----

TEST_F(CrTest, ObjectsDescribeThemselves) {
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC, 0x8);
    std::int32_t value = -1;
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_KIND, &value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_ALGORITHM, &value), 0);
    EXPECT_EQ(value, 142);
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_FLAGS, &value), 0);
    EXPECT_EQ(value, 0x8);
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_COPY_WORD, &value), 0);
    EXPECT_EQ(value, 0);
    Z_MEM* mem = nullptr;
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_MEM, &mem), 0);
    EXPECT_EQ(mem, &counting.mem);
    Z_CR_CTX* owner = nullptr;
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_CONTEXT, &owner), 0);
    EXPECT_EQ(owner, ctx);
    // The provider is known once bound.
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_PROVIDER_VERSION, &value), Z_ERR_INIT_NOT_CALLED);
    Z_DATA name{};
    // The name is also a setting that callers can store to restrict the lookup, so an unbound
    // object without one reports a missing value, not a missing init as for the version.
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_PROVIDER_NAME, &name), Z_ERR_NOT_FOUND);
    ASSERT_EQ(bind(o), 0);
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_PROVIDER_VERSION, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_PROVIDER_NAME, &name), 0);
    EXPECT_EQ(text(name), "ALPHA");
    Z_CR_free(o);
}

// Runs the same checks on an unbound and a bound object. The outcome must not differ, because the
// object itself keeps these values.
TEST_F(CrTest, CommonValuesAreKeptWhetherBoundOrNot) {
    for (bool bound : {false, true}) {
        Z_CR* o = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
        if (bound) {
            ASSERT_EQ(bind(o), 0);
        }
        // Drops the lines that binding logged, so that the check for no events at the end sees
        // only what the settings caused.
        takeEvents();
        // Byte strings: stored, read back, removed by a null value.
        for (std::int32_t id : {18183, 18186, 18187, 18434, 30204, 30205}) {
            Z_DATA in = dataOf("label");
            ASSERT_EQ(Z_CR_set_info(o, id, &in), 0);
            Z_DATA out{};
            ASSERT_EQ(Z_CR_get_info(o, id, &out), 0);
            EXPECT_EQ(text(out), "label");
            EXPECT_NE(out.data, in.data) << "a copy is kept";
            ASSERT_EQ(Z_CR_set_info(o, id, nullptr), 0);
            EXPECT_EQ(Z_CR_get_info(o, id, &out), Z_ERR_NOT_FOUND);
        }
        // Integers: a null value is refused.
        for (std::int32_t id : {18188, 18189, 18190, 18191, 18192, 18193, 18432, 18433, 18436, 30020}) {
            // The value differs from id to id (18188 gives 54564), so a read that returned what an
            // earlier id had stored would fail.
            std::int32_t in = id * 3, out = 0;
            EXPECT_EQ(Z_CR_set_info(o, id, nullptr), Z_ERR_NULL_ARG);
            ASSERT_EQ(Z_CR_set_info(o, id, &in), 0);
            ASSERT_EQ(Z_CR_get_info(o, id, &out), 0);
            EXPECT_EQ(out, in);
        }
        // Here the pointer itself is kept, not what it points at: the read has to give back the
        // address of marker.
        int marker = 0;
        ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_CONTEXT_INFO2, &marker), 0);
        void* read = nullptr;
        ASSERT_EQ(Z_CR_get_info(o, Z_CR_INFO_CONTEXT_INFO2, &read), 0);
        EXPECT_EQ(read, &marker);
        // None of these reached the implementation.
        EXPECT_TRUE(takeEvents().empty());
        Z_CR_free(o);
    }
}

// The record is input and output at once. The call copies the 4 bytes and then redirects
// record.data to the copy, so the caller's record no longer points at its own array afterwards.
TEST_F(CrTest, TheIvRecordPointsAtTheStoredCopy) {
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    std::uint8_t iv[4] = {9, 8, 7, 6};
    Z_DATA record{4, iv};
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_IV, &record), 0);
    EXPECT_NE(record.data, iv);
    EXPECT_EQ(std::memcmp(record.data, iv, 4), 0);
    EXPECT_EQ(Z_CR_set_info(o, Z_CR_INFO_IV, nullptr), Z_ERR_NULL_ARG);
    Z_CR_free(o);
}

TEST_F(CrTest, UnknownIdsAndMissingHandlers) {
    Z_CR* o = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    std::int32_t value = 0;
    EXPECT_EQ(Z_CR_set_info(o, 77777, &value), Z_ERR_BAD_TYPE);
    EXPECT_EQ(Z_CR_get_info(o, 77777, &value), Z_ERR_BAD_TYPE);
    // 44002 has a get handler only.
    EXPECT_EQ(Z_CR_set_info(o, 44002, &value), Z_ERR_BAD_TYPE);
    Z_CR_free(o);
    // A bound implementation without get or set info is noted.
    Z_CR* bare = make(2, fake::kNoDuplicateCipher);
    ASSERT_EQ(bind(bare), 0);
    const ZI_CR_IMPL* record = bare->impl;
    // The slots are cleared in a local copy, which leaves the provider's own record untouched for
    // other objects.
    ZI_CR_IMPL stripped = *record;
    stripped.getInfo = nullptr;
    stripped.setInfo = nullptr;
    bare->impl = &stripped;
    EXPECT_EQ(Z_CR_get_info(bare, 41005, &value), Z_ERR_BAD_TYPE);
    EXPECT_EQ(Z_CR_set_info(bare, 41003, &value), Z_ERR_BAD_TYPE);
    // The notes stand in the order of the calls: the failed get is noted with routine 14, the
    // failed set with 13, both with reason 8. noteCode(14, 8) is (14 << 12) | 8, that is 57352.
    EXPECT_EQ(notesOf(bare), (std::vector<std::uint32_t>{noteCode(14, 8), noteCode(13, 8)}));
    // The real record must be back before the free, so that the object ends with the
    // implementation it was bound to.
    bare->impl = record;
    Z_CR_free(bare);
}

// ---- settings before and after binding ----

TEST_F(CrTest, SettingsGivenBeforeBindingAreHandedOverInOrder) {
    // Three settings of two types are given in an order that is not that of their ids, so the
    // events can tell the order of writing from a sorted one.
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    std::int32_t padding = 1, bits = 40;
    Z_DATA salt = dataOf("salt");
    ASSERT_EQ(Z_CR_set_info(o, 41003, &padding), 0);
    ASSERT_EQ(Z_CR_set_info(o, 30016, &salt), 0);
    ASSERT_EQ(Z_CR_set_info(o, 41001, &bits), 0);
    std::int32_t read = 0;
    ASSERT_EQ(Z_CR_get_info(o, 41003, &read), 0);
    EXPECT_EQ(read, 1);
    EXPECT_TRUE(takeEvents().empty()) << "nothing is bound yet";
    ASSERT_EQ(bind(o), 0);
    // The stored settings go in after the attach and before the init, so the implementation knows
    // them when it starts. Byte strings are logged in hex: 73616c74 is "salt".
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "set alpha 41003 1", "set alpha 30016 73616c74",
                                    "set alpha 41001 40", "init-encrypt alpha"}));
    // Once bound, the implementation answers and is told.
    std::int32_t changed = 64;
    ASSERT_EQ(Z_CR_set_info(o, 41001, &changed), 0);
    EXPECT_EQ(takeEvents(), (Events{"set alpha 41001 64"}));
    ASSERT_EQ(Z_CR_get_info(o, 41001, &read), 0);
    EXPECT_EQ(read, 64);
    Z_CR_free(o);
}

// The object is bound to ALPHA, then moved to BETA by a new provider name and a second bind. Only
// what ALPHA accepted may be replayed: 41014 reaches BETA, while the refused 41013 must not have
// been stored.
TEST_F(CrTest, ASettingTheImplementationRefusesIsNotReplayed) {
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    ASSERT_EQ(bind(o), 0);
    std::int32_t value = 5;
    EXPECT_EQ(Z_CR_set_info(o, 41013, &value), Z_ERR_NOT_SUPPORTED);
    ASSERT_EQ(Z_CR_set_info(o, 41014, &value), 0);
    Z_DATA beta = dataOf("BETA");
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_PROVIDER_NAME, &beta), 0);
    // Clears the lines of the first bind and of both set calls, so that only the rebinding is
    // compared.
    takeEvents();
    ASSERT_EQ(bind(o), 0);
    EXPECT_EQ(takeEvents(), (Events{"detach alpha", "attach beta", "set beta 41014", "init-encrypt beta"}));
    Z_CR_free(o);
}

// ---- the settings tree ----

std::string itemText(const Z_ITEM* item) {
    // For byte-string items only: an integer item keeps its value in the length and has null data.
    return std::string(reinterpret_cast<const char*>(item->data), item->length);
}

// Looks behind the get and set calls at the tree itself. An item is found by group and id: the IV
// lies in group 16, the plain integer in group 1 and the other settings used here in group 129.
// The tag tells the type: 257 for an integer, 256 for bytes, 272 for a held object.
TEST_F(CrTest, SettingsAreTaggedItemsOfTheObjectsNodeTree) {
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    Z_CR* random = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    std::int32_t padding = 1, plain = -7;
    Z_DATA salt = dataOf("salt");
    std::uint8_t iv[4] = {1, 2, 3, 4};
    Z_DATA record{4, iv};
    ASSERT_EQ(Z_CR_set_info(o, 41003, &padding), 0);
    ASSERT_EQ(Z_CR_set_info(o, 30016, &salt), 0);
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_PLAIN_INT, &plain), 0);
    ASSERT_EQ(Z_CR_set_info(o, 30011, random), 0);
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_IV, &record), 0);

    Z_ITEM* item = nullptr;
    ASSERT_EQ(zi_node_tree_find(o->settings, 129, 41003, nullptr, &item, 0), 0);
    EXPECT_EQ(item->tag, 257);
    EXPECT_EQ(item->length, 1) << "an integer is held in the length";
    EXPECT_EQ(item->data, nullptr);
    ASSERT_EQ(zi_node_tree_find(o->settings, 129, 30016, nullptr, &item, 0), 0);
    EXPECT_EQ(item->tag, 256);
    EXPECT_EQ(itemText(item), "salt");
    EXPECT_NE(item->data, salt.data);
    EXPECT_TRUE(item->flags & ZI_ITEM_WIPE) << "stored byte strings are wiped when they go";
    ASSERT_EQ(zi_node_tree_find(o->settings, 1, Z_CR_INFO_PLAIN_INT, nullptr, &item, 0), 0);
    EXPECT_EQ(item->tag, 257);
    // The length is signed, so a negative integer survives the storage.
    EXPECT_EQ(item->length, -7);
    ASSERT_EQ(zi_node_tree_find(o->settings, 16, Z_CR_INFO_IV, nullptr, &item, 0), 0);
    EXPECT_EQ(item->data, record.data) << "the IV record points at the stored item";
    ASSERT_EQ(zi_node_tree_find(o->settings, 129, 30011, nullptr, &item, 0), 0);
    EXPECT_EQ(item->tag, 272);
    EXPECT_EQ(static_cast<void*>(item->data), static_cast<void*>(random));
    // One reference comes from make() and one from the tree.
    EXPECT_EQ(random->references, 2) << "the tree holds a reference";

    // Items put into the tree are settings the object answers.
    ASSERT_EQ(zi_node_tree_add(o->settings, 129, 41001, 257, nullptr, 48, ZI_ITEM_REPLACE), 0);
    std::int32_t bits = 0;
    ASSERT_EQ(Z_CR_get_info(o, 41001, &bits), 0);
    EXPECT_EQ(bits, 48);
    // The wrong kind of item for a setting is refused, not misread.
    ASSERT_EQ(zi_node_tree_add(o->settings, 129, 41020, 256, "xy", 2, ZI_ITEM_COPY | ZI_ITEM_REPLACE), 0);
    EXPECT_EQ(Z_CR_get_info(o, 41020, &bits), Z_ERR_BAD_TYPE);
    ASSERT_EQ(zi_node_tree_remove(o->settings, 129, 41020), 0);

    // Freed before its holder on purpose: the tree's reference keeps the random object alive until
    // the cipher object goes.
    Z_CR_free(random);
    Z_CR_free(o);  // releases the held object; the fixture checks that nothing is left
}

// Replacing a setting also moves it to the end. 41003 was written first, but its second write
// comes after 41001, so binding hands over 41001 and then 41003 with the new value 0.
TEST_F(CrTest, ASettingWrittenAgainIsReplacedAndHandedOverLast) {
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    std::int32_t first = 1, bits = 40, again = 0;
    ASSERT_EQ(Z_CR_set_info(o, 41003, &first), 0);
    ASSERT_EQ(Z_CR_set_info(o, 41001, &bits), 0);
    ASSERT_EQ(Z_CR_set_info(o, 41003, &again), 0);
    std::int32_t position = 0, copies = 0;
    // The position is a cursor that lets each search go on behind the last match; the loop ends
    // when the search fails. A second copy of 41003 would make the count 2.
    for (Z_ITEM* item = nullptr; zi_node_tree_find(o->settings, 129, 41003, &position, &item, 0) == 0;) ++copies;
    EXPECT_EQ(copies, 1);
    ASSERT_EQ(bind(o), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "set alpha 41001 40", "set alpha 41003 0", "init-encrypt alpha"}));
    Z_CR_free(o);
}

TEST_F(CrTest, AnEmptyByteStringKeepsNoPointerToTheCallersBytes) {
    Z_CR* o = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    // The pointer is not null although the length is 0, so a setter that simply kept the record
    // would be caught by the null check below.
    Z_DATA empty{0, reinterpret_cast<std::uint8_t*>(const_cast<char*>("unused"))};
    ASSERT_EQ(Z_CR_set_info(o, 18187, &empty), 0);
    // Starts at 7 to prove that the read writes the length 0 and does not just leave the record
    // alone.
    Z_DATA out{7, nullptr};
    ASSERT_EQ(Z_CR_get_info(o, 18187, &out), 0);
    EXPECT_EQ(out.length, 0u);
    EXPECT_EQ(out.data, nullptr);
    Z_CR_free(o);
}

// ---- the symmetric cipher's own handlers ----

TEST_F(CrTest, CipherReadsFallBackToTheImplementationItem) {
    // Never bound in this test, so no implementation is there to answer the reads.
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    struct Row {
        std::int32_t id;
        std::int32_t expected;
    };
    // The fake 142 item answers block 16, key 16, IV 16, padding 1.
    for (Row row : {Row{41005, 16}, Row{41009, 16}, Row{30002, 16}, Row{41004, 16}, Row{41002, 1},
                    Row{41001, 0}, Row{41007, 0}}) {
        // Starts at -1, because two rows expect 0 and would otherwise pass without anything being
        // written.
        std::int32_t value = -1;
        EXPECT_EQ(Z_CR_get_info(o, row.id, &value), 0) << row.id;
        EXPECT_EQ(value, row.expected) << row.id;
    }
    std::int32_t eight = 8, value = 0;
    ASSERT_EQ(Z_CR_set_info(o, 41009, &eight), 0);
    ASSERT_EQ(Z_CR_get_info(o, 41009, &value), 0);
    EXPECT_EQ(value, 8) << "a stored value comes first";
    EXPECT_EQ(Z_CR_set_info(o, 41004, &eight), Z_ERR_BAD_TYPE) << "41004 is read-only";
    Z_CR_free(o);

    // The item is looked up without the direction bits, so an object that encrypts still
    // finds the only item of its algorithm, which decrypts.
    Z_CR* encrypting = nullptr;
    // The request carries the item itself together with flag 0x8. That gives an encrypting object
    // although its algorithm has only a decrypting item, and the reads below then have to find
    // that item by their own lookup.
    ZI_CR_NEW_REQUEST request{2, fake::kDecryptOnlyCipher, 0x8, nullptr, fake::item(fake::kDecryptOnlyCipher),
                              &encrypting};
    ASSERT_EQ(ctx->method->control(ctx, Z_CR_CTX_CTRL_NEW_OBJECT, 0, &request), 0);
    ASSERT_EQ(Z_CR_get_info(encrypting, 41005, &value), 0);
    EXPECT_EQ(value, 12);
    ASSERT_EQ(Z_CR_get_info(encrypting, 30002, &value), 0);
    EXPECT_EQ(value, 24);
    Z_CR_free(encrypting);
}

TEST_F(CrTest, PasswordParametersFillTheirSettings) {
    // Both algorithms take the same record, but only kPbes2 keeps its last two numbers, under
    // 45004 and 30019. For 142 those two ids stay unset.
    for (std::int32_t algorithm : {142, fake::kPbes2}) {
        Z_CR* o = make(2, algorithm);
        ZI_CR_PBE_PARAMS params{dataOf("password"), dataOf("salt"), 2048, 50102, 142};
        ASSERT_EQ(Z_CR_set_info(o, 30018, &params), 0);
        Z_DATA salt{};
        ASSERT_EQ(Z_CR_get_info(o, 30016, &salt), 0);
        EXPECT_EQ(text(salt), "salt");
        std::int32_t value = 0;
        ASSERT_EQ(Z_CR_get_info(o, 30017, &value), 0);
        EXPECT_EQ(value, 2048);
        bool pbes2 = algorithm == fake::kPbes2;
        EXPECT_EQ(Z_CR_get_info(o, 45004, &value), pbes2 ? 0 : Z_ERR_NOT_FOUND);
        EXPECT_EQ(Z_CR_get_info(o, 30019, &value), pbes2 ? 0 : Z_ERR_NOT_FOUND);
        if (pbes2) {
            // Holds what the last read, that of 30019, has written.
            EXPECT_EQ(value, 142);
        }
        EXPECT_EQ(Z_CR_set_info(o, 30018, nullptr), Z_ERR_NULL_ARG);
        // Bound, the parts reach the implementation once each, the record itself never.
        ASSERT_EQ(bind(o), 0);
        // Binding replays the settings stored above; these lines are dropped so that the parts of
        // the second write are counted alone.
        takeEvents();
        ASSERT_EQ(Z_CR_set_info(o, 30018, &params), 0);
        // The parts arrive in the order password, salt, count, as 30015, 30016 and 30017. The
        // password is logged as the hex of its bytes.
        Events expected{"set " + std::string(pbes2 ? "pbes2" : "alpha") + " 30015 70617373776f7264",
                        "set " + std::string(pbes2 ? "pbes2" : "alpha") + " 30016 73616c74",
                        "set " + std::string(pbes2 ? "pbes2" : "alpha") + " 30017 2048"};
        if (pbes2) {
            expected.push_back("set pbes2 45004 50102");
            expected.push_back("set pbes2 30019 142");
        }
        EXPECT_EQ(takeEvents(), expected);
        Z_CR_free(o);
    }
}

// Neither object is bound, so the lengths must come from the item that would serve it. The MAC's
// 20 is what its fake item answers, and it differs from the digest's 32, so a mix-up of the two
// items would show.
TEST_F(CrTest, DigestAndMacLengthsComeFromTheItem) {
    Z_CR* digest = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    Z_CR* mac = make(Z_CR_KIND_MAC, Z_ALG_HMAC_SHA256, 0x84);
    std::int32_t value = 0;
    ASSERT_EQ(Z_CR_get_info(digest, 44002, &value), 0);
    EXPECT_EQ(value, 32);
    ASSERT_EQ(Z_CR_get_info(digest, 44003, &value), 0);
    EXPECT_EQ(value, 64);
    ASSERT_EQ(Z_CR_get_info(mac, 44002, &value), 0);
    EXPECT_EQ(value, 20);
    ASSERT_EQ(Z_CR_get_info(mac, 44003, &value), 0);
    EXPECT_EQ(value, 64);
    Z_CR_free(digest);
    Z_CR_free(mac);
}

// ---- the random kind forwards its settings ----

TEST_F(CrTest, RandomSettingsBindTheObjectFirst) {
    // Unlike a cipher, an unbound random object does not store this setting for later: the set
    // call binds it at once, which is why the attach line comes before the set line.
    Z_CR* o = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    std::int32_t one = 1, value = 0;
    ASSERT_EQ(Z_CR_set_info(o, 49008, &one), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "set alpha 49008 1"}));
    // Bound: the implementation alone is told, once.
    ASSERT_EQ(Z_CR_set_info(o, 49009, &one), 0);
    EXPECT_EQ(takeEvents(), (Events{"set alpha 49009 1"}));
    Z_CR_free(o);
    // Removes the line logged by the free, so that the next check starts empty.
    takeEvents();

    Z_CR* reading = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    // Reading binds too. The implementation does not support the id, yet the object has been
    // attached by then, as the event shows.
    EXPECT_EQ(Z_CR_get_info(reading, 49009, &value), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(takeEvents(), (Events{"attach alpha"}));
    Z_CR_free(reading);

    // The inner random object is also kept by the object (with a reference) when it is
    // given before binding.
    Z_CR* outer = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    Z_CR* inner = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    ASSERT_EQ(Z_CR_set_info(outer, 49022, inner), 0);
    Z_CR* read = nullptr;
    ASSERT_EQ(Z_CR_get_info(outer, 49022, &read), 0);
    EXPECT_EQ(read, inner);
    // The outer object holds its own reference, so the inner one may be given up first.
    Z_CR_free(inner);
    Z_CR_free(outer);
}

// ---- saved cipher state ----

zel::test::Bytes savedState(std::uint8_t format, std::int32_t algorithm, std::uint8_t direction,
                            const std::string& provider, const zel::test::Bytes& own) {
    // Builds the header by hand: format in byte 0, algorithm in bytes 1 to 4, direction in byte 5,
    // length of the provider name in bytes 6 to 9, both numbers with the high byte first. The name
    // starts at byte 10 and the implementation's own state follows it. Algorithm 142 becomes 00 00
    // 00 8E.
    zel::test::Bytes blob{format};
    for (int shift : {24, 16, 8, 0})
        blob.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(algorithm) >> shift));
    blob.push_back(direction);
    // Made unsigned and 32 bits wide, so that a shift by 24 is well defined.
    auto length = static_cast<std::uint32_t>(provider.size());
    for (int shift : {24, 16, 8, 0}) blob.push_back(static_cast<std::uint8_t>(length >> shift));
    blob.insert(blob.end(), provider.begin(), provider.end());
    blob.insert(blob.end(), own.begin(), own.end());
    return blob;
}

// A blob that must be refused; the name says in a failure message which one it was.
struct Rejected {
    const char* name;
    zel::test::Bytes blob;
};

// Each blob breaks one rule of the header that savedState() writes. The first has 9 bytes, one
// less than the 10 that come before the name.
TEST_F(CrTest, SavedCipherStatesThatAreRefused) {
    const zel::test::Bytes own{0xC0, 0xDE};
    std::vector<Rejected> cases = {
        {"shorter than the header", zel::test::Bytes(9, 2)},
        {"format 3", savedState(3, 142, 1, "ALPHA", own)},
        {"format 1", savedState(1, 142, 1, "ALPHA", own)},
        {"another algorithm", savedState(2, 150, 1, "ALPHA", own)},
        {"direction the object does not have", savedState(2, 142, 0, "ALPHA", own)},
        {"no state of the implementation", savedState(2, 142, 1, "ALPHA", {})},
    };
    zel::test::Bytes overlong = savedState(2, 142, 1, "ALPHA", own);
    // Byte 9 is the low byte of the name length, so the header now claims 200 bytes of name while
    // the whole blob has 17: 10 of header, 5 of "ALPHA" and 2 of state.
    overlong[9] = 200;  // a name length past the end
    cases.push_back({"name longer than the blob", overlong});
    for (const Rejected& c : cases) {
        // A new object for each blob, so that its error list can hold one note only. Flag 0x8
        // fixes the direction, which is what makes direction 0 a mismatch.
        Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC, 0x8);
        Z_DATA blob{static_cast<std::uint32_t>(c.blob.size()), const_cast<std::uint8_t*>(c.blob.data())};
        EXPECT_EQ(Z_CR_set_info(o, 30023, &blob), Z_ERR_INVALID_STATE) << c.name;
        EXPECT_EQ(notesOf(o), (std::vector<std::uint32_t>{noteCode(3, 10)})) << c.name;
        // The header has to be checked before anything is bound: a refused blob leaves the object
        // as it was.
        EXPECT_EQ(o->impl, nullptr) << c.name;
        Z_CR_free(o);
    }
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC, 0x8);
    EXPECT_EQ(Z_CR_set_info(o, 30023, nullptr), Z_ERR_NULL_ARG);
    // A null record is told apart from a bad blob by its reason, 9 instead of 10, under the same
    // routine 3.
    EXPECT_EQ(notesOf(o), (std::vector<std::uint32_t>{noteCode(3, 9)}));
    // The header is well formed here, so the failure comes from the lookup and has the lookup's
    // code, not Z_ERR_INVALID_STATE.
    zel::test::Bytes unknown = savedState(2, 142, 1, "GAMMA", own);
    Z_DATA blob{static_cast<std::uint32_t>(unknown.size()), unknown.data()};
    EXPECT_EQ(Z_CR_set_info(o, 30023, &blob), Z_ERR_NOT_FOUND) << "no item of that provider";
    Z_CR_free(o);
    // Covers the whole test: none of the blobs, not even the well-formed one, got as far as
    // attaching an implementation.
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(CrTest, ASavedCipherStateBindsTheProviderItNames) {
    const zel::test::Bytes own{0xC0, 0xDE};
    zel::test::Bytes alpha = savedState(2, 142, 1, "ALPHA", own);
    zel::test::Bytes beta = savedState(2, 142, 0, "BETA", own);
    Z_DATA alphaBlob{static_cast<std::uint32_t>(alpha.size()), alpha.data()};
    Z_DATA betaBlob{static_cast<std::uint32_t>(beta.size()), beta.data()};
    // Made without a direction flag, so it accepts the BETA blob with direction 0 as well as the
    // ALPHA blob with direction 1.
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    // Unbound: bound to the named provider's item, which gets what follows the header.
    ASSERT_EQ(Z_CR_set_info(o, 30023, &betaBlob), 0);
    // Only the own bytes C0 DE are passed on; the header and the provider name stay with the
    // object.
    EXPECT_EQ(takeEvents(), (Events{"attach beta", "set beta 30023 c0de"}));
    // Bound to another provider: rebound.
    ASSERT_EQ(Z_CR_set_info(o, 30023, &alphaBlob), 0);
    EXPECT_EQ(takeEvents(), (Events{"detach beta", "attach alpha", "set alpha 30023 c0de"}));
    // Bound to that provider: the state goes straight in, once.
    ASSERT_EQ(Z_CR_set_info(o, 30023, &alphaBlob), 0);
    EXPECT_EQ(takeEvents(), (Events{"set alpha 30023 c0de"}));
    Z_CR_free(o);
}

// ---- duplicates ----

TEST_F(CrTest, DuplicatesCarryBindingAndSettings) {
    // Duplicates the same object twice, first unbound and then bound. The unbound copy gets the
    // setting but no implementation.
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    std::int32_t padding = 1;
    ASSERT_EQ(Z_CR_set_info(o, 41003, &padding), 0);
    Z_CR* unboundCopy = nullptr;
    ASSERT_EQ(o->method->duplicate(o, 0, &unboundCopy), 0);
    EXPECT_EQ(unboundCopy->impl, nullptr);
    std::int32_t value = 0;
    ASSERT_EQ(Z_CR_get_info(unboundCopy, 41003, &value), 0);
    EXPECT_EQ(value, 1);

    ASSERT_EQ(bind(o), 0);
    o->copyWord = 77;
    takeEvents();
    Z_CR* copy = nullptr;
    ASSERT_EQ(o->method->duplicate(o, 0, &copy), 0);
    // The copy is attached and given the stored settings before the implementation's duplicate
    // slot runs. No init line appears, because the copied state takes the place of an init.
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "set alpha 41003 1", "duplicate alpha"}));
    // The copy uses the very item of its source, so another provider cannot take over the copied
    // state.
    EXPECT_EQ(copy->implItem, o->implItem);
    ASSERT_EQ(Z_CR_get_info(copy, Z_CR_INFO_COPY_WORD, &value), 0);
    EXPECT_EQ(value, 77);
    for (Z_CR* x : {o, copy, unboundCopy}) Z_CR_free(x);
}

TEST_F(CrTest, ADuplicateKeepsTheProviderRestriction) {
    Z_CR* o = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    Z_DATA beta = dataOf("BETA");
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_PROVIDER_NAME, &beta), 0);
    Z_CR* copy = nullptr;
    ASSERT_EQ(o->method->duplicate(o, 0, &copy), 0);
    // Freed before the copy binds, so the restriction must live in the copy itself. If it were
    // lost, the lookup would choose ALPHA, the first provider for this digest.
    Z_CR_free(o);
    ASSERT_EQ(Z_CR_digest_init(copy), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach beta", "init beta"}));
    Z_CR_free(copy);
}

TEST_F(CrTest, DuplicateNeedsTheImplementationsCopySlot) {
    Z_CR* o = make(2, fake::kNoDuplicateCipher);
    ASSERT_EQ(bind(o), 0);
    Z_CR* copy = nullptr;
    // The failure must leave no half-made copy behind, and it is noted on the source object, the
    // only one the caller still has.
    EXPECT_EQ(o->method->duplicate(o, 0, &copy), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(notesOf(o), (std::vector<std::uint32_t>{noteCode(0, 4)}));
    Z_CR_free(o);
}

TEST_F(CrTest, ADuplicateOfAnObjectBoundAtCreationIsAttachedOnce) {
    // make() already binds an object of this kind, and its attach line is dropped here. The copy
    // must then show a single attach, not one from its creation and another from the duplication.
    Z_CR* o = make(Z_CR_KIND_KDF, Z_ALG_KDF_X963_SHA1);
    takeEvents();
    Z_CR* copy = nullptr;
    ASSERT_EQ(o->method->duplicate(o, 0, &copy), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "duplicate alpha"}));
    Z_CR_free(copy);
    Z_CR_free(o);
    // Two objects lived, so there are two detach lines; an extra attach would have left the pair
    // uneven.
    EXPECT_EQ(takeEvents(), (Events{"detach alpha", "detach alpha"}));
}

// The password-based cipher objects copy their inner cipher this way, with argument 0.
TEST_F(CrTest, TheGenericQueryDuplicatesACryptoObjectIntoItsOwnMemory) {
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    Z_CR* random = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    std::int32_t padding = 1;
    ASSERT_EQ(Z_CR_set_info(o, 41003, &padding), 0);
    ASSERT_EQ(Z_CR_set_info(o, 30011, random), 0);
    ASSERT_EQ(bind(o), 0);
    takeEvents();
    Z_CR* copy = nullptr;
    ASSERT_EQ(zi_obj_query(o, 0, &copy), 0);
    ASSERT_NE(copy, nullptr);
    // The held random object is replayed as a setting like the integer; its line shows the id
    // without a value.
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "set alpha 41003 1", "set alpha 30011", "duplicate alpha"}));
    Z_MEM* mem = nullptr;
    ASSERT_EQ(Z_CR_get_info(copy, Z_CR_INFO_MEM, &mem), 0);
    EXPECT_EQ(mem, &counting.mem);
    // The copy has its own tree and items; a held object gains a reference for it.
    Z_ITEM* mine = nullptr;
    Z_ITEM* its = nullptr;
    ASSERT_EQ(zi_node_tree_find(o->settings, 129, 41003, nullptr, &mine, 0), 0);
    ASSERT_EQ(zi_node_tree_find(copy->settings, 129, 41003, nullptr, &its, 0), 0);
    EXPECT_NE(mine, its);
    EXPECT_EQ(its->length, 1);
    // One reference from make(), one from the tree of o and one from the tree of the copy.
    EXPECT_EQ(random->references, 3);

    // No memory object fits in 32 bits: any other argument is refused.
    Z_CR* refused = nullptr;
    EXPECT_EQ(zi_obj_query(o, 1, &refused), Z_ERR_BAD_VALUE);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(zi_obj_query(o, 0, nullptr), Z_ERR_NULL_ARG);
    Z_CR_free(o);
    Z_CR_free(random);
    // Freeing o and then the test's own reference takes the count from 3 to 1. Reading the member
    // is still valid because the copy, freed next, holds the last one.
    EXPECT_EQ(random->references, 1) << "the copy still holds it";
    Z_CR_free(copy);
}

// ---- controls and the error list ----

TEST_F(CrTest, ControlsOfAnObject) {
    Z_CR* a = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    Z_CR* b = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    EXPECT_EQ(a->method->control(a, 9999, 0, nullptr), Z_ERR_NOT_SUPPORTED);
    // References: the object survives one free per reference.
    ASSERT_EQ(a->method->control(a, Z_CR_CTRL_REFERENCE, 0, nullptr), 0);
    // With two references this free only lowers the count, so the read that follows still works on
    // a live object.
    Z_CR_free(a);
    std::int32_t kind = 0;
    EXPECT_EQ(Z_CR_get_info(a, Z_CR_INFO_KIND, &kind), 0);
    // A registered pair joins the object's lookups.
    Z_RES_FILTER_PAIR onlyHardware{&Zi_MODE_FILTER_HARDWARE, nullptr};
    ASSERT_EQ(a->method->control(a, Z_CR_CTRL_ADD_PAIR, 0, &onlyHardware), 0);
    // The filter leaves no item, as the lists used here have no hardware implementation. The
    // failed init also leaves the error on a that the next step copies.
    EXPECT_EQ(Z_CR_digest_init(a), Z_ERR_NOT_FOUND);
    // Copying the first error of another object; clearing.
    ASSERT_EQ(b->method->control(b, Z_CR_CTRL_COPY_ERROR, 0, a), 0);
    // The copied note keeps its own code, routine 4 and reason 1, or 16385 as a number; it is not
    // replaced by one about the copying.
    EXPECT_EQ(notesOf(b), (std::vector<std::uint32_t>{noteCode(4, 1)}));
    ASSERT_EQ(b->method->control(b, Z_CR_CTRL_CLEAR_ERRORS, 0, nullptr), 0);
    EXPECT_TRUE(notesOf(b).empty());
    // Gives back the second reference, taken by the control above; without it the fixture would
    // find live blocks.
    Z_CR_free(a);
    Z_CR_free(b);
}

}  // namespace
