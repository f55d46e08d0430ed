#pragma once

// What a link offers to store: one standard token's parameters and its secret, and the error
// a reader throws when a link cannot be read. The secret lives in a self-wiping holder, so a
// list of offers dropped on any path (a later link refused, an import cancelled) leaves
// nothing behind.

#include "engine/tokens/StandardOtp.h"

#include "ZEL/SecretMemory.h"

#include <stdexcept>

namespace ZEL::Tavolix {

struct StandardTokenOffer {
    StandardOtpParameters parameters;
    ZEL::SecretBytes secret;
};

// A link that cannot be read: what() names what is wrong, in English, for the user. It never
// holds a secret nor a piece of the link's text.
class OtpauthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ZEL::Tavolix
