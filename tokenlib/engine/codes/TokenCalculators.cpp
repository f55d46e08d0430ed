#include "engine/codes/TokenCalculators.h"

#include "engine/runtime/DeviceWait.h"
#include "engine/runtime/EngineClock.h"
#include "engine/policy/Settings.h"
#include "engine/policy/SettingsStores.h"
#include "platform/SecretQtText.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ZEL::Tavolix::TokenHelpers {
namespace {

using ZEL::Platform::SecretQString;

// The last code given out and its companion fields, wiped after the Passcode took copies.
struct Codes {
    SecretQString passcode, nextPasscode, tokencode, nextTokencode;
    std::shared_ptr<Passcode> result(int seconds) const {
        return std::make_shared<Passcode>(passcode, nextPasscode, tokencode, nextTokencode, seconds);
    }
};

std::uint32_t secondsOf(const QDateTime& time) {
    return time.isValid() ? static_cast<std::uint32_t>(time.toSecsSinceEpoch()) : kNoPreviousRequest;
}

// The next-tokencode mode's choice reads the time of the last request and writes it back. A
// choice to fetch the next code waits for the device, which can take a whole interval, and
// the library lock is let go meanwhile (DeviceWait.h): another request can choose while the
// fetch waits. So each choice is made, and the time written back, under a lock of the mode's
// own that is never held across the device's wait. A repeat chosen while the fetch it repeats
// still waits gives out that fetch's codes: it waits for them, letting go of the library lock
// as the fetch did. A fetch that fails leaves the time of the last request as it found it,
// unless a later choice has written it since; a repeat of it fails too and, as the last
// choice, puts back the time the fetch found, as if neither had come.
//
// A repeat belongs to the token it repeats: within five seconds of a request for one token, a
// request for another is taken as one made after the five seconds. The token of the last
// request is that of the fetch still waiting, if any, else the one the stored codes were given
// for.
enum class ChoiceKind { FetchNext, GiveCurrent, Repeat };

// One fetch of the next code, from its choice until its codes are stored or it failed.
struct Fetch {
    QString token;
    QDateTime previousBefore;  // the last request's time that its choice read
    bool settled = false;
    bool failed = false;
};

struct Choice {
    ChoiceKind kind;
    std::uint64_t number;      // choices are numbered in the order they are made
    QDateTime previousBefore;  // the last request's time that the choice read
    QString token;
    // FetchNext: its own fetch. Repeat: the fetch whose codes it gives out, while that one
    // still waits for the device (null: the stored codes are settled).
    std::shared_ptr<Fetch> fetch;
    // Repeat without a fetch: the stored codes as the choice read them (empty: unreadable).
    StoredCodes codes;
};

// Lets go of the calling thread's library lock while a repeat waits for the fetch it repeats,
// as a device wait does (DeviceWait.h), and takes it back as the scope ends. A lock that is
// held more deeply than this call knows cannot be let go: the fetch would then wait for it
// while the repeat waits for the fetch, so the repeat must not wait. A thread without a lender
// holds nothing the fetch needs.
class LibraryLockLentOut {
public:
    LibraryLockLentOut() : m_lender(lendToDeviceWaits(nullptr)) {
        m_refused = m_lender != nullptr && !m_lender->letGo();
    }
    ~LibraryLockLentOut() {
        if (m_lender != nullptr && !m_refused) m_lender->takeAgain();
        lendToDeviceWaits(m_lender);
    }
    LibraryLockLentOut(const LibraryLockLentOut&) = delete;
    LibraryLockLentOut& operator=(const LibraryLockLentOut&) = delete;
    [[nodiscard]] bool mayWait() const { return !m_refused; }

private:
    DeviceWaitLender* m_lender;  // away while its lock is: a nested wait finds none
    bool m_refused = false;
};

class RequestMemory {
public:
    Choice choose(const QDateTime& now, std::uint32_t trigger, bool vpn, const QString& token,
                  const QString& currentCode) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto store = libraryUserStore();
        const QDateTime previous = store->value(QString::fromLatin1(kPreviousTokencodeRequestKey)).toDateTime();
        // Unsigned on purpose: a clock set back before the stored time wraps to a large number.
        const std::uint32_t elapsed = secondsOf(now) - secondsOf(previous);
        Choice choice{ChoiceKind::Repeat, ++m_choices, previous, token, nullptr, {}};
        const bool later = elapsed > kRepeatRequestSeconds || (vpn && !repeatsLast(token, &choice.codes));
        if (elapsed <= trigger && (later || !vpn)) {
            choice.kind = ChoiceKind::FetchNext;
            choice.fetch = std::make_shared<Fetch>();
            choice.fetch->token = token;
            choice.fetch->previousBefore = previous;
            choice.codes = StoredCodes();
        } else if (later) {
            choice.kind = ChoiceKind::GiveCurrent;
            choice.codes = StoredCodes();
            writeStoredCodes(token, currentCode);
            m_codesOfChoice = choice.number;
            m_waitingFetch.reset();
        } else {
            choice.fetch = m_waitingFetch;
        }
        store->setValue(QString::fromLatin1(kPreviousTokencodeRequestKey), now);
        store->sync();
        // Last, so that a fetch that repeats may wait for is always one its request settles.
        if (choice.kind == ChoiceKind::FetchNext) m_waitingFetch = choice.fetch;
        return choice;
    }

