// Standard HOTP and TOTP tokens through the token provider: added as the engine hands them over,
// stored enciphered and MAC-protected, their codes equal to python3-cryptography's at the
// provider's time, one HOTP counter value per request committed before the code leaves,
// duplicates and bad tokens refused, and a store of 200 of them beside the system's own.

#include "PluginTestSupport.h"

#include "database/StandardTokens.h"
#include "engine/tokens/StandardOtp.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "plugin/ZtpQString.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>
#include <sstream>

namespace {

using namespace plugin_test;
using ZEL::Tavolix::StandardOtpHash;
using ZEL::Tavolix::StandardOtpKind;
using ZEL::Tavolix::StandardOtpParameters;
using ZEL::Tavolix::ZtpLastError;

constexpr std::uint64_t kMaxCounter = std::numeric_limits<std::uint64_t>::max();

// A standard token as the engine hands it to addToken: no algorithm flag, the element in its
// extended attributes, the label "Issuer: account", and the secret as a masked seed (which the
// engine's token reads zero-extended to whole blocks).
std::shared_ptr<ZEL::Tavolix::Token> standardToken(const std::string& serial, const zel::test::Bytes& secret,
                                                   const StandardOtpParameters& p) {
    auto attributes = std::make_shared<ZEL::Tavolix::TokenAttributes>();
    attributes->setSerialNumber(store_test::bytes(serial));
    attributes->setDigits(p.digits);
    attributes->setInterval(static_cast<int>(p.period));
    attributes->setLabel(ZtpBytes::fromQString(ZEL::Tavolix::standardOtpLabel(p.issuer, p.account)));
    attributes->setExtendedAttributes(ZtpBytes::fromQString(ZEL::Tavolix::standardOtpElement(p)));
    auto token = std::make_shared<ZEL::Tavolix::Token>();
    token->setAttributes(attributes);
    token->setSeed(ZtpBytes(secret.data(), static_cast<unsigned>(secret.size())));
    return token;
}

StandardOtpParameters parameters(StandardOtpKind kind, StandardOtpHash hash, int digits, std::uint32_t period,
                                 std::uint64_t counter, const char* issuer, const char* account) {
    StandardOtpParameters p;
    p.kind = kind;
    p.hash = hash;
    p.digits = digits;
    p.period = period;
    p.counter = counter;
    p.issuer = QString::fromUtf8(issuer);
    p.account = QString::fromUtf8(account);
    return p;
}

const char* hashName(StandardOtpHash hash) {
    switch (hash) {
    case StandardOtpHash::Sha1: return "sha1";
    case StandardOtpHash::Sha256: return "sha256";
    case StandardOtpHash::Sha512: return "sha512";
    }
    return "";
}

// python3-cryptography's code for each row: "hotp HASH KEYHEX DIGITS COUNTER" or
// "totp HASH KEYHEX DIGITS PERIOD TIME".
std::vector<std::string> oracle(const std::vector<std::string>& rows) {
    std::ostringstream input;
    for (const std::string& row : rows) input << row << '\n';
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.twofactor.hotp import HOTP
from cryptography.hazmat.primitives.twofactor.totp import TOTP
algorithms = {"sha1": hashes.SHA1, "sha256": hashes.SHA256, "sha512": hashes.SHA512}
for line in sys.stdin:
    kind, name, key, digits, a, *b = line.split()
    key, digits, algorithm = bytes.fromhex(key), int(digits), algorithms[name]()
    if kind == "hotp":
        print(HOTP(key, digits, algorithm, enforce_key_length=False).generate(int(a)).decode())
    else:
        print(TOTP(key, digits, algorithm, int(a), enforce_key_length=False).generate(int(b[0])).decode())
)";
    std::istringstream answers(zel::test::runPython(script, input.str()));
    std::vector<std::string> codes;
    for (std::string code; answers >> code;) codes.push_back(code);
    EXPECT_EQ(codes.size(), rows.size());
    codes.resize(rows.size());
    return codes;
}

std::string hotpRow(StandardOtpHash hash, const zel::test::Bytes& secret, int digits, std::uint64_t counter) {
    return std::string("hotp ") + hashName(hash) + ' ' + zel::test::toHex(secret) + ' ' + std::to_string(digits) + ' ' +
           std::to_string(counter);
}

