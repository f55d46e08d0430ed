#pragma once

// A token object's work, apart from the bus: bound to one token by Init, it answers that
// token's properties from the copy taken at Init and whether a PIN suits the token. It
// changes nothing.

#include "translation/BrokerBus.h"
#include "translation/TranslationTokenInfo.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ZEL::Tavolix {

class ITranslationLayerAccessor;

namespace Broker {

class TokenCore {
public:
    explicit TokenCore(ITranslationLayerAccessor* accessor);

    // Binds the token with this serial; E_FAIL (and unbound, even if bound before) when there
    // is none.
    [[nodiscard]] HRESULT Init(const QString& serial);

    // Unbound: E_FAIL, nothing written.
    [[nodiscard]] HRESULT serialNumber(QString& value) const;
    [[nodiscard]] HRESULT otpInterval(std::int32_t& value) const;
    [[nodiscard]] HRESULT isPinRequired(bool& value) const;
    [[nodiscard]] HRESULT url(QString& value) const;
    [[nodiscard]] HRESULT userId(QString& value) const;
    [[nodiscard]] HRESULT userFirstName(QString& value) const;
    [[nodiscard]] HRESULT userLastName(QString& value) const;
    // The display name: the label unless it is blank once trimmed (returned untrimmed), else
    // the serial number.
    [[nodiscard]] HRESULT label(QString& value) const;
    [[nodiscard]] HRESULT shouldPrependPin(bool& value) const;
    [[nodiscard]] HRESULT digits(std::int32_t& value) const;
    [[nodiscard]] HRESULT extendedAttributes(QString& value) const;
    // Bound or not: S_OK. The date is not settled, so nothing is written; unbound, the icon
    // properties write nothing either.
    [[nodiscard]] HRESULT deathDate(std::int64_t& value) const;
    [[nodiscard]] HRESULT iconData(QByteArray& value) const;
    [[nodiscard]] HRESULT iconType(std::int32_t& value) const;

    // Unbound: E_FAIL. The PIN is wiped before this returns.
    [[nodiscard]] HRESULT IsPinValid(QString& pin, bool& result) const;

private:
    ITranslationLayerAccessor* m_accessor;
    TransTokenPtr m_token;
};

}  // namespace Broker
}  // namespace ZEL::Tavolix
