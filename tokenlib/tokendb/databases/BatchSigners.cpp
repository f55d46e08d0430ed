/*
 * Computes the digest that identifies a signer's certificate and reads the machine setting that
 * lists the accepted ones. Both sides come out in lowercase, so they can be compared as plain
 * text.
 */
#include "tokendb/databases/BatchSigners.h"

#include "tokendb/databases/XMLTokenDatabase.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "ZEL/Crypto/Gavro_CryptoHash.h"
#include "engine/policy/SettingsStores.h"

#include <QSettings>

namespace ZEL::Tavolix {

QString certificateDigest(const std::uint8_t* certificate, int length) {
    if (certificate == nullptr || length <= 0) return {};
    try {
        const std::shared_ptr<ZEL::Crypto::CryptoHash> hash = ZEL::Crypto::Gavro_CryptoHash::create(ZEL::Crypto::CRYPTO_SHA256);
        ZEL::Crypto::Bytes input(certificate, certificate + length);
        ZEL::Crypto::Bytes output;
        // An empty result stands for every failure handled here, so a caller must not take it for
        // a digest.
        if (!hash || hash->digest(input, output) != 0 || output.empty()) return {};
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(output.data()),
                                              static_cast<qsizetype>(output.size())).toHex());
    } catch (const ZEL::Crypto::CryptoFactoryException&) {
        return {};  // counts as no signer at all
    }
}

QStringList trustedSigners() {
    const QVariant value = libraryMachineStore()->value(QLatin1String(kTrustedSignersSetting));
    QStringList entries = value.toStringList();
    // A lone entry may be a whole list in one text: "AB12, cd34" becomes "ab12" and "cd34" after
    // the loop. Without a comma the split gives the same entry back; several entries are not split
    // further.
    if (entries.size() == 1) entries = entries.first().split(QLatin1Char(','));
    QStringList digests;
    for (const QString& entry : entries) {
        const QString digest = entry.trimmed().toLower();
        if (!digest.isEmpty()) digests.append(digest);
    }
    return digests;
}

}  // namespace ZEL::Tavolix
