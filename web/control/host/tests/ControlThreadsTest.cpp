// Two host threads, each with its own instance of the control (libpimblet.so over the
// recording dialog library), calling at once: under ThreadSanitizer the module's one lock
// must keep the shared block, the saved states and the dialog library's calls apart. Each
// thread serves a page of its own origin, so the block keeps changing hands.

#include "ControlTestSupport.h"

#include "HostedControl.h"

#include "platform/SettingsLocator.h"

#include <atomic>
#include <thread>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix::PimbletHost;

constexpr int kRounds = 40;

std::atomic<int> errorBoxes{0};
void countErrorBox(const char*, std::int64_t) { ++errorBoxes; }

struct Tally {
    int accepted = 0;
    int unexpected = 0;
};

void serve(const std::shared_ptr<HostedControl>& control, const std::string& page, Tally& tally) {
    const auto expect = [&tally](bool ok) { ok ? ++tally.accepted : ++tally.unexpected; };
    const auto textIs = [](const CallResult& r, const std::string& a, const std::string& b) {
        return r.status == PIMBLET_S_OK && r.text && (*r.text == a || *r.text == b);
    };
    for (int round = 0; round < kRounds; ++round) {
        HostInstance instance(control, page, round, &countErrorBox);
        expect(instance.call(PIMBLET_DISPID_TVPIN, {{false, 4, {}}, {false, 8, {}}, {false, 1, {}}, {false, 0, {}},
                                                    {true, 0, "12345678"}})
                   .number == 1);
        // The other thread may have taken the block since: then this page reads nothing.
        expect(textIs(instance.call(PIMBLET_DISPID_GETPIN, {}), kRecordedNewPin, ""));
        expect(instance.call(PIMBLET_DISPID_TVAUTH, {{false, round, {}}, {true, 0, "jdoe"}, {false, 105, {}}}).number ==
               1);
        expect(textIs(instance.call(PIMBLET_DISPID_GETPASSCODE, {}), kRecordedPasscode, ""));
        expect(instance.call(PIMBLET_DISPID_TVNEXT, {}).number == 1);
        expect(textIs(instance.call(PIMBLET_DISPID_GETNEXT, {}), kRecordedNextPasscode, ""));
    }
}

TEST(ControlThreads, TwoHostThreadsEachWithItsInstanceCallAtOnce) {
    TempDir dir;
    EnvironmentGuard env;
    env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
    allowSite(QStringLiteral("*"));
    setInstallDirs(QString::fromStdString(kRecordingComplete), QStringLiteral("/opt/desktop"));
    QString why;
    const std::shared_ptr<HostedControl> control = HostedControl::load(QStringLiteral(PIMBLET_LIBRARY), &why);
    ASSERT_TRUE(control) << why.toStdString();

    Tally bank, other;
    std::thread first([&] { serve(control, "https://bank.example/login", bank); });
    std::thread second([&] { serve(control, "https://elsewhere.example/login", other); });
    first.join();
    second.join();
    EXPECT_EQ(bank.unexpected, 0);
    EXPECT_EQ(other.unexpected, 0);
    EXPECT_EQ(bank.accepted, kRounds * 6);
    EXPECT_EQ(errorBoxes.load(), 0);
}

}  // namespace
}  // namespace zel::test
