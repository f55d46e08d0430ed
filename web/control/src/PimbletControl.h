#pragma once

// One scriptable control instance: the requests a page makes (a passcode, a new PIN, the next
// tokencode), each filling the shared block and handing it to one export of the dialog
// library, and the getters that give the answers back. Callers hold the module's lock.

#include "PageSite.h"

#include "pimblet/Pimblet.h"

#include "ZEL/SecretMemory.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ZEL::Tavolix::Pimblet {

inline constexpr int kRequestUnavailable = -1;
inline constexpr int kRequestAccepted = 1;
inline constexpr int kPinStateKeepNewPin = 105;

class PimbletControl {
public:
    explicit PimbletControl(const PimbletSite& site) : m_site(site) {}
    // Leaves, when it has not left yet.
    ~PimbletControl();
    PimbletControl(const PimbletControl&) = delete;
    PimbletControl& operator=(const PimbletControl&) = delete;

    int tvAuth(std::int32_t time, std::string_view userName, std::int32_t pinState);
    int tvPin(std::int32_t minLength, std::int32_t maxLength, std::int32_t selectable, std::int32_t alphanumeric,
              std::string_view systemPin);
    int tvNext();

    // The answers, for a page of the block's origin that the site lock admits; else empty.
    [[nodiscard]] ZEL::SecretString getUsername() const;
    [[nodiscard]] ZEL::SecretString getPasscode() const;
    [[nodiscard]] ZEL::SecretString getPin() const;
    [[nodiscard]] ZEL::SecretString getNext() const;
    [[nodiscard]] ZEL::SecretString getNickname() const;

    void aboutBox() const;
    void propertyPage() const;

    // The instance goes away: its origin's state is saved and the dialogs end. Once only; a
    // host that lets go of an instance inside one of its own calls gets this at once, and the
    // object itself goes when that call returns.
    void leave();

private:
    [[nodiscard]] Page currentPage() const;
    [[nodiscard]] std::int64_t window() const;
    // The page of a request when it may go on: admitted by the site lock and the dialogs up.
    [[nodiscard]] bool prepareRequest(Page& page) const;
    [[nodiscard]] bool answersThisPage() const;

    PimbletSite m_site;
    bool m_nextDone = false;
    bool m_left = false;
    std::string m_nextDoneOrigin;
};

}  // namespace ZEL::Tavolix::Pimblet
