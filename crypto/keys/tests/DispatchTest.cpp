/*
 * Checks the dispatch functions against hand-built objects, without a real key or library context
 * in play. A test object starts with a pointer to a method table, and the fake functions in that
 * table append a line with their slot number and arguments to a log shared through the object. The
 * tests go from the outside in: no object or no table, then a table with empty slots, then filled
 * slots, where the log must match in content and order. The last test covers comparison, whose
 * fakes log nothing and are judged by the sign they return.
 */
#include "base/object_model.h"
#include "keys/pkey_services.h"
#include "base/status.h"
#include "lookup/lib_ctx_internal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A table of nine slots viewed as the array of words the object model describes.
struct GenericTable {
    Z_METHOD_HEADER header;
    // Slot n in the names below is slots[n - 1], so slot2Free has to stand second in an
    // initializer.
    ZI_SLOT slots[9];
};

// The dispatchers receive this as a bare pointer and find the table through it, so the table
// pointer has to stay the first member.
struct TestObject {
    const GenericTable* method;
    // May be null as long as no logging slot can run on the object; callsOf dereferences it
    // unchecked.
    std::vector<std::string>* calls;
    int order;  // for the comparers
};

std::vector<std::string>& callsOf(void* object) { return *static_cast<TestObject*>(object)->calls; }

// The logging fakes return distinct values such as 11, 12, 22 and 32, so a test can tell a result
// that was passed on from one the dispatcher replaced.
int slot1Release(void* o) { callsOf(o).push_back("1 release"); return 11; }
int slot2Free(void* o) { callsOf(o).push_back("2 free"); return 12; }
int slot2Reference(void* o, std::int32_t a, std::int32_t b, void* c) {
    callsOf(o).push_back("2 ref " + std::to_string(a) + " " + std::to_string(b) + (c ? " arg" : " null"));
    return 22;
}
// Writing 7 through the out pointer shows that the caller's own pointer reached the slot, apart
// from the returned 32.
int slot2Query(void* o, std::uint32_t argument, void* out) {
    callsOf(o).push_back("2 query " + std::to_string(argument));
    *static_cast<int*>(out) = 7;
    return 32;
}
// Hands back the object itself, so the caller can check the out pointer against a known address.
[[nodiscard]] int slot2ModuleNew(void* o, Z_MEM*, std::uint32_t flags, void** out) {
    callsOf(o).push_back("2 new " + std::to_string(flags));
    *out = o;
    return 0;
}
[[nodiscard]] int slot3Control(void* o, std::int32_t command, std::int32_t flag, void*) {
    callsOf(o).push_back("3 control " + std::to_string(command) + " " + std::to_string(flag));
    return 0;
}
// Plays an iterator that is already at its end: a null item and a code that the dispatcher must
// pass through unchanged.
[[nodiscard]] int slot3Next(void* o, void** out) {
    callsOf(o).push_back("3 next");
    *out = nullptr;
    return Z_ERR_NOT_FOUND;
}
[[nodiscard]] int slot4SetInfo(void* o, std::int32_t id, std::int32_t flags, void*) {
    callsOf(o).push_back("4 set " + std::to_string(id) + " " + std::to_string(flags));
    return 0;
}
// Takes one argument fewer than slot5CmsControl. Both stand in slot 5, so they need separate
// tables.
[[nodiscard]] int slot5Control(void* o, std::int32_t command, void*) {
    callsOf(o).push_back("5 control " + std::to_string(command));
    return 0;
}
// A CMS context's control slot: (operation, argument, data).
[[nodiscard]] int slot5CmsControl(void* o, std::int32_t command, std::int32_t argument, void* data) {
    std::string what = "5 control " + std::to_string(command) + " " + std::to_string(argument);
    // Only this command has its data read as a part record; for others the type of the data is
    // unknown and it stays untouched. With value 9 and version 1 the line ends in "v1 value 9".
    if (command == 10004 && data != nullptr) {
        const auto* record = static_cast<const ZI_NEW_PART_RECORD*>(data);
        what += " v" + std::to_string(record->version) + " value " + std::to_string(record->value);
    }
    callsOf(o).push_back(what);
    return 0;
}
// Orders are small constants, so the subtraction cannot overflow: 1 against 5 gives -4.
int slot8Compare(const void* a, const void* b) {
    return static_cast<const TestObject*>(a)->order - static_cast<const TestObject*>(b)->order;
}
// Reversed on purpose: the same pair gives opposite signs through slots 8 and 9, which shows which
// of them a compare function used.
int slot9Compare(const void* a, const void* b) { return -slot8Compare(a, b); }

// The cast drops the signature, so the compiler no longer checks it. A fake must have exactly the
// parameters its dispatcher calls the slot with.
template <typename Fn>
ZI_SLOT slot(Fn fn) { return reinterpret_cast<ZI_SLOT>(fn); }

// A valid header with nine null slots, so that a refusal can be traced to the slot and not to a
// missing table.
const GenericTable kEmpty = {ZI_METHOD_HEADER_V1, {}};

