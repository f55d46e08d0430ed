#include "brandle/P11ZTPTokenProvider.h"

#include "brandle/P11ClientEngine.h"
#include "brandle/PluginState.h"
#include "brandle/TokenValidity.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <string_view>

namespace ZEL::Brandle {
namespace {

using ZEL::Tavolix::ZtpString;

// A string's text up to its first zero byte.
std::string_view textOf(const ZtpString<unsigned char>& s) {
    const char* bytes = reinterpret_cast<const char*>(s.data());
    if (bytes == nullptr) return {};
    std::size_t end = 0;
    while (end < s.length() && bytes[end] != 0) ++end;
    return {bytes, end};
}

// The serial is named by the bytes the public API lists it as (one per character), which a
// log shows whatever they are.
void logLeftOut(const P11TokenData& record, const P11ZelTokenData& listed) {
    const QString serial = QString::fromUtf8(record.id.data(), static_cast<qsizetype>(record.id.size()));
    pluginLog(QStringLiteral("The OTP key in slot %1 is left out: its serial number, listed as the bytes %2, is the "
                             "one of the key in slot %3")
                  .arg(QString::number(record.slot), QString::fromLatin1(serial.toLatin1().toHex(' ')),
                       QString::number(listed.record().slot)));
}

}  // namespace

P11ZTPTokenProvider::P11ZTPTokenProvider(ZEL::IZelCallback* callback) : m_callback(callback) {}

P11ZTPTokenProvider::~P11ZTPTokenProvider() = default;

void P11ZTPTokenProvider::refreshAndRebuild() {
    while (!m_tokens.empty()) m_tokens.pop_back();  // last first
    // Nothing thrown crosses the plug-in boundary: a scan that runs out of memory leaves
    // the list empty.
    try {
        if (P11ClientEngine* engine = heldEngine(); engine != nullptr) {
            engine->refresh();
            for (const P11TokenData* record : engine->tokens()) {
                // A serial finds one key: of keys spelt alike (on two devices, or identifiers
                // that read the same), the first is listed and the later ones left out, as a
                // token file keeps the first record of a serial.
                if (const P11ZelTokenData* listed = find(record->id); listed != nullptr) {
                    logLeftOut(*record, *listed);
                    continue;
                }
                m_tokens.push_back(std::make_unique<P11ZelTokenData>(*record));
            }
        }
    } catch (...) {
        m_tokens.clear();
    }
    m_count.store(m_tokens.size());
    m_position.store(0);
}

P11ZelTokenData* P11ZTPTokenProvider::tokenAtPosition() const {
    const std::size_t position = m_position.load();
    return position < m_tokens.size() ? m_tokens[position].get() : nullptr;
}

ZEL::Tavolix::ZelTokenData* P11ZTPTokenProvider::first() {
    QMutexLocker lock(&pluginMutex());
    refreshAndRebuild();
    return tokenAtPosition();
}

ZEL::Tavolix::ZelTokenData* P11ZTPTokenProvider::next() {
    QMutexLocker lock(&pluginMutex());
    if (m_position.load() < m_tokens.size()) m_position.fetch_add(1);
    return tokenAtPosition();
}

bool P11ZTPTokenProvider::isDone() { return m_position.load() >= m_count.load(); }

ZEL::Tavolix::ZelTokenData* P11ZTPTokenProvider::current() {
    QMutexLocker lock(&pluginMutex());
    return tokenAtPosition();
}

int P11ZTPTokenProvider::activate() {
    m_active.store(true);
    return kProviderOk;
}

int P11ZTPTokenProvider::deactivate() {
    m_active.store(false);
    return kProviderOk;
}

int P11ZTPTokenProvider::open(int /*mode*/) {
    QMutexLocker lock(&pluginMutex());
    refreshAndRebuild();
    return m_tokens.empty() ? kProviderFailed : kProviderOk;
}

int P11ZTPTokenProvider::tokenCount(std::size_t* count) {
    if (count != nullptr) *count = m_count.load();
    return kProviderOk;
}

P11ZelTokenData* P11ZTPTokenProvider::find(std::string_view wanted) const {
    if (wanted.empty()) return nullptr;
    for (const auto& token : m_tokens) {
        if (!token->serialText().empty() && token->serialText() == wanted) return token.get();
    }
    return nullptr;
}

int P11ZTPTokenProvider::getTokenCode(const ZtpString<unsigned char>& serial, const ZtpString<unsigned char>& pin,
                                      int* secondsRemaining, ZtpString<unsigned char>* code, bool next) {
    QMutexLocker lock(&pluginMutex());
    try {
        return computeCode(serial, pin, secondsRemaining, code, next, lock);
    } catch (...) {
        return kProviderFailed;
    }
}

int P11ZTPTokenProvider::deviceValue(const std::string& serial, ZEL::SecretString* value) const {
    P11ZelTokenData* token = find(serial);
    if (token == nullptr) return kProviderUnknownToken;
    P11ClientEngine* engine = heldEngine();
    if (engine == nullptr || !engine->computeCode(token->record(), value)) return kProviderFailed;
    return kProviderOk;
}

int P11ZTPTokenProvider::computeCode(const ZtpString<unsigned char>& serial, const ZtpString<unsigned char>& pin,
                                     int* secondsRemaining, ZtpString<unsigned char>* code, bool next,
                                     QMutexLocker<QMutex>& lock) {
    const std::string wanted(textOf(serial));
    P11ZelTokenData* token = find(wanted);
    if (token == nullptr) return kProviderUnknownToken;
    const PluginClock clock = pluginClock();
    if (tokenNotValidAt(token->birthDate(), token->deathDate(), clock.now())) return kProviderFailed;
    if (code == nullptr || secondsRemaining == nullptr) return kProviderFailed;
    *code = ZtpString<unsigned char>();

    ZEL::SecretString value;
    if (deviceValue(wanted, &value) != kProviderOk) return kProviderFailed;

    if (next) {
        // Waits for the device's next value, but no longer than one interval (at most the
        // longest a token may have) and the margin, and never with the plug-in lock held:
        // every other call into the plug-in goes on meanwhile. The token and the engine are
        // looked up again after each pause, since a rescan or a release may have replaced them.
        // What the value is compared with is this key's last code as the wait begins, kept by
        // the wait itself: a code request that answers during a pause, for this key or
        // another, must neither pass its own value off as the change nor make the wait miss it.
        const auto last = m_lastCodes.find(wanted);
        const ZEL::SecretString handedOut = last != m_lastCodes.end() ? last->second : ZEL::SecretString();
        const int seconds = std::min(token->interval(), kLongestInterval);
        const std::chrono::milliseconds bound = std::chrono::seconds(std::max(seconds, 0)) + kNextCodeMargin;
        std::chrono::milliseconds waited{0};
        while (!handedOut.empty() && value == handedOut) {
            if (waited >= bound) return kProviderFailed;
            lock.unlock();
            clock.sleep(kNextCodePause);
            lock.relock();
            waited += kNextCodePause;
            if (deviceValue(wanted, &value) != kProviderOk) return kProviderFailed;
        }
    }

    ZEL::SecretString joined(textOf(pin));
    joined.append(value.view());
    *code = ZtpString<unsigned char>(reinterpret_cast<const unsigned char*>(joined.data()),
                                     static_cast<unsigned>(joined.size()));
    m_lastCodes[wanted] = value;
    *secondsRemaining = -1;
    return kProviderOk;
}

int P11ZTPTokenProvider::addToken(ZEL::Tavolix::ZelTokenImportData* /*token*/) { return kProviderNotSupported; }

int P11ZTPTokenProvider::deleteToken(const ZtpString<unsigned char>& /*serial*/) { return kProviderNotSupported; }

void P11ZTPTokenProvider::lastErrorText(ZEL::Tavolix::ZtpLastError* /*out*/) {}

int P11ZTPTokenProvider::seedTransportKey(ZtpString<unsigned char>* /*key*/) { return kProviderNotAvailable; }

int P11ZTPTokenProvider::setTokenLabel(const ZtpString<unsigned char>& serial, const ZtpString<unsigned char>& label) {
    QMutexLocker lock(&pluginMutex());
    try {
        P11ZelTokenData* token = find(textOf(serial));
        P11ClientEngine* engine = heldEngine();
        if (token == nullptr || engine == nullptr) return kProviderFailed;
        const std::string text(textOf(label));
        if (!engine->setLabel(token->record(), reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
            return kProviderFailed;
        }
        token->setLabel(text);
        return kProviderOk;
    } catch (...) {
        return kProviderFailed;
    }
}

}  // namespace ZEL::Brandle
