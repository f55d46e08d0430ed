// The in-process model over the real public API and store plug-in: tokens stored with known
// attributes come back field for field; the library, device and plug-in records; codes equal
// the API's own and the second implementation's; failures of the API become the right
// exceptions; the controllers' rules; and the handle the model objects share, as the API's
// session table sees it.

#include "TranslationStoreFixture.h"

#include "StoreCodeOracle.h"

#include "ApiState.h"
#include "harness/Process.h"
#include "kelbin32/Kelbin32.h"
#include "translation/ApiRecordText.h"
#include "translation/Controller.h"
#include "translation/ModelMutator.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/ITranslationLayerMutator.h"
#include "translation/SharedTokenService.h"
#include "translation/TranslationFactories.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// The tests parse this text with QUuid::fromString before comparing, so the case of its letters
// does not matter.
const QString kStoreDevice = QString::fromLatin1(Demo::kStoreDeviceId);

// Non-ASCII texts, a leap day, site and device-binding attributes, a PIN.
const StoredToken kRich = [] {
    StoredToken t;
    t.serial = QStringLiteral("000100000001");
    t.label = QString::fromUtf8("Caf\u00e9 \u2615 \u6771\u4eac");
    // Both years are leap years, so 29 February exists in each and both dates must come back
    // valid.
    t.birthDate = QStringLiteral("20240229");
    t.deathDate = QStringLiteral("20280229");
    // The code tests depend on this flag: this token is asked with the PIN "1234", and the failure
    // test offers it the too short "123".
    t.pinRequired = true;
    t.fobStyle = false;
    t.url = QStringLiteral("https://bank.example/login");
    t.userId = QStringLiteral("jdoe");
    t.firstName = QString::fromUtf8("Zo\u00eb");
    t.lastName = QString::fromUtf8("\u00c5ngstr\u00f6m");
    // expectedBinding looks for the element name in this text and answers with the fixed SN-0042.
    // Change the serial here and there together.
    t.extraAttributes = QStringLiteral(
        "<Sites><Site>*.example.com</Site></Sites><DeviceSerialNumber>SN-0042</DeviceSerialNumber>");
    t.interval = 30;
    t.digits = 6;
    return t;
}();
// No dates, a fob-style token that needs a PIN, an empty label.
const StoredToken kBare = [] {
    // The empty label shows up differently by route: the token list puts the serial in its place,
    // while a single lookup returns it empty.
    StoredToken t = labelled(QStringLiteral("000100000002"), QString());
    t.pinRequired = true;
    t.fobStyle = true;
    return t;
}();
// Two labels that are exactly equal and a third that differs only in case: the list must number
// the first two and leave the third alone.
const StoredToken kWork1 = labelled(QStringLiteral("000100000003"), QStringLiteral("Work"));
const StoredToken kWork2 = labelled(QStringLiteral("000100000004"), QStringLiteral("Work"));
const StoredToken kWorkLower = labelled(QStringLiteral("000100000005"), QStringLiteral("work"));

// An empty text gives a null date, which equals the invalid date the model returns for a token
// stored without one.
QDate dateOf(const QString& text) { return text.isEmpty() ? QDate() : QDate::fromString(text, "yyyyMMdd"); }

// The wanted label is passed apart from the token, because the token list may rename a label while
// a single lookup returns it as stored.
void expectFields(const TranslationTokenInfo& got, const StoredToken& wanted, const QString& label) {
    SCOPED_TRACE(wanted.serial.toStdString());
    EXPECT_EQ(got.serialNumber(), wanted.serial);
    EXPECT_EQ(got.label(), label);
    EXPECT_EQ(got.birthDate(), dateOf(wanted.birthDate));
    EXPECT_EQ(got.deathDate(), dateOf(wanted.deathDate));
    // Two invalid dates compare equal, so the comparisons above would also pass if neither side
    // parsed. This line demands a valid date wherever one was stored.
    EXPECT_EQ(got.birthDate().isValid(), !wanted.birthDate.isEmpty());
    EXPECT_EQ(got.interval(), wanted.interval);
    EXPECT_EQ(got.digits(), wanted.digits);
    EXPECT_EQ(got.pinRequired(), wanted.pinRequired);
    EXPECT_EQ(got.fobStyle() != 0, wanted.fobStyle);
    EXPECT_EQ(got.url(), wanted.url);
    EXPECT_EQ(got.userId(), wanted.userId);
    EXPECT_EQ(got.firstName(), wanted.firstName);
    EXPECT_EQ(got.lastName(), wanted.lastName);
    EXPECT_EQ(got.algorithmType(), kOtpAlgorithmAesTime);
    EXPECT_EQ(got.extendedAttributes(), extendedAttributesOf(wanted));
    EXPECT_TRUE(got.iconData().isEmpty());
}