    // The fetched code becomes the code given out last, unless a later choice already gave
    // out its own.
    void fetched(const Choice& choice, const QString& code) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        try {
            if (choice.number > m_codesOfChoice) {
                writeStoredCodes(choice.token, code);
                m_codesOfChoice = choice.number;
            }
        } catch (...) {
            // The settings could not be written: the repeat finds the codes it can read.
        }
        settle(choice, false);
    }

    void failed(const Choice& choice) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        putBackPreviousIfLast(choice, choice.previousBefore);
        settle(choice, true);
    }

    // Throws when the fetch it repeats failed or the stored codes cannot be read back as the
    // token's: an empty tokencode would make the passcode the bare PIN.
    StoredCodes repeated(const Choice& choice) {
        bool waited = true;
        if (choice.fetch) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!choice.fetch->settled) {
                lock.unlock();
                const LibraryLockLentOut lent;
                waited = lent.mayWait();
                if (waited) {
                    std::unique_lock<std::mutex> waiting(m_mutex);
                    m_settled.wait(waiting, [&choice] { return choice.fetch->settled; });
                }
            }  // the mode's lock goes before the library lock comes back
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!waited) {
            putBackPreviousIfLast(choice, choice.previousBefore);
        } else if (choice.fetch && choice.fetch->failed) {
            putBackPreviousIfLast(choice, choice.fetch->previousBefore);
        } else {
            StoredCodes codes = choice.codes;
            // Codes stored since for another token (a later choice's fetch settled first) are
            // not given out.
            if (choice.fetch && readStoredCodes(choice.token, &codes) != StoredCodesOf::ThisToken) {
                codes = StoredCodes();
            }
            if (!codes.tokencode.isEmpty() && !codes.nextTokencode.isEmpty()) return codes;
            putBackPreviousIfLast(choice, choice.previousBefore);
        }
        throw ClientEngineException(kEngineGeneral, QString::fromLatin1(kEngineStateErrorText));
    }

private:
    // Whether a request for `token` within five seconds of the last request repeats it; the
    // stored codes read for it when no fetch is waiting. The mode's lock is held.
    bool repeatsLast(const QString& token, StoredCodes* codes) {
        if (m_waitingFetch) return m_waitingFetch->token == token;
        return readStoredCodes(token, codes) != StoredCodesOf::AnotherToken;
    }

    // The mode's lock is held.
    void putBackPreviousIfLast(const Choice& choice, const QDateTime& previous) noexcept {
        if (choice.number != m_choices) return;
        try {
            auto store = libraryUserStore();
            if (previous.isValid()) {
                store->setValue(QString::fromLatin1(kPreviousTokencodeRequestKey), previous);
            } else {
                store->remove(QString::fromLatin1(kPreviousTokencodeRequestKey));
            }
            store->sync();
        } catch (...) {
            // Left as the choice wrote it: the next request is judged from this one.
        }
    }

    // The mode's lock is held.
    void settle(const Choice& choice, bool failed) noexcept {
        choice.fetch->settled = true;
        choice.fetch->failed = failed;
        if (m_waitingFetch == choice.fetch) m_waitingFetch.reset();
        m_settled.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::uint64_t m_choices = 0;
    std::uint64_t m_codesOfChoice = 0;      // the choice whose codes Window1 and Window2 hold
    std::shared_ptr<Fetch> m_waitingFetch;  // the last choice's fetch, while it waits
};

// One per process, as the settings it guards; never destroyed, since requests may run during
// exit.
RequestMemory& requestMemory() {
    static auto* memory = new RequestMemory;
    return *memory;
}

