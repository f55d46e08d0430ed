/*
 * Checks locks, numbered lock sets and read-write locks by watching the commands they send to
 * their factory's callbacks. Most tests plug in kRecordingFactory, whose locks exclude nobody but
 * append each command to gLog, so a test can compare the exact sequence. In those logs cmd4 takes
 * a plain lock, cmd3 drops it, cmd2 runs a record under it and cmd1 destroys it. The last test
 * uses the real mutex factory and threads instead, and judges by the final counts.
 */
#include "base/lock.h"
#include "base/mutex_lock_factory.h"
#include "base/status.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A factory whose locks write every command they receive into a shared log.
struct RecordingLock {
    // Must stay first: the callbacks receive a Z_LOCK pointer and cast it back to the whole
    // RecordingLock.
    Z_LOCK head;
    int serial;
};

// Has no guard of its own: only tests that run on one thread use the recording factory.
std::vector<std::string> gLog;
// Serials are given in order of creation and not reused after a release, so lock0 is the first
// lock a test makes.
int gSerial = 0;
// When non-zero, initialisation answers with this value while the size query still succeeds, so
// the failure comes after the block has been allocated.
int gFailInit = 0;

[[nodiscard]] int lockCallback(Z_LOCK* lock, std::int32_t command, void* argument) {
    int serial = reinterpret_cast<RecordingLock*>(lock)->serial;
    gLog.push_back("lock" + std::to_string(serial) + " cmd" + std::to_string(command));
    // Running the record is the one command with a real effect here; without it zi_lock_add would
    // leave its counter unchanged.
    if (command == ZI_LOCK_RUN) {
        auto* record = static_cast<ZI_LOCK_ADD*>(argument);
        record->function(record);
    }
    return 0;
}

constexpr Z_LOCK_METHOD kRecordingMethod = {nullptr, lockCallback};

// Called twice for each lock: first with a null object to learn how many bytes to allocate, then
// with the block to set up. The command tells the kind of lock, and the log keeps it: made1 for a
// plain lock, made2 for a read-write lock.
int factoryCallback(std::int32_t command, void*, std::uint32_t* size, Z_LOCK* object) {
    if (object == nullptr) {
        *size = sizeof(RecordingLock);
        return 0;
    }
    if (gFailInit != 0) return gFailInit;
    object->method = &kRecordingMethod;
    reinterpret_cast<RecordingLock*>(object)->serial = gSerial++;
    gLog.push_back("made" + std::to_string(command));
    return 0;
}

constexpr Z_LOCK_FACTORY kRecordingFactory = {nullptr, factoryCallback, nullptr};

// Locks that take and drop but refuse to run a record under themselves.
[[nodiscard]] int noRunCallback(Z_LOCK* lock, std::int32_t command, void* argument) {
    // Refused before lockCallback sees it, so the attempt leaves no cmd2 line in the log.
    if (command == ZI_LOCK_RUN) return Z_ERR_NOT_SUPPORTED;
    return lockCallback(lock, command, argument);
}

constexpr Z_LOCK_METHOD kNoRunMethod = {nullptr, noRunCallback};

class LockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zi_mem_new_default(&mem), 0);
        gLog.clear();
        gSerial = 0;
        gFailInit = 0;
    }
    void TearDown() override { zi_mem_destroy(mem); }
    Z_MEM* mem = nullptr;
};