std::string totpRow(StandardOtpHash hash, const zel::test::Bytes& secret, int digits, std::uint32_t period,
                    std::uint64_t time) {
    return std::string("totp ") + hashName(hash) + ' ' + zel::test::toHex(secret) + ' ' + std::to_string(digits) + ' ' +
           std::to_string(period) + ' ' + std::to_string(time);
}

std::string lastErrorText(ZTPTokenProvider& provider) {
    ZtpLastError out;
    provider.lastErrorText(&out);
    return out.text.length() > 0 ? std::string(reinterpret_cast<const char*>(out.text.data()), out.text.length() - 1)
                                 : std::string();
}

class StandardTokens : public PluginTest {
protected:
    // One request as the engine makes it: the current code, then (unless it asks for one code
    // only) the next code.
    struct Request {
        int result = -1;
        std::string current, next;
        int seconds = -1;
    };
    Request request(ZTPTokenProvider& provider, const std::string& serial, bool both = true) {
        Request r;
        ZtpBytes out;
        r.result = provider.getTokenCode(store_test::bytes(serial), ZtpBytes(), &r.seconds, &out, false);
        r.current = store_test::text(out);
        if (r.result != kProviderOk || !both) return r;
        ZtpBytes following;
        int seconds = -1;
        r.result = provider.getTokenCode(store_test::bytes(serial), ZtpBytes(), &seconds, &following, true);
        r.next = store_test::text(following);
        return r;
    }
    std::unique_ptr<ZTPTokenProvider> loggedIn() {
        auto provider = makeProvider();
        EXPECT_EQ(provider->login(), kProviderOk);
        return provider;
    }
    // The counter the store holds for the serial, read from the row itself.
    std::uint64_t storedCounter(const std::string& serial) {
        const auto rows =
            store_test::rawQuery(storeFile(), "SELECT EXTENDEDATTS FROM TOKENS WHERE SERIALNUMBER='" + serial + "'");
        EXPECT_EQ(rows.size(), 1u);
        if (rows.size() != 1) return 0;
        const auto p = ZEL::Tavolix::readStandardOtpElement(QString::fromStdString(rows[0]));
        EXPECT_TRUE(p.has_value());
        return p ? p->counter : 0;
    }
    void add(ZTPTokenProvider& provider, const std::string& serial, const zel::test::Bytes& secret,
             const StandardOtpParameters& p) {
        ASSERT_EQ(provider.addToken(standardToken(serial, secret, p).get()), kProviderOk) << lastErrorText(provider);
    }
};

TEST_F(StandardTokens, TotpCodesEqualPythonsAtTheProvidersTimeForEverySecretLength) {
    // Lengths around each hash's block (64, 128) and the cipher's (16): a secret longer than the
    // block is digested first, so a zero byte more or less at its end changes every code; the
    // secrets here end in zero bytes.
    struct Case {
        StandardOtpHash hash;
        std::size_t length;
        int digits;
        std::uint32_t period;
    };
    const Case cases[] = {
        {StandardOtpHash::Sha1, 1, 6, 30},       {StandardOtpHash::Sha1, 20, 8, 30},
        {StandardOtpHash::Sha1, 65, 7, 60},      {StandardOtpHash::Sha1, 100, 6, 10},
        {StandardOtpHash::Sha256, 15, 6, 30},    {StandardOtpHash::Sha256, 32, 8, 45},
        {StandardOtpHash::Sha256, 79, 7, 86400}, {StandardOtpHash::Sha512, 64, 8, 30},
        {StandardOtpHash::Sha512, 128, 6, 90},   {StandardOtpHash::Sha512, 127, 7, 30},
    };
    std::vector<zel::test::Bytes> secrets;
    {
        auto provider = loggedIn();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            zel::test::Bytes secret = zel::test::randomBytes(cases[i].length, 104 + i);
            secret.back() = 0;
            if (secret.size() > 2) secret[secret.size() - 2] = 0;
            secrets.push_back(secret);
            add(*provider, "9" + std::to_string(10000000000 + i), secret,
                parameters(StandardOtpKind::Totp, cases[i].hash, cases[i].digits, cases[i].period, 0, "Issuer",
                           ("totp" + std::to_string(i)).c_str()));
        }
    }
    // Another provider reads them from the file, as another process would.
    auto provider = loggedIn();
    const std::uint32_t times[] = {1715076210u, 1715076239u, 4102444799u};
    std::vector<std::string> rows;
    for (std::uint32_t t : times) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            rows.push_back(totpRow(cases[i].hash, secrets[i], cases[i].digits, cases[i].period, t));
            rows.push_back(totpRow(cases[i].hash, secrets[i], cases[i].digits, cases[i].period,
                                   std::uint64_t{t} + cases[i].period));
        }
    }
    const std::vector<std::string> expected = oracle(rows);
    std::size_t row = 0;
    for (std::uint32_t t : times) {
        clock.seconds = t;
        for (std::size_t i = 0; i < std::size(cases); ++i, row += 2) {
            SCOPED_TRACE("time " + std::to_string(t) + ", case " + std::to_string(i));
            const Request r = request(*provider, "9" + std::to_string(10000000000 + i));
            ASSERT_EQ(r.result, kProviderOk) << lastErrorText(*provider);
            EXPECT_EQ(r.current, expected[row]);
            EXPECT_EQ(r.next, expected[row + 1]);
            EXPECT_EQ(r.seconds, static_cast<int>(cases[i].period - t % cases[i].period));
        }
    }
}

