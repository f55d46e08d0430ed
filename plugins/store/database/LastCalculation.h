#pragma once

// The codes of a provider's last calculation, with what they were calculated from. The engine
// asks for a token's current code and then for its next code at the same second, both codes of
// one calculation: the first request's calculation (one deciphering of the seed) answers the
// second while the token, the database key and the second are the same. It answers one request
// only: the request after that calculates afresh.

#include "engine/codes/Passcode.h"
#include "engine/tokens/Token.h"

#include <cstdint>
#include <memory>

namespace ZEL::Store {

class LastCalculation {
public:
    // The codes last calculated when they were calculated for this token object (a token read
    // again from the store is a new object) at this time, with the key of this epoch of the
    // provider's key cache; else null. Either way they are no longer kept.
    std::shared_ptr<ZEL::Tavolix::Passcode> take(const std::shared_ptr<ZEL::Tavolix::Token>& token, std::uint32_t time,
                                                 std::uint64_t keyEpoch) {
        const bool same = m_passcode && token && m_token.lock() == token && m_time == time && m_keyEpoch == keyEpoch;
        std::shared_ptr<ZEL::Tavolix::Passcode> found = same ? std::move(m_passcode) : nullptr;
        forget();
        return found;
    }
    void keep(const std::shared_ptr<ZEL::Tavolix::Token>& token, std::uint32_t time, std::uint64_t keyEpoch,
              std::shared_ptr<ZEL::Tavolix::Passcode> passcode) {
        m_token = token;
        m_time = time;
        m_keyEpoch = keyEpoch;
        m_passcode = std::move(passcode);
    }

    void forget() { keep(nullptr, 0, 0, nullptr); }

private:
    std::weak_ptr<ZEL::Tavolix::Token> m_token;  // an expired one never matches a new token
    std::uint32_t m_time = 0;
    std::uint64_t m_keyEpoch = 0;
    std::shared_ptr<ZEL::Tavolix::Passcode> m_passcode;  // its texts wipe themselves when it goes
};

}  // namespace ZEL::Store
