// The result object of one calculation.

#include "engine/codes/Passcode.h"

#include <gtest/gtest.h>

using namespace ZEL::Tavolix;

TEST(Passcode, KeepsWhatItWasGiven) {
    // All five values differ, so two arguments stored in each other's place would fail a check.
    Passcode p("1234567890", "1234098765", "567890", "098765", 42);
    EXPECT_EQ(p.passcode(), QString("1234567890"));
    EXPECT_EQ(p.nextPasscode(), QString("1234098765"));
    EXPECT_EQ(p.tokencode(), QString("567890"));
    EXPECT_EQ(p.nextTokencode(), QString("098765"));
    EXPECT_EQ(p.secondsRemaining(), 42);
}

TEST(Passcode, ZeroingOverwritesOnlyTheOwnCopy) {
    QString shared = QString::fromLatin1("87654321");
    // QString copies share one buffer until one is written to. The zeroing must detach first, or
    // it would wipe shared too.
    QString own = shared;
    zeroQString(own);
    EXPECT_EQ(shared, QString("87654321"));
    EXPECT_EQ(own.size(), 8);
    // The length stays 8; the characters become NUL.
    for (QChar c : own) EXPECT_EQ(c.unicode(), 0);
    QString empty;
    zeroQString(empty);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(Passcode, CopiesOutliveThePasscode) {
    QString code;
    {
        Passcode p("1", "2", "33445566", "4", 1);
        code = p.tokencode();
    }
    // The Passcode is destroyed by now, so the code must hold its own text.
    EXPECT_EQ(code, QString("33445566"));
}
