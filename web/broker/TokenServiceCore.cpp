/*
 * Computes codes through the translation layer and remembers the matching tokencode for the client
 * that asked. getCurrentCode and getNextCode both run computeCode, which hands out the passcode
 * and files the tokencode in m_kept under the client's name. The two tokencode getters only read
 * that table, so a code call has to come first for them to have anything to give. forgetClient
 * drops a client's entry when the server sees it leave the bus.
 */
#include "TokenServiceCore.h"

#include "HelpTopic.h"

#include "translation/IController.h"
#include "translation/ITranslationLayerAccessor.h"

#include <QStringList>

namespace ZEL::Tavolix::Broker {
namespace {

// What a code call gives back across the bus: the 8-bit form of the text.
QString asEightBit(const QString& text) { return QString::fromLatin1(text.toLatin1()); }

}  // namespace

TokenServiceCore::TokenServiceCore(ITranslationLayerAccessor* accessor, std::shared_ptr<IController> controller)
    : m_accessor(accessor), m_controller(std::move(controller)) {}

HRESULT TokenServiceCore::computeCode(CodeKind kind, const QString& client, const QString& serial, QString& pin,
                                      std::int32_t& timeLeft, QString& passcode) {
    // Taken over before anything can fail, so the caller's string is empty on every return.
    ZEL::Platform::SecretQString pinText(std::move(pin));
    pin = QString();
    try {
        const TransPasscodePtr code = kind == CodeKind::Current ? m_accessor->getCurrentCode(serial, pinText)
                                                                : m_accessor->getNextCode(serial, pinText);
        // The PIN is cleared as soon as the accessor is done with it; if the accessor throws,
        // pinText ends with the try block's unwinding instead.
        pinText.clear();
        // Leaving before m_kept is touched keeps the tokencode of an earlier successful call.
        if (!code) return E_FAIL;
        ZEL::Platform::SecretQString tokencode(asEightBit(code->GetTokencode()));
        passcode = asEightBit(code->GetPasscode());
        // The first code for a client creates its entry. Only the slot for this kind is replaced,
        // so asking for the next code leaves the kept current one alone.
        KeptCodes& kept = m_kept[client];
        (kind == CodeKind::Current ? kept.current : kept.next) = tokencode;
        timeLeft = code->GetTimeLeft();
        return S_OK;
    } catch (const TranslationLayerException&) {
        return E_FAIL;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT TokenServiceCore::getCurrentCode(const QString& client, const QString& serial, QString& pin,
                                         std::int32_t& timeLeft, QString& passcode) {
    return computeCode(CodeKind::Current, client, serial, pin, timeLeft, passcode);
}

HRESULT TokenServiceCore::getNextCode(const QString& client, const QString& serial, QString& pin,
                                      std::int32_t& timeLeft, QString& passcode) {
    return computeCode(CodeKind::Next, client, serial, pin, timeLeft, passcode);
}

HRESULT TokenServiceCore::getCurrentTokencode(const QString& client, QString& tokencode) const {
    try {
        // A const lookup adds no entry, so asking before any code was computed does not grow the
        // table.
        const auto kept = m_kept.constFind(client);
        tokencode = kept == m_kept.constEnd() ? QString() : kept->current.text();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TokenServiceCore::getNextTokencode(const QString& client, QString& tokencode) const {
    try {
        const auto kept = m_kept.constFind(client);
        // An entry may exist from getCurrentCode alone; its next slot is then still as it was
        // default-constructed.
        tokencode = kept == m_kept.constEnd() ? QString() : kept->next.text();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TokenServiceCore::displayHelpTopic(const QString& topic) {
    try {
        // The broker is no desktop application: the desktop's opener shows the page.
        static_cast<void>(openHelpTopic(topic));
    } catch (...) {
        // Help that cannot be shown is no failure of the caller's.
    }
    return S_OK;
}

HRESULT TokenServiceCore::Serials(QString& serials) {
    try {
        const TransTokenMapPtr tokens = m_accessor->getTokens();
        QStringList list;
        if (tokens) {
            for (auto it = tokens->constBegin(); it != tokens->constEnd(); ++it) {
                // Null entries in the map are skipped, so they leave no empty item between commas.
                if (it.value()) list.append(it.value()->serialNumber());
            }
        }
        // Serials 123 and 456 become "123,456"; with no tokens, or no map, the text is empty and
        // the call still succeeds.
        serials = asEightBit(list.join(QLatin1Char(',')));
        return S_OK;
    } catch (const TranslationLayerException&) {
        return E_FAIL;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Both slots go together, and a client with no entry is simply ignored.
void TokenServiceCore::forgetClient(const QString& client) { m_kept.remove(client); }

}  // namespace ZEL::Tavolix::Broker
