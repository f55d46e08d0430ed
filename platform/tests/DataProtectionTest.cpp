// Data protection: round trips in both scopes, owner-only key files, and refusal of every
// tampered, truncated or foreign blob; the blob format checked by Python's cryptography.

#include "platform/DataProtection.h"

#include "harness/Bytes.h"
#include "harness/MachineKey.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ZEL::Platform;
using zel::test::Bytes;
namespace fs = std::filesystem;

// Gives a protection a chosen machine id and leaves the other facts empty, so two protections in
// these tests can differ in machine only through that id.
class FixedFacts : public MachineFacts {
public:
    explicit FixedFacts(QString id) : m_id(std::move(id)) {}
    QStringList networkAddresses() const override { return {}; }
    QString rootFilesystemId() const override { return {}; }
    QString rootDiskSize() const override { return {}; }
    QString machineId() const override { return m_id; }
    QString hostName() const override { return {}; }
    QString systemVersion() const override { return {}; }
    QString physicalMemory() const override { return {}; }
    QString userId() const override { return {}; }
    QString userName() const override { return {}; }

private:
    QString m_id;
};

// The Python check passes these 32 characters as they stand, so the id enters the key derivation
// as text and not as the 16 bytes its hex digits would spell.
constexpr const char* kMachineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";

// Each test gets its own temporary tree with one "common" folder for the machine key and one
// folder for each user name. Each make() builds a new MasterKeyProtection on those paths, so a
// blob sealed by one object and opened by another shows that the key files and the machine id are
// enough.
class Protection : public ::testing::Test {
protected:
    // The machine's key is made by the setup script, never by a process.
    void SetUp() override { zel::test::makeMachineKey(dir / "common"); }
    MasterKeyProtection make(const std::string& user = "user", const char* machineId = kMachineId) const {
        return MasterKeyProtection(q(userKey(user)), q(machineKey()), std::make_shared<FixedFacts>(machineId));
    }
    fs::path userKey(const std::string& user = "user") const { return dir / user / "Zel/Protect/User.key"; }
    fs::path machineKey() const { return dir / "common/Zel/Protect/Machine.key"; }
    static QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
    // that st_mode also holds.
    static mode_t modeOf(const fs::path& p) {
        struct stat st{};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    static SecretBytes text(const std::string& s) { return SecretBytes(s.begin(), s.end()); }
    static SecretBytes secret(const Bytes& b) { return SecretBytes(b.begin(), b.end()); }
    // Uses EXPECT because ASSERT needs a function returning void; after a failed protect the test
    // goes on with whatever the blob holds.
    SecretBytes sealed(const SecretBytes& clear, ProtectionScope scope = ProtectionScope::User,
                       const SecretBytes& entropy = {}) {
        SecretBytes blob;
        EXPECT_EQ(make().protect(clear, scope, entropy, &blob), ProtectionStatus::Ok);
        return blob;
    }

    zel::test::TempDir dir;
};

TEST_F(Protection, RoundTripsInBothScopesAtEveryPaddingLength) {
    const auto protection = make();
    for (auto scope : {ProtectionScope::User, ProtectionScope::Machine}) {
        // The lengths sit on both sides of the 16-byte block edges, where padding changes from one
        // byte to a whole extra block, and include the empty secret.
        for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 100, 1000}) {
            for (const SecretBytes& entropy : {SecretBytes{}, text("caller entropy")}) {
                const SecretBytes clear = secret(zel::test::randomBytes(length, length * 7 + 1));
                SecretBytes blob, back;
                ASSERT_EQ(protection.protect(clear, scope, entropy, &blob), ProtectionStatus::Ok);
                // The header takes 26 bytes: version 1, scope 1, key check 8 and IV 16. Padding
                // adds 1 to 16 bytes and the HMAC 32, so 15 bytes of secret give 26 + 16 + 32 = 74
                // and 16 bytes give 26 + 32 + 32 = 90.
                EXPECT_EQ(blob.size(), 26 + (length / 16 + 1) * 16 + 32);
                // unprotect is not told the scope; it reads it from the blob and reports it here.
                ProtectionScope read{};
                ASSERT_EQ(protection.unprotect(blob, entropy, &back, &read), ProtectionStatus::Ok);
                EXPECT_EQ(back, clear);
                EXPECT_EQ(read, scope);
            }
        }
    }
}

