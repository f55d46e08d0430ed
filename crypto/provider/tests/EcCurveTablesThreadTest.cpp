// The named curves' precomputed tables are built at the first request; requests from many
// threads at once all get the one table, built once.

#include "provider/ops/pk/ec_op.h"

#include "dispatch/res_item.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(EcCurveTables, ManyThreadsGetOneTable) {
    constexpr int kThreads = 8;
    for (int index = 0; index < 2; ++index) {  // the first two curves: 163-bit binary curves, small tables
        const Z_RES_ITEM* item = zi_prov_ec_curve_table_item(index);
        ASSERT_NE(item, nullptr);
        std::vector<const ZI_EC_BYTES*> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const ZI_EC_BYTES* table = nullptr;
                if (Z_RES_ITEM_get_extra(item, &table) == 0) seen[t] = table;
            });
        }
        for (std::thread& thread : threads) thread.join();
        ASSERT_NE(seen[0], nullptr);
        EXPECT_GT(seen[0]->length, 2u);
        for (const ZI_EC_BYTES* table : seen) EXPECT_EQ(table, seen[0]);
    }
}

}  // namespace
