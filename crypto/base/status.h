#pragma once

#include "z_err.h"

#include <cstdint>
#include <iosfwd>

// Status numbers of the lower layers (memory objects, the crypto kernel, provider
// internals). They share the numeric range of the library codes but not their meanings,
// so they have a type of their own: a status converts to no integer and no integer
// converts to a status by itself. zi_err_map_status is the one way from a status to a
// library code, which is what every public entry point and provider item returns.
//
// A status tests true when it reports a failure, so `if (rc) return rc;` reads as before.
// Like std::strong_ordering, it also compares with the constant 0 (success) and with no
// other number: `rc == 0` reads as before, while `rc == code` for a variable or a nonzero
// constant does not compile. A status nobody looks at does not compile either (the build
// turns the nodiscard warning into an error): every function returning one, also through a
// method table, hands its caller a result that must be handled or passed on.
class [[nodiscard]] ZiStatus {
    struct Zero {
        // Only a constant zero makes one; any other value fails to compile.
        consteval Zero(int zero) {
            if (zero != 0) throw "a status compares only with 0 or another status";
        }
    };


public:
    constexpr ZiStatus() = default;  // success
    // A number from outside the kernel's own names: a replaced memory table, a table of
    // the status numbers, a test. Never a library code.
    constexpr explicit ZiStatus(std::int32_t number) : number_(number) {}

    constexpr explicit operator bool() const { return number_ != 0; }
    friend constexpr bool operator==(ZiStatus, ZiStatus) = default;
    friend constexpr bool operator==(ZiStatus status, Zero) { return status.number_ == 0; }

    // The number itself, for the mapping table and for printing; never returned as a code.
    constexpr std::int32_t number() const { return number_; }
    // How test output shows a status (found by GoogleTest's printer).
    friend void PrintTo(ZiStatus status, std::ostream* out);

private:
    std::int32_t number_ = 0;
};

inline constexpr ZiStatus ZI_ST_OK{};
inline constexpr ZiStatus ZI_ST_FAILED{10001};             // a called component failed
inline constexpr ZiStatus ZI_ST_END_OF_INPUT{10002};       // more input is needed
inline constexpr ZiStatus ZI_ST_NO_MEMORY{10003};          // the allocator failed
inline constexpr ZiStatus ZI_ST_REFUSED{10004};            // a component refused the call
inline constexpr ZiStatus ZI_ST_IO{10005};                 // a read or write failed
inline constexpr ZiStatus ZI_ST_NOT_FOUND{10006};          // a lookup without result
inline constexpr ZiStatus ZI_ST_INTERNAL{10007};           // an inconsistency of our own
inline constexpr ZiStatus ZI_ST_NOT_IMPLEMENTED{10008};
inline constexpr ZiStatus ZI_ST_BAD_DATA{10009};           // padding or length field inconsistent
inline constexpr ZiStatus ZI_ST_NOT_READY{10010};          // no key, operation out of order
inline constexpr ZiStatus ZI_ST_BUFFER_TOO_SMALL{10011};
inline constexpr ZiStatus ZI_ST_NULL_ARG{10012};
inline constexpr ZiStatus ZI_ST_BAD_LENGTH{10013};
inline constexpr ZiStatus ZI_ST_NO_ALLOCATOR{10014};
inline constexpr ZiStatus ZI_ST_NO_METHOD{10015};
inline constexpr ZiStatus ZI_ST_BAD_STATE{10016};          // a record or state out of its bounds
inline constexpr ZiStatus ZI_ST_BAD_PARAMETER{10017};
inline constexpr ZiStatus ZI_ST_UNKNOWN_ID{10018};
inline constexpr ZiStatus ZI_ST_NOT_PROVIDED{10019};
inline constexpr ZiStatus ZI_ST_BAD_FORMAT{10020};
inline constexpr ZiStatus ZI_ST_NOTHING_NEW{10021};        // nothing new to hand out
// The provider's own failures, each given its meaning by the module that returns it; they
// all become Z_ERR_FAILED.
inline constexpr ZiStatus ZI_ST_PROVIDER_FAILED_FIRST{10022};
inline constexpr ZiStatus ZI_ST_PROVIDER_FAILED_LAST{10031};
inline constexpr ZiStatus ZI_ST_TAG_MISMATCH{10032};       // a tag check failed
inline constexpr ZiStatus ZI_ST_TAG_MALFORMED{10033};      // a tag of the wrong shape
inline constexpr ZiStatus ZI_ST_TAG_TOO_EARLY{10034};
inline constexpr ZiStatus ZI_ST_PROVIDER_FAILED{10035};
inline constexpr ZiStatus ZI_ST_MISSING_PART{10036};       // a record without a part it needs
inline constexpr ZiStatus ZI_ST_INTERNAL_ERROR{10037};
inline constexpr ZiStatus ZI_ST_NOT_SUPPORTED{10038};
inline constexpr ZiStatus ZI_ST_BAD_TYPE{10039};
inline constexpr ZiStatus ZI_ST_WRONG_INNER_CIPHER{10040};
inline constexpr ZiStatus ZI_ST_WRONG_MODE{10041};
inline constexpr ZiStatus ZI_ST_KEY_MISSING{10042};

// Frees, cleanups and releases answer a status, because they stand in method tables beside
// operations that can fail; a caller cleaning up has nothing left to do with a failure (the
// memory is gone or lost either way, and the first failure is what it reports). Such callers
// hand the answer here rather than dropping it, so the one exception to "every status is
// looked at" has a name.
inline void zi_release_done(ZiStatus) {}

// Lower-layer status → library code (success stays Z_OK; anything unknown becomes
// Z_ERR_FAILED).
[[nodiscard]] std::int32_t zi_err_map_status(ZiStatus status);