TEST_F(StandardTokens, EachHotpRequestTakesOneCounterCommittedBeforeTheCodeLeaves) {
    const zel::test::Bytes secret = zel::test::fromHex("3132333435363738393031323334353637383930");
    const std::uint64_t first = kMaxCounter - 12;
    {
        auto provider = loggedIn();
        add(*provider, "900000000001", secret,
            parameters(StandardOtpKind::Hotp, StandardOtpHash::Sha1, 6, 30, first, "Bank", "me"));
    }
    std::vector<std::string> rows;
    for (std::uint64_t c = first; c < first + 8; ++c) rows.push_back(hotpRow(StandardOtpHash::Sha1, secret, 6, c));
    const std::vector<std::string> expected = oracle(rows);

    auto provider = loggedIn();
    auto other = loggedIn();  // another process's provider, listed before any code was handed out
    EXPECT_EQ(storedCounter("900000000001"), first);
    // GetCurrentCode, GetNextCode, GetCurrentCode: both calls of a request give its one value.
    for (std::uint64_t k = 0; k < 3; ++k) {
        const Request r = request(*provider, "900000000001");
        ASSERT_EQ(r.result, kProviderOk) << lastErrorText(*provider);
        EXPECT_EQ(r.current, expected[k]) << k;
        EXPECT_EQ(r.next, expected[k]) << k;
        EXPECT_EQ(storedCounter("900000000001"), first + k + 1);
    }
    // A request that asks for the current code only (the next-tokencode mode) leaves nothing
    // for the next request to hand out again, even within the same second.
    Request single = request(*provider, "900000000001", false);
    ASSERT_EQ(single.result, kProviderOk);
    EXPECT_EQ(single.current, expected[3]);
    Request after = request(*provider, "900000000001");
    ASSERT_EQ(after.result, kProviderOk);
    EXPECT_EQ(after.current, expected[4]);
    EXPECT_EQ(after.next, expected[4]);
    // The second call of a request in a later second still belongs to its request.
    {
        ZtpBytes out;
        int seconds = 0;
        ASSERT_EQ(provider->getTokenCode(store_test::bytes("900000000001"), ZtpBytes(), &seconds, &out, false),
                  kProviderOk);
        EXPECT_EQ(store_test::text(out), expected[5]);
        clock.seconds += 1;
        ASSERT_EQ(provider->getTokenCode(store_test::bytes("900000000001"), ZtpBytes(), &seconds, &out, true),
                  kProviderOk);
        EXPECT_EQ(store_test::text(out), expected[5]);
    }
    // The other provider still lists the counter it read, but takes the next value from the file.
    const Request fromOther = request(*other, "900000000001");
    ASSERT_EQ(fromOther.result, kProviderOk) << lastErrorText(*other);
    EXPECT_EQ(fromOther.current, expected[6]);
    EXPECT_EQ(storedCounter("900000000001"), first + 7);
    // The listed token shows the counter of the next code.
    for (auto* t = provider->first(); t != nullptr; t = provider->next()) {
        const auto p = ZEL::Tavolix::readStandardOtpElement(ZEL::Tavolix::ztpToQString(t->extendedAttributes()));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->counter, first + 6);  // its own last request; the other provider moved the file on
    }
}

