// The store's key protection: data-protection layers, the stored keys, the device key and
// identifier, and the database key with its device password.

#include "StoreTestSupport.h"

#include "platform/DataProtection.h"
#include "protection/DatabaseKey.h"
#include "protection/SecretProtection.h"

#include "harness/Bytes.h"

#include <openssl/sha.h>

#include <QRegularExpression>

#include <cstring>

namespace {

using namespace ZEL::Store;
using ZEL::Platform::ProtectionScope;
using ZEL::Platform::ProtectionStatus;
using store_test::bytes;
using store_test::text;

SecretBytes sb(const std::string& s) { return SecretBytes(s.begin(), s.end()); }

// An empty string gives an empty buffer, which means no device password, and not the digest of an
// empty text. Any other string gives its 32-byte SHA-256 digest.
SecureBuffer password(const std::string& s) {
    if (s.empty()) return SecureBuffer();
    unsigned char digest[SHA256_DIGEST_LENGTH];  // the provider hands over the password's digest
    SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), digest);
    return SecureBuffer::fromBytes(ZEL::Tavolix::ZtpBytes(digest, sizeof digest));
}

// Wraps the real protection and can refuse user scope, as a machine whose user profile
// cannot protect data would.
class UserScopeRefused final : public ZEL::Platform::DataProtection {
public:
    explicit UserScopeRefused(std::shared_ptr<const DataProtection> inner) : m_inner(std::move(inner)) {}
    ProtectionStatus protect(const ZEL::SecretBytes& clear, ProtectionScope scope,
                             const ZEL::SecretBytes& entropy, ZEL::SecretBytes* blob) const override {
        // Only new protection in user scope is refused. Machine scope and unprotect() go through
        // to the wrapped object, so existing layers of either scope can still be opened.
        if (scope == ProtectionScope::User) return ProtectionStatus::KeyUnavailable;
        return m_inner->protect(clear, scope, entropy, blob);
    }
    ProtectionStatus unprotect(const ZEL::SecretBytes& blob, const ZEL::SecretBytes& entropy,
                               ZEL::SecretBytes* clear, ProtectionScope* scope) const override {
        return m_inner->unprotect(blob, entropy, clear, scope);
    }

private:
    std::shared_ptr<const DataProtection> m_inner;
};

class Protection : public store_test::KeyTest {
protected:
    // The keys are kept in a store that is there: a property read or write never makes one.
    void SetUp() override {
        KeyTest::SetUp();
        // Opening with WhenMissing creates the store, and the lookup then has to report
        // kStoreNotFound, which proves that each test starts without a database key.
        KeyValueStore made(storeFile().string(), FileCreation::WhenMissing);
        KeyValuePairPtr pair;
        ASSERT_EQ(made.get(kDatabaseKeyProperty, pair), kStoreNotFound);
    }
    void TearDown() override {
        // Takes out a protection that a test installed, so that a refusing one does not reach the
        // next test.
        ZEL::Platform::setDataProtection(nullptr);
        KeyTest::TearDown();
    }
    // The scopes of the layers of the stored "DatabaseKey", outermost first.
    std::vector<ProtectionScope> layers() {
        SecretBytes value;
        EXPECT_TRUE(getProperty(value, kDatabaseKeyProperty));
        std::vector<ProtectionScope> scopes;
        const auto protection = ZEL::Platform::dataProtection();
        // Peels one layer per pass and feeds the clear bytes back in. The loop ends when the bytes
        // are no longer a protected blob; the check after it confirms that this was the key itself
        // and not a layer that failed to open. A machine layer inside a user layer gives {User,
        // Machine}.
        for (;;) {
            ZEL::SecretBytes clear;
            ProtectionScope scope{};
            if (protection->unprotect(value, {}, &clear, &scope) != ProtectionStatus::Ok) break;
            scopes.push_back(scope);
            value = clear;
        }
        EXPECT_EQ(value, sb("the key")) << "what is left after every layer";
        return scopes;
    }
};

// By default the key gets a machine layer inside and a user layer outside. Roaming leaves just the
// user layer, and SingleDatabase alone just the machine layer, since several users must open the
// same key. With both set, Roaming decides.
TEST_F(Protection, LayersFollowRoamingAndSingleDatabase) {
    const struct {
        bool roaming, single;
        std::vector<ProtectionScope> scopes;
    } cases[] = {
        {false, false, {ProtectionScope::User, ProtectionScope::Machine}},
        {true, false, {ProtectionScope::User}},
        {true, true, {ProtectionScope::User}},
        {false, true, {ProtectionScope::Machine}},
    };
    for (const auto& c : cases) {
        setMachine("Roaming", c.roaming);
        setMachine("SingleDatabase", c.single);
        // Storing again replaces the secret of the previous row, so layers() sees the result of
        // the current settings.
        ASSERT_TRUE(storeSecret(sb("the key"), kKeysInStore));
        EXPECT_EQ(layers(), c.scopes) << c.roaming << c.single;
        SecretBytes out;
        ASSERT_TRUE(getSecret(out, kKeysInStore, true));
        EXPECT_EQ(out, sb("the key"));
    }
}