// Returns the binding the model should extract from the extended attributes, or an empty text for
// a token that has no such element.
QString expectedBinding(const StoredToken& t) {
    return t.extraAttributes.contains("DeviceSerialNumber") ? QStringLiteral("SN-0042") : QString();
}

// Stores the same five tokens before each test. The helpers ask the factories at every call
// instead of keeping a pointer, because several tests release the model objects and then expect a
// new one. The shared handle is 0 while nobody uses the token service.
class ModelOverStore : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        store({kRich, kBare, kWork1, kWork2, kWorkLower});
    }

    static ITranslationLayerAccessor* accessor() { return getTranslationLayerAccessor(kInProcessModel); }
    static ITranslationLayerMutator* mutator() { return getTranslationLayerMutator(kInProcessModel); }
    static std::int32_t sharedHandle() { return Translation::SharedTokenService::instance().handle(); }

    // A session of the test's own, straight through the API.
    struct DirectSession {
        // This handle is separate from the one the model objects share, so results read through it
        // are an independent reference. A failed open is reported but does not stop the test,
        // since a constructor cannot use the ASSERT macros.
        INT handle = 0;
        DirectSession() { EXPECT_EQ(OpenTokenService(&handle), 1); }
        ~DirectSession() { static_cast<void>(CloseTokenService(handle)); }
    };
};

TEST_F(ModelOverStore, TokensComeBackFieldForField) {
    const TransTokenMapPtr tokens = accessor()->getTokens();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->keys(), (QStringList{kRich.serial, kBare.serial, kWork1.serial, kWork2.serial,
                                           kWorkLower.serial}));
    // The labels follow the unique-label walk: the empty one becomes its serial, the two "Work"
    // become "Work (1)" and "Work (2)", and "work" is untouched because the match is exact.
    const QMap<QString, QString> listLabels{{kRich.serial, kRich.label},
                                            {kBare.serial, kBare.serial},  // the serial stands in
                                            {kWork1.serial, "Work (1)"},
                                            {kWork2.serial, "Work (2)"},
                                            {kWorkLower.serial, "work"}};
    for (const StoredToken& t : {kRich, kBare, kWork1, kWork2, kWorkLower}) {
        // Stops here when a serial is missing, since the next line dereferences the pointer.
        ASSERT_TRUE(tokens->value(t.serial));
        expectFields(*tokens->value(t.serial), t, listLabels.value(t.serial));
        EXPECT_EQ(tokens->value(t.serial)->deviceSerialNumber(), expectedBinding(t));
        const TransTokenPtr one = accessor()->getTokenInfo(t.serial);
        ASSERT_TRUE(one);
        expectFields(*one, t, t.label);  // one token keeps its own label, an empty one too
        EXPECT_EQ(one->deviceSerialNumber(), expectedBinding(t));
    }
    // The display name falls back to the serial when the label is empty, although label() itself
    // stays empty.
    EXPECT_EQ(accessor()->getTokenInfo(kBare.serial)->displayName(), kBare.serial);
    EXPECT_EQ(accessor()->getTokenInfo(kRich.serial)->displayName(), kRich.label);
}

