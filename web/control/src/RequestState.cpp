/*
 * Carries the answers of a request from one context block to another and gets blocks ready for use
 * or clears them. Text goes through the context's own text helpers, while the wipe works on the
 * raw bytes of the whole block.
 */
#include "RequestState.h"

#include "ZEL/SecretMemory.h"

namespace ZEL::Tavolix::Pimblet {

namespace {

inline constexpr std::uint8_t kAlwaysBroker = 1;

// Both arrays share one size N, so pairing fields of different lengths does not compile.
template <std::size_t N>
void copyText(char (&destination)[N], const char (&source)[N]) noexcept {
    writeContextText(destination, contextText(source));
}

}  // namespace

void copyRequestState(TvuiContext& destination, const TvuiContext& source) noexcept {
    destination.userNameEmpty = source.userNameEmpty;
    destination.entryKind = source.entryKind;
    destination.entryKindCopy = source.entryKindCopy;
    destination.pinState = source.pinState;
    copyText(destination.userName, source.userName);
    copyText(destination.passcode, source.passcode);
    copyText(destination.nextPasscode, source.nextPasscode);
    copyText(destination.lastPin, source.lastPin);
    copyText(destination.pin, source.pin);
    copyText(destination.tokencode, source.tokencode);
    copyText(destination.nextTokencode, source.nextTokencode);
    copyText(destination.tokenSerial, source.tokenSerial);
    copyText(destination.nickname, source.nickname);
}

void startBlock(TvuiContext& block, std::string_view pageUrl) noexcept {
    // The wipe has to come first: run after the writes below, it would zero them again.
    wipeBlock(block);
    writeContextText(block.pageUrl, pageUrl);
    block.version = kTvuiContextVersion;
    block.brokerSelector = kAlwaysBroker;
}

void wipeBlock(TvuiContext& block) noexcept { ZEL::secureWipe(&block, sizeof(block)); }

}  // namespace ZEL::Tavolix::Pimblet
