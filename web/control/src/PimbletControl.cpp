/*
 * Runs a page's requests on the module's one live block and reads the answers back from it. A
 * request reads the page's address, passes the site check, has the dialogs made ready, fills its
 * fields and calls one export, whose return value goes back to the page. The getters repeat the
 * page checks but start no dialogs. Since the block is shared between instances, it may have
 * changed hands since this instance's last request.
 */
#include "PimbletControl.h"

#include "ControlDialogs.h"
#include "ControlModule.h"

#include "context/TvuiContext.h"

#include <array>
#include <cstring>

namespace ZEL::Tavolix::Pimblet {

namespace {

constexpr std::int64_t kNoWindow = 0;

// Keeps the low byte without a range check: 8 stays 8, 300 becomes 44 and -1 becomes 255.
std::uint8_t low8(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

template <std::size_t N>
ZEL::SecretString fieldText(const char (&field)[N]) {
    return ZEL::SecretString(contextText(field));
}

}  // namespace

PimbletControl::~PimbletControl() { leave(); }

void PimbletControl::leave() {
    if (m_left) return;
    // Set before the call, so a leave nested in it, or the destructor's later one, does nothing.
    m_left = true;
    ControlModule::instance().instanceGone();
}

Page PimbletControl::currentPage() const {
    std::array<char, sizeof(TvuiContext::pageUrl)> buffer{};
    // With no callback or no address the page has an empty address and origin, which only the "*"
    // entry admits.
    if (m_site.pageAddress == nullptr || m_site.pageAddress(m_site.host, buffer.data(), buffer.size()) == 0) {
        return pageOf({});
    }
    // Whatever the host wrote, the text ends at its first NUL inside the buffer.
    return pageOf(std::string_view(buffer.data(), ::strnlen(buffer.data(), buffer.size())));
}

std::int64_t PimbletControl::window() const {
    return m_site.windowId == nullptr ? kNoWindow : m_site.windowId(m_site.host);
}

bool PimbletControl::prepareRequest(Page& page) const {
    page = currentPage();
    // A page outside the allowed sites sees no dialog and no answer.
    if (!isPageAllowed(page)) return false;
    // The callback holds its own copy of the site, so it does not depend on this object.
    const PimbletSite site = m_site;
    return ControlModule::instance().ensureInitialised(page, [site](const char* text) {
        if (site.showError != nullptr) site.showError(site.host, text);
    });
}

int PimbletControl::tvAuth(std::int32_t time, std::string_view userName, std::int32_t pinState) {
    Page page;
    if (!prepareRequest(page)) return kRequestUnavailable;
    ControlModule& module = ControlModule::instance();
    TvuiContext& block = module.live();
    // Written only after prepareRequest, which may wipe the block when the origin changes.
    writeContextText(block.userName, userName);
    block.authTime = time;
    // The argument counts only after an accepted tvPin: 105 then keeps the state, while another
    // number marks the PIN as replaced. In other states the argument is ignored.
    if (block.pinState == kPinStateFromNextCode) {
        block.pinState = pinState == kPinStateKeepNewPin ? kPinStateFromNextCode : kPinStateReplaced;
    }
    // Taken from the field rather than the argument, so the flag agrees with the text the export
    // will read.
    block.userNameEmpty = contextText(block.userName).empty() ? 1 : 0;
    block.hostWindow = window();
    const ContextExport check = module.contextExport(kCheckExport);
    if (check == nullptr) return kRequestUnavailable;
    // The authentication may type a PIN into the block: from here on it is not the new one.
    module.setPinIsNew(false);
    return check(&block);
}

int PimbletControl::tvPin(std::int32_t minLength, std::int32_t maxLength, std::int32_t selectable,
                          std::int32_t alphanumeric, std::string_view systemPin) {
    Page page;
    if (!prepareRequest(page)) return kRequestUnavailable;
    ControlModule& module = ControlModule::instance();
    TvuiContext& block = module.live();
    block.pinAlphanumeric = low8(alphanumeric);
    block.pinMinLength = low8(minLength);
    block.pinMaxLength = low8(maxLength);
    block.pinChoice = low8(selectable);
    writeContextText(block.systemPin, systemPin);
    block.hostWindow = window();
    const ContextExport pin = module.contextExport(kPinExport);
    if (pin == nullptr) return kRequestUnavailable;
    // Cleared before the call, so a refused request, or a getPin made while the dialog is up,
    // yields no PIN.
    module.setPinIsNew(false);
    const int result = pin(&block);
    if (result == kRequestAccepted) {
        // This state makes the next tvAuth look at its pinState argument.
        block.pinState = kPinStateFromNextCode;
        module.setPinIsNew(true);
    }
    return result;
}

int PimbletControl::tvNext() {
    const Page page = currentPage();
    if (!isPageAllowed(page)) return kRequestUnavailable;
    ControlModule& module = ControlModule::instance();
    // Asked once per instance and page origin: the answer stays in the block.
    if (m_nextDone && m_nextDoneOrigin == page.origin && module.answersPage(page)) return kRequestAccepted;
    Page prepared;
    if (!prepareRequest(prepared)) return kRequestUnavailable;
    TvuiContext& block = module.live();
    block.hostWindow = window();
    const ContextExport nextExport = module.contextExport(kNextExport);
    if (nextExport == nullptr) return kRequestUnavailable;
    const int result = nextExport(&block);
    if (result == kRequestAccepted) {
        m_nextDone = true;
        // The origin prepareRequest read for this request, not the one read at the top. A refused
        // request records nothing, so the next call asks again.
        m_nextDoneOrigin = prepared.origin;
    }
    return result;
}

bool PimbletControl::answersThisPage() const {
    // Read anew at each getter call, so an instance whose page has gone to another origin gets
    // empty texts.
    const Page page = currentPage();
    return isPageAllowed(page) && ControlModule::instance().answersPage(page);
}

ZEL::SecretString PimbletControl::getUsername() const {
    return answersThisPage() ? fieldText(ControlModule::instance().live().userName) : ZEL::SecretString();
}

ZEL::SecretString PimbletControl::getPasscode() const {
    return answersThisPage() ? fieldText(ControlModule::instance().live().passcode) : ZEL::SecretString();
}

ZEL::SecretString PimbletControl::getPin() const {
    const ControlModule& module = ControlModule::instance();
    return answersThisPage() && module.pinIsNew() ? fieldText(ControlModule::instance().live().pin) : ZEL::SecretString();
}

ZEL::SecretString PimbletControl::getNext() const {
    return answersThisPage() ? fieldText(ControlModule::instance().live().nextPasscode) : ZEL::SecretString();
}

ZEL::SecretString PimbletControl::getNickname() const {
    return answersThisPage() ? fieldText(ControlModule::instance().live().nickname) : ZEL::SecretString();
}

void PimbletControl::aboutBox() const { showAboutBox(); }

void PimbletControl::propertyPage() const { showPropertyPage(); }

}  // namespace ZEL::Tavolix::Pimblet
