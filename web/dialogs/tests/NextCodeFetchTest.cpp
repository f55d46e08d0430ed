// The next-tokencode fetch over the real in-process model and store: the code equals the
// public API's own next code for that token and PIN, a serial no token has gives nothing
// after the first tick, a model that cannot be reached gives nothing; the meter is up and
// the remembered window disabled while the worker runs and not after, on every way out, and
// the worker thread is gone afterwards.

#include "ApiState.h"
#include "TranslationStoreFixture.h"
#include "context/TvuiContext.h"
#include "dialogs/GetNextTokenCodeThread.h"
#include "dialogs/NextCodeFetch.h"
#include "dialogs/WebDialogState.h"
#include "kelbin32/Kelbin32.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"
#include "ui/ProgressMeter.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr std::chrono::milliseconds kTestTick{20};

StoredToken mixing(const QString& serial) {
    StoredToken t = labelled(serial, QStringLiteral("Mixing"));
    t.pinRequired = true;
    return t;
}
const StoredToken kToken = mixing(QStringLiteral("000400000001"));

// How many threads of this process carry the fetch worker's name.
int workerThreads() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == kNextCodeWorkerName) ++count;
    }
    return count;
}

// What the GUI thread saw of the meter and the host window while the fetch ran.
struct Watch {
    bool meterSeen = false;
    bool hostDisabledSeen = false;
    bool hostEnabledSeen = false;
    QString meterText;
    int mostWorkers = 0;
};

class NextCodeFetch : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        std::memset(&context, 0, sizeof context);
        webDialogState().setFetchTick(kTestTick);
        webDialogState().setModelType(kInProcessModel);
        webDialogState().setProgressMeter(new ProgressMeter(nullptr, Qt::WindowStaysOnTopHint));
        webDialogState().rememberWindow(&host);
        host.show();
    }
    void TearDown() override {
        webDialogState().deleteProgressMeter();
        webDialogState().rememberWindow(nullptr);
        webDialogState().setFetchTick(kFetchTick);
        webDialogState().setModelType(kInProcessModel);
        TranslationOverStore::TearDown();
    }

    // Runs the fetch while a GUI-thread timer looks at the meter and the host window.
    TransPasscodePtr fetchWatched(Watch& watch) {
        QTimer look;
        look.setInterval(1);
        QObject::connect(&look, &QTimer::timeout, [&] {
            ProgressMeter* meter = webDialogState().progressMeter();
            if (meter && meter->isVisible()) {
                watch.meterSeen = true;
                watch.meterText = meter->labelText();
            }
            (host.isEnabled() ? watch.hostEnabledSeen : watch.hostDisabledSeen) = true;
            watch.mostWorkers = std::max(watch.mostWorkers, workerThreads());
        });
        look.start();
        return fetchNextCode(&context);
    }

    void expectAllPutBack() {
        EXPECT_FALSE(webDialogState().progressMeter()->isVisible());
        EXPECT_TRUE(host.isEnabled());
    }

    TvuiContext context{};
    QWidget host;
};

TEST_F(NextCodeFetch, TheCodeIsTheApisNextCodeForThatTokenAndPin) {
    store({kToken});
    // The accessor is made on this thread, as the export that starts a fetch makes sure.
    static_cast<void>(getTranslationLayerAccessor(kInProcessModel));
    writeContextText(context.tokenSerial, kToken.serial.toStdString());
    writeContextText(context.pin, "1234");
    writeContextText(context.passcode, "12340000");

    // The library's lock, held until the watch has seen the worker: the worker waits for it
    // inside the API, so it cannot end before it was seen.
    QMutex& api = ZEL::Tavolix::Api::apiMutex();
    api.lock();
    bool held = true;
    QTimer release;
    release.setInterval(1);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (held && workerThreads() == 1) {
            held = false;
            api.unlock();
        }
    });
    release.start();
    Watch watch;
    const TransPasscodePtr next = fetchWatched(watch);
    if (held) api.unlock();
    EXPECT_FALSE(held) << "the worker was never seen";
    ASSERT_TRUE(next);

    INT handle = 0;
    ASSERT_EQ(OpenTokenService(&handle), 1);
    char passcode[KELBIN32_CODE_BUFFER] = {};
    char tokencode[KELBIN32_CODE_BUFFER] = {};
    INT seconds = 0;
    ASSERT_EQ(GetNextCode(handle, kToken.serial.toLatin1().constData(), "1234", &seconds, passcode, tokencode), 1);
    static_cast<void>(CloseTokenService(handle));
    EXPECT_EQ(next->GetPasscode(), QLatin1String(passcode));
    EXPECT_EQ(next->GetTokencode(), QLatin1String(tokencode));
    EXPECT_FALSE(next->GetTokencode().isEmpty());

    EXPECT_TRUE(watch.meterSeen);
    EXPECT_EQ(watch.meterText, "Getting next tokencode...");
    EXPECT_TRUE(watch.hostDisabledSeen);
    EXPECT_FALSE(watch.hostEnabledSeen) << "the host window stays disabled for the whole fetch";
    expectAllPutBack();
    EXPECT_EQ(watch.mostWorkers, 1) << "one worker while the fetch runs";
    EXPECT_EQ(workerThreads(), 0) << "the worker thread is gone";
    EXPECT_EQ(std::string(contextText(context.pin)), "1234") << "the block's own PIN stays";
}

TEST_F(NextCodeFetch, ASerialNoTokenHasGivesNothingAfterTheFirstTick) {
    store({kToken});
    static_cast<void>(getTranslationLayerAccessor(kInProcessModel));
    writeContextText(context.tokenSerial, "000499999999");
    writeContextText(context.pin, "1234");
    Watch watch;
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(fetchWatched(watch));
    EXPECT_GE(elapsed.elapsed(), kTestTick.count()) << "the worker is first looked at after one tick";
    EXPECT_TRUE(watch.meterSeen);
    EXPECT_TRUE(watch.hostDisabledSeen);
    expectAllPutBack();
    EXPECT_EQ(workerThreads(), 0);
}

TEST_F(NextCodeFetch, AModelThatCannotBeReachedGivesNothing) {
    // The broker cannot be reached from here: its accessor fails in the worker.
    webDialogState().setModelType(kBrokerModel);
    writeContextText(context.tokenSerial, kToken.serial.toStdString());
    Watch watch;
    EXPECT_FALSE(fetchWatched(watch));
    expectAllPutBack();
}

TEST_F(NextCodeFetch, WithoutMeterOrWindowTheFetchStillRuns) {
    store({kToken});
    static_cast<void>(getTranslationLayerAccessor(kInProcessModel));
    webDialogState().deleteProgressMeter();
    webDialogState().rememberWindow(nullptr);
    writeContextText(context.tokenSerial, kToken.serial.toStdString());
    writeContextText(context.pin, "1234");
    EXPECT_TRUE(fetchNextCode(&context));
}

}  // namespace
}  // namespace zel::test