// The outer layer falls back to machine scope instead of being left out, so the key still lies
// under two layers and opens through the normal read.
TEST_F(Protection, UserScopeRefusedFallsBackToMachineScopeTwice) {
    ZEL::Platform::setDataProtection(std::make_shared<UserScopeRefused>(ZEL::Platform::dataProtection()));
    ASSERT_TRUE(storeSecret(sb("the key"), kKeysInStore));
    EXPECT_EQ(layers(), (std::vector<ProtectionScope>{ProtectionScope::Machine, ProtectionScope::Machine}));
    SecretBytes out;
    ASSERT_TRUE(getSecret(out, kKeysInStore, true));
    EXPECT_EQ(out, sb("the key"));
}

// The last argument of getSecret() selects between the opened secret and the stored bytes. With
// false the result must equal what the property holds, layers included.
TEST_F(Protection, SecretWithoutDecryptIsTheProtectedBytes) {
    ASSERT_TRUE(storeSecret(sb("the key"), kKeysInStore));
    SecretBytes stored;
    ASSERT_TRUE(getProperty(stored, kDatabaseKeyProperty));
    SecretBytes out;
    ASSERT_TRUE(getSecret(out, kKeysInStore, false));
    EXPECT_EQ(out, stored);
    EXPECT_NE(out, sb("the key"));
    EXPECT_FALSE(getSecret(out, 1, false));  // the store database is the only place
}

TEST_F(Protection, ChecksumStoredOnceAndMissingChecksumFails) {
    // Starts with old content to show that a failed read empties the output, so a caller cannot
    // mistake leftover bytes for a checksum.
    SecretBytes out = sb("stale");
    EXPECT_FALSE(getChecksum(out, kKeysInStore));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(storeChecksum(sb("sum"), kKeysInStore));
    ASSERT_TRUE(getChecksum(out, kKeysInStore));
    EXPECT_EQ(out, sb("sum"));
    // A place other than the store is refused, and the checksum is still there for the next call
    // to remove.
    EXPECT_FALSE(removeChecksum(1));
    EXPECT_TRUE(removeChecksum(kKeysInStore));
    EXPECT_FALSE(getChecksum(out, kKeysInStore));
}

TEST_F(Protection, TamperedStoredKeyIsRefused) {
    ASSERT_TRUE(storeSecret(sb("the key"), kKeysInStore));
    SecretBytes stored;
    ASSERT_TRUE(getProperty(stored, kDatabaseKeyProperty));
    // Flips a single bit in the middle of the blob. Unprotecting must notice it and fail, leaving
    // the output empty rather than returning damaged key bytes.
    stored[stored.size() / 2] ^= 1;
    ASSERT_TRUE(putProperty(stored, kDatabaseKeyProperty));
    SecretBytes out;
    EXPECT_FALSE(getSecret(out, kKeysInStore, true));
    EXPECT_TRUE(out.empty());
}

// The identifier has to be stable for one user and differ for another on the same machine, so it
// is computed twice with equal facts and then with only the user id and name changed.
TEST_F(Protection, DeviceIdentifierIsTwentyHexDigitsAndDiffersPerUser) {
    QString first;
    ASSERT_TRUE(compute_device_id(first));
    EXPECT_EQ(first.size(), kDeviceIdLength);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{20}$").match(first).hasMatch());
    QString again;
    ASSERT_TRUE(compute_device_id(again));
    EXPECT_EQ(first, again);
    store_test::FakeFacts other = facts;
    other.uid = "1001";
    other.user = "rroe";
    useFacts(other);
    QString second;
    ASSERT_TRUE(compute_device_id(second));
    EXPECT_NE(first, second);
    store_test::FakeFacts anonymous = facts;
    // Without a host name no identifier can be made. The output then keeps its old value, unlike
    // the secret and checksum reads, which empty theirs.
    anonymous.host.clear();
    useFacts(anonymous);
    QString unchanged = "kept";
    EXPECT_FALSE(compute_device_id(unchanged));
    EXPECT_EQ(unchanged, "kept");
}

