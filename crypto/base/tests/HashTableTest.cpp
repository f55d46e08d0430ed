/*
 * Exercises a hash table whose bucket count follows its load, and the text hash it uses by
 * default. The table holds pointers to the caller's records, so the fixture's pool owns the
 * entries and must keep them in place while the table refers to them. The largest test gives the
 * table and a std::unordered_map the same operations and compares each answer, and then the
 * table's shape, step by step. The last test compares the hash with a Python run.
 */
#include "base/hash_table.h"

#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Stored records begin with their zero-terminated key, so the default text hash and
// comparison see the key when given the record.
struct Entry {
    // Must stay first: the table is also given bare strings, so a record's address has to read as
    // its key. make() cuts keys to 15 characters; the longest used here, such as k999999, has 7.
    char key[16];
    int serial;
};

class HashTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zi_mem_new_default(&mem), 0);
        table = zi_hash_table_new(mem, nullptr, nullptr);
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override {
        zi_hash_table_clear(table);
        zi_mem_destroy(mem);
    }
    // A deque keeps its elements in place when it grows at the end, where a vector could move them
    // and leave the table with dangling pointers. Replaced and deleted entries stay in the pool
    // until the fixture goes.
    Entry* make(const std::string& key) {
        Entry& e = pool.emplace_back();
        std::snprintf(e.key, sizeof e.key, "%s", key.c_str());
        e.serial = static_cast<int>(pool.size());
        return &e;
    }
    Z_MEM* mem = nullptr;
    ZI_HASH_TABLE* table = nullptr;
    std::deque<Entry> pool;
};

