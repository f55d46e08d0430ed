#include "provider/alg_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string name(std::int32_t id) {
    const char* n = zi_id_table_find(zi_alg_name_table(), id, ZI_ID_TABLE_NAME, nullptr);
    return n ? n : "<none>";
}

// Ids are written as numbers here: they pin the names of z_alg.h to the published numbers.
TEST(AlgorithmNames, LookupsByIdTakeTheFirstRow) {
    struct Case { std::int32_t id; const char* name; };
    for (auto [id, expected] : {Case{0, "UNKNOWN"}, Case{10004, "RSA_PKCS1_OAEP_SHA256"},
                                Case{142, "AES_128_CBC"}, Case{162, "SHA256"}, Case{50102, "HMAC_SHA256"},
                                Case{100001, "RANDOM"}, Case{100003, "FAST RANDOM"}, Case{1, "SIGNATURE_TYPE_DER"},
                                Case{120006, "KW_P11_AES_256_CBC"}, Case{272, "CAM_256_OFB"}, Case{99999, "<none>"}}) {
        EXPECT_EQ(name(id), expected) << id;
    }
    EXPECT_STREQ(zi_id_table_find(zi_alg_name_table(), 30, ZI_ID_TABLE_TEXT, nullptr), "DES in CFB64  mode");
    EXPECT_STREQ(zi_id_table_find(zi_alg_name_table(), 262, ZI_ID_TABLE_TEXT, nullptr), "Camellia 128 in CBC Mode");
    EXPECT_STREQ(zi_id_table_find(zi_alg_name_table(), 10403, ZI_ID_TABLE_TEXT, nullptr), "DSA Parameter Generation");
}

// 199 rows follow the two for id 0; every name is distinct, and only 10004 and 0 repeat an id.
TEST(AlgorithmNames, TableShape) {
    std::set<std::string> names;
    std::multiset<std::int32_t> ids;
    int rows = 0;
    for (const Z_ID_NAME* row = zi_alg_name_table(); row->name != nullptr; ++row, ++rows) {
        EXPECT_TRUE(names.insert(row->name).second) << row->name;
        ASSERT_NE(row->text, nullptr) << row->name;
        ids.insert(row->id);
    }
    EXPECT_EQ(rows, 201);
    EXPECT_EQ(ids.count(10004), 2u);
    EXPECT_EQ(ids.count(0), 3u);  // UNKNOWN, NULL and SIGNATURE_TYPE_NONE
}

}  // namespace