TEST_F(Protection, DeviceKeyChainsTheDiskIdentityAndFallsBackInAContainer) {
    auto sha = [](const std::string& in) {
        std::string out(SHA256_DIGEST_LENGTH, '\0');
        SHA256(reinterpret_cast<const unsigned char*>(in.data()), in.size(), reinterpret_cast<unsigned char*>(out.data()));
        return out;
    };
    SecretBytes key;
    ASSERT_TRUE(computeDeviceKey(key, kKeysInStore));
    // The key is the SHA-256 of the disk size as decimal text followed by the raw 32-byte digest
    // of the root id. Any change to this chain would make keys already stored under it impossible
    // to open.
    EXPECT_EQ(key, sb(sha("512110190592" + sha("1a2b3c4d"))));
    store_test::FakeFacts container = facts;
    // With no root id and no disk size, as in a container, the key is the digest of the machine id
    // alone. Once that is cleared too there is nothing left to derive from, so the call fails and
    // empties the key.
    container.rootId.clear();
    container.diskSize.clear();
    useFacts(container);
    ASSERT_TRUE(computeDeviceKey(key, kKeysInStore));
    EXPECT_EQ(key, sb(sha("3d1219c7c4c5404aaa1f6d2a48adfda4")));
    container.machine.clear();
    useFacts(container);
    EXPECT_FALSE(computeDeviceKey(key, kKeysInStore));
    EXPECT_TRUE(key.empty());
    EXPECT_FALSE(computeDeviceKey(key, 1));
}

// Length 0 succeeds without touching the buffer. Two equal zero-filled buffers come out different
// from each other, so masked bytes cannot be compared to find out whether their contents match.
TEST_F(Protection, MaskBuffer) {
    unsigned char nothing[1] = {0x42};
    EXPECT_EQ(maskBuffer(nothing, 0), 0);
    EXPECT_EQ(nothing[0], 0x42);
    unsigned char a[16] = {}, b[16] = {};
    EXPECT_EQ(maskBuffer(a, 16), 0);
    EXPECT_EQ(maskBuffer(b, 16), 0);
    EXPECT_NE(std::memcmp(a, b, 16), 0) << "the state moves on with every masking";
    EXPECT_NE(std::memcmp(a, std::vector<unsigned char>(16).data(), 16), 0);
}