TEST_F(StandardTokens, RequestsOfTwoThreadsInterleavedNeverShareAnHotpCode) {
    const zel::test::Bytes secret = zel::test::randomBytes(32, 11);
    {
        auto provider = loggedIn();
        add(*provider, "900000000006", secret,
            parameters(StandardOtpKind::Hotp, StandardOtpHash::Sha512, 7, 30, 40, "Bank", "threads"));
    }
    auto provider = loggedIn();
    const auto call = [&](bool next) {
        ZtpBytes out;
        int seconds = 0;
        EXPECT_EQ(provider->getTokenCode(store_test::bytes("900000000006"), ZtpBytes(), &seconds, &out, next),
                  kProviderOk);
        return store_test::text(out);
    };
    // The other thread's request asks its current code, this thread's request runs whole in
    // between, and then the other thread asks its next code.
    std::string otherCurrent, otherNext;
    std::promise<void> firstAsked, mayGoOn;
    std::thread other([&] {
        otherCurrent = call(false);
        firstAsked.set_value();
        mayGoOn.get_future().wait();
        otherNext = call(true);
    });
    firstAsked.get_future().wait();
    const std::string current = call(false);
    mayGoOn.set_value();
    other.join();
    const std::string next = call(true);
    std::vector<std::string> rows;
    for (std::uint64_t c = 40; c < 44; ++c) rows.push_back(hotpRow(StandardOtpHash::Sha512, secret, 7, c));
    const std::vector<std::string> expected = oracle(rows);
    EXPECT_EQ(otherCurrent, expected[0]);
    EXPECT_EQ(current, expected[1]);
    EXPECT_EQ(otherNext, expected[2]);
    EXPECT_EQ(next, expected[3]);
    EXPECT_EQ(storedCounter("900000000006"), 44u);
}

TEST_F(StandardTokens, TheLastCounterValueCannotBeFollowedAndIsRefused) {
    const zel::test::Bytes secret = zel::test::randomBytes(20, 7);
    {
        auto provider = loggedIn();
        add(*provider, "900000000002", secret,
            parameters(StandardOtpKind::Hotp, StandardOtpHash::Sha256, 8, 30, kMaxCounter - 1, "", "end"));
    }
    const std::vector<std::string> expected = oracle({hotpRow(StandardOtpHash::Sha256, secret, 8, kMaxCounter - 1)});
    auto provider = loggedIn();
    const Request last = request(*provider, "900000000002");
    ASSERT_EQ(last.result, kProviderOk);
    EXPECT_EQ(last.current, expected[0]);
    EXPECT_EQ(storedCounter("900000000002"), kMaxCounter);
    const Request refused = request(*provider, "900000000002");
    EXPECT_EQ(refused.result, kProviderFailure);
    EXPECT_EQ(refused.current, "");
    EXPECT_EQ(lastErrorText(*provider), "The token's counter is at its end: no further code can be handed out");
    EXPECT_EQ(storedCounter("900000000002"), kMaxCounter);
}