TEST_F(HashTableTest, StartsWithEightOfSixteenBuckets) {
    EXPECT_EQ(table->bucketsInUse, 8);
    EXPECT_EQ(table->bucketsAlloc, 16);
    EXPECT_EQ(table->levelBuckets, 8);
    EXPECT_EQ(table->split, 0);
    // Loads are scaled by 256: 512 means two entries per bucket and 256 means one.
    EXPECT_EQ(table->expandLoad, 512);
    EXPECT_EQ(table->contractLoad, 256);
    EXPECT_EQ(zi_hash_table_new(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(HashTableTest, HundredKeysExpandTheTableAndStayFindable) {
    std::vector<Entry*> entries;
    for (int i = 0; i < 100; ++i) {
        entries.push_back(make("key" + std::to_string(i)));
        EXPECT_EQ(zi_hash_table_insert(table, entries.back()), nullptr);
    }
    EXPECT_GT(table->bucketsInUse, 8);
    EXPECT_EQ(table->items, 100u);
    for (Entry* e : entries) {
        // A copy at another address, so the lookup can succeed only by the key's text.
        Entry probe{};
        std::memcpy(probe.key, e->key, sizeof probe.key);
        EXPECT_EQ(zi_hash_table_lookup(table, &probe), e) << e->key;
    }
    Entry* again = make("key7");
    EXPECT_EQ(zi_hash_table_insert(table, again), entries[7]);  // replaced: the first comes back
    EXPECT_EQ(zi_hash_table_lookup(table, "key7"), again);
    EXPECT_EQ(table->items, 100u);
    EXPECT_EQ(zi_hash_table_delete(table, "absent"), nullptr);
    EXPECT_EQ(table->stats.missedDeletes, 1u);
}

std::uint32_t collide(const void*) { return 42; }
int compareEntries(const void* a, const void* b) {
    return std::strcmp(static_cast<const Entry*>(a)->key, static_cast<const Entry*>(b)->key);
}

TEST_F(HashTableTest, KeysThatShareAHashAreToldApartByTheCompareFunction) {
    ZI_HASH_TABLE* same = zi_hash_table_new(mem, collide, compareEntries);
    ASSERT_NE(same, nullptr);
    std::vector<Entry*> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back(make("c" + std::to_string(i)));
        ASSERT_EQ(zi_hash_table_insert(same, entries.back()), nullptr);
    }
    // Takes out every second entry of the one bucket that all 40 share, so each survivor must stay
    // reachable after its neighbours are gone.
    for (int i = 0; i < 40; i += 2) EXPECT_EQ(zi_hash_table_delete(same, entries[i]), entries[i]);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(zi_hash_table_lookup(same, entries[i]), i % 2 ? entries[i] : nullptr) << i;
    }
    zi_hash_table_clear(same);
}

// Random inserts, replacements, deletions and lookups, checked step by step against
// std::unordered_map, while the table grows through several levels and shrinks back.
TEST_F(HashTableTest, AgreesWithUnorderedMapAcrossExpandAndContractLevels) {
    // The fixed seed repeats the same operations on each run, so a reported step can be reached
    // again.
    std::mt19937 random(20240611);
    std::unordered_map<std::string, Entry*> model;
    std::vector<std::string> present;  // the model's keys, for picking one at random
    std::unordered_map<std::string, std::size_t> where;
    // May hit a key that is already stored; the model decides what the table should answer.
    auto freshKey = [&] { return "k" + std::to_string(random() % 1000000); };
    auto presentKey = [&] { return present.empty() ? freshKey() : present[random() % present.size()]; };
    auto remember = [&](const std::string& key) {
        if (where.count(key)) return;
        where[key] = present.size();
        present.push_back(key);
    };
    // Removes in constant time by moving the last key into the gap: forgetting a in [a, b, c]
    // gives [c, b], with c now at 0.
    auto forget = [&](const std::string& key) {
        auto it = where.find(key);
        if (it == where.end()) return;
        std::size_t at = it->second;
        where.erase(it);
        // Without this test, forgetting the last key would write it back into where just after its
        // erase.
        if (at != present.size() - 1) {
            present[at] = present.back();
            where[present[at]] = at;
        }
        present.pop_back();
    };

    int levelsUp = 0, levelsDown = 0, maxBuckets = 0;
    std::int32_t level = table->levelBuckets;
    auto checkShape = [&](int step) {
        std::uint64_t items = table->items;
        auto buckets = static_cast<std::uint64_t>(table->bucketsInUse);
        ASSERT_EQ(items, model.size()) << step;
        // 16 entries in 8 buckets give exactly 512 and pass; a 17th would give 544, so it must
        // bring a ninth bucket, for 483.
        ASSERT_LE(items * 256 / buckets, 512u) << "load above 2 at step " << step;
        // Deletions leave the table at 16 buckets even when it is empty, so the lower bound holds
        // only above that. The slack lets 20 buckets hold as few as 18 entries.
        if (buckets > 16) {
            ASSERT_GE(items + 1, buckets - 1) << "load below 1 at step " << step;
        }
        ASSERT_EQ(table->bucketsInUse, table->levelBuckets + table->split) << step;
        ASSERT_EQ(table->bucketsAlloc, 2 * table->levelBuckets) << step;
        if (table->levelBuckets > level) ++levelsUp;
        if (table->levelBuckets < level) ++levelsDown;
        level = table->levelBuckets;
        maxBuckets = std::max(maxBuckets, table->bucketsInUse);
    };

    int step = 0;
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (bool growing : {true, false}) {
            // Percent thresholds: new key, replacement, delete present, delete any, lookup.
            const unsigned bounds[4] = {growing ? 60u : 10u, growing ? 70u : 15u, growing ? 85u : 80u,
                                        growing ? 90u : 85u};
            // New keys outweigh deletions while growing (60 rolls in 100 against 20), and
            // deletions outweigh new keys while shrinking (at least 65 against 10), so both loops
            // come to an end.
            while (growing ? model.size() < 20000 : model.size() > 50) {
                unsigned dice = random() % 100;
                // While growing, a roll of 65 picks a stored key and inserts it again, a
                // replacement; 87 deletes a key that a coin flip makes stored or fresh, so the
                // answer for a missing key is tested too.
                std::string key = dice < bounds[0] ? freshKey()
                                  : (dice < bounds[2] || random() % 2) ? presentKey()
                                                                       : freshKey();
                auto it = model.find(key);
                Entry* expected = it == model.end() ? nullptr : it->second;
                if (dice < bounds[1]) {
                    Entry* e = make(key);
                    ASSERT_EQ(zi_hash_table_insert(table, e), expected) << "insert " << key;
                    model[key] = e;
                    remember(key);
                } else if (dice < bounds[3]) {
                    ASSERT_EQ(zi_hash_table_delete(table, key.c_str()), expected) << "delete " << key;
                    model.erase(key);
                    forget(key);
                } else {
                    ASSERT_EQ(zi_hash_table_lookup(table, key.c_str()), expected) << "lookup " << key;
                }
                checkShape(++step);
            }
        }
    }
    EXPECT_GT(step, 100000);
    EXPECT_GE(levelsUp, 6);
    EXPECT_GE(levelsDown, 6);
    EXPECT_GT(maxBuckets, 8192);
    EXPECT_GT(table->stats.contracts, 0u);

    std::size_t walked = 0;
    zi_hash_table_walk(table, [](void*, void* count) { ++*static_cast<std::size_t*>(count); }, &walked);
    EXPECT_EQ(walked, model.size());
    for (const auto& [key, entry] : model) EXPECT_EQ(zi_hash_table_lookup(table, key.c_str()), entry);

    // Only the table changes here; erasing from the model inside the loop would invalidate its
    // iterator.
    for (const auto& [key, entry] : model) ASSERT_EQ(zi_hash_table_delete(table, key.c_str()), entry);
    EXPECT_EQ(table->items, 0u);
    EXPECT_EQ(table->bucketsInUse, 16);
}

