/*
 * Answers questions about one token from the record that Init fetches from the translation layer
 * and keeps in m_token. The text getters share one path: boundText checks the binding, a small
 * lambda picks the field, untilNul cuts it and guarded turns exceptions into result codes. The
 * number, flag and icon getters read the record directly, and IsPinValid judges a typed PIN by the
 * record's own settings.
 */
#include "TokenCore.h"

#include "engine/policy/PinRules.h"
#include "platform/SecretQtText.h"
#include "translation/ITranslationLayerAccessor.h"

namespace ZEL::Tavolix::Broker {
namespace {

// A text property as the bus carries it: the characters up to the first NUL.
QString untilNul(const QString& text) {
    // For "AB", NUL, "CD" the index is 2 and "AB" is returned; a leading NUL gives empty text.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

// Runs one read of the bound token. An exception gives E_FAIL for the translation layer's
// own, else E_UNEXPECTED.
template <class Read>
HRESULT guarded(Read read) {
    // The specific handler has to stand before the catch-all, or E_FAIL would never be returned
    // for the layer's exceptions.
    try {
        return read();
    } catch (const TranslationLayerException&) {
        return E_FAIL;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace

TokenCore::TokenCore(ITranslationLayerAccessor* accessor) : m_accessor(accessor) {}

HRESULT TokenCore::Init(const QString& serial) {
    // Dropping the old token before the lookup keeps a failed Init from leaving the previous
    // token's answers in place.
    m_token.reset();
    return guarded([&] {
        m_token = m_accessor->getTokenInfo(serial);
        return S_OK;
    });
}

namespace {

// A text property of the bound token.
template <class Field>
HRESULT boundText(const TransTokenPtr& token, QString& value, Field field) {
    return guarded([&] {
        if (!token) return E_FAIL;
        // The field is read and cut before the assignment, so a throw on the way leaves the
        // caller's value as it was.
        value = untilNul(field(*token));
        return S_OK;
    });
}

}  // namespace

HRESULT TokenCore::serialNumber(QString& value) const {
    return boundText(m_token, value, [](const TranslationTokenInfo& t) { return t.serialNumber(); });
}
HRESULT TokenCore::url(QString& value) const {
    return boundText(m_token, value, [](const TranslationTokenInfo& t) { return t.url(); });
}
HRESULT TokenCore::userId(QString& value) const {
    return boundText(m_token, value, [](const TranslationTokenInfo& t) { return t.userId(); });
}
HRESULT TokenCore::userFirstName(QString& value) const {
    return boundText(m_token, value, [](const TranslationTokenInfo& t) { return t.firstName(); });
}
HRESULT TokenCore::userLastName(QString& value) const {
    return boundText(m_token, value, [](const TranslationTokenInfo& t) { return t.lastName(); });
}
HRESULT TokenCore::label(QString& value) const {
    return boundText(m_token, value, [](const TranslationTokenInfo& t) { return t.displayName(); });
}
HRESULT TokenCore::extendedAttributes(QString& value) const {
    return boundText(m_token, value, [](const TranslationTokenInfo& t) { return t.extendedAttributes(); });
}

HRESULT TokenCore::otpInterval(std::int32_t& value) const {
    if (!m_token) return E_FAIL;
    value = m_token->interval();
    return S_OK;
}

HRESULT TokenCore::isPinRequired(bool& value) const {
    if (!m_token) return E_FAIL;
    value = m_token->pinRequired();
    return S_OK;
}

HRESULT TokenCore::shouldPrependPin(bool& value) const {
    if (!m_token) return E_FAIL;
    // A fob style other than 0 means yes; IsPinValid uses the same test to allow letters.
    value = m_token->fobStyle() != 0;
    return S_OK;
}

HRESULT TokenCore::digits(std::int32_t& value) const {
    if (!m_token) return E_FAIL;
    value = m_token->digits();
    return S_OK;
}

HRESULT TokenCore::deathDate(std::int64_t&) const { return S_OK; }

HRESULT TokenCore::iconData(QByteArray& value) const {
    // An unbound token still reports success here, so the result code alone does not tell the
    // caller whether value was written.
    if (m_token) value = m_token->iconData();
    return S_OK;
}

HRESULT TokenCore::iconType(std::int32_t& value) const {
    if (m_token) value = m_token->iconType();
    return S_OK;
}

HRESULT TokenCore::IsPinValid(QString& pin, bool& result) const {
    // The PIN is taken over before the binding check, so the caller's string is emptied on the
    // E_FAIL path too.
    ZEL::Platform::SecretQString pinText(std::move(pin));
    pin = QString();
    if (!m_token) return E_FAIL;
    return guarded([&] {
        // A token that needs no PIN accepts whatever was typed, without looking at it.
        if (!m_token->pinRequired()) {
            result = true;
        } else {
            const qsizetype length = pinText.size();
            const bool lettersAllowed = m_token->fobStyle() != 0;
            // Both bounds are inclusive. A length of 0 skips the range test and is left to
            // isValidPinText to decide.
            if (length != 0 && (length < kShortestPin || length > kLongestPin)) {
                result = false;
            } else {
                result = isValidPinText(pinText, lettersAllowed);
            }
        }
        return S_OK;
    });
}

}  // namespace ZEL::Tavolix::Broker
