// The Qt secret holders free no block that still holds the secret, and a text shared with
// another holder is wiped by the last one to let go. Every block the program frees is
// searched for the secret as it is released.

#include "harness/ReleaseWatch.h"
#include "platform/SecretQtText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

namespace {

using zel::test::expectNoReleaseHoldsSecret;
using zel::test::ReleaseWatch;
using ZEL::Platform::SecretQByteArray;
using ZEL::Platform::SecretQString;

const QString kSecret = QStringLiteral("correct horse battery staple, 7f3a9c");

// The secret as Qt keeps it in a QString: UTF-16 code units.
std::string_view asStored(const QString& text) {
    return {reinterpret_cast<const char*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar)};
}

TEST(SecretQtTextRelease, TheWatchSeesAPlainQStringLetGoOfTheSecret) {
    const QString stored = kSecret;
    ReleaseWatch watch(asStored(stored));
    { QString text(kSecret.constData(), kSecret.size()); }
    EXPECT_EQ(watch.releasedHoldingSecret(), 1u);
}

TEST(SecretQtTextRelease, AQStringHolderWipesWhatItReleases) {
    const QString stored(kSecret.constData(), kSecret.size());
    expectNoReleaseHoldsSecret(
        {
            {"destroyed", [] { SecretQString text = QString(kSecret.constData(), kSecret.size()); }},
            {"cleared",
             [] {
                 SecretQString text = QString(kSecret.constData(), kSecret.size());
                 text.clear();
             }},
            {"assigned over",
             [] {
                 SecretQString text = QString(kSecret.constData(), kSecret.size());
                 text = QString::fromLatin1("another text");
             }},
            {"shortened in place, then destroyed",
             [] {
                 QString text(kSecret.constData(), kSecret.size());
                 text.truncate(4);
                 SecretQString held = std::move(text);
             }},
            {"shared: the last holder wipes",
             [] {
                 SecretQString first = QString(kSecret.constData(), kSecret.size());
                 SecretQString second = first;
                 first.clear();
             }},
            {"a plain copy ends first",
             [] {
                 SecretQString held = QString(kSecret.constData(), kSecret.size());
                 { QString plain = held; }
             }},
        },
        asStored(stored));
}

TEST(SecretQtTextRelease, AQByteArrayHolderWipesWhatItReleases) {
    const QByteArray secret = kSecret.toUtf8();
    expectNoReleaseHoldsSecret(
        {
            {"destroyed", [] { SecretQByteArray bytes = kSecret.toUtf8(); }},
            {"assigned over",
             [] {
                 SecretQByteArray bytes = kSecret.toLatin1();
                 bytes = QByteArray("x");
             }},
        },
        {secret.constData(), static_cast<std::size_t>(secret.size())});
}

}  // namespace
