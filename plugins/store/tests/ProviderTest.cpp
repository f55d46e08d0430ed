// The token provider: its result table, the codes it gives against the second
// implementation, listing, adding, deleting and relabelling, and the password paths through
// a scripted prompter.

#include "PluginTestSupport.h"

#include "engine/tokens/TokenAttributes.h"
#include "plugin/ZtpQString.h"
#include "settings/PluginSettings.h"

#include <QMutex>

namespace {

using namespace plugin_test;
using ZEL::Tavolix::ZtpLastError;

// Import data whose seed is exactly the bytes given (an engine token pads its seed).
class RawSeedToken final : public ZEL::Tavolix::Token {
public:
    RawSeedToken(const std::string& serial, std::string seed, bool aesTime = true) : m_seed(std::move(seed)) {
        auto source = importToken(serial);
        auto attributes = source->attributes();
        if (!aesTime) attributes->setAlgorithmType(ZEL::Tavolix::kOtpAlgorithmLegacy64);
        setAttributes(attributes);
    }
    ZtpBytes seed() const override { return store_test::bytes(m_seed); }

private:
    std::string m_seed;
};

struct LastError {
    int code;
    std::string text;  // without the terminating zero
    unsigned length;   // with it
};

LastError lastError(ZTPTokenProvider& provider) {
    ZtpLastError out;
    provider.lastErrorText(&out);
    LastError e{out.code, {}, out.text.length()};
    if (out.text.length() > 0) e.text.assign(reinterpret_cast<const char*>(out.text.data()), out.text.length() - 1);
    return e;
}

std::vector<std::string> listed(ZTPTokenProvider& provider) {
    std::vector<std::string> serials;
    for (auto* t = provider.first(); t != nullptr; t = provider.next()) serials.push_back(store_test::text(t->serialNumber()));
    return serials;
}

class Provider : public PluginTest {
protected:
    int codeOf(ZTPTokenProvider& provider, const std::string& serial, bool next, std::string* code, int* seconds) {
        ZtpBytes out;
        const int result = provider.getTokenCode(store_test::bytes(serial), ZtpBytes(), seconds, &out, next);
        *code = store_test::text(out);
        return result;
    }
    // A device password set through the provider's own change.
    void setDevicePassword(const QString& password) {
        auto provider = makeProvider();
        ASSERT_EQ(provider->changePassword(QString(), password), kProviderOk);
    }
};

TEST_F(Provider, ResultTable) {
    storeToken("1000");
    struct Case {
        const char* name;
        bool login;
        std::function<int(ZTPTokenProvider&)> op;
        int result;
        int errorCode;  // -1: the last error is not looked at
        std::string errorText;
    };
    const std::vector<Case> cases = {
        {"code of an unknown serial", true,
         [](ZTPTokenProvider& p) {
             int s = 0;
             ZtpBytes c;
             return p.getTokenCode(store_test::bytes("4242"), ZtpBytes(), &s, &c, false);
         },
         kProviderFailure, kProviderFailure, "Error #16"},
        {"code before login", false,
         [](ZTPTokenProvider& p) {
             int s = 0;
             ZtpBytes c;
             return p.getTokenCode(store_test::bytes("1000"), ZtpBytes(), &s, &c, false);
         },
         kProviderNotLoggedIn, kProviderNotLoggedIn, ""},
        {"20-byte seed", true,
         [](ZTPTokenProvider& p) {
             RawSeedToken t("2000", std::string(20, 'x'));
             return p.addToken(&t);
         },
         kProviderFailure, kProviderFailure, "Seed length invalid."},
        {"algorithm other than AES time-based", true,
         [](ZTPTokenProvider& p) {
             RawSeedToken t("2000", seedBytes(), false);
             return p.addToken(&t);
         },
         kProviderAlgorithmRefused, kProviderAlgorithmRefused, ""},
        {"duplicate serial", true, [](ZTPTokenProvider& p) { return p.addToken(importToken("1000").get()); },
         kProviderDuplicateSerial, kProviderDuplicateSerial, "Error #44"},
        {"add before login", false, [](ZTPTokenProvider& p) { return p.addToken(importToken("2000").get()); },
         kProviderNotLoggedIn, kProviderNotLoggedIn, ""},
        {"label of an unknown serial", true,
         [](ZTPTokenProvider& p) { return p.setTokenLabel(store_test::bytes("4242"), store_test::bytes("new")); },
         kProviderNoSuchSerial, kProviderNoSuchSerial, ""},
        {"delete of an unknown serial", true, [](ZTPTokenProvider& p) { return p.deleteToken(store_test::bytes("4242")); },
         kProviderFailure, kProviderFailure, "Error #16"},
        {"delete before login", false, [](ZTPTokenProvider& p) { return p.deleteToken(store_test::bytes("1000")); },
         kProviderNotLoggedIn, kProviderNotLoggedIn, ""},
        {"token count without login", false,
         [](ZTPTokenProvider& p) {
             std::size_t n = 99;
             const int r = p.tokenCount(&n);
             return r == kProviderOk && n == 1 ? r : -100;
         },
         kProviderOk, 0, "No Error Reported"},
        {"seed transport key", true,
         [](ZTPTokenProvider& p) {
             ZtpBytes key;
             const int r = p.seedTransportKey(&key);
             return key.isEmpty() ? r : -100;
         },
         kProviderNoSeedTransport, 0, "No Error Reported"},
        {"deactivate", false, [](ZTPTokenProvider& p) { return p.deactivate(); }, kProviderFailure, -1, ""},
        {"activate", false, [](ZTPTokenProvider& p) { return p.activate(); }, kProviderOk, 0, "No Error Reported"},
        {"open read-only", false, [](ZTPTokenProvider& p) { return p.open(ZEL::Tavolix::kZtpOpenReadOnly); }, kProviderOk,
         0, "No Error Reported"},
        {"open read-write", false, [](ZTPTokenProvider& p) { return p.open(ZEL::Tavolix::kZtpOpenReadWrite); },
         kProviderOk, 0, "No Error Reported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto provider = makeProvider();
        if (c.login) {
            ASSERT_EQ(provider->login(), kProviderOk);
        }
        EXPECT_EQ(c.op(*provider), c.result);
        if (c.errorCode >= 0) {
            const LastError e = lastError(*provider);
            EXPECT_EQ(e.code, c.errorCode);
            EXPECT_EQ(e.text, c.errorText);
            EXPECT_EQ(e.length, c.errorText.size() + 1);  // the terminating zero is counted
        }
        EXPECT_EQ(listed(*provider), std::vector<std::string>{"1000"});  // nothing else changed
        EXPECT_TRUE(prompts->log().empty());
    }
    // The refused label left the stored one alone.
    auto provider = makeProvider();
    EXPECT_EQ(store_test::text(provider->first()->label()), "label 1000");
}

TEST_F(Provider, TheStoreHoldsAtMostFiveThousandTokens) {
    {
        SQLTokenDatabase database;
        ASSERT_EQ(database.refresh(), kDatabaseOk);
        for (int i = 0; i < kMaxStoredTokens; ++i) {
            auto token = importToken(std::to_string(100000 + i));
            ASSERT_EQ(database.addToken(token), kDatabaseOk);
        }
    }
    auto provider = makeProvider();
    std::size_t count = 0;
    ASSERT_EQ(provider->tokenCount(&count), kProviderOk);
    ASSERT_EQ(count, static_cast<std::size_t>(kMaxStoredTokens));
    ASSERT_EQ(provider->login(), kProviderOk);
    EXPECT_EQ(provider->addToken(importToken("999999").get()), kProviderStoreFull);
    EXPECT_EQ(lastError(*provider).code, kProviderStoreFull);
    ASSERT_EQ(provider->tokenCount(&count), kProviderOk);
    EXPECT_EQ(count, static_cast<std::size_t>(kMaxStoredTokens));
}

TEST_F(Provider, CodesAreTheSecondImplementationsAtTheProvidersTime) {
    storeToken("000123456789");
    auto provider = makeProvider();
    ASSERT_EQ(provider->login(), kProviderOk);
    for (std::uint32_t t : {1715076210u, 1715076239u, 1715076240u, 4102444799u}) {
        SCOPED_TRACE(t);
        clock.seconds = t;
        const auto expected = oracleCodes("000123456789", kSeedHex, 8, 60, t);
        std::string current, next;
        int seconds = -1, nextSeconds = -1;
        ASSERT_EQ(codeOf(*provider, "000123456789", false, &current, &seconds), kProviderOk);
        ASSERT_EQ(codeOf(*provider, "000123456789", true, &next, &nextSeconds), kProviderOk);
        EXPECT_EQ(current, expected.first);
        EXPECT_EQ(next, expected.second);
        EXPECT_EQ(seconds, static_cast<int>(60 - t % 60));
        EXPECT_EQ(nextSeconds, seconds);
    }
    // Every request above deciphered the seed afresh: each one found it enciphered again.
}

TEST_F(Provider, AClockThatFailsGivesNoCode) {
    storeToken("1000");
    clock.seconds = 0;  // no working clock tells this time
    auto provider = makeProvider();
    ASSERT_EQ(provider->login(), kProviderOk);
    std::string code;
    int seconds = 0;
    EXPECT_EQ(codeOf(*provider, "1000", false, &code, &seconds), kProviderFailure);
    EXPECT_EQ(lastError(*provider).text, "Error retrieving the current time");
    ZTPTokenProvider withoutClock(&callback, nullptr, seams());
    ASSERT_EQ(withoutClock.login(), kProviderOk);
    ZtpBytes out;
    EXPECT_EQ(withoutClock.getTokenCode(store_test::bytes("1000"), ZtpBytes(), &seconds, &out, false), kProviderFailure);
    EXPECT_EQ(lastError(withoutClock).text, "Error retrieving the current time");
}

TEST_F(Provider, ListsAddsRelabelsAndDeletesInSerialOrder) {
    storeToken("2000");
    storeToken("1000");
    auto provider = makeProvider();
    EXPECT_EQ(listed(*provider), (std::vector<std::string>{"1000", "2000"}));
    EXPECT_TRUE(provider->isDone());
    EXPECT_EQ(provider->current(), nullptr);
    ASSERT_EQ(provider->login(), kProviderOk);

    ASSERT_EQ(provider->addToken(importToken("1500").get()), kProviderOk);
    EXPECT_EQ(listed(*provider), (std::vector<std::string>{"1000", "1500", "2000"}));
    ASSERT_EQ(provider->setTokenLabel(store_test::bytes("1500"), store_test::bytes("Büro")), kProviderOk);
    ASSERT_EQ(provider->deleteToken(store_test::bytes("2000")), kProviderOk);

    // Another provider reads what this one wrote; the added token's seed is stored enciphered
    // and gives the second implementation's codes.
    provider.reset();
    auto again = makeProvider();
    EXPECT_EQ(listed(*again), (std::vector<std::string>{"1000", "1500"}));
    ASSERT_NE(again->first(), nullptr);
    auto* added = again->next();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(ZEL::Tavolix::ztpToQString(added->label()), QString::fromUtf8("Büro"));
    const auto rows = store_test::rawQuery(storeFile(), "SELECT hex(SEED) FROM TOKENS WHERE SERIALNUMBER='1500'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].find("000102030405060708090A0B0C0D0E0F"), std::string::npos);
    ASSERT_EQ(again->login(), kProviderOk);
    std::string code;
    int seconds = 0;
    ASSERT_EQ(codeOf(*again, "1500", false, &code, &seconds), kProviderOk);
    EXPECT_EQ(code, oracleCodes("1500", kSeedHex, 8, 60, clock.seconds, true).first);
}

TEST_F(Provider, CloseAndLogoutEndTheLogin) {
    storeToken("1000");
    auto provider = makeProvider();
    std::string code;
    int seconds = 0;
    for (auto end : std::vector<std::function<void(ZTPTokenProvider&)>>{[](ZTPTokenProvider& p) { p.logout(); },
                                                                        [](ZTPTokenProvider& p) { p.close(); }}) {
        ASSERT_EQ(provider->login(), kProviderOk);
        EXPECT_EQ(codeOf(*provider, "1000", false, &code, &seconds), kProviderOk);
        end(*provider);
        EXPECT_EQ(codeOf(*provider, "1000", false, &code, &seconds), kProviderNotLoggedIn);
    }
    EXPECT_EQ(provider->context(), nullptr);
}

// The codes of the last calculation answer a request only within the login that made them, and
// never after a token was deleted or the password changed (here to the same, empty password, so
// that the key stays unlocked as it was). The token's digits change in between, behind the
// provider's back: a code calculated afresh has the new number of digits, a kept one the old.
TEST_F(Provider, TheKeptCodesGoAtLogoutCloseDeletionAndPasswordChange) {
    storeToken("1000");
    storeToken("2000");
    struct Case {
        const char* what;
        std::function<void(ZTPTokenProvider&)> step;
    };
    const Case cases[] = {
        {"logout", [](ZTPTokenProvider& p) { p.logout(); }},
        {"close", [](ZTPTokenProvider& p) { p.close(); }},
        {"deletion of another token",
         [](ZTPTokenProvider& p) { ASSERT_EQ(p.deleteToken(store_test::bytes("2000")), kProviderOk); }},
        {"password change",
         [](ZTPTokenProvider& p) { ASSERT_EQ(p.changePassword(QString(), QString()), kProviderOk); }},
    };
    const auto attributesOf = [](ZTPTokenProvider& p, const std::string& serial) {
        for (auto* t = p.first(); t != nullptr; t = p.next()) {
            if (store_test::text(t->serialNumber()) == serial) return static_cast<ZEL::Tavolix::TokenAttributes*>(t);
        }
        return static_cast<ZEL::Tavolix::TokenAttributes*>(nullptr);
    };
    const std::string kept = oracleCodes("1000", kSeedHex, 8, 60, clock.seconds).first;
    const std::string afresh = oracleCodes("1000", kSeedHex, 6, 60, clock.seconds).second;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto provider = makeProvider();
        auto* attributes = attributesOf(*provider, "1000");
        ASSERT_NE(attributes, nullptr);
        ASSERT_EQ(provider->login(), kProviderOk);
        std::string code;
        int seconds = 0;
        ASSERT_EQ(codeOf(*provider, "1000", false, &code, &seconds), kProviderOk);
        EXPECT_EQ(code, kept);
        c.step(*provider);
        attributes->setDigits(6);
        if (!provider->loggedIn()) {
            ASSERT_EQ(provider->login(), kProviderOk);
        }
        ASSERT_EQ(codeOf(*provider, "1000", true, &code, &seconds), kProviderOk);
        EXPECT_EQ(code, afresh);
    }
}

TEST_F(Provider, LoginWithoutDevicePasswordShowsNoPrompt) {
    auto provider = makeProvider();
    EXPECT_EQ(provider->login(), kProviderOk);
    EXPECT_TRUE(provider->loggedIn());
    EXPECT_TRUE(prompts->log().empty());
}

TEST_F(Provider, LoginAsksUntilThePasswordIsRightOrTheUserCancels) {
    storeToken("1000");
    setDevicePassword("s3cret");
    prompts->answers = {{kDialogAccepted, "wrong"}, {kDialogAccepted, "s3cret"}};
    auto provider = makeProvider();
    ASSERT_EQ(provider->login(), kProviderOk);
    EXPECT_EQ(prompts->log(), (std::vector<std::string>{"password", "error: Incorrect password.", "password"}));
    // The accepted password opens the seeds: codes come.
    std::string code;
    int seconds = 0;
    EXPECT_EQ(codeOf(*provider, "1000", false, &code, &seconds), kProviderOk);
    EXPECT_EQ(code, oracleCodes("1000", kSeedHex, 8, 60, clock.seconds).first);
    // Logged out and in again: the digest kept opens the store without a prompt.
    provider->logout();
    EXPECT_EQ(provider->login(), kProviderOk);
    EXPECT_EQ(prompts->log().size(), 3u);
}

// A provider keeps the database key it unlocked, but a key changed since in the store (a
// device password set elsewhere) is never opened with what it kept: the next login asks.
TEST_F(Provider, APasswordSetElsewhereIsAskedForAtTheNextLogin) {
    storeToken("1000");
    auto provider = makeProvider();
    ASSERT_EQ(provider->login(), kProviderOk);
    std::string code;
    int seconds = 0;
    ASSERT_EQ(codeOf(*provider, "1000", false, &code, &seconds), kProviderOk);
    provider->logout();
    EXPECT_TRUE(prompts->log().empty());

    setDevicePassword("s3cret");
    prompts->answers = {{kDialogAccepted, "s3cret"}};
    ASSERT_EQ(provider->login(), kProviderOk);
    EXPECT_EQ(prompts->log(), std::vector<std::string>{"password"});
    EXPECT_EQ(codeOf(*provider, "1000", false, &code, &seconds), kProviderOk);
    EXPECT_EQ(code, oracleCodes("1000", kSeedHex, 8, 60, clock.seconds).first);
}

// A store file replaced on the same file system (another file renamed over the store's name) is
// read afresh: the keys of the file that now bears the name decide the next login, never those
// of the file the provider opened first.
TEST_F(Provider, AStoreFileReplacedUnderARunningProviderIsReadAfresh) {
    storeToken("1000");
    auto provider = makeProvider();
    ASSERT_EQ(provider->login(), kProviderOk);
    provider->logout();
    const std::filesystem::path copy = storeFile().string() + ".copy";
    std::filesystem::copy_file(storeFile(), copy);
    std::filesystem::rename(copy, storeFile());
    // Only the new file gets a password.
    ASSERT_TRUE(changeDevicePassword(SecureBuffer(), passwordDigest("s3cret")));
    prompts->answers = {{kDialogAccepted, "s3cret"}};
    ASSERT_EQ(provider->login(), kProviderOk);
    EXPECT_EQ(prompts->log(), std::vector<std::string>{"password"});
}

// A key the provider checked once is taken as checked again only against the same stored
// checksum: a checksum changed under the running provider is checked anew, and one that the key
// does not match refuses the login.
TEST_F(Provider, AChecksumChangedUnderARunningProviderIsCheckedAnew) {
    storeToken("1000");
    auto provider = makeProvider();
    ASSERT_EQ(provider->login(), kProviderOk);
    provider->logout();
    SecretBytes other(32, 0x5a);
    ASSERT_TRUE(storeChecksum(other, kKeysInStore));
    EXPECT_EQ(provider->login(), kProviderCancelled);  // asked for a password, and none given
    EXPECT_EQ(prompts->log(), std::vector<std::string>{"password"});
}

TEST_F(Provider, CancellingThePasswordPromptLeavesTheProviderLoggedOut) {
    storeToken("1000");
    setDevicePassword("s3cret");
    prompts->answers = {{0, ""}};
    auto provider = makeProvider();
    EXPECT_EQ(provider->login(), kProviderCancelled);
    EXPECT_FALSE(provider->loggedIn());
    EXPECT_EQ(prompts->log(), std::vector<std::string>{"password"});
    const LastError e = lastError(*provider);
    EXPECT_EQ(e.code, kProviderCancelled);
    EXPECT_EQ(e.text, "");
    std::string code;
    int seconds = 0;
    EXPECT_EQ(codeOf(*provider, "1000", false, &code, &seconds), kProviderNotLoggedIn);
}

TEST_F(Provider, ATooLongNewPasswordShowsTheLengthAndAsksAgain) {
    auto provider = makeProvider();
    const QString tooLong(kMaxDevicePasswordLength + 1, QLatin1Char('p'));
    prompts->answers = {{kDialogAccepted, tooLong}, {0, ""}};
    EXPECT_EQ(provider->changeDeviceProtection(), kProviderOk);
    EXPECT_EQ(prompts->log(), (std::vector<std::string>{"change 0",
                                                         "error: Password must contain between 0 and 20 characters.",
                                                         "change 0"}));
    EXPECT_TRUE(verifyDevicePassword(SecureBuffer()));  // nothing was set
    EXPECT_EQ(provider->changePassword(QString(), tooLong), kProviderFailure);
}

TEST_F(Provider, ChangingSettingAndRemovingThePasswordTellTheUser) {
    storeToken("1000");
    auto provider = makeProvider();
    prompts->answers = {{kDialogAccepted, "twenty-characters-ok"}};
    ASSERT_EQ(provider->changeDeviceProtection(), kProviderOk);
    EXPECT_FALSE(verifyDevicePassword(SecureBuffer()));
    EXPECT_TRUE(verifyDevicePassword(passwordDigest("twenty-characters-ok")));
    prompts->answers = {{kDialogAccepted, "", "twenty-characters-ok"}};
    ASSERT_EQ(provider->changeDeviceProtection(), kProviderOk);
    EXPECT_TRUE(verifyDevicePassword(SecureBuffer()));
    prompts->answers = {{kDialogAccepted, "", ""}};  // no password before, none given: nothing to say
    ASSERT_EQ(provider->changeDeviceProtection(), kProviderOk);
    EXPECT_EQ(prompts->log(), (std::vector<std::string>{"change 0", "info: Password change successful.", "change 1",
                                                         "info: Password removal successful.", "change 0"}));
    // The seeds stored before still give codes.
    ASSERT_EQ(provider->login(), kProviderOk);
    std::string code;
    int seconds = 0;
    EXPECT_EQ(codeOf(*provider, "1000", false, &code, &seconds), kProviderOk);
}

TEST_F(Provider, AWrongOldPasswordPausesWithoutThePluginLockAndAsksAgain) {
    setDevicePassword("s3cret");
    auto provider = makeProvider();
    std::vector<bool> freeDuringPause;
    pause->probe = [&] { freeDuringPause.push_back(pluginLockFreeForOthers()); };
    prompts->answers = {{kDialogAccepted, "new", "wrong"}, {kDialogAccepted, "new", "s3cret"}};
    EXPECT_EQ(provider->changeDeviceProtection(), kProviderOk);
    EXPECT_EQ(pause->lengths, std::vector<std::chrono::milliseconds>{kWrongPasswordPause});
    EXPECT_EQ(freeDuringPause, std::vector<bool>{true});
    EXPECT_EQ(prompts->log(), (std::vector<std::string>{"change 1", "error: Incorrect password.", "change 1",
                                                         "info: Password change successful."}));
    EXPECT_TRUE(verifyDevicePassword(passwordDigest("new")));
    // The lock is free again once the operation ended, and was held again after the pause.
    EXPECT_TRUE(pluginLockFreeForOthers());
    EXPECT_EQ(provider->changePassword("wrong", "x"), kProviderCancelled);
}

TEST_F(Provider, ResettingTheDeviceDeletesEveryTokenAndThePassword) {
    storeToken("1000");
    setDevicePassword("s3cret");
    prompts->answers = {{kDialogAccepted, "s3cret"}, {0, "", "", true}};
    auto provider = makeProvider();
    ASSERT_EQ(provider->login(), kProviderOk);
    EXPECT_EQ(provider->changeDeviceProtection(), kProviderStoreWiped);
    EXPECT_EQ(lastError(*provider).code, kProviderStoreWiped);
    EXPECT_EQ(prompts->log(), (std::vector<std::string>{"password", "change 1",
                                                         "info: Successfully deleted tokens and removed password."}));
    EXPECT_TRUE(verifyDevicePassword(SecureBuffer()));
    std::size_t count = 9;
    ASSERT_EQ(provider->tokenCount(&count), kProviderOk);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(listed(*provider).empty());
    // The engine hears of it at the next wake.
    ASSERT_TRUE(wakes->wake());
    EXPECT_EQ(callback.codes(), std::vector<int>{ZEL::kZtpNotifyTokensChanged});
    // A token added afterwards is kept under the new key.
    ASSERT_EQ(provider->addToken(importToken("3000").get()), kProviderOk);
    provider.reset();
    EXPECT_EQ(listed(*makeProvider()), std::vector<std::string>{"3000"});
}

TEST_F(Provider, AStoreThatCannotBeOpenedMakesNoProvider) {
    // A store path longer than any the store accepts.
    setMachine("DatabasePath", QString::fromStdString((dir / std::string(kMaxStorePathLength, 'd')).string()));
    EXPECT_THROW(makeProvider(), std::runtime_error);
}

}  // namespace

namespace {

using namespace plugin_test;

// A program over the public API runs without a GUI: the provider must neither need a display
// to be made nor end the process when a password is asked for; the prompt counts as
// cancelled.
TEST_F(Provider, WithoutADisplayThePasswordPromptCountsAsCancelled) {
    setDevicePassword("s3cret");
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.unset(name);
    ZTPTokenProvider provider(&callback, &clock, ProviderSeams{{}, seams().makeWakes, pause});
    EXPECT_EQ(provider.login(), kProviderCancelled);
    EXPECT_FALSE(provider.loggedIn());
    EXPECT_EQ(provider.changeDeviceProtection(), kProviderOk);  // the change dialog is cancelled too
    EXPECT_FALSE(verifyDevicePassword(SecureBuffer()));
}

}  // namespace