// Settles a fetch on every way out: failed unless its code was kept.
class FetchOutcome {
public:
    FetchOutcome(RequestMemory& memory, const Choice& choice) : m_memory(memory), m_choice(choice) {}
    ~FetchOutcome() {
        if (!m_kept) m_memory.failed(m_choice);
    }
    FetchOutcome(const FetchOutcome&) = delete;
    FetchOutcome& operator=(const FetchOutcome&) = delete;
    void fetched(const QString& code) {
        m_memory.fetched(m_choice, code);
        m_kept = true;
    }

private:
    RequestMemory& m_memory;
    const Choice& m_choice;
    bool m_kept = false;
};

}  // namespace

std::shared_ptr<Passcode> calculateBothCodes(IClientEngine& engine, const PinCommuter& commuter, const QString& pin) {
    // One login for the pair: the provider hands the second code from the calculation that gave
    // the first, and forgets it when the login ends.
    const std::unique_ptr<LoginHold> login = engine.holdLogin();
    Codes codes;
    codes.tokencode = engine.tokenCode(false);
    codes.passcode = commuter.apply(codes.tokencode, pin);
    codes.nextTokencode = engine.tokenCode(true);
    codes.nextPasscode = commuter.apply(codes.nextTokencode, pin);
    return codes.result(engine.secondsRemaining());
}

std::shared_ptr<Passcode> calculateNextTokenMode(IClientEngine& engine, const PinCommuter& commuter,
                                                 const QString& serial, const QString& pin, int kind) {
    if (kind == kNextCodeRequest) return calculateBothCodes(engine, commuter, pin);

    auto clock = engineClock();
    const QDateTime now = clock->now();
    const bool vpn = policyVpnMode();

    Codes current;
    current.tokencode = engine.tokenCode(false);
    current.passcode = commuter.apply(current.tokencode, pin);
    if (kind == kCurrentCodeRequest) {
        current.nextTokencode = current.tokencode;
        current.nextPasscode = current.passcode;
        return current.result(engine.secondsRemaining());
    }

    const std::uint32_t trigger =
        vpn ? libraryUserStore()
                  ->value(QString::fromLatin1(kNextTokencodeTriggerKey), kNextTokencodeTriggerSeconds)
                  .toUInt()
            : kNextTokencodeTriggerSeconds;

    RequestMemory& memory = requestMemory();
    const Choice choice = memory.choose(now, trigger, vpn, serial, current.tokencode);
    Codes out;
    switch (choice.kind) {
    case ChoiceKind::FetchNext: {
        FetchOutcome outcome(memory, choice);
        out.tokencode = engine.tokenCode(true);
        out.nextTokencode = out.tokencode;
        out.passcode = commuter.apply(out.tokencode, pin);
        out.nextPasscode = out.passcode;
        outcome.fetched(out.tokencode);
        break;
    }
    case ChoiceKind::GiveCurrent:
        out.tokencode = current.tokencode;
        out.nextTokencode = current.tokencode;
        out.passcode = current.passcode;
        out.nextPasscode = current.passcode;
        break;
    case ChoiceKind::Repeat: {
        // A repeat within the repeat window in VPN mode: the code given out last, after a
        // pause.
        StoredCodes repeated = memory.repeated(choice);
        out.tokencode = std::move(repeated.tokencode);
        out.nextTokencode = std::move(repeated.nextTokencode);
        out.passcode = commuter.apply(out.tokencode, pin);
        out.nextPasscode = commuter.apply(out.nextTokencode, pin);
        clock->sleep(kRepeatRequestPause);
        break;
    }
    }
    return out.result(engine.secondsRemaining());
}

std::shared_ptr<TokenCalculator> makeTokenCalculator(std::shared_ptr<IClientEngine> engine, bool deviceFlag,
                                                     bool fobStyle, bool pinRequired, const QString& serial) {
    if (!pinRequired) {
        if (deviceFlag) return std::make_shared<TokenCalculateNormal<PinRemover>>(std::move(engine), serial);
        return std::make_shared<TokenCalculateNextTokenMode<PinRemover>>(std::move(engine), serial);
    }
    if (fobStyle) {
        if (deviceFlag) return std::make_shared<TokenCalculateNormal<PinPrepender>>(std::move(engine), serial);
        return std::make_shared<TokenCalculateNextTokenMode<PinPrepender>>(std::move(engine), serial);
    }
    if (deviceFlag) return std::make_shared<TokenCalculateNormal<PinMixer>>(std::move(engine), serial);
    return std::make_shared<TokenCalculateNextTokenMode<PinMixer>>(std::move(engine), serial);
}

}  // namespace ZEL::Tavolix::TokenHelpers
