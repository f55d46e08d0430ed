// Machine facts from a fake machine laid out in a temporary folder.

#include "platform/MachineFacts.h"

#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace {

using ZEL::Platform::SystemMachineFacts;
namespace fs = std::filesystem;

// Reads machine facts out of a small imitation of /proc, /sys, /etc and /dev built in a temporary
// folder. A test lays out adapters, disks, mounts and identifier files through FakeMachine, then
// calls facts() to get a SystemMachineFacts rooted at that folder. Root disk and file system
// lookups start at the mount table, go through the device number to sysfs, and end at a size or a
// UUID link, so the helpers must be given matching numbers and names. The user test is the
// exception, as it compares with the running process.
class FakeMachine {
public:
    // Truncates an existing file, so a test can write the same path twice and the second content
    // wins.
    void file(const std::string& relative, const std::string& content) {
        const fs::path path = m_dir.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::trunc) << content;
    }
    void folder(const std::string& relative) { fs::create_directories(m_dir.path() / relative); }
    // The target is stored as written and need not exist. The UUID links point to device nodes
    // such as dev/vda1 that are not created here, so a reader has to work from the link's text. A
    // relative target counts from the folder of the link.
    void link(const std::string& relative, const std::string& target) {
        const fs::path path = m_dir.path() / relative;
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
    }
    void adapter(const std::string& name, const std::string& type, const std::string& length, const std::string& address,
                 bool hardware) {
        file("sys/class/net/" + name + "/type", type + "\n");
        file("sys/class/net/" + name + "/addr_len", length + "\n");
        file("sys/class/net/" + name + "/address", address + "\n");
        // The device entry is what sets a hardware adapter apart from a virtual one.
        if (hardware) folder("sys/class/net/" + name + "/device");
    }
    // A disk as sysfs shows it: its folder under sys/devices, a link in sys/block, and the
    // link of its device number in sys/dev/block.
    void disk(const std::string& name, const std::string& sectors, bool hardware, const std::string& number = "",
              bool removable = false) {
        const std::string folder = "sys/devices/bus0/block/" + name;
        file(folder + "/size", sectors + "\n");
        file(folder + "/removable", removable ? "1\n" : "0\n");
        // The local string hides the method of the same name, hence the explicit this.
        if (hardware) this->folder(folder + "/device");
        link("sys/block/" + name, "../devices/bus0/block/" + name);
        // Without a number the disk is listed in sys/block but cannot be reached from a mount.
        if (!number.empty()) link("sys/dev/block/" + number, "../../devices/bus0/block/" + name);
    }
    // The partition's folder lies inside its disk's folder, so the disk is found by going up one
    // level from where the number's link leads. Its size of 8 sectors differs from the disk sizes
    // used with it, so reading the wrong size shows up.
    void partition(const std::string& diskName, const std::string& name, const std::string& number) {
        const std::string folder = "sys/devices/bus0/block/" + diskName + "/" + name;
        file(folder + "/partition", "1\n");
        file(folder + "/size", "8\n");
        link("sys/dev/block/" + number, "../../devices/bus0/block/" + diskName + "/" + name);
    }
    // The /proc line comes first and has "/" as its fourth field, the root within the mounted file
    // system. The mount point is the fifth field, so a reader that compares the wrong one picks
    // 0:20.
    void rootOn(const std::string& number, const std::string& source) {
        file("proc/self/mountinfo", "21 27 0:20 / /proc rw - proc proc rw\n27 1 " + number + " / / rw - ext4 " + source +
                                        " rw\n");
    }
    SystemMachineFacts facts() const { return SystemMachineFacts(QString::fromStdString(m_dir.path().string())); }

private:
    zel::test::TempDir m_dir;
};

constexpr const char* kMachineId = "3d1219c7c4c5404aaa1f6d2a48adfda4";

TEST(MachineFacts, NetworkAddressesOfHardwareEthernetAdaptersInNameOrder) {
    FakeMachine m;
    m.adapter("wlan0", "1", "6", "AA:BB:CC:DD:EE:0F", true);
    m.adapter("eth0", "1", "6", "02:fc:00:00:00:01", true);
    m.adapter("docker0", "1", "6", "02:42:ac:11:00:02", false);  // virtual: no device
    m.adapter("lo", "772", "6", "00:00:00:00:00:00", false);
    m.adapter("eth9", "1", "6", "00:00:00:00:00:00", true);  // no address
    // InfiniBand hardware, whose type and 20-byte length both differ from Ethernet's 1 and 6.
    m.adapter("ib0", "32", "20", "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0b:5e:41", true);
    m.adapter("eth1", "1", "6", "zz:fc:00:00:00:01", true);  // not an address
    // wlan0 was added first but sorts after eth0. Colons are dropped and letters lowered.
    EXPECT_EQ(m.facts().networkAddresses(), QStringList({"02fc00000001", "aabbccddee0f"}));
}

