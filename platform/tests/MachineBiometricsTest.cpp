// Device binding attributes over a fake machine's facts.

#include "platform/MachineBiometrics.h"

#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace ZEL::Platform;

// Checks how device binding attributes are derived from machine facts, with the facts held in
// memory so that the derived values do not depend on the host. A test edits the public fields of
// FakeFacts, hands them to over() and calls one derivation on the result; a cleared field stands
// for a fact the machine cannot supply. The last test goes through the process-wide facts instead,
// which take their source folder from an environment variable and are reset after each change to
// it.
class FakeFacts final : public MachineFacts {
public:
    QStringList networkAddresses() const override { return addresses; }
    QString rootFilesystemId() const override { return rootId; }
    QString rootDiskSize() const override { return diskSize; }
    QString machineId() const override { return machine; }
    QString hostName() const override { return host; }
    QString systemVersion() const override { return version; }
    QString physicalMemory() const override { return memory; }
    QString userId() const override { return uid; }
    QString userName() const override { return user; }

    QStringList addresses;
    QString rootId = "1a2b3c4d-0000-4000-8000-00000000beef";
    QString diskSize = "512110190592";
    QString machine = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    QString host = "workstation";
    QString version = "Linux 6.1.0-18-amd64";
    QString memory = "16777216000";
    QString uid = "1000";
    QString user = "jdoe";
};

// Copies the facts, so a later edit by the caller does not reach an object already made; the tests
// call this again after changing a field.
LinuxMachineBiometrics over(const FakeFacts& facts) { return LinuxMachineBiometrics(std::make_shared<FakeFacts>(facts)); }

TEST(MachineBiometrics, AttributeListWithPlaceholdersForWhatIsMissing) {
    FakeFacts facts;
    facts.addresses = {"02fc00000001"};
    QStringList list;
    // One address fills the first slot, so the second gets its placeholder BBBBBBBB. The UUID is
    // cut to its first eight digits.
    over(facts).attributeList(&list, 1);
    EXPECT_EQ(list, QStringList({"02fc00000001", "BBBBBBBB", "16777216000", "workstation", "1a2b3c4d",
                                 "Linux 6.1.0-18-amd64", "1000:jdoe"}));
    // The list still holds seven entries here. Entry 5 can read Linux only if the old contents are
    // replaced rather than appended to.
    over(facts).attributeList(&list, 0);
    EXPECT_EQ(list.at(5), "Linux");
    EXPECT_EQ(list.at(6), "UPDATE35");  // the user only at level 1

    FakeFacts bare;
    bare.rootId.clear();
    bare.host.clear();
    bare.version.clear();
    bare.memory.clear();
    // The identifier 1000 stays set: a missing name alone gives UPDATE35, even at level 1.
    bare.user.clear();
    over(bare).attributeList(&list, 1);
    EXPECT_EQ(list, QStringList({"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF", "UPDATE35"}));
}

TEST(MachineBiometrics, AtMostFiveAddresses) {
    FakeFacts facts;
    for (int i = 0; i < 7; ++i) facts.addresses << QString("02fc0000000%1").arg(i);
    QStringList out{"stale"};
    // Had the stale entry survived, the size would be six.
    EXPECT_EQ(over(facts).macAddresses(&out), 5);
    EXPECT_EQ(out.size(), 5);
    EXPECT_EQ(out.at(0), "02fc00000000");
}

TEST(MachineBiometrics, VolumeSerialIsEightHexDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"1A2B-3C4D", "1a2b3c4d"},  // a FAT volume serial as the kernel shows it
        {"1a2b3c4d-0000-4000-8000-00000000beef", "1a2b3c4d"},
        {"1A2B", nullptr},
        {"", nullptr},
    };
    for (const auto& [id, serial] : cases) {
        FakeFacts facts;
        facts.rootId = id;
        QString out = "unchanged";
        // 1A2B-3C4D loses its hyphen and its capitals; 1A2B has too few digits, and on failure the
        // output keeps its earlier value.
        EXPECT_EQ(over(facts).volumeSerial(&out), serial != nullptr) << id;
        EXPECT_EQ(out, serial ? QString(serial) : QString("unchanged")) << id;
    }
}

TEST(MachineBiometrics, DiskIdentityFallsBackToTheMachineIdentifier) {
    FakeFacts facts;
    // The output pointer may be null; the list is also the return value.
    EXPECT_EQ(over(facts).diskIdentity(nullptr), QStringList({"1a2b3c4d", "512110190592"}));
    facts.diskSize.clear();
    EXPECT_EQ(over(facts).diskIdentity(nullptr), QStringList({"1a2b3c4d"}));
    facts.rootId.clear();  // a container: no disk facts at all
    QStringList out;
    EXPECT_EQ(over(facts).diskIdentity(&out), QStringList({"3d1219c7c4c5404aaa1f6d2a48adfda4"}));
    EXPECT_EQ(out, QStringList({"3d1219c7c4c5404aaa1f6d2a48adfda4"}));
    facts.machine.clear();
    EXPECT_TRUE(over(facts).diskIdentity(nullptr).isEmpty());
}

TEST(MachineBiometrics, DefaultFactsFollowTheSourceFolderOfTheEnvironment) {
    zel::test::TempDir root;
    std::filesystem::create_directories(root / "proc/sys/kernel");
    std::ofstream(root / "proc/sys/kernel/hostname") << "fake-host\n";
    zel::test::EnvironmentGuard env;
    env.set(kMachineFactsRootVariable, root.path().string());
    setMachineFacts(nullptr);
    QString name;
    EXPECT_TRUE(createMachineBiometrics()->computerName(&name));
    EXPECT_EQ(name, "fake-host");
    env.set(kMachineFactsRootVariable, "relative/is/ignored");
    setMachineFacts(nullptr);
    // A relative root is passed over, so the name must match the one read from the real root.
    EXPECT_EQ(machineFacts()->hostName(), SystemMachineFacts("/").hostName());
    setMachineFacts(nullptr);
}

}  // namespace
