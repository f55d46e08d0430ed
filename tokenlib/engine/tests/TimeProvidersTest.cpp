// Time providers: the system clock, the tests' fixed-time providers loaded by absolute path,
// and the order of preference (token metadata, then the public API, then the clock).

#include "EngineTestSupport.h"

#include "engine/plugins/TimeProviders.h"
#include "plugin/ZtpQString.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace ZEL::Tavolix;
using zel::test::EngineTest;

// Each identifier belongs to one test library, except kUnknown: it is a well-formed GUID that
// registerAll points at a text file, giving an entry that is registered but cannot load.
const QUuid kA = QUuid::fromString(QString(ENGINE_TEST_TIME_A_GUID));
const QUuid kB = QUuid::fromString(QString(ENGINE_TEST_TIME_B_GUID));
const QUuid kZero = QUuid::fromString(QString(ENGINE_TEST_TIME_ZERO_GUID));
const QUuid kNoRelease = QUuid::fromString(QString(ENGINE_TEST_TIME_NO_RELEASE_GUID));
const QUuid kUnknown = QUuid::fromString(QString("{0bad0000-0000-4000-8000-000000000000}"));
// Two different fixed times, so the time alone tells which provider answered.
constexpr std::uint32_t kTimeA = 1111111111u;
constexpr std::uint32_t kTimeB = 2222222222u;

// A token of which the loader reads only the extended attributes.
class MetadataToken final : public ZelTokenData {
public:
    // Keeps the pointer and not a copy, so the text must outlive the token; the tests pass string
    // literals.
    explicit MetadataToken(const char* xml) : m_xml(xml) {}
    ZtpString<unsigned char> serialNumber() const override { return {}; }
    int interval() const override { return 60; }
    int digits() const override { return 8; }
    bool pinRequired() const override { return false; }
    ZtpString<unsigned char> url() const override { return {}; }
    ZtpString<unsigned char> userId() const override { return {}; }
    ZtpString<unsigned char> firstName() const override { return {}; }
    ZtpString<unsigned char> lastName() const override { return {}; }
    ZtpString<unsigned char> label() const override { return {}; }
    ZtpCompactDate deathDate() const override { return {}; }
    OtpAlgorithmType algorithm() const override { return {}; }
    std::int32_t eventCount() const override { return 0; }
    bool fobStyle() const override { return false; }
    ZtpString<unsigned char> iconData() const override { return {}; }
    int iconType() const override { return 0; }
    ZtpCompactDate birthDate() const override { return {}; }
    ZtpString<unsigned char> extendedAttributes() const override {
        return ZtpString<unsigned char>(reinterpret_cast<const unsigned char*>(m_xml), static_cast<unsigned>(std::strlen(m_xml)));
    }

private:
    const char* m_xml;
};

// The buffer becomes a string up to its first NUL, so the provider has to write the terminator
// within kTimeProviderIdSize.
std::string idOf(ITimeProvider* provider) {
    char text[kTimeProviderIdSize];
    EXPECT_EQ(provider->id(text), 0);
    return text;
}

// On failure the result stays 0, which equals neither kTimeA nor kTimeB, so the caller's
// comparison fails too.
std::uint32_t timeOf(ITimeProvider* provider) {
    std::uint32_t seconds = 0;
    EXPECT_TRUE(timeFromProvider(provider, &seconds));
    return seconds;
}

class TimeProviders : public EngineTest {
protected:
    // Call this before TimeProviderLoader::instance(): a loader reads the registered paths when it
    // is made, and a later entry is not seen by one that already exists.
    void registerTime(const QUuid& guid, const QString& path) {
        auto store = libraryMachine();
        store.setValue("TimeProviders/" + guid.toString() + "/path", path);
        store.sync();
    }
    // Registers each kind of entry at once: two working providers, one that answers zero, one
    // library without the release export and a text file that is no library. The good ones must
    // load despite the bad ones.
    void registerAll() {
        std::ofstream(work / "libnotelf.so") << "text\n";
        registerTime(kA, ENGINE_TEST_TIME_A);
        registerTime(kB, ENGINE_TEST_TIME_B);
        registerTime(kZero, ENGINE_TEST_TIME_ZERO);
        registerTime(kNoRelease, ENGINE_TEST_TIME_NO_RELEASE);
        registerTime(kUnknown, q(work / "libnotelf.so"));
    }
};

