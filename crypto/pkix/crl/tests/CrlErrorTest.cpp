// A revocation list's own errors: a finding recorded on the list is read back through the
// module's operations, posted to the thread's queue as well, and cleared. The entry points'
// answers for null lists and tables without the operation, and the list's references.

#include "CrlFixture.h"

#include "base/err_list.h"
#include "base/err_queue.h"
#include "pkix/crl/crl_internal.h"
#include "z_err.h"

namespace zel::test {
namespace {

class CrlErrorTest : public CrlTest {};

std::uint32_t codeOf(const Zi_ERR_ENTRY* entry) {
    std::uint32_t code = 0;
    EXPECT_EQ(zi_err_entry_code(entry, &code), 0);
    return code;
}

TEST_F(CrlErrorTest, FindingsAreKeptOnTheListPostedAndCleared) {
    ZEL::UniquePtr<Z_CRL> holder;
    ASSERT_EQ(zi_crl_new(lib, nullptr, 0, holder.out()), 0);
    const ZI_CRL_METHOD* method = holder.get()->method;

    // Library 45 with the functions the revocation checks use; a value wider than its field is cut.
    ASSERT_EQ(zi_crl_put_error(holder.get(), 45, 132, 7, "stat_crl", 41), 0);
    ASSERT_EQ(zi_crl_put_error(holder.get(), 45, 0x1084, 0x2009, "stat_crl", 57), 0);
    const Z_ERR_STATE* state = zi_err_thread_state();
    EXPECT_EQ(state->codes[state->head], zi_err_pack(45, 0x084, 0x009)) << "the newest reached the thread's queue";

    EXPECT_EQ(codeOf(method->nextError(holder.get(), ZI_ERR_LIST_LAST)), zi_err_pack(45, 0x084, 0x009));
    const Zi_ERR_ENTRY* first = method->nextError(holder.get(), ZI_ERR_LIST_ADVANCE);
    EXPECT_EQ(codeOf(first), zi_err_pack(45, 132, 7));
    const char* file = nullptr;
    std::int32_t line = 0;
    ASSERT_EQ(zi_err_entry_location(first, &file, &line), 0);
    EXPECT_STREQ(file, "stat_crl");
    EXPECT_EQ(line, 41);
    EXPECT_EQ(codeOf(method->nextError(holder.get(), ZI_ERR_LIST_ADVANCE)), zi_err_pack(45, 0x084, 0x009));
    EXPECT_EQ(method->nextError(holder.get(), ZI_ERR_LIST_ADVANCE), nullptr);

    ASSERT_EQ(method->clearErrors(holder.get()), 0);
    EXPECT_EQ(method->nextError(holder.get(), ZI_ERR_LIST_LAST), nullptr);
    EXPECT_EQ(method->nextError(holder.get(), 0), nullptr);
}

TEST_F(CrlErrorTest, NullListsAndMissingOperationsAnswerTheirCodes) {
    EXPECT_EQ(zi_crl_put_error(nullptr, 45, 1, 1, "stat_crl", 1), Z_ERR_NULL_ARG);
    ZEL::UniquePtr<Z_CRL> holder;
    ASSERT_EQ(zi_crl_new(lib, nullptr, 0, holder.out()), 0);
    EXPECT_EQ(holder.get()->method->nextError(nullptr, 0), nullptr);
    EXPECT_EQ(holder.get()->method->clearErrors(nullptr), Z_ERR_NULL_ARG);

    // A module without the operation.
    ZI_CRL_METHOD without = *holder.get()->method;
    without.putError = nullptr;
    const ZI_CRL_METHOD* own = holder.get()->method;
    holder.get()->method = &without;
    EXPECT_EQ(zi_crl_put_error(holder.get(), 45, 1, 1, "stat_crl", 1), Z_ERR_NOT_SUPPORTED);
    holder.get()->method = own;
}

// The public reference entry point: a second holder keeps the list alive through the first
// free; null and a table without the operation answer their codes.
TEST_F(CrlErrorTest, ReferenceKeepsTheListUntilItsLastFree) {
    EXPECT_EQ(Z_CRL_reference(nullptr), Z_ERR_NULL_ARG);
    Z_CRL* crl = nullptr;
    ASSERT_EQ(zi_crl_new(lib, nullptr, 0, &crl), 0);
    ASSERT_EQ(Z_CRL_reference(crl), 0);
    EXPECT_EQ(crl->references, 2);
    ASSERT_EQ(Z_CRL_free(crl), 0);
    EXPECT_EQ(crl->references, 1);
    // Still whole: it answers for itself.
    Z_LIB_CTX* owner = nullptr;
    EXPECT_EQ(Z_CRL_get_info(crl, Z_CRL_INFO_LIB_CTX, &owner), 0);
    EXPECT_EQ(owner, lib);

    ZI_CRL_METHOD without = *crl->method;
    without.reference = nullptr;
    const ZI_CRL_METHOD* own = crl->method;
    crl->method = &without;
    EXPECT_EQ(Z_CRL_reference(crl), Z_ERR_NOT_SUPPORTED);
    crl->method = own;
    EXPECT_EQ(crl->references, 1);
    ASSERT_EQ(Z_CRL_free(crl), 0);
}

}  // namespace
}  // namespace zel::test