TEST_F(StandardTokens, ARowWhoseCounterOrElementWasChangedIsRefusedLikeAnyRow) {
    const zel::test::Bytes secret = zel::test::randomBytes(20, 8);
    {
        auto provider = loggedIn();
        add(*provider, "900000000003", secret,
            parameters(StandardOtpKind::Hotp, StandardOtpHash::Sha1, 6, 30, 5, "Bank", "counter"));
        add(*provider, "900000000004", secret,
            parameters(StandardOtpKind::Totp, StandardOtpHash::Sha1, 6, 30, 0, "Bank", "element"));
        add(*provider, "900000000005", secret,
            parameters(StandardOtpKind::Totp, StandardOtpHash::Sha1, 6, 30, 0, "Bank", "untouched"));
    }
    // Moving the counter back (to hand out old codes again) or the hash of another row.
    ASSERT_TRUE(store_test::rawExec(storeFile(),
                                    "UPDATE TOKENS SET EXTENDEDATTS=replace(EXTENDEDATTS,"
                                    "'<Counter>5<','<Counter>0<') WHERE SERIALNUMBER='900000000003'"));
    ASSERT_TRUE(store_test::rawExec(storeFile(),
                                    "UPDATE TOKENS SET EXTENDEDATTS=replace(EXTENDEDATTS,"
                                    "'SHA1','SHA256') WHERE SERIALNUMBER='900000000004'"));
    auto provider = loggedIn();
    std::vector<std::string> serials;
    for (auto* t = provider->first(); t != nullptr; t = provider->next())
        serials.push_back(store_test::text(t->serialNumber()));
    EXPECT_EQ(serials, std::vector<std::string>{"900000000005"});
    EXPECT_EQ(request(*provider, "900000000003").result, kProviderFailure);
    EXPECT_EQ(request(*provider, "900000000005").result, kProviderOk);
}

TEST_F(StandardTokens, AddRefusesBadTokensAndStoresNothing) {
    auto provider = loggedIn();
    const auto good = parameters(StandardOtpKind::Totp, StandardOtpHash::Sha1, 6, 30, 0, "Issuer", "a");
    // The element's digits outside 6..8: the element is refused as a whole.
    auto badDigits = standardToken("900000000010", zel::test::Bytes(20, 1), good);
    badDigits->attributes()->setExtendedAttributes(ZtpBytes::fromQString(
        ZEL::Tavolix::standardOtpElement(good).replace(QStringLiteral("<Digits>6<"), QStringLiteral("<Digits>9<"))));
    EXPECT_EQ(provider->addToken(badDigits.get()), kProviderAlgorithmRefused);
    EXPECT_EQ(lastErrorText(*provider),
              "The token's kind, hash, digits, period or counter is not one this device holds.");
    // No secret, and one of 129 bytes.
    EXPECT_EQ(provider->addToken(standardToken("900000000011", {}, good).get()), kProviderAlgorithmRefused);
    EXPECT_EQ(lastErrorText(*provider), "The token's secret must hold 1 to 128 bytes.");
    EXPECT_EQ(provider->addToken(standardToken("900000000012", zel::test::Bytes(129, 1), good).get()),
              kProviderAlgorithmRefused);
    EXPECT_EQ(lastErrorText(*provider), "The token's secret must hold 1 to 128 bytes.");
    // The system's own token keeps its checks: a 20-byte seed is refused as before.
    EXPECT_EQ(provider->addToken(importToken("1000", std::string(20, 'x')).get()), kProviderFailure);
    EXPECT_EQ(lastErrorText(*provider), "Seed length invalid.");
    std::size_t count = 99;
    ASSERT_EQ(provider->tokenCount(&count), kProviderOk);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(store_test::rawQuery(storeFile(), "SELECT SERIALNUMBER FROM TOKENS").empty());
}

TEST_F(StandardTokens, ATokenAlreadyStoredIsRefusedWithItsOwnNumber) {
    auto provider = loggedIn();
    const zel::test::Bytes secret = zel::test::randomBytes(20, 9);
    const auto p = parameters(StandardOtpKind::Totp, StandardOtpHash::Sha1, 6, 30, 0, "Issuer", "me@example.org");
    add(*provider, "900000000020", secret, p);
    // The same secret, issuer and account under another serial (and another kind): refused.
    auto asHotp = p;
    asHotp.kind = StandardOtpKind::Hotp;
    EXPECT_EQ(provider->addToken(standardToken("900000000021", secret, asHotp).get()), kProviderDuplicateToken);
    EXPECT_EQ(kProviderDuplicateToken, 13);
    EXPECT_EQ(lastErrorText(*provider), "Issuer: me@example.org is already on this device.");
    // Another secret, or another account, or another issuer: new tokens.
    add(*provider, "900000000022", zel::test::randomBytes(20, 10), p);
    auto otherAccount = p;
    otherAccount.account = QStringLiteral("you@example.org");
    add(*provider, "900000000023", secret, otherAccount);
    auto otherIssuer = p;
    otherIssuer.issuer = QStringLiteral("Other");
    add(*provider, "900000000024", secret, otherIssuer);
    // A secret that differs only by a trailing zero byte is another secret.
    zel::test::Bytes longer = secret;
    longer.push_back(0);
    add(*provider, "900000000025", longer, p);
    std::size_t count = 0;
    ASSERT_EQ(provider->tokenCount(&count), kProviderOk);
    EXPECT_EQ(count, 5u);
}

