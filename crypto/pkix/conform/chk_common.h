#pragma once

// What the certificate and revocation-list checks share: the findings of one check, an
// extension read out of the checked object, a cursor over its value, and the rule that a time
// before 2050 is a UTCTime and from 2050 on a GeneralizedTime.

#include "cert/codec/cert_ber.h"
#include "cert/codec/cert_ber_cursor.h"
#include "z_cert.h"
#include "z_data.h"
#include "z_err.h"

#include <cstddef>
#include <cstdint>

struct Z_CRL;
struct Z_LIB_CTX;
struct Z_MEM;
struct Z_TIME;
struct Z_TIME_CTX;

namespace zi_chk {

// Records one finding (library, function, reason, source module, line) on the checked object.
using Recorder = int (*)(void* object, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                         const char* source, std::int32_t line);

// The findings of one check: each is recorded at once; the check then answers 10022 when there
// was any, 0 when there was none, or the code of a recording that failed.
class Findings {
public:
    Findings(void* object, Recorder recorder, std::uint32_t library, const char* source, std::uint32_t function)
        : object_(object), recorder_(recorder), library_(library), source_(source), function_(function) {}
    void add(std::uint32_t reason, std::int32_t line);
    [[nodiscard]] bool any() const { return any_; }
    // 0, 10022, or the recorder's failure.
    [[nodiscard]] int result() const;

private:
    void* object_;
    Recorder recorder_;
    std::uint32_t library_;
    const char* source_;
    std::uint32_t function_;
    bool any_ = false;
    int recordFailure_ = 0;
};

// One extension of the checked object, in an extension object made for the check.
class Extension {
public:
    // 0 when made; the library context binds the kinds' methods.
    [[nodiscard]] int make(Z_LIB_CTX* lib, Z_MEM* mem);
    // Before asking the object by OID: the OID's content bytes.
    [[nodiscard]] int setOid(const std::uint8_t* oid, std::uint32_t length);
    // After the object filled it: its critical flag and value.
    [[nodiscard]] int load();
    Z_EXT* get() { return extension_.get(); }
    bool critical = false;
    Z_DATA value{};

private:
    ZEL::UniquePtr<Z_EXT> extension_;
};

// One element of a value, read off a walk: its tag tests and content.
struct Element {
    Zi_BER_NODE node{};
    [[nodiscard]] bool isContext(std::uint32_t n) const;
    [[nodiscard]] bool isContextClass() const;
    [[nodiscard]] bool isUniversal(std::uint32_t n) const;
    [[nodiscard]] bool contentIs(const std::uint8_t* bytes, std::uint32_t length) const;
};

// A cursor over one extension value; the element under it can be read as a node.
class Walk {
public:
    // Parses the value and stands on its outermost element.
    [[nodiscard]] int open(Z_MEM* mem, const Z_DATA& value);
    [[nodiscard]] int children(std::int32_t* count);
    [[nodiscard]] int down() { return zi_ber_cursor_down(cursor_.get(), 1); }
    [[nodiscard]] int next() { return zi_ber_cursor_next(cursor_.get(), 1); }
    [[nodiscard]] int up() { return zi_ber_cursor_up(cursor_.get(), 1); }
    // The current element.
    [[nodiscard]] int element(Element* out) { return zi_ber_cursor_get_node(cursor_.get(), &out->node); }

    // Calls visit(i) with the cursor on each child i of the current element in turn; visit
    // leaves the cursor where it found it. The cursor ends on the element it started on.
    template <typename Visit>
    [[nodiscard]] int eachChild(Visit visit) {
        std::int32_t count = 0;
        int rc = children(&count);
        if (rc != 0 || count == 0) return rc;
        rc = down();
        for (std::int32_t i = 0; rc == 0 && i < count; ++i) {
            rc = visit(i);
            if (rc == 0 && i + 1 < count) rc = next();
        }
        return rc == 0 ? up() : rc;
    }

private:
    ZEL::UniquePtr<Zi_BER_CURSOR> cursor_;
};

// Calls the checks in order: 10022 is remembered and the run goes on; another code ends it
// (10022 instead when one was remembered); 10022 at the end when one was, else 0.
template <typename Object>
[[nodiscard]] int runInOrder(Object* object, int (*const* checks)(Object*), std::size_t count) {
    bool remembered = false;
    for (std::size_t i = 0; i < count; ++i) {
        const int rc = checks[i](object);
        if (rc == Z_ERR_BAD_DATA) {
            remembered = true;
        } else if (rc != 0) {
            return remembered ? Z_ERR_BAD_DATA : rc;
        }
    }
    return remembered ? Z_ERR_BAD_DATA : 0;
}

// Every field of every distribution point in the list under the cursor must be the point's name
// [0]: another context tag records `otherField`, a tag of another class `otherClass`. An empty
// list or point passes.
[[nodiscard]] int onlyPointNames(Walk& walk, Findings& findings, std::uint32_t otherField, std::uint32_t otherClass);

// The time objects of one time-encoding rule: the field's time, which the caller fills, and the
// turn of 2050, from which times are GeneralizedTime and before which they are UTCTime.
class Times {
public:
    Times() = default;
    Times(const Times&) = delete;
    Times& operator=(const Times&) = delete;
    ~Times();
    [[nodiscard]] int make(Z_LIB_CTX* lib, Z_MEM* mem);
    Z_TIME* field() { return field_; }
    // Whether the field's tag (23 UTCTime, 24 GeneralizedTime; 10021 for another) is the one
    // its time asks for.
    [[nodiscard]] int tagRight(std::int32_t tag, bool* right, bool* before2050);

private:
    Z_TIME_CTX* ctx_ = nullptr;
    Z_TIME* field_ = nullptr;
    Z_TIME* turn_ = nullptr;
};

}  // namespace zi_chk