TEST_F(LockTest, WithoutAFactoryEveryLockCallDoesNothing) {
    // The out pointers start with a non-null value, so the nulls checked below must have been
    // written by the calls.
    Z_LOCK* lock = reinterpret_cast<Z_LOCK*>(&gLog);
    EXPECT_EQ(zi_lock_new(nullptr, mem, &lock), 0);
    EXPECT_EQ(lock, nullptr);
    Z_LOCKSET* set = reinterpret_cast<Z_LOCKSET*>(&gLog);
    EXPECT_EQ(zi_lockset_new(mem, nullptr, &set), 0);
    EXPECT_EQ(set, nullptr);

    zi_lock_lock(nullptr);
    zi_lock_unlock(nullptr);
    zi_lock_release(nullptr);
    zi_lockset_lock(nullptr, 4);
    zi_lockset_unlock(nullptr, 4);
    zi_lockset_reference(nullptr);
    zi_lockset_release(nullptr);
    std::int32_t n = 5;
    // Without a set there is no lock to take, but the count must still change and the new value
    // come back: 5 + 1 is 6, and then 6 - 2 is 4.
    EXPECT_EQ(zi_lockset_add(nullptr, 3, &n, 1), 6);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(zi_lock_add(nullptr, &n, -2), 4);
    EXPECT_EQ(zi_lockset_get_lock(nullptr, 0), nullptr);

    // Unlike zi_lock_new without a factory, this call reports success and leaves its out parameter
    // as it was, so a caller has to set the pointer to null beforehand.
    Z_LOCK* untouched = reinterpret_cast<Z_LOCK*>(&n);
    EXPECT_EQ(zi_lockset_new_lock(nullptr, mem, &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<Z_LOCK*>(&n));
    Z_RWLOCK* rw = nullptr;
    EXPECT_EQ(zi_rwlock_new(nullptr, mem, &rw), 0);
    zi_rwlock_read_lock(nullptr);
    zi_rwlock_write_lock(nullptr);
    zi_rwlock_unlock(nullptr);
    zi_rwlock_release(nullptr);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(LockTest, NullMemoryOrOutIsRefused) {
    Z_LOCK* lock = nullptr;
    EXPECT_EQ(zi_lock_new(&kRecordingFactory, nullptr, &lock), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_lock_new(&kRecordingFactory, mem, nullptr), Z_ERR_NULL_ARG);
    Z_LOCKSET* set = nullptr;
    EXPECT_EQ(zi_lockset_new(nullptr, &kRecordingFactory, &set), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_lockset_new(mem, &kRecordingFactory, nullptr), Z_ERR_NULL_ARG);
}

TEST_F(LockTest, AFailingInitialisationFreesTheBlock) {
    gFailInit = Z_ERR_FAILED;
    Z_LOCK* lock = nullptr;
    EXPECT_EQ(zi_lock_new(&kRecordingFactory, mem, &lock), Z_ERR_FAILED);
    EXPECT_EQ(lock, nullptr);  // the sanitizer build checks the block was freed
    Z_LOCKSET* set = nullptr;
    // A set makes its lock 0 at once, so a failing lock initialisation fails the whole set.
    EXPECT_EQ(zi_lockset_new(mem, &kRecordingFactory, &set), Z_ERR_FAILED);
    EXPECT_EQ(set, nullptr);
}

// The guard releases what it took on every way out; a throw from the guarded work is the one
// a hand-written unlock would miss.
TEST_F(LockTest, GuardReleasesItsLockWhenTheWorkThrows) {
    Z_LOCKSET* set = nullptr;
    ASSERT_EQ(zi_lockset_new(mem, &kRecordingFactory, &set), 0);
    Z_LOCK* single = nullptr;
    ASSERT_EQ(zi_lock_new(&kRecordingFactory, mem, &single), 0);
    gLog.clear();

    // The pack lets one lambda reach both guard constructors: a set with a lock number, or a
    // single lock.
    const auto throwUnder = [](auto&&... lock) {
        ZiLockGuard held(lock...);
        throw std::runtime_error("work failed under the lock");
    };
    EXPECT_THROW(throwUnder(set, ZI_LOCK_ERR_TABLE), std::runtime_error);
    // The set's lock is made on first use under the set's own lock 0, then taken and released.
    const Z_LOCK* numbered = zi_lockset_get_lock(set, ZI_LOCK_ERR_TABLE);
    ASSERT_NE(numbered, nullptr);
    const std::string taken = "lock" + std::to_string(reinterpret_cast<const RecordingLock*>(numbered)->serial);
    ASSERT_GE(gLog.size(), 2u);
    EXPECT_EQ(gLog[gLog.size() - 2], taken + " cmd" + std::to_string(ZI_LOCK_LOCK));
    EXPECT_EQ(gLog.back(), taken + " cmd" + std::to_string(ZI_LOCK_UNLOCK));

    gLog.clear();
    EXPECT_THROW(throwUnder(single), std::runtime_error);
    const std::string own = "lock" + std::to_string(reinterpret_cast<RecordingLock*>(single)->serial);
    EXPECT_EQ(gLog, (std::vector<std::string>{own + " cmd" + std::to_string(ZI_LOCK_LOCK),
                                              own + " cmd" + std::to_string(ZI_LOCK_UNLOCK)}));

    zi_lock_release(single);
    zi_lockset_release(set);
}

TEST_F(LockTest, ALockLivesUntilItsLastReference) {
    Z_LOCK* lock = nullptr;
    ASSERT_EQ(zi_lock_new(&kRecordingFactory, mem, &lock), 0);
    EXPECT_EQ(lock->references, 1);
    EXPECT_EQ(lock->mem, mem);
    std::int32_t counter = 10;
    EXPECT_EQ(zi_lock_add(lock, &counter, 1), 11);  // lock's count + 1, as a copy would take
    // Stands in for a second owner, so the first release below only lowers the count from 2 to 1.
    ++lock->references;
    zi_lock_release(lock);
    zi_lock_release(lock);
    // After creation, cmd2 is the add; each release then counts down between cmd4 and cmd3. Only
    // the second release reaches zero, and it sends cmd1 after the unlock, so the lock is not
    // destroyed while held.
    EXPECT_EQ(gLog, (std::vector<std::string>{"made1", "lock0 cmd2", "lock0 cmd4", "lock0 cmd3", "lock0 cmd4",
                                              "lock0 cmd3", "lock0 cmd1"}));
}

// A count left unchanged with an answer of 0 would read as the last reference gone.
TEST_F(LockTest, AddCountsUnderThePlainLockWhenTheLockWillNotRunTheRecord) {
    Z_LOCK* lock = nullptr;
    ASSERT_EQ(zi_lock_new(&kRecordingFactory, mem, &lock), 0);
    // Swapped after creation, because the factory installs the method that can run records.
    lock->method = &kNoRunMethod;
    gLog.clear();
    std::int32_t counter = 2;
    EXPECT_EQ(zi_lock_add(lock, &counter, 1), 3);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(zi_lock_add(lock, &counter, -1), 2);
    // Each add is one take and one drop, with the counter changed in between by zi_lock_add
    // itself.
    EXPECT_EQ(gLog, (std::vector<std::string>{"lock0 cmd4", "lock0 cmd3", "lock0 cmd4", "lock0 cmd3"}));
    zi_lock_release(lock);
}

TEST_F(LockTest, LockSetMakesNumberedLocksOnFirstUseAndReleasesThemFromTheTop) {
    Z_LOCKSET* set = nullptr;
    ASSERT_EQ(zi_lockset_new(mem, &kRecordingFactory, &set), 0);
    ASSERT_NE(set, nullptr);
    // Valid numbers are 0 to 25, so 26 and -1 get null below.
    EXPECT_EQ(set->count, 26);
    EXPECT_EQ(gLog, (std::vector<std::string>{"made1"}));  // only lock 0
    EXPECT_EQ(zi_lockset_get_lock(set, 26), nullptr);
    EXPECT_EQ(zi_lockset_get_lock(set, -1), nullptr);

    zi_lockset_unlock(set, 4);  // nothing made yet: nothing to unlock
    EXPECT_EQ(gLog.size(), 1u);

    gLog.clear();
    zi_lockset_lock(set, 4);
    zi_lockset_unlock(set, 4);
    Z_LOCK* four = zi_lockset_get_lock(set, 4);
    EXPECT_EQ(zi_lockset_get_lock(set, 4), four);
    // Lock 4 is made under lock 0 (cmd4, made1, cmd3) and gets serial 1, since serials follow
    // creation and not the number in the set. Only then is it taken and dropped; the unlock and
    // both lookups make nothing new.
    EXPECT_EQ(gLog, (std::vector<std::string>{"lock0 cmd4", "made1", "lock0 cmd3", "lock1 cmd4", "lock1 cmd3"}));

    std::int32_t refs = 1;
    gLog.clear();
    EXPECT_EQ(zi_lockset_add(set, 9, &refs, 1), 2);
    EXPECT_EQ(gLog.back(), "lock2 cmd2");

    zi_lockset_reference(set);
    EXPECT_EQ(set->references, 2);
    zi_lockset_release(set);
    gLog.clear();
    zi_lockset_release(set);
    // Locks 9 (serial 2), 4 (serial 1) and 0 (serial 0) go in that order.
    std::vector<std::string> destroyed;
    // The release also logs the take and drop around its count, so only the destroy lines are
    // kept.
    for (const std::string& line : gLog) {
        if (line.ends_with("cmd1")) destroyed.push_back(line);
    }
    // Lock 0 goes last: it is the one under which the others are made.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"lock2 cmd1", "lock1 cmd1", "lock0 cmd1"}));
}

TEST_F(LockTest, LockSetNewLockUsesTheSetsFactoryAndGivenMemory) {
    Z_LOCKSET* set = nullptr;
    ASSERT_EQ(zi_lockset_new(mem, &kRecordingFactory, &set), 0);
    Z_MEM* other = nullptr;
    ASSERT_EQ(zi_mem_new_default(&other), 0);
    Z_LOCK* lock = nullptr;
    ASSERT_EQ(zi_lockset_new_lock(set, other, &lock), 0);
    EXPECT_EQ(lock->mem, other);
    zi_lock_release(lock);
    // With null memory the new lock falls back to the set's own memory object.
    ASSERT_EQ(zi_lockset_new_lock(set, nullptr, &lock), 0);
    EXPECT_EQ(lock->mem, mem);
    zi_lock_release(lock);
    Z_RWLOCK* rw = nullptr;
    EXPECT_EQ(zi_rwlock_new(set, nullptr, nullptr), Z_ERR_NULL_ARG);
    ASSERT_EQ(zi_rwlock_new(set, nullptr, &rw), 0);
    EXPECT_EQ(gLog.back(), "made2");
    gLog.clear();
    zi_rwlock_read_lock(rw);
    zi_rwlock_unlock(rw);
    zi_rwlock_write_lock(rw);
    zi_rwlock_unlock(rw);
    zi_rwlock_release(rw);
    // Serial 3 follows the set's lock 0 and the two plain locks. cmd104 reads, cmd103 writes and
    // cmd102 drops either; the release counts down under the write lock, then destroys with
    // cmd101.
    EXPECT_EQ(gLog, (std::vector<std::string>{"lock3 cmd104", "lock3 cmd102", "lock3 cmd103", "lock3 cmd102",
                                              "lock3 cmd103", "lock3 cmd102", "lock3 cmd101"}));
    zi_lockset_release(set);
    zi_mem_destroy(other);
}

TEST_F(LockTest, MutexFactoryKeepsCountersExactUnderContention) {
    Z_LOCKSET* set = nullptr;
    ASSERT_EQ(zi_lockset_new(mem, zi_mutex_lock_factory(), &set), 0);
    Z_RWLOCK* rw = nullptr;
    ASSERT_EQ(zi_rwlock_new(set, nullptr, &rw), 0);
    // Counter k is only ever changed under lock 5 + k; every thread reaches for those
    // locks at once, so their lazy creation races as well.
    std::int32_t counters[3] = {};
    std::int32_t guarded = 0;
    constexpr int kThreads = 8, kRounds = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Threads start on different counters and move on each round: thread 0 goes 0, 1,
                // 2 while thread 1 goes 1, 2, 0.
                int k = (i + t) % 3;
                // The two adds leave a net gain of 1 per round, so a lost update in either one
                // shows in the final sum.
                zi_lockset_add(set, 5 + k, &counters[k], 2);
                zi_lockset_add(set, 5 + k, &counters[k], -1);
                if (t % 2 == 0) {
                    zi_rwlock_write_lock(rw);
                    ++guarded;
                    zi_rwlock_unlock(rw);
                } else {
                    zi_rwlock_read_lock(rw);
                    EXPECT_GE(guarded, 0);
                    zi_rwlock_unlock(rw);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 8 threads times 3000 rounds make 24000. Only the 4 even-numbered threads write guarded,
    // which makes 12000; the halving relies on kThreads being even.
    EXPECT_EQ(counters[0] + counters[1] + counters[2], kThreads * kRounds);
    EXPECT_EQ(guarded, kThreads / 2 * kRounds);
    zi_rwlock_release(rw);
    zi_lockset_release(set);
}

}  // namespace