TEST_F(ModelOverStore, TheStoreDeviceItsPluginAndTheLibrary) {
    const TransDeviceListPtr devices = accessor()->getDevices();
    ASSERT_TRUE(devices);
    // Must be an ASSERT: first() on an empty list is not allowed.
    ASSERT_EQ(devices->size(), 1);
    const TransDevicePtr listed = devices->first();
    EXPECT_EQ(listed->GetGuid(), QUuid::fromString(kStoreDevice));

    // Every field against the API's own record of the token's device.
    const TransDevicePtr device = accessor()->getTokenDevice(kRich.serial);
    ASSERT_TRUE(device);
    // Reads the same device through a session of the test's own, so the model is compared with
    // what the API reports and not with constants repeated here.
    DirectSession direct;
    tagDEVICEEXTENDEDINFO record = {};
    ASSERT_EQ(GetTokenExtendedDeviceInfo(direct.handle, kRich.serial.toLatin1().constData(), &record), 1);
    EXPECT_EQ(device->GetGuid(), QUuid::fromString(kStoreDevice));
    EXPECT_EQ(device->name(), QString::fromUtf8(record.device.name));
    // Two empty names would satisfy the comparison above, so the name must also hold something.
    EXPECT_FALSE(device->name().isEmpty());
    EXPECT_EQ(device->version(), QString::fromUtf8(record.device.version));
    EXPECT_EQ(device->GetMode(), record.device.deviceNumber3);
    EXPECT_EQ(device->algorithms().aesTimeBased, record.device.algorithms[0] != 0);
    EXPECT_EQ(device->algorithms().legacy64, record.device.algorithms[1] != 0);
    EXPECT_EQ(device->enabled(), record.device.deviceFlag2 != 0);
    EXPECT_EQ(device->passwordCapable(), record.deviceFlag4 != 0);
    EXPECT_EQ(device->serialNumber(), QString::fromUtf8(record.device.serialNumber));
    EXPECT_EQ(device->classGuid(), QUuid::fromString(QLatin1String(record.device.deviceClassGuid)));
    // The record carries the icon as a pointer and a length. The expected bytes are built from
    // both, because image data may contain zero bytes that would end a C string.
    EXPECT_EQ(device->iconData(),
              QByteArray(reinterpret_cast<const char*>(record.device.icon), record.device.iconLength));
    EXPECT_EQ(listed->name(), device->name());

    const TransDllListPtr plugins = accessor()->getPlugins();
    ASSERT_TRUE(plugins);
    ASSERT_EQ(plugins->size(), 1);
    // Comparing parsed identifiers instead of texts ignores differences in letter case.
    EXPECT_EQ(plugins->first()->guid(), QUuid::fromString(QLatin1String(Demo::kStorePluginGuid)));
    EXPECT_FALSE(plugins->first()->name().isEmpty());

    const TransDllPtr library = accessor()->getDllInfo();
    EXPECT_EQ(library->version(), "5.0.3.712");
    EXPECT_EQ(library->name(), "Zel Tavolix Software Token Library");
    EXPECT_EQ(library->majorVersion(), 5);
    EXPECT_EQ(library->minorVersion(), 0);
    EXPECT_TRUE(library->guid().isNull());
}

TEST_F(ModelOverStore, CodesEqualTheApiAndTheSecondImplementation) {
    DirectSession direct;
    // One token without a PIN and one with, so both ways of forming a passcode are compared.
    for (const StoredToken& t : {kWork1, kRich}) {
        SCOPED_TRACE(t.serial.toStdString());
        const QString pin = t.pinRequired ? QStringLiteral("1234") : QString();
        const QByteArray serial = t.serial.toLatin1();
        char passcode[KELBIN32_CODE_BUFFER] = {};
        char tokencode[KELBIN32_CODE_BUFFER] = {};
        INT seconds = 0;
        // The API is asked first and the model straight after. Codes and seconds left can only
        // agree when both calls see the same time.
        ASSERT_EQ(GetCurrentCode(direct.handle, serial.constData(), pin.toLatin1().constData(), &seconds, passcode, tokencode), 1);
        const TransPasscodePtr current = accessor()->getCurrentCode(t.serial, pin);
        EXPECT_EQ(current->GetPasscode(), QLatin1String(passcode));
        EXPECT_EQ(current->GetTokencode(), QLatin1String(tokencode));
        EXPECT_EQ(current->GetTimeLeft(), seconds);
        // The buffers and the seconds are reused, so the comparisons with the current code must be
        // finished before this call overwrites them.
        ASSERT_EQ(GetNextCode(direct.handle, serial.constData(), pin.toLatin1().constData(), &seconds, passcode, tokencode), 1);
        const TransPasscodePtr next = accessor()->getNextCode(t.serial, pin);
        EXPECT_EQ(next->GetPasscode(), QLatin1String(passcode));
        EXPECT_EQ(next->GetTokencode(), QLatin1String(tokencode));
        EXPECT_EQ(next->GetTimeLeft(), seconds);

        // The second implementation computes from serial, interval, digits and one fixed time. It
        // takes no PIN, so it can confirm tokencodes but not a passcode that depends on one.
        const StoreCodes expected = storeCodeOracle(t.serial, t.interval, t.digits, TRANSLATION_TIME_SECONDS);
        EXPECT_EQ(current->GetTokencode(), expected.current);
        EXPECT_EQ(next->GetTokencode(), expected.next);
        EXPECT_EQ(current->GetTimeLeft(), expected.seconds);
        // Without a PIN the passcode is the tokencode itself. With one, only the API's answer
        // above is available for comparison.
        if (pin.isEmpty()) {
            EXPECT_EQ(current->GetPasscode(), expected.current);
        }
    }
}