TEST_F(TimeProviders, SystemClock) {
    SystemTimeProvider clock;
    char text[kTimeProviderIdSize];
    // Filled with a non-zero byte so that a terminator found by strlen must have been written by
    // id(). A GUID in braces has 38 characters.
    std::memset(text, 0x7f, sizeof text);
    EXPECT_EQ(clock.id(text), 0);
    EXPECT_EQ(std::strlen(text), 38u);
    EXPECT_STREQ(text, "{b733a6b5-34f0-4f49-a9c5-bef7ec5bfb99}");
    // The clock may tick during the call, so the answer is held between two readings instead of
    // being compared with one.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    std::uint32_t now = 0;
    EXPECT_EQ(clock.currentTime(&now), 0);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST_F(TimeProviders, WithoutRegisteredProvidersTheClockAlwaysAnswers) {
    auto loader = TimeProviderLoader::instance();
    // Both choices name providers that are not registered here; neither may leave the loader
    // without an answer.
    loader->setApiProvider(kA);
    MetadataToken token("<TimeProviderID>" ENGINE_TEST_TIME_B_GUID "</TimeProviderID>");
    loader->setTokenProvider(&token);
    EXPECT_EQ(idOf(loader->provider()), kSystemTimeProviderId);
}

TEST_F(TimeProviders, OrderOfPreference) {
    registerAll();
    // Capturing has to start before instance(), because the messages about loaded and failed
    // libraries are written while the loader is made.
    startLogCapture();
    auto loader = TimeProviderLoader::instance();
    const std::string log = capturedLog();
    EXPECT_NE(log.find(std::string("Time Provider loaded successfully: ") + ENGINE_TEST_TIME_A), std::string::npos);
    EXPECT_NE(log.find("Time Provider failed to load : " + (work / "libnotelf.so").string()), std::string::npos)
        << log;

    EXPECT_EQ(idOf(loader->provider()), kSystemTimeProviderId);
    loader->setApiProvider(kB);
    EXPECT_EQ(timeOf(loader->provider()), kTimeB);

    MetadataToken withA("<Attributes><Site>x</Site><TimeProviderID>" ENGINE_TEST_TIME_A_GUID
                        "</TimeProviderID></Attributes>");
    loader->setTokenProvider(&withA);
    EXPECT_EQ(timeOf(loader->provider()), kTimeA);  // token metadata wins over the API's choice
    EXPECT_NE(capturedLog().find(std::string("Time Provider set via token metadata to: ") + ENGINE_TEST_TIME_A_GUID),
              std::string::npos);

    // Metadata without an identifier withdraws only the token's choice. The API's choice was kept
    // while the token outranked it, so kB answers without being set again.
    MetadataToken without("<Attributes/>");
    loader->setTokenProvider(&without);
    EXPECT_EQ(timeOf(loader->provider()), kTimeB);  // the API's choice is back

    MetadataToken unknown("<TimeProviderID>{0bad0000-0000-4000-8000-000000000000}</TimeProviderID>");
    loader->setTokenProvider(&unknown);
    EXPECT_EQ(timeOf(loader->provider()), kTimeB);  // an unknown identifier falls through

    // The token's identifier is still the unknown one, so from here the API's choice alone decides
    // between a provider and the clock.
    loader->setApiProvider(kUnknown);  // registered, but its library did not load
    EXPECT_EQ(idOf(loader->provider()), kSystemTimeProviderId);
    loader->setApiProvider(kNoRelease);  // its library lacks the release export
    EXPECT_EQ(idOf(loader->provider()), kSystemTimeProviderId);

    loader->setApiProvider(kA);
    // A null token clears the token's choice, just as metadata without an identifier does.
    loader->setTokenProvider(nullptr);
    EXPECT_EQ(timeOf(loader->provider()), kTimeA);
}

// When selectsA is false the API's choice, kB, must answer; a row that wrongly ended at the clock
// would therefore fail as well.
struct MetadataCase {
    const char* xml;
    bool selectsA;
};

// Both tags are needed, in order and in exact case, and the text between them must parse as a
// GUID, with or without braces.
const MetadataCase kMetadata[] = {
    {"<TimeProviderID>" ENGINE_TEST_TIME_A_GUID "</TimeProviderID>", true},
    {"<TimeProviderID>a11ce000-0000-4000-8000-00000000000a</TimeProviderID>", true},  // bare GUID
    {"<timeproviderid>" ENGINE_TEST_TIME_A_GUID "</timeproviderid>", false},          // tags are case-sensitive
    {"<TimeProviderID>" ENGINE_TEST_TIME_A_GUID, false},
    {ENGINE_TEST_TIME_A_GUID "</TimeProviderID>", false},
    {"</TimeProviderID>" ENGINE_TEST_TIME_A_GUID "<TimeProviderID>", false},
    {"<TimeProviderID> not a guid </TimeProviderID>", false},
    {"", false},
};

TEST_F(TimeProviders, TokenMetadataTable) {
    registerAll();
    auto loader = TimeProviderLoader::instance();
    loader->setApiProvider(kB);
    for (const auto& c : kMetadata) {
        MetadataToken token(c.xml);
        // Nothing is reset between rows, so each row must also replace the choice of the one
        // before: the third must drop the A that the second selected.
        loader->setTokenProvider(&token);
        EXPECT_EQ(timeOf(loader->provider()), c.selectsA ? kTimeA : kTimeB) << c.xml;
    }
}

TEST_F(TimeProviders, AProviderAnsweringZeroHasFailed) {
    registerAll();
    auto loader = TimeProviderLoader::instance();
    loader->setApiProvider(kZero);
    // The provider loads and is selected like any other; only its answer is rejected. The failed
    // call must leave the caller's 77 untouched, and a null provider fails in the same way.
    EXPECT_EQ(idOf(loader->provider()), ENGINE_TEST_TIME_ZERO_GUID);
    std::uint32_t seconds = 77;
    EXPECT_FALSE(timeFromProvider(loader->provider(), &seconds));
    EXPECT_EQ(seconds, 77u);
    EXPECT_FALSE(timeFromProvider(nullptr, &seconds));
}

// A time-provider path naming a FIFO would keep the loader (and the session opening it, with
// its locks held) waiting for a writer for ever: only regular files are loaded, the others
// still are.
TEST_F(TimeProviders, APathNamingAFifoIsSkippedWithoutWaiting) {
    const QUuid fifoGuid = QUuid::fromString(QString("{0f1f0000-0000-4000-8000-0000000000f1}"));
    ASSERT_EQ(::mkfifo((work / "libtimefifo.so").c_str(), 0600), 0);
    registerTime(fifoGuid, q(work / "libtimefifo.so"));
    registerTime(kA, ENGINE_TEST_TIME_A);
    // Loading runs on its own thread so that the wait can be bounded. A future from std::async
    // blocks in its destructor until the thread ends, so merely returning from the test would hang
    // too, which is why the process exits below.
    auto made = std::async(std::launch::async, [] { return TimeProviderLoader::instance(); });
    if (made.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "loading the time providers waits on the FIFO";
        std::_Exit(1);  // the loading thread cannot be ended
    }
    auto loader = made.get();
    // The skipped entry acts as unregistered and the clock answers. Selecting kA next shows that
    // the FIFO did not stop the remaining entries from loading.
    loader->setApiProvider(fifoGuid);
    EXPECT_EQ(idOf(loader->provider()), std::string(kSystemTimeProviderId));
    loader->setApiProvider(kA);
    EXPECT_EQ(timeOf(loader->provider()), kTimeA);
}

TEST_F(TimeProviders, OneLoaderPerProcessReleasedByItsLastHolder) {
    registerAll();
    auto first = TimeProviderLoader::instance();
    auto second = TimeProviderLoader::instance();
    EXPECT_EQ(first, second);
    first->setApiProvider(kA);
    EXPECT_EQ(timeOf(second->provider()), kTimeA);  // the choice is process-wide

    // RTLD_NOLOAD returns a handle only if the loader already has the library open. It also adds a
    // reference, which keeps the library mapped so that released can still be called after the
    // loader is gone.
    void* library = ::dlopen(ENGINE_TEST_TIME_A, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto released = reinterpret_cast<int (*)()>(::dlsym(library, "TestTime_Released"));
    // The count may include releases from earlier tests in this process, so only the difference is
    // checked.
    const int before = released();
    first.reset();
    EXPECT_EQ(released(), before);
    second.reset();
    EXPECT_EQ(released(), before + 1);  // given back through its library's release export

    // A new loader reads the registry afresh and starts with no choices.
    auto third = TimeProviderLoader::instance();
    EXPECT_EQ(idOf(third->provider()), kSystemTimeProviderId);
}

}  // namespace
