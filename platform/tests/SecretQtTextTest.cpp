// The Qt secret holders: a text shared with another holder is left to it, the holder itself
// always ends empty, and it reads as the text it holds. That the characters are wiped before
// their block is freed is shown by SecretQtTextReleaseTest.

#include "platform/SecretQtText.h"

#include <gtest/gtest.h>

namespace {

using ZEL::Platform::SecretQByteArray;
using ZEL::Platform::SecretQString;

TEST(SecretQtText, AWipeLeavesATextSharedElsewhereAsItWas) {
    const QString kept = QString::fromLatin1("87654321");
    QString own = kept;
    ZEL::Platform::secureWipeQt(own);
    EXPECT_EQ(kept, QStringLiteral("87654321"));
    EXPECT_TRUE(own.isEmpty());

    const QByteArray keptBytes = QByteArrayLiteral("pin 1234").toUpper();
    QByteArray ownBytes = keptBytes;
    ZEL::Platform::secureWipeQt(ownBytes);
    EXPECT_EQ(keptBytes, QByteArrayLiteral("PIN 1234"));
    EXPECT_TRUE(ownBytes.isEmpty());
}

TEST(SecretQtText, AHolderReadsAsItsTextAndEndsEmpty) {
    SecretQString pin = QString::fromLatin1("1234");
    const QString& asText = pin;
    EXPECT_EQ(asText, QStringLiteral("1234"));
    EXPECT_EQ(pin.size(), 4);

    SecretQString copy = pin;
    pin.clear();
    EXPECT_TRUE(pin.isEmpty());
    EXPECT_EQ(copy.text(), QStringLiteral("1234")) << "a copy shares the text and keeps it";

    SecretQString moved = std::move(copy);
    EXPECT_TRUE(copy.text().isEmpty());
    moved = QString::fromLatin1("5678");
    EXPECT_EQ(moved.text(), QStringLiteral("5678"));

    // Text made from a literal lives in read-only memory and is never written to.
    SecretQString literal = QStringLiteral("static");
    literal.clear();
    EXPECT_TRUE(literal.isEmpty());
    SecretQByteArray bytes = QByteArray("abc");
    EXPECT_EQ(bytes.text(), QByteArray("abc"));
}

}  // namespace
