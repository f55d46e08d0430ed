/*
 * Serves the library's codes, names and texts as a resource item that lookups find by type and
 * subtype. The item points at the table, and zi_res_get_extra is the accessor a caller reaches it
 * through. The rows are not sorted by code: 32 stands before 0 and 10031 after 10038, so a search
 * has to scan them. Code 0 is a real entry, so only the null name and text mark the closing row.
 */
#include "lookup/err_text.h"

#include "lookup/lookup_items.h"
#include "dispatch/providers.h"
#include "dispatch/res_item.h"

namespace {

// Records in the order the error-text resource hands them out.
constexpr Z_ID_NAME kErrorTexts[] = {
    {32, "BAD_PARAMETER", "Bad parameter"},
    {0, "NONE", "None"},
    {10001, "FAILED", "Failed"},
    {10002, "IO", "IO error"},
    {10003, "PROTOCOL", "Protocol error"},
    {10004, "EOF", "End Of File"},
    {10005, "ALLOC_FAILURE", "Alloc failure"},
    {10008, "NOT_FOUND", "Not found"},
    {10009, "NOT_AVAILABLE", "Not available"},
    {10010, "NOT_IMPLEMENTED", "Not implemented"},
    {10011, "NOT_SUPPORTED", "Not supported"},
    {10012, "INVALID_STATE", "Invalid state"},
    {10013, "INIT_NOT_CALLED", "Init not called"},
    {10014, "SHOULD_NOT_HAVE_BEEN_CALLED", "Should not have been called"},
    {10015, "METHOD_UNDEFINED", "Method undefined"},
    {10016, "BUFFER_TOO_SMALL", "Buffer too small"},
    {10017, "NULL_ARG", "NULL argument"},
    {10018, "BAD_VALUE", "Bad value"},
    {10019, "BAD_RANGE", "Bad range"},
    {10020, "BAD_FORMAT", "Bad format"},
    {10021, "BAD_TYPE", "Bad type"},
    {10022, "BAD_DATA", "Bad data"},
    {10023, "BAD_LENGTH", "Bad length"},
    {10024, "ZCOM_LIBRARY_NOT_SUPPORTED", "ZCOM library not supported"},
    {10025, "DENIED", "Operation denied"},
    {10026, "AUTHENTICATION_REQUIRED", "Authentication required"},
    {10027, "MODULE_LOAD_FAILED", "Module load failed"},
    {10037, "INTERNAL_ERROR", "Internal error"},
    {10038, "NO_MEMORY_ALLOCATOR", "No memory allocator configured"},
    {10031, "PASSWORD_REQUIRED", "Password required"},
    {0, nullptr, nullptr},
};

// ZI_RES_EXACT makes a lookup with a nonzero mask compare it for equality in subidFilter; a mask
// of 0 skips that test.
constexpr Z_RES_ITEM kErrorTextItem = {
    ZI_RES_ERROR_TEXTS, ZI_RES_ERROR_TEXTS_SUBTYPE, ZI_RES_EXACT, &ZI_PROVIDER_DEFAULT,
    zi_res_get_extra,   nullptr,                    kErrorTexts,
};

}  // namespace

// Hands out static storage, so the caller has nothing to free.
const Z_RES_ITEM* zi_err_text_item() { return &kErrorTextItem; }