// The text hash, computed independently by Python from the algorithm's description.
TEST(TextHash, AgreesWithAnIndependentComputation) {
    // Worked for the single byte 'a' (97): v = 256 | 97 = 353, rotating 0 leaves 0, h becomes 353
    // * 353 = 124609, and folding in the upper half (1 ^ 124609) gives 124608.
    const char* script = R"PY(
import sys
def text_hash(data):
    h, n = 0, 256
    for c in data:
        v = n | c
        n += 256
        r = (v ^ (v >> 2)) & 15
        h = ((h << r) | (h >> (32 - r))) & 0xFFFFFFFF
        h ^= (v * v) & 0xFFFFFFFF
    return ((h >> 16) ^ h) & 0xFFFFFFFF
for line in sys.stdin.read().split():
    print(text_hash(bytes.fromhex(line)))
)PY";
    // 0xFF and 0x80 show whether bytes are taken as unsigned. In the run of 700, n reaches 65536
    // at the 256th byte, and from there the square no longer fits 32 bits and has to wrap.
    std::vector<std::vector<std::uint8_t>> texts = {
        {'a'}, {'a', 'b'}, {'F', 'A', 'I', 'L', 'E', 'D'}, {0xFF, 0x80, 0x01}, std::vector<std::uint8_t>(700, 'x'),
    };
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t> text(1 + random() % 60);
        // Zero is left out because it would end the C string early, while Python would hash the
        // whole line.
        for (auto& b : text) b = static_cast<std::uint8_t>(1 + random() % 255);
        texts.push_back(text);
    }
    std::string input;
    for (const auto& text : texts) input += zel::test::toHex(text.data(), text.size()) + "\n";
    std::istringstream answers(zel::test::runPython(script, input));
    for (const auto& text : texts) {
        std::string zeroTerminated(text.begin(), text.end());
        std::uint32_t expected = 0;
        ASSERT_TRUE(answers >> expected);
        EXPECT_EQ(zi_hash_text(zeroTerminated.c_str()), expected) << zel::test::toHex(text.data(), text.size());
    }
    // An empty text would be a blank line, which split() drops, so these two cases cannot go
    // through the script.
    EXPECT_EQ(zi_hash_text(nullptr), 0u);
    EXPECT_EQ(zi_hash_text(""), 0u);
}

}  // namespace