// Two draws of 16 bytes would be equal by chance only once in 2^128, so a match means the
// generator repeats itself. The digest is checked against the standard vector for "abc".
TEST_F(Protection, RandomBytesAndDigest) {
    SecretBytes r1, r2;
    ASSERT_TRUE(randomBytes(r1, 16));
    ASSERT_TRUE(randomBytes(r2, 16));
    EXPECT_EQ(r1.size(), 16u);
    EXPECT_NE(r1, r2);
    SecretBytes digest;
    ASSERT_TRUE(sha256Digest(sb("abc"), digest));
    EXPECT_EQ(zel::test::toHex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // FIPS 180-2
}

// Uses a fixed raw key, so a test can compare an unlocked key byte for byte. No key is stored by
// the fixture; each test calls storeNewDatabaseKey() itself, and sealedToken() works only after
// that.
class DatabaseKey : public Protection {
protected:
    SecretBytes raw = SecretBytes(kDatabaseKeyBytes, 0x3c);
    SecretBytes checksum() {
        SecretBytes sum;
        EXPECT_TRUE(sha256Digest(raw, sum));
        return sum;
    }
    // Seals with the empty password, so it must be called while the store has no device password.
    // The check on the seed makes sure that it really was enciphered; otherwise a later successful
    // opening would prove nothing.
    TokenPtr sealedToken() {
        auto token = store_test::fullToken("SEED-1");
        EXPECT_TRUE(encipherTokenSeed(token, password("")));
        EXPECT_NE(text(token->seed()), "0123456789abcdef");
        return token;
    }
    void expectOpens(const TokenPtr& sealed, const std::string& pass) {
        // decipherTokenSeed() puts the clear seed into the token it is given, so it works on a
        // copy. The sealed token stays enciphered and can be opened again under the next password.
        auto copy = std::make_shared<ZEL::Tavolix::Token>(*sealed);
        copy->setSeed(sealed->seed());
        ASSERT_TRUE(decipherTokenSeed(copy, password(pass)));
        EXPECT_EQ(text(copy->seed()), "0123456789abcdef");
    }
};

// Without a device password the key opens with the empty buffer alone, and unlocking gives back
// exactly the bytes that were stored.
TEST_F(DatabaseKey, NewKeyExistsAndVerifiesWithTheEmptyPasswordOnly) {
    EXPECT_FALSE(databaseKeyExists());
    ASSERT_TRUE(storeNewDatabaseKey(raw, checksum()));
    EXPECT_TRUE(databaseKeyExists());
    EXPECT_TRUE(verifyDevicePassword(password("")));
    EXPECT_FALSE(verifyDevicePassword(password("secret")));
    SecureBuffer key;
    ASSERT_TRUE(unlockDatabaseKey(key, password("")));
    EXPECT_EQ(text(key.readSecret()), std::string(raw.begin(), raw.end()));
}

// Seeds are enciphered under the database key, and the password protects only that key. One token
// sealed at the start must therefore open after each change without being enciphered again.
TEST_F(DatabaseKey, PasswordSetChangedAndRemovedWhileOldSeedsStillOpen) {
    ASSERT_TRUE(storeNewDatabaseKey(raw, checksum()));
    const TokenPtr sealed = sealedToken();
    ASSERT_TRUE(changeDevicePassword(password(""), password("first")));
    EXPECT_TRUE(verifyDevicePassword(password("first")));
    EXPECT_FALSE(verifyDevicePassword(password("")));
    expectOpens(sealed, "first");
    // A change with the wrong old password fails and leaves the key as it was, which the next
    // change, starting from "first", relies on.
    EXPECT_FALSE(changeDevicePassword(password("wrong"), password("x")));
    ASSERT_TRUE(changeDevicePassword(password("first"), password("second")));
    EXPECT_TRUE(verifyDevicePassword(password("second")));
    EXPECT_FALSE(verifyDevicePassword(password("first")));
    expectOpens(sealed, "second");
    ASSERT_TRUE(changeDevicePassword(password("second"), password("")));
    EXPECT_TRUE(verifyDevicePassword(password("")));
    expectOpens(sealed, "");
}

// A wrong password whose decipherment happens to end in valid padding unlocks a wrong key;
// the change must be refused instead of storing that key.
TEST_F(DatabaseKey, WrongOldPasswordThatPassesThePaddingCannotReplaceTheKey) {
    ASSERT_TRUE(storeNewDatabaseKey(raw, checksum()));
    ASSERT_TRUE(changeDevicePassword(password(""), password("right")));
    std::string lucky;
    // Searches for a wrong password that unlocks anyway. If the padding lets about one wrong key
    // in 256 through, 20000 guesses would yield some 78 hits, so finding none is very unlikely.
    // The loop stops at the first.
    for (int i = 0; i < 20000 && lucky.empty(); ++i) {
        SecureBuffer key;
        if (unlockDatabaseKey(key, password("guess" + std::to_string(i)))) lucky = "guess" + std::to_string(i);
    }
    ASSERT_FALSE(lucky.empty()) << "no wrong password passed the padding check";
    // unlockDatabaseKey() accepted this password, so verifying has to check more than the padding.
    // If the change below went through, the wrong key would replace the real one and no stored
    // seed would open again.
    EXPECT_FALSE(verifyDevicePassword(password(lucky)));
    EXPECT_FALSE(changeDevicePassword(password(lucky), password("")));
    EXPECT_TRUE(verifyDevicePassword(password("right")));
}

// The setting decides how a stored key is read, so a key stored under one value does not verify
// under the other, whatever the password. Switching back is enough to make it usable, as nothing
// stored was altered.
TEST_F(DatabaseKey, SwitchingCopyProtectionRefusesEveryPasswordUntilSwitchedBack) {
    ASSERT_TRUE(storeNewDatabaseKey(raw, checksum()));  // copy protection on by default
    setMachine("CopyProtection", false);
    EXPECT_FALSE(verifyDevicePassword(password("")));
    EXPECT_FALSE(verifyDevicePassword(password("any")));
    setMachine("CopyProtection", true);
    EXPECT_TRUE(verifyDevicePassword(password("")));
    // Stored without copy protection: the raw key lies under the data protection only.
    setMachine("CopyProtection", false);
    // The old key must be removed first, because storeNewDatabaseKey() refuses to replace one that
    // is there.
    ASSERT_TRUE(removeDatabaseKeys());
    ASSERT_TRUE(storeNewDatabaseKey(raw, checksum()));
    SecretBytes record;
    ASSERT_TRUE(getSecret(record, kKeysInStore, true));
    // One byte precedes the key in the record, so the comparison starts after it. The rest equals
    // the raw key, which shows that no device key was applied.
    EXPECT_EQ(SecretBytes(record.begin() + 1, record.end()), raw);
    setMachine("CopyProtection", true);
    EXPECT_FALSE(verifyDevicePassword(password("")));
}

TEST_F(DatabaseKey, KeyOnAnotherMachineDoesNotOpen) {
    ASSERT_TRUE(storeNewDatabaseKey(raw, checksum()));
    store_test::FakeFacts moved = facts;
    moved.diskSize = "1000204886016";  // another disk: another device key
    // The device key is hashed from the disk size among other things, and with copy protection on
    // it guards the database key. A store carried to another disk therefore refuses even the right
    // password.
    useFacts(moved);
    EXPECT_FALSE(verifyDevicePassword(password("")));
}

// The initialisation vector chosen when the key was made stays with it: the migration
// marker changing afterwards does not make the key or the seeds come back wrong.
TEST_F(DatabaseKey, RecordedIvOutlivesAChangeOfTheMigrationMarker) {
    ASSERT_EQ(currentDeviceKeyIv(), DeviceKeyIv::Second);
    ASSERT_TRUE(storeNewDatabaseKey(raw, checksum()));
    ASSERT_TRUE(changeDevicePassword(password(""), password("pw")));
    const TokenPtr sealed = [&] {
        auto token = store_test::fullToken("SEED-1");
        // Sealed here with "pw" and not through sealedToken(), which uses the empty password and
        // would fail now that one is set.
        EXPECT_TRUE(encipherTokenSeed(token, password("pw")));
        return token;
    }();
    setUser("StaticMigrationDone", 2);
    // Shows that the vector for new keys really has changed, from Second to First. Without this
    // the two checks below would pass even if the stored key followed the current marker.
    ASSERT_EQ(currentDeviceKeyIv(), DeviceKeyIv::First);
    EXPECT_TRUE(verifyDevicePassword(password("pw")));
    expectOpens(sealed, "pw");
}

TEST_F(DatabaseKey, FailedStoreLeavesNeitherKeyNorChecksum) {
    // The disk facts and the machine id are all cleared, so the fallback for containers cannot
    // supply a device key either.
    store_test::FakeFacts noDisk = facts;
    noDisk.rootId.clear();
    noDisk.diskSize.clear();
    noDisk.machine.clear();
    useFacts(noDisk);  // no device key can be made
    // A checksum from earlier is put in place first, so the test also shows that a failed store
    // clears away what was there before, not just what it wrote itself.
    ASSERT_TRUE(storeChecksum(sb("left over"), kKeysInStore));
    EXPECT_FALSE(storeNewDatabaseKey(raw, checksum()));
    EXPECT_FALSE(databaseKeyExists());
    SecretBytes out;
    EXPECT_FALSE(getChecksum(out, kKeysInStore));
}

// Replacing the key would make every seed enciphered under the old one unreadable. The second call
// must fail, and the first key must still unlock and verify against its own checksum.
TEST_F(DatabaseKey, NewKeyNeverReplacesAStoredOne) {
    ASSERT_TRUE(storeNewDatabaseKey(raw, checksum()));
    const SecretBytes other(kDatabaseKeyBytes, 0x77);
    SecretBytes otherSum;
    ASSERT_TRUE(sha256Digest(other, otherSum));
    EXPECT_FALSE(storeNewDatabaseKey(other, otherSum));
    SecureBuffer key;
    ASSERT_TRUE(unlockDatabaseKey(key, password("")));
    EXPECT_EQ(text(key.readSecret()), std::string(raw.begin(), raw.end()));
    EXPECT_TRUE(verifyDevicePassword(password("")));
}

TEST_F(DatabaseKey, KeyAndChecksumLandTogether) {
    ASSERT_TRUE(storeNewDatabaseKey(raw, checksum()));
    // Reads the table directly instead of through the property functions, so the check sees
    // exactly the rows on disk. Sorting makes it independent of the order in which they were
    // written.
    EXPECT_EQ(store_test::rawQuery(storeFile(), "SELECT PROPKEY FROM PROPERTIES ORDER BY PROPKEY"),
              (std::vector<std::string>{"CryptoChecksum", "DatabaseKey"}));
    ASSERT_TRUE(removeDatabaseKeys());
    EXPECT_TRUE(store_test::rawQuery(storeFile(), "SELECT PROPKEY FROM PROPERTIES").empty());
}

// A null token and a missing database key are both reported by false. In the second case the seed
// is still in the clear, so a caller has to check the result before storing the token.
TEST_F(DatabaseKey, NoTokenNoKey) {
    EXPECT_FALSE(encipherTokenSeed(nullptr, password("")));
    auto token = store_test::fullToken("X");
    EXPECT_FALSE(encipherTokenSeed(token, password("")));  // no key stored yet
    EXPECT_EQ(text(token->seed()), "0123456789abcdef");
}

}  // namespace
