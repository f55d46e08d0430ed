#pragma once

// The broker's read side: the token list and codes come from venbrook over the session bus,
// so the token library and its plug-ins run in the broker's process alone. The token list is
// read once, when the accessor is made; afterwards only codes are asked for, and everything
// else is refused. Each accessor is a client of its own on the bus, so the broker keeps its
// tokencodes apart from other clients'. Its calls are safe from any thread: threads that share
// one accessor take its code calls one at a time, since the broker answers a tokencode
// request with this client's last code, whichever thread asked for it.

#include "BrokerBus.h"
#include "ITranslationLayerAccessor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantList>

#include <atomic>
#include <exception>
#include <mutex>

namespace ZEL::Tavolix {

// A broker call that failed while a code was computed, with the HRESULT the broker answered
// (or RPC_E_DISCONNECTED when it did not answer). Callers of the code operations in broker
// mode catch it beside TranslationLayerException.
class ComError : public std::exception {
public:
    explicit ComError(Broker::HRESULT result) : m_result(result) {}
    [[nodiscard]] Broker::HRESULT error() const { return m_result; }

private:
    Broker::HRESULT m_result;
};

class ComModelAccessor : public ITranslationLayerAccessor {
    Q_OBJECT
public:
    // Reaches the broker (starting it when it is not running) and reads its token list. A
    // broker met while it ends is passed by: the activation is made once more, which starts
    // a fresh one.
    // Throws TranslationLayerException: (0, "Error starting service") when there is no bus,
    // no broker or no answer; (HRESULT) when the list or a token's property cannot be read;
    // (0, "Error getting token list") for any other failure while loading.
    ComModelAccessor();
    ~ComModelAccessor() override;
    ComModelAccessor(const ComModelAccessor&) = delete;
    ComModelAccessor& operator=(const ComModelAccessor&) = delete;

    // The snapshot taken when this accessor was made, the same map on every call.
    TransTokenMapPtr getTokens() override;
    TransTokenPtr getTokenInfo(const QString& serial) override;
    // Throw ComError when the broker call fails.
    TransPasscodePtr getCurrentCode(const QString& serial, const QString& pin) override;
    TransPasscodePtr getNextCode(const QString& serial, const QString& pin) override;
    // Ends every code call in flight at once, and every later one, with
    // ComError(RPC_E_CALL_CANCELED), without waiting for the broker: for an owner that is
    // about to let go of this accessor while a thread of its own still waits in a call. Safe
    // from any thread; the accessor stays cancelled.
    void cancelCalls() noexcept;
    // Not offered through the broker: TranslationLayerException (0, "not impled").
    TransDllPtr getDllInfo() override;
    TransDeviceListPtr getDevices() override;
    TransDllListPtr getPlugins() override;
    TransTokenMapPtr getDistributionTokens(const QString& path, const QString& password) override;
    TransDevicePtr getTokenDevice(const QString& serial) override;
    void selectToken(const QString& serial) override;

private:
    // The reply of one broker call, or the error it ended in.
    QDBusMessage call(const QString& path, const char* interface, const char* method,
                      const QVariantList& arguments = {}) const;
    // The same for a code call, given up when cancelCalls() comes first.
    QDBusMessage codeCall(const char* method, const QVariantList& arguments = {}) const;
    void loadTokens();
    TransTokenPtr readToken(const QString& path, const QString& serial) const;
    TransPasscodePtr computeCode(const char* codeMethod, const char* tokencodeMethod, const QString& serial,
                                 const QString& pin) const;

    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_haveService = false;
    TransTokenMapPtr m_tokens;
    // Held from a code call to the tokencode call that belongs to it.
    mutable std::mutex m_codePair;
    std::atomic<bool> m_cancelled{false};
};

}  // namespace ZEL::Tavolix
