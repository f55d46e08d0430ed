#pragma once

// The token service object's work, apart from the bus: codes, the tokencodes that belong to
// them, the serial numbers and help topics, through the in-process translation layer of the
// broker's own process. Tokencodes are kept per client, so a client's getCurrentTokencode
// answers its own last getCurrentCode, never another page's.

#include "translation/IController.h"
#include "translation/BrokerBus.h"

#include "platform/SecretQtText.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

class ITranslationLayerAccessor;

namespace Broker {

class TokenServiceCore {
public:
    // Neither is owned by the accessor's user; the controller is held for this object's life.
    TokenServiceCore(ITranslationLayerAccessor* accessor, std::shared_ptr<IController> controller);
    TokenServiceCore(const TokenServiceCore&) = delete;
    TokenServiceCore& operator=(const TokenServiceCore&) = delete;

    // The PIN is wiped once the code is computed. On failure nothing is written and the kept
    // tokencode stays as it was.
    [[nodiscard]] HRESULT getCurrentCode(const QString& client, const QString& serial, QString& pin,
                                         std::int32_t& timeLeft, QString& passcode);
    [[nodiscard]] HRESULT getNextCode(const QString& client, const QString& serial, QString& pin,
                                      std::int32_t& timeLeft, QString& passcode);
    // The client's kept tokencode; empty (a null text) before its first code.
    [[nodiscard]] HRESULT getCurrentTokencode(const QString& client, QString& tokencode) const;
    [[nodiscard]] HRESULT getNextTokencode(const QString& client, QString& tokencode) const;
    [[nodiscard]] HRESULT displayHelpTopic(const QString& topic);
    // Every serial number in ascending order, joined with ",".
    [[nodiscard]] HRESULT Serials(QString& serials);

    // The client left: its kept tokencodes go.
    void forgetClient(const QString& client);

private:
    struct KeptCodes {
        ZEL::Platform::SecretQString current;
        ZEL::Platform::SecretQString next;
    };
    enum class CodeKind { Current, Next };

    [[nodiscard]] HRESULT computeCode(CodeKind kind, const QString& client, const QString& serial, QString& pin,
                                      std::int32_t& timeLeft, QString& passcode);

    ITranslationLayerAccessor* m_accessor;
    std::shared_ptr<IController> m_controller;
    QHash<QString, KeptCodes> m_kept;
};

}  // namespace Broker
}  // namespace ZEL::Tavolix
