// The error lists of certificate objects: what is recorded on an object is read back oldest
// first or newest only, posted to the thread's queue as well, and cleared.

#include "CertFixture.h"

#include "base/err_list.h"
#include "base/err_queue.h"
#include "base/thread_id.h"
#include "cert/cert_internal.h"
#include "cert/cert_methods.h"

namespace zel::test {
namespace {

class CertErrorTest : public CertTest {
protected:
    const ZI_CERT_METHOD* errors() {
        const void* record = nullptr;
        EXPECT_EQ(zi_cert_ctx_get_method(ctx, ZI_CERT_M_ERRORS, Z_CERT_TYPE_NONE, &record), 0);
        return static_cast<const ZI_CERT_METHOD*>(record);
    }
    Zi_ERR_ENTRY* next(void* object, std::int32_t flags) {
        return zi_cert_op<ZiCertNextErrorFn>(errors(), 1)(object, flags);
    }
    std::uint32_t codeOf(const Zi_ERR_ENTRY* entry) {
        std::uint32_t code = 0;
        EXPECT_EQ(zi_err_entry_code(entry, &code), 0);
        return code;
    }
};

TEST_F(CertErrorTest, RecordedErrorsReadBackAndClear) {
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(Z_CERT_new(ctx, nullptr, Z_CERT_TYPE_X509, cert.out()), 0);
    // Library 35 and its functions, as the conformance checks record them; values wider than
    // their fields are cut.
    ASSERT_EQ(zi_cert_put_error(cert.get(), 35, 103, 1, "check.cpp", 10), 0);
    ASSERT_EQ(zi_cert_put_error(cert.get(), 35, 104, 2, "check.cpp", 20), 0);
    ASSERT_EQ(zi_cert_put_error(cert.get(), 0x123, 0x1105, 0x2003, "check.cpp", 30), 0);
    // The thread's queue saw the newest.
    const Z_ERR_STATE* state = zi_err_thread_state();
    EXPECT_EQ(state->codes[state->head], zi_err_pack(0x23, 0x105, 0x003));

    EXPECT_EQ(codeOf(next(cert.get(), 2)), zi_err_pack(0x23, 0x105, 0x003));
    EXPECT_EQ(codeOf(next(cert.get(), 0)), zi_err_pack(35, 103, 1));
    EXPECT_EQ(codeOf(next(cert.get(), 0)), zi_err_pack(35, 103, 1));
    EXPECT_EQ(codeOf(next(cert.get(), 1)), zi_err_pack(35, 103, 1));
    EXPECT_EQ(codeOf(next(cert.get(), 1)), zi_err_pack(35, 104, 2));
    const Zi_ERR_ENTRY* third = next(cert.get(), 1);
    EXPECT_EQ(codeOf(third), (0x23u << 24) | (0x105u << 12) | 0x003u);
    const char* file = nullptr;
    std::int32_t line = 0;
    ASSERT_EQ(zi_err_entry_location(third, &file, &line), 0);
    EXPECT_STREQ(file, "check.cpp");
    EXPECT_EQ(line, 30);
    EXPECT_EQ(next(cert.get(), 1), nullptr);
    EXPECT_EQ(next(cert.get(), 1), nullptr);
    ASSERT_EQ(zi_cert_op<ZiCertClearErrorsFn>(errors(), 2)(cert.get()), 0);
    EXPECT_EQ(next(cert.get(), 2), nullptr);
    EXPECT_EQ(next(cert.get(), 0), nullptr);
    EXPECT_EQ(zi_cert_put_error(nullptr, 35, 1, 1, "x", 1), 10017);
    EXPECT_EQ(next(nullptr, 1), nullptr);
}

// The thread table's hash is the thread id times 13 in 32-bit arithmetic, its comparison the
// ids' difference; a thread that never reported an error has no record to remove.
TEST_F(CertErrorTest, ThreadTableHashComparisonAndRemoval) {
    struct Case {
        std::int32_t id;
        std::uint32_t hash;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 13}, Case{1000, 13000}, Case{-1, 0xFFFFFFF3u},
                          Case{0x7FFFFFFF, 0x7FFFFFF3u}}) {
        EXPECT_EQ(zi_err_state_hash(c.id), c.hash) << c.id;
    }
    EXPECT_EQ(zi_err_state_cmp(7, 7), 0);
    EXPECT_EQ(zi_err_state_cmp(9, 7), 2);
    EXPECT_EQ(zi_err_state_cmp(7, 9), -2);
    EXPECT_NE(zi_err_state_cmp(-2147483647 - 1, 1), 0);

    // This thread's record appears with its first error and goes with its removal; removing
    // it again, or removing an id no thread has, changes nothing.
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(Z_CERT_new(ctx, nullptr, Z_CERT_TYPE_X509, cert.out()), 0);
    ASSERT_EQ(zi_cert_put_error(cert.get(), 35, 1, 1, "check.cpp", 1), 0);
    ZI_HASH_TABLE* table = zi_err_state_get();
    ASSERT_NE(table, nullptr);
    Z_ERR_STATE key{};
    key.threadId = zi_thread_id();
    EXPECT_NE(zi_hash_table_lookup(table, &key), nullptr);
    zi_err_state_remove_thread(0);
    EXPECT_EQ(zi_hash_table_lookup(table, &key), nullptr);
    zi_err_state_remove_thread(0);
    zi_err_state_remove_thread(key.threadId + 1);
    EXPECT_EQ(zi_hash_table_lookup(table, &key), nullptr);
}

}  // namespace
}  // namespace zel::test