TEST(MachineFacts, RootFilesystemUuidThroughTheKernelsDeviceName) {
    FakeMachine m;
    // The source /dev/root names no real device, so the name has to come from DEVNAME in the
    // uevent file of 254:1. The optional field shared:1 shifts what follows it, so the source must
    // be located from the separating hyphen.
    m.file("proc/self/mountinfo",
           "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
           "27 1 254:1 / / rw,relatime shared:1 - ext4 /dev/root rw\n"
           "28 27 254:17 / /home rw,relatime - ext4 /dev/vdb1 rw\n");
    m.file("sys/dev/block/254:1/uevent", "MAJOR=254\nMINOR=1\nDEVNAME=vda1\nDEVTYPE=partition\n");
    m.link("dev/disk/by-uuid/0B9D3C4E-1111-4F00-9ABC-DEF012345678", "../../vda1");
    // Belongs to /home and must not be taken for the root.
    m.link("dev/disk/by-uuid/aaaaaaaa-2222-4000-8000-000000000000", "../../vdb1");
    EXPECT_EQ(m.facts().rootFilesystemId(), "0b9d3c4e-1111-4f00-9abc-def012345678");
}

TEST(MachineFacts, RootFilesystemFromTheMountSourceWithoutUevent) {
    FakeMachine m;
    // With no uevent file for 8:2, the last part of the source, sda2, is the name to look up.
    m.file("proc/self/mountinfo", "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n");
    m.link("dev/disk/by-uuid/c0ffee00-0000-4000-8000-000000000001", "../../sda2");
    EXPECT_EQ(m.facts().rootFilesystemId(), "c0ffee00-0000-4000-8000-000000000001");
}

TEST(MachineFacts, OverlayRootOrNoUdevHasNoRootFilesystemId) {
    FakeMachine overlay;
    overlay.file("proc/self/mountinfo", "600 500 0:45 / / rw - overlay overlay rw,lowerdir=/a\n");
    EXPECT_EQ(overlay.facts().rootFilesystemId(), "");
    FakeMachine noUdev;
    // The mount is an ordinary one, but there is no by-uuid folder to search.
    noUdev.file("proc/self/mountinfo", "27 1 254:0 / / rw - ext4 /dev/vda rw\n");
    EXPECT_EQ(noUdev.facts().rootFilesystemId(), "");
    FakeMachine garbage;
    // Lines too short to hold the expected fields, one of them empty, must be passed over without
    // reading beyond their end.
    garbage.file("proc/self/mountinfo", "- / / -\n\n27\n");
    EXPECT_EQ(garbage.facts().rootFilesystemId(), "");
}

// The disk under "/" decides, whatever other disks are plugged in or named first; a
// removable disk or a device that is no physical disk never does.
TEST(MachineFacts, RootDiskSizeIsTheDiskThatHoldsTheRootFileSystem) {
    {
        FakeMachine m;  // a USB stick named before the system disk
        m.disk("sda", "15000000", true, "8:0", true);
        m.disk("vda", "41943040", true, "254:0");
        m.partition("vda", "vda1", "254:1");
        m.rootOn("254:1", "/dev/vda1");
        // 41943040 sectors of 512 bytes. The number 254:1 leads to vda1, and the size is taken
        // from its disk, vda.
        EXPECT_EQ(m.facts().rootDiskSize(), "21474836480");
    }
    {
        FakeMachine m;  // a file system on the whole disk, a second fixed disk named first
        m.disk("sda", "100", true, "8:0");
        m.disk("vdb", "4", true, "254:16");
        m.rootOn("254:16", "/dev/vdb");
        // 254:16 is itself a disk, so there is no parent to go up to: 4 * 512 = 2048.
        EXPECT_EQ(m.facts().rootDiskSize(), "2048");
    }
    struct Case {
        const char* what;
        std::function<void(FakeMachine&)> lay;
    };
    const Case none[] = {
        {"removable root disk",
         [](FakeMachine& m) {
             // The removable flag sits on the disk while the mount names the partition, so it has
             // to be read from the parent.
             m.disk("sdb", "100", true, "8:16", true);
             m.partition("sdb", "sdb1", "8:17");
             m.rootOn("8:17", "/dev/sdb1");
         }},
        {"device mapper root",
         [](FakeMachine& m) {
             // Size, device entry and removable flag all look like those of a fixed disk; what
             // differs is the device's name and the mount source.
             m.disk("dm-0", "100", true, "253:0");
             m.rootOn("253:0", "/dev/mapper/root");
         }},
        {"overlay root", [](FakeMachine& m) {
             // A usable disk is present, but 0:45 has no entry in sys/dev/block, and the disk must
             // not be guessed at.
             m.disk("vda", "100", true, "254:0");
             m.file("proc/self/mountinfo", "600 500 0:45 / / rw - overlay overlay rw\n");
         }},
        {"no size", [](FakeMachine& m) {
             m.disk("vda", "0", true, "254:0");
             m.rootOn("254:0", "/dev/vda");
         }},
        {"size past 64 bits in bytes", [](FakeMachine& m) {
             // The sector count is the largest unsigned 64-bit value. It parses, but multiplying
             // by 512 would wrap, so the result must be empty rather than a wrong number.
             m.disk("vda", "18446744073709551615", true, "254:0");
             m.rootOn("254:0", "/dev/vda");
         }},
        {"no hardware device", [](FakeMachine& m) {
             m.disk("vda", "100", false, "254:0");
             m.rootOn("254:0", "/dev/vda");
         }},
        {"no mount table", [](FakeMachine& m) { m.disk("vda", "100", true, "254:0"); }},
    };
    for (const Case& c : none) {
        // A fresh machine for each case, since files and links of an earlier one would otherwise
        // remain.
        FakeMachine m;
        c.lay(m);
        EXPECT_EQ(m.facts().rootDiskSize(), "") << c.what;
    }
}