TEST_F(ModelOverStore, ApiFailuresBecomeExceptionsWithTheApisTexts) {
    try {
        static_cast<void>(accessor()->getCurrentCode(kRich.serial, QStringLiteral("123")));
        FAIL() << "a three-character PIN was taken";
    } catch (const PasswordException&) {
        // Code 12, expected below, is not among the password codes 21, 22, 42 and 216, so the
        // general exception is the right one.
        FAIL() << "not a password error";
    } catch (const TranslationLayerException& e) {
        // The error is read from the shared handle, because the failing call went through it and
        // not through a session of the test. It is read before the model is used again, while it
        // still belongs to this failure.
        tagTOKENERRORINFO error = {};
        ASSERT_EQ(GetTokenError(sharedHandle(), &error), 1);
        EXPECT_EQ(e.code(), 12);
        EXPECT_EQ(error.code, 12);
        EXPECT_EQ(e.message(), QLatin1String(error.source));
        EXPECT_EQ(e.detail(), QLatin1String(error.text));
        EXPECT_FALSE(e.message().isEmpty());
    }
    try {
        static_cast<void>(accessor()->getTokenInfo(QStringLiteral("999999999999")));
        FAIL() << "an unknown serial was found";
    } catch (const TranslationLayerException& e) {
        // Only a nonzero code is required. Code 0 is what the conversion gives when no API error
        // could be read, so it would mean the real cause was lost.
        EXPECT_NE(e.code(), 0);
    }
    // The token service does not deactivate devices: every time, whatever it recorded last.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(mutator()->deactivateDevice(QUuid::fromString(kStoreDevice)), TranslationLayerException);
    }
    EXPECT_THROW(mutator()->deactivateDevice(QUuid()), TranslationLayerException);
}

TEST_F(ModelOverStore, TheLabelRuleOfTheController) {
    Controller controller;
    // Gives the text of the refusal, or an empty text when the label was accepted. Comparing with
    // QString() below therefore means that the label went through.
    const auto refused = [&](const QString& label) {
        try {
            controller.setTokenLabel(kWork1.serial, label);
        } catch (const ControllerException& e) {
            return e.message();
        }
        return QString();
    };
    // An empty label has its own message, separate from the one about the length. Three spaces are
    // not blank in this sense and are accepted below.
    EXPECT_EQ(refused(QString()), "Token name cannot be blank.");
    EXPECT_EQ(refused(QString(25, 'x')), "Token name must contain between 1 and 24 characters.");
    EXPECT_EQ(refused(QString(24, QChar(0x00e9))), QString());  // 24 UTF-16 units, 48 bytes
    EXPECT_EQ(accessor()->getTokenInfo(kWork1.serial)->label(), QString(24, QChar(0x00e9)));
    EXPECT_EQ(refused(QStringLiteral("   ")), QString());  // only the length counts
    EXPECT_EQ(accessor()->getTokenInfo(kWork1.serial)->label(), "   ");
    // 25 units that the token service would take are still refused here.
    EXPECT_EQ(refused(QString(25, 'y')), "Token name must contain between 1 and 24 characters.");
    // The label accepted before is still stored, so the refused one never reached the store.
    EXPECT_EQ(accessor()->getTokenInfo(kWork1.serial)->label(), "   ");
}