TEST(Dispatch, NullObjectsGiveNullArgExceptTheNullIgnoringFrees) {
    Z_MEM mem{nullptr, zi_mem_system_method(), 0, 0};
    void* out = nullptr;
    int value = 0;
    Z_RES_CRITERIA query{1, 1, 0, nullptr, 0, nullptr};
    Z_RES_CANDIDATES* candidates = nullptr;
    // A real object whose table pointer is null; it has to be treated like a null object.
    TestObject tableless{nullptr, nullptr, 0};

    struct Case {
        const char* name;
        std::function<int(void*)> call;
        int expected;
    };
    // Only the two library context frees expect 0; the remaining rows expect Z_ERR_NULL_ARG.
    const std::vector<Case> cases = {
        {"Z_LIB_CTX_free", [](void* o) { return Z_LIB_CTX_free(static_cast<Z_LIB_CTX*>(o)); }, 0},
        {"zi_lib_ctx_free", [](void* o) { return zi_lib_ctx_free(static_cast<Z_LIB_CTX*>(o)); }, 0},
        {"zi_method_free", [](void* o) { return zi_method_free(o); }, Z_ERR_NULL_ARG},
        {"Z_LIB_CTX_get_info", [&](void* o) { return Z_LIB_CTX_get_info(static_cast<Z_LIB_CTX*>(o), 8, &out); }, Z_ERR_NULL_ARG},
        {"Z_LIB_CTX_reference", [](void* o) { return Z_LIB_CTX_reference(static_cast<Z_LIB_CTX*>(o)); }, Z_ERR_NULL_ARG},
        {"Z_LIB_CTX_get_shared", [&](void* o) {
             Z_LIB_CTX* view = nullptr;
             return Z_LIB_CTX_get_shared(static_cast<Z_LIB_CTX*>(o), &view);
         }, Z_ERR_NULL_ARG},
        {"Z_LIB_CTX_get_resource", [](void* o) {
             const Z_RES_ITEM* item = nullptr;
             return Z_LIB_CTX_get_resource(static_cast<Z_LIB_CTX*>(o), 4900, 200, 0, nullptr, &item);
         }, Z_ERR_NULL_ARG},
        {"Z_LIB_CTX_find_resources", [&](void* o) {
             return Z_LIB_CTX_find_resources(static_cast<Z_LIB_CTX*>(o), &query, &mem, &candidates);
         }, Z_ERR_NULL_ARG},
        {"zi_res_item_call", [&](void* o) { return zi_res_item_call(static_cast<Z_LIB_CTX*>(o), &mem, nullptr, nullptr, &out); }, Z_ERR_NULL_ARG},
        {"zi_ctx_up_ref", [](void* o) { return zi_ctx_up_ref(o); }, Z_ERR_NULL_ARG},
        {"zi_obj_up_ref", [](void* o) { return zi_obj_up_ref(o); }, Z_ERR_NULL_ARG},
        {"zi_obj_query", [&](void* o) { return zi_obj_query(o, 0, &value); }, Z_ERR_NULL_ARG},
        {"zi_iterator_next", [&](void* o) { return zi_iterator_next(o, &out); }, Z_ERR_NULL_ARG},
        {"zi_module_obj_new", [&](void* o) { return zi_module_obj_new(o, &mem, 0, &out); }, Z_ERR_NULL_ARG},
        {"zi_cms_ctx_new_part", [&](void* o) { return zi_cms_ctx_new_part(o, 1, nullptr, &mem, &out); }, Z_ERR_NULL_ARG},
        {"zi_cms_part_set_info", [](void* o) { return zi_cms_part_set_info(o, 1, 0, nullptr); }, Z_ERR_NULL_ARG},
        {"zi_cb_obj_release", [](void* o) { return zi_cb_obj_release(o); }, Z_ERR_NULL_ARG},
        {"zi_cb_obj_reference", [](void* o) { return zi_cb_obj_reference(o); }, Z_ERR_NULL_ARG},
        {"zi_pkey_ctx_find_items", [&](void* o) { return zi_pkey_ctx_find_items(o, &query, &mem, &candidates); }, Z_ERR_NULL_ARG},
        {"zi_ctx_find_resource_data", [&](void* o) { return zi_ctx_find_resource_data(o, 1, 1, 0, nullptr, &out); }, Z_ERR_NULL_ARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(nullptr), c.expected) << c.name << " with a null object";
        EXPECT_EQ(c.call(&tableless), c.expected) << c.name << " with an object without table";
    }
    // No result is checked here; the test needs only that both calls return.
    zi_obj_release(nullptr);
    zi_obj_release(&tableless);
}

