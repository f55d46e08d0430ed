#include "settings/DesktopSettings.h"

#include "engine/policy/SettingsStores.h"
#include "platform/SettingsLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace ZEL::Tavolix {
namespace {

constexpr int kDefaultExpirationNotice = 30;
constexpr int kLongestExpirationNotice = 60;
constexpr const char* kMigrationCancelledKey = "StaticMigrationPasswordCancelled";
constexpr const char* kLastXKey = "LastXPosition";
constexpr const char* kLastYKey = "LastYPosition";

// Ini mode takes every desktop policy from "Tavolix.ini" alone.
QVariant desktopPolicy(const char* key, const QVariant& fallback = {}) {
    if (isIniMode())
        return policyFile()->value(QLatin1String(kPolicyFileGroup) + QLatin1Char('/') + QLatin1String(key), fallback);
    return policyStore()->value(QLatin1String(key), fallback);
}

// A web address, plain or secure, in any letter case; an optional user (and password); a
// dotted IPv4 address or a host name whose last label is 2 to 6 letters; an optional port of
// 1 to 4 digits; an optional path.
const QRegularExpression& renewalPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "^([Hh][Tt][Tt][Pp][Ss]?://)"
        "(([0-9a-zA-Z_!~*'().&=+$%-]+: )?[0-9a-z_!~*'().&=+$%-]+@)?"
        "(([0-9]{1,3}\\.){3}[0-9]{1,3}"
        "|"
        "([0-9a-zA-Z_!~*'()-]+\\.?)*"
        "([0-9a-zA-Z][0-9a-zA-Z-]{0,61})?[0-9a-zA-Z]\\.?"
        "[a-zA-Z]{2,6})"
        "(:[0-9]{1,4})?"
        "((/?)|"
        "(/[0-9a-zA-Z_!~*'().;?:@&=+$,%#-]+)+/?)$")));
    return pattern;
}

}  // namespace

void initSettingsFormat() {
    // Every store is an explicit file of the settings locator, so no machine-wide ini folder
    // of the settings library is ever consulted.
    if (!QFileInfo::exists(QLatin1String(kPolicyFileName))) {
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        ZEL::Platform::setPreferencesFolder({});
        return;
    }
    QSettings::setDefaultFormat(QSettings::IniFormat);
    const QString dir = desktopMachineStore()->value(QLatin1String(kPreferencesDirKey)).toString();
    ZEL::Platform::setPreferencesFolder(dir.isEmpty() ? QDir::currentPath() : dir);
}

QString policyCtkipUrl() { return desktopPolicy("CtkipUrl", QString()).toString(); }
bool policyActivationCode() { return desktopPolicy("ActivationCode", 0).toBool(); }
bool policyDisableSetDevicePassword() { return desktopPolicy("DisableSetDevicePassword", 0).toBool(); }

int policyTokenExpirationNotification() {
    bool whole = false;
    const int days = desktopPolicy("TokenExpirationNotification", kDefaultExpirationNotice).toInt(&whole);
    if (!whole || days < 0 || days > kLongestExpirationNotice) return kDefaultExpirationNotice;
    return days;
}

bool isRenewalUrl(const QString& url) {
    // A match the engine gives up on at its backtracking limit answers no match.
    return renewalPattern().match(url).hasMatch();
}

QString policyTokenRenewalUrl() {
    const QString url = desktopPolicy("TokenRenewalURL", QString()).toString();
    if (url.isEmpty() || !isRenewalUrl(url)) return {};
    return QLatin1Char('"') + url + QLatin1Char('"');
}

int readLastXPosition() { return readDesktopPreference(kLastXKey, 0).toInt(); }
void writeLastXPosition(int x) { writeDesktopPreference(kLastXKey, x); }
int readLastYPosition() { return readDesktopPreference(kLastYKey, 0).toInt(); }
void writeLastYPosition(int y) { writeDesktopPreference(kLastYKey, y); }

bool readStaticMigrationPasswordCancelled() {
    return libraryUserStore()->value(QLatin1String(kMigrationCancelledKey), 0).toInt() == 1;
}

void writeStaticMigrationPasswordCancelled(bool cancelled) {
    libraryUserStore()->setValue(QLatin1String(kMigrationCancelledKey), cancelled ? 1 : 0);
}

}  // namespace ZEL::Tavolix