TEST_F(ModelOverStore, DeleteOtherTokensThenAllTokens) {
    {
        Controller controller;
        // No token has this serial, so there is none to keep and all five are deleted.
        controller.deleteOtherTokens(QStringLiteral("no such serial"));
        EXPECT_TRUE(accessor()->getTokens()->isEmpty());
    }
    // Stored by a token manager of its own: a new handle reads them. A controller holds the
    // mutator it was made with, so it goes first.
    releaseTranslationLayerAccessor(kInProcessModel);
    // With the accessor gone as well, this closes the shared handle. The next model object then
    // opens a new one, which sees the tokens stored below.
    releaseTranslationLayerMutator(kInProcessModel);
    store({kWork1, kWork2});
    Controller controller;
    controller.deleteOtherTokens(kWork2.serial);
    EXPECT_EQ(accessor()->getTokens()->keys(), QStringList{kWork2.serial});
    controller.deleteOtherTokens(kWork2.serial);  // the only token stays
    EXPECT_EQ(accessor()->getTokens()->keys(), QStringList{kWork2.serial});
    controller.deleteAllTokens();
    const TransTokenMapPtr none = accessor()->getTokens();
    ASSERT_TRUE(none) << "an empty map, not an empty pointer";
    EXPECT_TRUE(none->isEmpty());
    controller.deleteAllTokens();  // nothing to do, no failure
}

TEST_F(ModelOverStore, ABrokerControllerChangesNothing) {
    const std::shared_ptr<IController> controller = createController(kBrokerModel);
    // The model type picks the class: the broker type gives a ComController, while 7, like other
    // values, gives the ordinary Controller checked at the end.
    ASSERT_TRUE(dynamic_cast<ComController*>(controller.get()));
    int emitted = 0;
    QObject::connect(controller.get(), &IController::deviceRefreshEvent, [&] { ++emitted; });
    // The ordinary controller refuses an empty label with an exception. Here the call must simply
    // return.
    controller->setTokenLabel(kWork1.serial, QString());
    controller->deleteToken(kWork1.serial);
    controller->deactivateDevice(QUuid::fromString(kStoreDevice));
    controller->activateDevice(QUuid());
    controller->changeDeviceProtection(QUuid());
    controller->importTokensToDevice("file", "password", QUuid(), QString());
    // A refresh signal may be queued, so pending events are run first. Otherwise the count could
    // be 0 merely because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(accessor()->getTokens()->size(), 5);
    EXPECT_TRUE(dynamic_cast<Controller*>(createController(7).get()));
}

// Looks the handle up under the library's lock, since API calls on other threads may change the
// table. Handle 0 and a table that does not exist both count as not open.
bool inSessionTable(std::int32_t handle) {
    QMutexLocker lock(&ZEL::Tavolix::Api::apiMutex());
    const auto& table = ZEL::Tavolix::Api::sessionTable();
    return handle != 0 && table && table->contains(handle);
}

TEST_F(ModelOverStore, AccessorAndMutatorShareOneHandle) {
    EXPECT_EQ(getTranslationLayerAccessor(2), getTranslationLayerAccessor(1));  // any type but 0
    // Taken after the accessor exists. Every later comparison with this value tells whether the
    // service was reopened in between.
    const std::int32_t first = sharedHandle();
    EXPECT_TRUE(inSessionTable(first));
    EXPECT_EQ(getTranslationLayerMutator(0), getTranslationLayerMutator(1));
    EXPECT_EQ(sharedHandle(), first);

    releaseTranslationLayerAccessor(2);  // other values do nothing
    releaseTranslationLayerMutator(0);
    EXPECT_TRUE(inSessionTable(first));

    releaseTranslationLayerAccessor(kInProcessModel);
    EXPECT_TRUE(inSessionTable(first)) << "the mutator still holds it";
    // Releasing the accessor did not end the session, so the accessor made here joins the handle
    // the mutator kept open.
    EXPECT_EQ(accessor()->getTokens()->size(), 5);  // a new accessor, the same handle
    EXPECT_EQ(sharedHandle(), first);
    releaseTranslationLayerAccessor(kInProcessModel);
    releaseTranslationLayerMutator(kInProcessModel);
    EXPECT_FALSE(inSessionTable(first)) << "closed once both are gone";
    EXPECT_EQ(sharedHandle(), 0);

    // Called only for its effect: making the accessor opens the service again, and the new handle
    // must differ from the closed one.
    accessor();
    const std::int32_t second = sharedHandle();
    EXPECT_NE(second, first);
    EXPECT_TRUE(inSessionTable(second));
}

