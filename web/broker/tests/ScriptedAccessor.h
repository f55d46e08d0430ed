/*
 * Answers the accessor interface from a map that a test fills through token() and add(). Token
 * lookups read that map, while both code calls meet in the private code(), which makes a string
 * that can be predicted and records the PIN and the count. The state is public so that a test can
 * change it and check what arrived; it has no lock, so read it only after the call that changes it
 * has returned.
 */
#pragma once

// A stand-in for the broker's in-process model: tokens made by hand (icons, blank labels,
// empty serials), tokens it knows but cannot describe, and codes that show which call made
// them (the tokencode counts the calls, the passcode is the PIN before it).

#include "translation/ITranslationLayerAccessor.h"

#include <QSet>

#include <stdexcept>

namespace zel::test {

class ScriptedAccessor : public ZEL::Tavolix::ITranslationLayerAccessor {
public:
    using Token = ZEL::Tavolix::TranslationTokenInfo;

    static ZEL::Tavolix::TransTokenPtr token(const QString& serial, const QString& label = {}, bool pinRequired = false,
                                              bool fobStyle = false, QByteArray icon = {}) {
        return std::make_shared<Token>(serial, icon, 7, QDate(2020, 1, 2), QDate(2030, 3, 4), 60, 8, pinRequired,
                                       "https://" + serial + ".example", "user-" + serial, "First " + serial,
                                       "Last " + serial, label, 1, 5, fobStyle ? 1 : 0,
                                       "<DeviceSerialNumber>D</DeviceSerialNumber><X>" + serial + "</X>", "D");
    }
    // The token is filed under its own serial and must not be null, as it is read here.
    void add(const ZEL::Tavolix::TransTokenPtr& t) { tokens->insert(t->serialNumber(), t); }

    // Hands out the shared map itself, so a token added later also shows through a pointer
    // obtained earlier.
    ZEL::Tavolix::TransTokenMapPtr getTokens() override { return tokens; }
    // There are three outcomes: null for an undescribed serial, an exception for an unknown one,
    // otherwise the token. The undescribed set is checked first, so a serial in both is listed by
    // getTokens() and still gives null here.
    ZEL::Tavolix::TransTokenPtr getTokenInfo(const QString& serial) override {
        if (undescribed.contains(serial)) return nullptr;
        if (!tokens->contains(serial)) {
            throw ZEL::Tavolix::TranslationLayerException(0, "Error getting token", QString());
        }
        return tokens->value(serial);
    }
    ZEL::Tavolix::TransPasscodePtr getCurrentCode(const QString& serial, const QString& pin) override {
        return code(serial, pin, QStringLiteral("C"));
    }
    ZEL::Tavolix::TransPasscodePtr getNextCode(const QString& serial, const QString& pin) override {
        return code(serial, pin, QStringLiteral("N"));
    }
    // The calls below throw instead of returning something empty, so that reaching one cannot pass
    // for an empty answer.
    ZEL::Tavolix::TransDllPtr getDllInfo() override { throw std::logic_error("unused"); }
    ZEL::Tavolix::TransDeviceListPtr getDevices() override { throw std::logic_error("unused"); }
    ZEL::Tavolix::TransDllListPtr getPlugins() override { throw std::logic_error("unused"); }
    ZEL::Tavolix::TransTokenMapPtr getDistributionTokens(const QString&, const QString&) override {
        throw std::logic_error("unused");
    }
    ZEL::Tavolix::TransDevicePtr getTokenDevice(const QString&) override { throw std::logic_error("unused"); }
    void selectToken(const QString&) override { throw std::logic_error("unused"); }

    ZEL::Tavolix::TransTokenMapPtr tokens = std::make_shared<ZEL::Tavolix::TransTokenMap>();
    QSet<QString> undescribed;  // Init binds nothing for these
    // One count runs over all serials and both kinds of code.
    int codeCalls = 0;
    QString lastPin;

private:
    // The serial is not looked up in the map, so a token never added gets a code too. On a new
    // object, getCurrentCode("A1", "1234") gives tokencode CA1#1 and passcode 1234CA1#1;
    // getNextCode with the same arguments then gives NA1#2 and 1234NA1#2.
    ZEL::Tavolix::TransPasscodePtr code(const QString& serial, const QString& pin, const QString& kind) {
        // Two reserved serials fail on purpose, one with the layer's own exception and one with a
        // foreign type. Both throw before lastPin and codeCalls change, so a failed call leaves no
        // trace in either.
        if (serial == QLatin1String("library-failure")) {
            throw ZEL::Tavolix::TranslationLayerException(3, "Error getting code", QString());
        }
        if (serial == QLatin1String("unexpected-failure")) throw std::runtime_error("not the layer's own");
        lastPin = pin;
        const QString tokencode = kind + serial + QLatin1Char('#') + QString::number(++codeCalls);
        return std::make_shared<ZEL::Tavolix::TranslationPasscodeInfo>(pin + tokencode, tokencode, 17);
    }
};

}  // namespace zel::test