TEST_F(StandardTokens, TwoHundredStandardTokensBesideTheSystemsOwnListAndGiveCodes) {
    storeToken("000123456789");
    storeToken("000123456790");
    constexpr int kStandard = 200;
    std::vector<std::string> rows;
    {
        auto provider = loggedIn();
        for (int i = 0; i < kStandard; ++i) {
            const zel::test::Bytes secret = zel::test::randomBytes(10 + static_cast<std::size_t>(i % 50), 1000 + i);
            const auto hash = static_cast<StandardOtpHash>(i % 3);
            const auto kind = i % 4 == 0 ? StandardOtpKind::Hotp : StandardOtpKind::Totp;
            add(*provider, std::to_string(900000000100 + i), secret,
                parameters(kind, hash, 6 + i % 3, 30, static_cast<std::uint64_t>(i), "Service",
                           std::to_string(i).c_str()));
            rows.push_back(kind == StandardOtpKind::Hotp
                               ? hotpRow(hash, secret, 6 + i % 3, static_cast<std::uint64_t>(i))
                               : totpRow(hash, secret, 6 + i % 3, 30, clock.seconds));
        }
    }
    const std::vector<std::string> expected = oracle(rows);
    auto provider = loggedIn();
    std::size_t count = 0;
    ASSERT_EQ(provider->tokenCount(&count), kProviderOk);
    EXPECT_EQ(count, static_cast<std::size_t>(kStandard + 2));
    for (int i = 0; i < kStandard; ++i) {
        const Request r = request(*provider, std::to_string(900000000100 + i));
        ASSERT_EQ(r.result, kProviderOk) << i;
        EXPECT_EQ(r.current, expected[static_cast<std::size_t>(i)]) << i;
    }
    const auto own = oracleCodes("000123456789", kSeedHex, 8, 60, clock.seconds);
    const Request r = request(*provider, "000123456789");
    ASSERT_EQ(r.result, kProviderOk);
    EXPECT_EQ(r.current, own.first);
    EXPECT_EQ(r.next, own.second);
}

}  // namespace

namespace {

// The framed secret the store enciphers comes back whole whatever the zero extension, and
// nothing else is taken for a secret.
TEST(StandardSecretFrame, KeepsEveryLengthAndRefusesWhatDoesNotAddUp) {
    for (std::size_t length : {1u, 15u, 16u, 17u, 64u, 127u, 128u}) {
        ZEL::SecretBytes secret(length, 0);
        secret.front() = 0x5a;  // zero bytes at the end are part of it
        ZEL::SecretBytes framed = ZEL::Store::frameStandardSecret(secret);
        ASSERT_EQ(framed.size(), length + 1);
        framed.resize((framed.size() + 15) / 16 * 16 + 16, 0);  // the masked holder's and a block more
        ZEL::SecretBytes back;
        ASSERT_TRUE(ZEL::Store::unframeStandardSecret(framed, back)) << length;
        EXPECT_EQ(back, secret) << length;
    }
    const auto refused = [](std::initializer_list<std::uint8_t> bytes) {
        ZEL::SecretBytes back(3, 1);
        const bool taken = ZEL::Store::unframeStandardSecret(ZEL::SecretBytes(bytes), back);
        return !taken && back.empty();
    };
    EXPECT_TRUE(refused({}));
    EXPECT_TRUE(refused({0, 0, 0, 0}));        // an empty secret
    EXPECT_TRUE(refused({129, 1, 2, 3}));      // longer than any secret
    EXPECT_TRUE(refused({4, 1, 2, 3}));        // longer than what follows
    EXPECT_TRUE(refused({2, 1, 2, 0, 7, 0}));  // something other than zeros after it
    EXPECT_FALSE(refused({2, 1, 2, 0, 0, 0}));
}

}  // namespace