// Another thread holds the library's lock for a while, as an import waiting on its server does.
class LibraryHolder {
public:
    // Returns only once the other thread has the lock, so the caller's next use of the library is
    // certain to meet it taken. The lock stays held for the given time, whatever the caller does
    // meanwhile.
    explicit LibraryHolder(std::chrono::milliseconds hold) {
        m_thread = std::thread([this, hold] {
            QMutexLocker lock(&ZEL::Tavolix::Api::apiMutex());
            // Set after the lock is taken. Set earlier, it could let the constructor return while
            // the library was still free.
            m_holding = true;
            std::this_thread::sleep_for(hold);
        });
        while (!m_holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits until the hold time is over. The thread uses this object, and destroying a std::thread
    // that was not joined would end the program.
    ~LibraryHolder() { m_thread.join(); }

private:
    std::atomic<bool> m_holding{false};
    std::thread m_thread;
};

// Opening the shared service waits for the library's lock, serving the thread's events; one
// of them makes another model object, whose use of the service must not wait for itself.
TEST_F(ModelOverStore, AModelObjectMadeWhileTheServiceOpensDoesNotLockItself) {
    // Both objects must go so that the handle is closed. With the service already open, the use
    // below would have nothing to wait for.
    releaseTranslationLayerAccessor(kInProcessModel);
    releaseTranslationLayerMutator(kInProcessModel);
    ASSERT_EQ(sharedHandle(), 0);
    bool nestedOpened = false;
    {
        const LibraryHolder holder(std::chrono::milliseconds(300));
        // A zero timer fires only when this thread serves events. Nothing here runs an event loop,
        // so it fires from inside the wait in the constructor of the outer use.
        QTimer::singleShot(0, [&] {
            const Translation::TokenServiceUse nested;
            nestedOpened = sharedHandle() != 0;
        });
        const Translation::TokenServiceUse outer;
        EXPECT_NE(sharedHandle(), 0);
        EXPECT_TRUE(inSessionTable(sharedHandle()));
    }
    // Shows that the timer did run during the wait and that the nested use found an open service.
    // It would stay false if the wait served no events.
    EXPECT_TRUE(nestedOpened);
    EXPECT_EQ(sharedHandle(), 0) << "every use let go";
}

// Refresh notices that arrive while the GUI thread waits for the library are not served as
// they come (each would read the library again, and wait, and serve the next): one refresh
// runs, after the wait.
TEST_F(ModelOverStore, RefreshNoticesDuringAWaitForTheLibraryRunOnceAfterIt) {
    auto* mutator = dynamic_cast<ModelMutator*>(getTranslationLayerMutator(kInProcessModel));
    ASSERT_NE(mutator, nullptr);
    int refreshes = 0;
    QObject::connect(mutator, &ITranslationLayerMutator::deviceRefreshEvent, [&] { ++refreshes; });
    // Twenty notices before any event is served. They are queued, so none has caused a refresh
    // when the wait begins.
    for (int i = 0; i < 20; ++i) emit mutator->callbackEvent();
    int duringTheWait = -1;
    {
        const LibraryHolder holder(std::chrono::milliseconds(300));
        ASSERT_TRUE(accessor()->getTokens());
        // Copied while the holder still exists, to separate refreshes served during the wait from
        // those that run later.
        duringTheWait = refreshes;
    }
    EXPECT_EQ(duringTheWait, 0);
    QCoreApplication::processEvents();
    // The second pass catches a refresh that the first one might have queued again, which would
    // raise the count above 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ModelOverStore, TheBrokerCannotBeReachedYet) {
    // Tried twice, so that a failed start leaves nothing behind that would change the answer to
    // the next attempt.
    for (int i = 0; i < 2; ++i) {
        try {
            getTranslationLayerAccessor(kBrokerModel);
            FAIL();
        } catch (const TranslationLayerException& e) {
            // Code 0 and an empty detail: the failure comes from starting the service, not from an
            // error recorded by the API.
            EXPECT_EQ(e.code(), 0);
            EXPECT_EQ(e.message(), "Error starting service");
            EXPECT_TRUE(e.detail().isEmpty());
        }
    }
    releaseTranslationLayerAccessor(kBrokerModel);  // nothing to let go
}

}  // namespace
}  // namespace zel::test