TEST(Dispatch, EmptySlotsGiveACodeInsteadOfACall) {
    Z_MEM mem{nullptr, zi_mem_system_method(), 0, 0};
    TestObject object{&kEmpty, nullptr, 0};
    void* out = nullptr;
    int value = 0;
    EXPECT_EQ(zi_method_free(&object), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_ctx_up_ref(&object), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_obj_up_ref(&object), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_obj_query(&object, 0, &value), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_iterator_next(&object, &out), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_module_obj_new(&object, &mem, 0, &out), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_cms_ctx_new_part(&object, 1, nullptr, &mem, &out), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_cms_part_set_info(&object, 1, 0, nullptr), Z_ERR_NOT_SUPPORTED);
    // The callback pair reports an empty slot as Z_ERR_NULL_ARG, unlike the calls above.
    EXPECT_EQ(zi_cb_obj_release(&object), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_cb_obj_reference(&object), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_method_compare(&object, &object), 0);
    zi_obj_release(&object);  // ignored
}

TEST(Dispatch, EachDispatcherCallsItsSlotWithItsArguments) {
    std::vector<std::string> calls;
    Z_MEM mem{nullptr, zi_mem_system_method(), 0, 0};
    void* out = nullptr;
    int value = 0;

    // The four slots not listed are null through aggregate initialization.
    const GenericTable freeing = {ZI_METHOD_HEADER_V1, {slot(slot1Release), slot(slot2Free), slot(slot3Control),
                                                        slot(slot4SetInfo), slot(slot5Control)}};
    TestObject a{&freeing, &calls, 0};
    EXPECT_EQ(zi_method_free(&a), 0);  // the slot's own result is not passed on
    zi_obj_release(&a);
    EXPECT_EQ(zi_cb_obj_release(&a), 11);
    // The two up-ref calls send the same command, 10001, but through different slots: 3 here and 5
    // for the object.
    EXPECT_EQ(zi_ctx_up_ref(&a), 0);
    EXPECT_EQ(zi_obj_up_ref(&a), 0);
    EXPECT_EQ(zi_cms_part_set_info(&a, 42, 3, nullptr), 0);

    const GenericTable cmsContext = {ZI_METHOD_HEADER_V1, {nullptr, nullptr, nullptr, nullptr, slot(slot5CmsControl)}};
    TestObject e{&cmsContext, &calls, 0};
    EXPECT_EQ(zi_cms_ctx_new_part(&e, 9, nullptr, &mem, &out), 0);

    const GenericTable queried = {ZI_METHOD_HEADER_V1, {nullptr, slot(slot2Query), slot(slot3Next)}};
    TestObject b{&queried, &calls, 0};
    EXPECT_EQ(zi_obj_query(&b, 5, &value), 32);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(zi_iterator_next(&b, &out), Z_ERR_NOT_FOUND);

    const GenericTable module = {ZI_METHOD_HEADER_V1, {nullptr, slot(slot2ModuleNew)}};
    TestObject c{&module, &calls, 0};
    EXPECT_EQ(zi_module_obj_new(&c, &mem, 0x80, &out), 0);
    EXPECT_EQ(out, &c);

    const GenericTable callback = {ZI_METHOD_HEADER_V1, {slot(slot1Release), slot(slot2Reference)}};
    TestObject d{&callback, &calls, 0};
    EXPECT_EQ(zi_cb_obj_reference(&d), 22);

    // One log served all five objects, so this also fixes the order of the calls. The flags 0x80
    // appear as 128, and the callback reference shows the arguments its dispatcher supplies
    // itself: 1, 0 and null.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "2 free", "2 free", "1 release", "3 control 10001 0", "5 control 10001", "4 set 42 3",
                         "5 control 10004 0 v1 value 9", "2 query 5", "3 next", "2 new 128", "2 ref 1 0 null"}));
}

TEST(Dispatch, CompareOrdersNullsAndTablelessObjectsFirst) {
    const GenericTable withBoth = {ZI_METHOD_HEADER_V1, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, slot(slot8Compare), slot(slot9Compare)}};
    TestObject low{&withBoth, nullptr, 1}, high{&withBoth, nullptr, 5};
    // The orders differ, yet the expected result is 0: without a comparer in the slot, order plays
    // no part.
    TestObject plainA{&kEmpty, nullptr, 1}, plainB{&kEmpty, nullptr, 5};
    TestObject bareA{nullptr, nullptr, 0}, bareB{nullptr, nullptr, 0};

    struct Case {
        const void* a;
        const void* b;
        int sign;     // through slot 8
        int altSign;  // through slot 9
    };
    const Case cases[] = {
        {&low, &low, 0, 0},        {nullptr, nullptr, 0, 0},  {nullptr, &low, -1, -1},
        {&low, nullptr, 1, 1},     {&bareA, &low, -1, -1},    {&low, &bareA, 1, 1},
        {&bareA, &bareB, 0, 0},    {&low, &high, -1, 1},      {&high, &low, 1, -1},
        {&plainA, &plainB, 0, 0},
    };
    // Reduces a result to -1, 0 or 1, since only its sign counts: low against high gives -4
    // through slot 8 and 4 through slot 9, hence -1 and 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sign(zi_method_compare(cases[i].a, cases[i].b)), cases[i].sign) << "case " << i;
        EXPECT_EQ(sign(zi_method_compare_alt(cases[i].a, cases[i].b)), cases[i].altSign) << "case " << i;
    }
}

}  // namespace