TEST(MachineFacts, MachineIdWithDbusFallback) {
    FakeMachine m;
    // This is not 32 hexadecimal digits, so the D-Bus file is consulted.
    m.file("etc/machine-id", "uninitialized\n");
    m.file("var/lib/dbus/machine-id", std::string(kMachineId) + "\n");
    EXPECT_EQ(m.facts().machineId(), kMachineId);
    // Ends in a5 where the D-Bus identifier ends in a4, which shows that a valid first file wins.
    m.file("etc/machine-id", "3D1219C7C4C5404AAA1F6D2A48ADFDA5\n");
    EXPECT_EQ(m.facts().machineId(), "3d1219c7c4c5404aaa1f6d2a48adfda5");
}

TEST(MachineFacts, DiskIdentityFallsBackToTheMachineIdInAContainer) {
    FakeMachine host;
    host.file("etc/machine-id", kMachineId);
    host.file("proc/self/mountinfo", "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    host.link("dev/disk/by-uuid/11111111-2222-4333-8444-555555555555", "../../sda1");
    host.disk("sda", "2", true, "8:0");
    host.partition("sda", "sda1", "8:1");
    // The UUID comes first, then 2 * 512 = 1024. The machine identifier is left out once disk
    // facts exist.
    EXPECT_EQ(host.facts().diskIdentity(), QStringList({"11111111-2222-4333-8444-555555555555", "1024"}));

    FakeMachine noRoot;  // a disk, but no mount of "/" to say it is the system's
    noRoot.file("etc/machine-id", kMachineId);
    noRoot.disk("vda", "4", true, "254:0");
    EXPECT_EQ(noRoot.facts().diskIdentity(), QStringList({kMachineId}));

    FakeMachine container;
    container.file("etc/machine-id", kMachineId);
    container.file("proc/self/mountinfo", "600 500 0:45 / / rw - overlay overlay rw\n");
    // The loop device has no hardware entry and no number, so it adds no size.
    container.disk("loop0", "1024", false);
    EXPECT_EQ(container.facts().diskIdentity(), QStringList({kMachineId}));

    FakeMachine bare;
    EXPECT_EQ(bare.facts().diskIdentity(), QStringList());
}

TEST(MachineFacts, HostSystemAndMemory) {
    FakeMachine m;
    m.file("proc/sys/kernel/hostname", "desk-42\n");
    m.file("proc/sys/kernel/ostype", "Linux\n");
    m.file("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    // MemTotal is not the first line, so it must be found by its label. The value is in units of
    // 1024 bytes: 24682148 * 1024 = 25274519552.
    m.file("proc/meminfo", "MemFree:  1000 kB\nMemTotal:       24682148 kB\nSwapTotal: 0 kB\n");
    const auto facts = m.facts();
    EXPECT_EQ(facts.hostName(), "desk-42");
    EXPECT_EQ(facts.systemVersion(), "Linux 6.1.0-18-amd64");
    EXPECT_EQ(facts.physicalMemory(), "25274519552");
    FakeMachine bare;
    EXPECT_EQ(bare.facts().hostName(), "");
    EXPECT_EQ(bare.facts().systemVersion(), "");
    EXPECT_EQ(bare.facts().physicalMemory(), "");
}

TEST(MachineFacts, TheEffectiveUser) {
    FakeMachine m;
    // The folder is empty, so the user cannot come from it; the expected values are those of the
    // process's effective user.
    EXPECT_EQ(m.facts().userId(), QString::number(::geteuid()));
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(m.facts().userName(), QString::fromLocal8Bit(entry->pw_name));
}

}  // namespace