TEST_F(Protection, TheUsersKeyIsAnOwnerOnlyFileMadeOnceAndTheMachinesIsOnlyRead) {
    // Taken before any use, so that the last comparison shows that protecting in either scope
    // leaves the machine key's bytes alone.
    const std::string machine = zel::test::readFile(machineKey());
    sealed(text("x"), ProtectionScope::User);
    sealed(text("x"), ProtectionScope::Machine);
    ASSERT_TRUE(fs::exists(userKey()));
    EXPECT_EQ(fs::file_size(userKey()), 32u);
    EXPECT_EQ(modeOf(userKey()), 0600u);
    EXPECT_EQ(modeOf(userKey().parent_path()), 0700u);
    const std::string first = zel::test::readFile(userKey());
    // A second protect has to reuse the key: a new one would leave blobs sealed earlier
    // unreadable.
    sealed(text("y"), ProtectionScope::User);
    EXPECT_EQ(zel::test::readFile(userKey()), first);
    EXPECT_NE(machine, first);
    // Readable by every local user, written by its owner alone, and left as it was.
    EXPECT_EQ(modeOf(machineKey()), 0644u);
    EXPECT_EQ(zel::test::readFile(machineKey()), machine);
}

TEST_F(Protection, AMissingMachineKeyIsNeverMadeAndTheErrorNamesTheSetUpStep) {
    // Sealed while the key still exists, so that the later failure to open it comes from the
    // missing key and not from a bad blob.
    const auto blob = sealed(text("seed"), ProtectionScope::Machine);
    fs::remove(machineKey());
    SecretBytes again, clear;
    EXPECT_EQ(make().protect(text("x"), ProtectionScope::Machine, {}, &again), ProtectionStatus::MachineKeyMissing);
    EXPECT_EQ(make().unprotect(blob, {}, &clear), ProtectionStatus::MachineKeyMissing);
    EXPECT_FALSE(fs::exists(machineKey()));
    fs::remove_all(dir / "common");  // no folder at all: the same
    EXPECT_EQ(make().protect(text("x"), ProtectionScope::Machine, {}, &again), ProtectionStatus::MachineKeyMissing);
    EXPECT_FALSE(fs::exists(machineKey()));
    // What a user of the installed package can ask for, and no script of the source tree.
    const QString text = protectionStatusText(ProtectionStatus::MachineKeyMissing);
    EXPECT_TRUE(text.contains(QStringLiteral("dpkg-reconfigure tavolix"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("scripts/"))) << text.toStdString();
}

// Key files and folders that others may write, or that are links, are never used.
TEST_F(Protection, KeysOthersMayWriteOrThatAreLinksAreRefused) {
    // Makes the user key and its folder, which the cases below change with chmod.
    sealed(text("x"), ProtectionScope::User);
    // One mode to be refused and the sound mode to restore. The two keys follow different rules:
    // the machine key is accepted at 0644, while the user key is refused as soon as others may
    // read it, as at 0604.
    struct Case {
        const char* what;
        ProtectionScope scope;
        fs::path target;
        mode_t unsafe;
        mode_t safe;
    };
    const Case cases[] = {
        {"machine key writable by the group", ProtectionScope::Machine, machineKey(), 0664, 0644},
        {"machine key writable by all", ProtectionScope::Machine, machineKey(), 0646, 0644},
        {"machine key folder writable by all", ProtectionScope::Machine, machineKey().parent_path(), 0777, 0755},
        {"user key folder writable by the group", ProtectionScope::User, userKey().parent_path(), 0770, 0700},
        {"user key readable by others", ProtectionScope::User, userKey(), 0604, 0600},
    };
    for (const Case& c : cases) {
        SecretBytes blob;
        ASSERT_EQ(::chmod(c.target.c_str(), c.unsafe), 0) << c.what;
        EXPECT_EQ(make().protect(text("x"), c.scope, {}, &blob), ProtectionStatus::KeyUnsafe) << c.what;
        ASSERT_EQ(::chmod(c.target.c_str(), c.safe), 0) << c.what;
        // Success after the mode is restored shows that the mode alone caused the refusal, and
        // leaves the tree sound for the next case.
        EXPECT_EQ(make().protect(text("x"), c.scope, {}, &blob), ProtectionStatus::Ok) << c.what;
    }
    // A link in the key's place, even to a sound key, is not followed.
    for (const fs::path& key : {machineKey(), userKey()}) {
        // The real key stays in the same folder with its owner and mode unchanged, so the link is
        // the one thing that differs from an accepted key.
        const fs::path real = key.parent_path() / "real.key";
        fs::rename(key, real);
        fs::create_symlink(real, key);
        SecretBytes blob;
        const auto scope = key == machineKey() ? ProtectionScope::Machine : ProtectionScope::User;
        EXPECT_NE(make().protect(text("x"), scope, {}, &blob), ProtectionStatus::Ok) << key;
        // Removes the link and not its target; the rename then puts the key back.
        fs::remove(key);
        fs::rename(real, key);
    }
}

TEST_F(Protection, EachBlobHasItsOwnIv) {
    // Text, key and entropy are the same in both calls, so the blobs can differ only through the
    // IV. With a fixed IV, equal secrets would show as equal blobs.
    EXPECT_NE(sealed(text("same secret")), sealed(text("same secret")));
}

// Entropy goes into the encryption and authentication keys but not into the key check at bytes 2
// to 9. Wrong entropy therefore passes the key check and fails at the HMAC, which gives Tampered
// and not ForeignKey.
TEST_F(Protection, OtherEntropyIsRefused) {
    const auto blob = sealed(text("seed"), ProtectionScope::User, text("entropy A"));
    // Starts out filled, to show that a failed unprotect empties the output instead of leaving old
    // text that a caller could take for the secret.
    SecretBytes clear = text("left over");
    EXPECT_EQ(make().unprotect(blob, text("entropy B"), &clear), ProtectionStatus::Tampered);
    EXPECT_TRUE(clear.empty());
    EXPECT_EQ(make().unprotect(blob, {}, &clear), ProtectionStatus::Tampered);
}

TEST_F(Protection, ForeignBlobsAreRefused) {
    const auto blob = sealed(text("seed"));
    SecretBytes clear;
    // Another user: another master key.
    SecretBytes other;
    // This call makes the other user's key file. Without it the next line would report
    // KeyUnavailable, since unprotect does not make keys.
    ASSERT_EQ(make("someone-else").protect(text("z"), ProtectionScope::User, {}, &other), ProtectionStatus::Ok);
    EXPECT_EQ(make("someone-else").unprotect(blob, {}, &clear), ProtectionStatus::ForeignKey);
    // The same key files on another machine.
    EXPECT_EQ(make("user", "0123456789abcdef0123456789abcdef").unprotect(blob, {}, &clear),
              ProtectionStatus::ForeignKey);
    // The second refusal uses the right key file with another machine id: the id is part of the
    // key check, so a copied key file does not open the blob elsewhere.
    EXPECT_TRUE(clear.empty());
}

// Goes through the layout byte by byte: 0 is the version, 1 the scope, 2 to 9 the key check, and
// from 10 on come IV, ciphertext and HMAC. The order of the checks decides the status, so moving a
// field or a check changes what is expected here. For byte 1 the test asks only for a refusal.
TEST_F(Protection, EveryChangedByteIsRefused) {
    const auto blob = sealed(text("a secret of some length"), ProtectionScope::User, text("e"));
    for (std::size_t i = 0; i < blob.size(); ++i) {
        // Flips the lowest and then the highest bit of the byte.
        for (std::uint8_t flip : {0x01, 0x80}) {
            SecretBytes changed = blob, clear;
            changed[i] ^= flip;
            const ProtectionStatus status = make().unprotect(changed, text("e"), &clear);
            EXPECT_NE(status, ProtectionStatus::Ok) << "byte " << i;
            EXPECT_TRUE(clear.empty());
            if (i == 0) {
                EXPECT_EQ(status, ProtectionStatus::UnknownVersion);
            } else if (i >= 2 && i < 10) {
                EXPECT_EQ(status, ProtectionStatus::ForeignKey) << i;
            } else if (i >= 10) {
                EXPECT_EQ(status, ProtectionStatus::Tampered) << i;
            }
        }
    }
}

TEST_F(Protection, TruncatedOrExtendedBlobsAreRefused) {
    // The text has 23 bytes, padded to 32, so the blob has 26 + 32 + 32 = 90 bytes.
    const auto blob = sealed(text("a secret of some length"));
    for (std::size_t length = 0; length < blob.size(); ++length) {
        SecretBytes cut(blob.begin(), blob.begin() + static_cast<long>(length)), clear;
        const ProtectionStatus status = make().unprotect(cut, {}, &clear);
        EXPECT_NE(status, ProtectionStatus::Ok) << length;
        // 74 bytes is the smallest possible blob: header 26, one cipher block 16, HMAC 32. Cuts of
        // 74 to 89 bytes are long enough to be examined further, so any refusal will do for them.
        if (length < 74) {
            EXPECT_EQ(status, ProtectionStatus::Truncated) << length;
        }
    }
    // Adding 16 or 32 bytes keeps the ciphertext a whole number of blocks, so the length alone
    // does not give the change away; adding 1 breaks the block count.
    for (std::size_t extra : {1, 16, 32}) {
        SecretBytes longer = blob, clear;
        longer.insert(longer.end(), extra, 0);
        EXPECT_NE(make().unprotect(longer, {}, &clear), ProtectionStatus::Ok) << extra;
    }
}

TEST_F(Protection, UnsafeOrMissingKeyFilesAreNotUsed) {
    const auto blob = sealed(text("seed"));
    SecretBytes clear, again;
    ::chmod(userKey().c_str(), 0644);
    // The key's bytes are still right; read permission for others is enough to refuse it, for
    // opening as well as for sealing.
    EXPECT_EQ(make().unprotect(blob, {}, &clear), ProtectionStatus::KeyUnsafe);
    EXPECT_EQ(make().protect(text("x"), ProtectionScope::User, {}, &again), ProtectionStatus::KeyUnsafe);
    EXPECT_EQ(modeOf(userKey()), 0644u);  // never replaced behind the owner's back
    ::chmod(userKey().c_str(), 0600);
    EXPECT_EQ(make().unprotect(blob, {}, &clear), ProtectionStatus::Ok);

    std::ofstream(userKey(), std::ios::app) << "x";  // 33 bytes
    // Owner and mode are in order again, so the wrong length is reported as KeyUnavailable and not
    // as KeyUnsafe.
    EXPECT_EQ(make().unprotect(blob, {}, &clear), ProtectionStatus::KeyUnavailable);

    fs::remove(userKey());
    EXPECT_EQ(make().unprotect(blob, {}, &clear), ProtectionStatus::KeyUnavailable);
    EXPECT_FALSE(fs::exists(userKey()));  // reading never makes a key
}

TEST_F(Protection, AnotherUsersKeyFileIsNotUsed) {
    // The test goes on only as root, which can read the file whatever its owner and mode, so the
    // refusals below must come from the ownership check and not from a failed open.
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    const auto blob = sealed(text("seed"));
    ASSERT_EQ(::chown(userKey().c_str(), 65534, 65534), 0);
    SecretBytes clear;
    EXPECT_EQ(make().unprotect(blob, {}, &clear), ProtectionStatus::KeyUnsafe);
    // The machine's key and its folder belong to root (or, moved for a test, to this user).
    const auto machineBlob = sealed(text("seed"), ProtectionScope::Machine);
    // The key and its folder are tried one at a time, each given back to root before the next, so
    // that each refusal has a single cause.
    for (const fs::path& owned : {machineKey(), machineKey().parent_path()}) {
        ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
        EXPECT_EQ(make().unprotect(machineBlob, {}, &clear), ProtectionStatus::KeyUnsafe) << owned;
        ASSERT_EQ(::chown(owned.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(make().unprotect(machineBlob, {}, &clear), ProtectionStatus::Ok);
}

TEST_F(Protection, KeyFolderThatCannotBeMadeFailsClearly) {
    // A plain file where the user's folder belongs makes creating the folders below it fail even
    // for root, which a folder without write permission would not.
    std::ofstream(dir / "user") << "a file where the folder should be";
    SecretBytes blob;
    EXPECT_EQ(make().protect(text("x"), ProtectionScope::User, {}, &blob), ProtectionStatus::KeyUnavailable);
    EXPECT_TRUE(blob.empty());
}

TEST_F(Protection, StatusTextsAreDistinct) {
    QStringList texts;
    // Relies on the status values running without gaps from Ok to TooLarge; a status added after
    // TooLarge would not be covered until this bound is moved.
    for (int s = static_cast<int>(ProtectionStatus::Ok); s <= static_cast<int>(ProtectionStatus::TooLarge); ++s) {
        const QString t = protectionStatusText(static_cast<ProtectionStatus>(s));
        EXPECT_FALSE(t.isEmpty());
        EXPECT_FALSE(texts.contains(t)) << t.toStdString();
        texts << t;
    }
}

// The format as documented in DataProtection.h, in Python's cryptography: it opens our blob
// and makes one that we open.
constexpr const char* kPythonOracle = R"(
import sys, os
from cryptography.hazmat.primitives import hashes, hmac, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key, machine_id, entropy, blob, clear = [bytes.fromhex(x) for x in sys.stdin.read().split(',')]
def h(k, *parts):
    m = hmac.HMAC(k, hashes.SHA256())
    for p in parts: m.update(p)
    return m.finalize()
def keys(scope):
    b = bytes([scope]) + len(machine_id).to_bytes(4, 'big') + machine_id
    e = len(entropy).to_bytes(4, 'big') + entropy
    return (h(key, b'Zel data protection/encrypt\0', b, e), h(key, b'Zel data protection/authenticate\0', b, e),
            h(key, b'Zel data protection/key check\0', b)[:8])
assert blob[0] == 1
enc, mac, check = keys(blob[1])
assert blob[2:10] == check
assert h(mac, blob[:-32]) == blob[-32:]
d = Cipher(algorithms.AES(enc), modes.CBC(blob[10:26])).decryptor()
u = padding.PKCS7(128).unpadder()
opened = u.update(d.update(blob[26:-32]) + d.finalize()) + u.finalize()
iv = os.urandom(16)
p = padding.PKCS7(128).padder()
e = Cipher(algorithms.AES(enc), modes.CBC(iv)).encryptor()
body = bytes([1, blob[1]]) + check + iv + e.update(p.update(clear) + p.finalize()) + e.finalize()
print(opened.hex())
print((body + h(mac, body)).hex())
)";

// Checks both directions, since a round trip through our own code would also pass if both halves
// shared the same mistake. Python opens our blob and seals a text of its own under the same keys,
// with the check bytes copied from our blob.
TEST_F(Protection, FormatAgreesWithPythonCryptography) {
    for (auto scope : {ProtectionScope::User, ProtectionScope::Machine}) {
        // 45 bytes need 3 bytes of padding, so the unpadding on the Python side has real work to
        // do.
        const SecretBytes clear = secret(zel::test::randomBytes(45, 3)), entropy = text("bound entropy");
        SecretBytes blob;
        ASSERT_EQ(make().protect(clear, scope, entropy, &blob), ProtectionStatus::Ok);
        const std::string key = zel::test::readFile(scope == ProtectionScope::User ? userKey() : machineKey());
        const SecretBytes theirClear = text("made by the oracle");
        // The order must match the script's split: key, machine id, entropy, blob, clear text. Hex
        // contains no comma, so the separators cannot be confused with data.
        const std::string input =
            zel::test::toHex(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()) + "," +
            zel::test::toHex(reinterpret_cast<const std::uint8_t*>(kMachineId), 32) + "," + zel::test::toHex(entropy) +
            "," + zel::test::toHex(blob) + "," + zel::test::toHex(theirClear);
        const std::string out = zel::test::runPython(kPythonOracle, input);
        // The script prints two lines: our secret as it opened it, then the blob it made.
        const auto newline = out.find('\n');
        ASSERT_NE(newline, std::string::npos) << out;
        EXPECT_EQ(secret(zel::test::fromHex(out.substr(0, newline))), clear);
        const SecretBytes theirs = secret(zel::test::fromHex(out.substr(newline + 1)));
        SecretBytes opened;
        ASSERT_EQ(make().unprotect(theirs, entropy, &opened), ProtectionStatus::Ok);
        EXPECT_EQ(opened, theirClear);
    }
}

}  // namespace
