#include "engine/codes/CodeMemory.h"

#include "engine/policy/SettingsStores.h"
#include "platform/DataProtection.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ZEL::Tavolix::TokenHelpers {
namespace {

using ZEL::Platform::SecretQByteArray;
using ZEL::Platform::SecretQString;

// WindowToken's clear text: the code's length in UTF-16 units (big-endian), the code and the
// serial, each as UTF-16 big-endian units, so that every serial the engine lists is kept as
// it is spelt.
inline constexpr std::size_t kCodeLengthBytes = 4;
inline constexpr std::size_t kUnitBytes = 2;

SecretBytes bytesOf(const char* text) { return SecretBytes(text, text + std::strlen(text)); }

// The settings dump leaves these keys out; the blobs are bound to the user and to the key
// they are stored under.
bool readProtected(QSettings& store, const char* key, SecretBytes* clear) {
    const QByteArray stored = store.value(QString::fromLatin1(key)).toByteArray();
    if (stored.isEmpty()) return false;
    const SecretBytes blob(stored.begin(), stored.end());
    return ZEL::Platform::dataProtection()->unprotect(blob, bytesOf(key), clear) == ZEL::Platform::ProtectionStatus::Ok;
}

void writeProtected(QSettings& store, const char* key, const SecretBytes& clear) {
    SecretBytes blob;
    const auto status =
        ZEL::Platform::dataProtection()->protect(clear, ZEL::Platform::ProtectionScope::User, bytesOf(key), &blob);
    if (status == ZEL::Platform::ProtectionStatus::Ok) {
        store.setValue(QString::fromLatin1(key),
                       QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size())));
    } else {
        store.remove(QString::fromLatin1(key));  // never in the clear
    }
}

SecretBytes utf8Of(const QString& code) {
    const SecretQByteArray utf8 = code.toUtf8();
    return SecretBytes(utf8.text().begin(), utf8.text().end());
}

void appendUnits(SecretBytes& out, const QString& text) {
    for (const QChar unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit.unicode() >> 8));
        out.push_back(static_cast<std::uint8_t>(unit.unicode() & 0xFF));
    }
}

// `count` units from `at`, which the caller has checked lie inside `clear`; made at its full
// size, as a secret text must be.
QString unitsAt(const SecretBytes& clear, std::size_t at, std::size_t count) {
    QString text(static_cast<qsizetype>(count), Qt::Uninitialized);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = at + i * kUnitBytes;
        text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>((clear[p] << 8) | clear[p + 1]));
    }
    return text;
}

SecretBytes windowTokenOf(const QString& token, const QString& code) {
    SecretBytes clear;
    clear.reserve(kCodeLengthBytes + kUnitBytes * static_cast<std::size_t>(code.size() + token.size()));
    const auto units = static_cast<std::uint32_t>(code.size());
    for (int shift = 24; shift >= 0; shift -= 8) clear.push_back(static_cast<std::uint8_t>(units >> shift));
    appendUnits(clear, code);
    appendUnits(clear, token);
    return clear;
}

// False for a clear text that is not one windowTokenOf made.
bool parseWindowToken(const SecretBytes& clear, SecretQString* code, QString* token) {
    if (clear.size() < kCodeLengthBytes || (clear.size() - kCodeLengthBytes) % kUnitBytes != 0) return false;
    std::uint32_t codeUnits = 0;
    for (std::size_t i = 0; i < kCodeLengthBytes; ++i) codeUnits = (codeUnits << 8) | clear[i];
    const std::size_t units = (clear.size() - kCodeLengthBytes) / kUnitBytes;
    if (codeUnits > units) return false;
    *code = unitsAt(clear, kCodeLengthBytes, codeUnits);
    *token = unitsAt(clear, kCodeLengthBytes + kUnitBytes * codeUnits, units - codeUnits);
    return true;
}

QString readCode(QSettings& store, const char* key) {
    SecretBytes clear;
    if (!readProtected(store, key, &clear)) return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(clear.data()), static_cast<qsizetype>(clear.size()));
}

}  // namespace

StoredCodesOf readStoredCodes(const QString& token, StoredCodes* codes) {
    *codes = StoredCodes();
    auto store = libraryUserStore();
    SecretBytes clear;
    SecretQString code;
    QString storedToken;
    if (!readProtected(*store, kWindowTokenKey, &clear) || !parseWindowToken(clear, &code, &storedToken) ||
        storedToken != token) {
        return StoredCodesOf::AnotherToken;
    }
    StoredCodes read{readCode(*store, kWindow2Key), readCode(*store, kWindow1Key)};
    if (read.tokencode.isEmpty() || read.nextTokencode.isEmpty()) return StoredCodesOf::Unreadable;
    if (read.tokencode.text() != code.text() || read.nextTokencode.text() != code.text()) {
        return StoredCodesOf::AnotherToken;  // written since by a writer that names no token
    }
    *codes = std::move(read);
    return StoredCodesOf::ThisToken;
}

void writeStoredCodes(const QString& token, const QString& code) {
    auto store = libraryUserStore();
    const SecretBytes clear = utf8Of(code);
    writeProtected(*store, kWindow2Key, clear);
    writeProtected(*store, kWindow1Key, clear);
    writeProtected(*store, kWindowTokenKey, windowTokenOf(token, code));
    store->sync();
}

QString readProtectedCode(const char* key) { return readCode(*libraryUserStore(), key); }

void writeProtectedCode(const char* key, const QString& code) {
    writeProtected(*libraryUserStore(), key, utf8Of(code));
}

}  // namespace ZEL::Tavolix::TokenHelpers
