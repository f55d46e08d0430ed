/*
 * Turns a call into a value that can be compared and printed. outcomeOf runs the call and records
 * its answer or its exception, the small builders make the expected value, and operator<< shows
 * both when a gtest comparison fails.
 */
#pragma once

// What a wrapper call did: the int it answered, or the exception it threw (by most
// derived type) with its what() text. Tables of cases compare these.

#include "ZEL/Crypto/CryptoExceptions.h"

#include <functional>
#include <ostream>
#include <string>

namespace wrapper_test {

// The values index kNames in operator<<, so both must keep the same order.
enum class Thrown { Nothing, Plain, UnsupportedAlgorithm, UnsupportedTransformation };

struct Outcome {
    Thrown thrown = Thrown::Nothing;
    std::string what;
    int answer = 0;

    // Compares all three members, so the exception's text must match as well as its type.
    bool operator==(const Outcome&) const = default;
};

inline Outcome answers(int value) { return {Thrown::Nothing, {}, value}; }
inline Outcome throwsPlain() { return {Thrown::Plain, {}, 0}; }
inline Outcome throwsUnsupportedAlgorithm() { return {Thrown::UnsupportedAlgorithm, "Unsupported Algorithm", 0}; }
inline Outcome throwsUnsupportedTransformation() {
    return {Thrown::UnsupportedTransformation, "Unsupported Transformation", 0};
}

inline Outcome outcomeOf(const std::function<int()>& call) {
    using namespace ZEL::Crypto;
    // The derived classes come first, since the base handler would take them too and report Plain.
    // Exceptions outside this family pass on to the caller.
    try {
        return answers(call());
    } catch (const CryptoFactoryUnsupportedAlgorithmEx& e) {
        return {Thrown::UnsupportedAlgorithm, e.what(), 0};
    } catch (const CryptoFactoryUnsupportedTransformationEx& e) {
        return {Thrown::UnsupportedTransformation, e.what(), 0};
    } catch (const CryptoFactoryException& e) {
        return {Thrown::Plain, e.what(), 0};
    }
}

inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    static const char* const kNames[] = {"answers", "throws CryptoFactoryException",
                                         "throws CryptoFactoryUnsupportedAlgorithmEx",
                                         "throws CryptoFactoryUnsupportedTransformationEx"};
    out << kNames[static_cast<int>(o.thrown)];
    if (o.thrown == Thrown::Nothing) return out << " " << o.answer;
    return out << " \"" << o.what << "\"";
}

}  // namespace wrapper_test
