// The desktop's threads together, under ThreadSanitizer: a CT-KIP import through the
// orchestrator (its worker thread talks to the independent HTTPS server, its unknown authority
// put to the user on the GUI thread) while the tokencode worker reads codes of a stored token
// and a second handle of the public API writes the store.

#include "TranslationStoreFixture.h"

#include "DemoStore.h"
#include "OracleCtkipServer.h"
#include "harness/ModalDriver.h"
#include "import/ImportConfirmation.h"
#include "import/SuperHeroImport.h"
#include "kelbin32/Kelbin32.h"
#include "osservice/ProcessOSServiceFactory.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"
#include "MessageBoxProbe.h"
#include "worker/TokenCodeWorker.h"

#include <QSignalSpy>

#include <atomic>
#include <future>
#include <thread>

// The test starts the CT-KIP server (a child process) once the store plug-in's threads run: it
// needs the store device's serial number, which only the running library tells. The child
// execs the server at once, so the fork from a threaded process is safe here.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
    return "die_after_fork=0";
}

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

class DesktopThreads : public TranslationOverStore {};

TEST_F(DesktopThreads, CtkipImportBesideTheCodeWorkerAndAnotherHandle) {
    const OSService::HttpTransportSettings before = OSService::processHttpSettings();
    store({labelled("000100000071", "read"), labelled("000100000072", "renamed")});
    std::string storeSerial;
    const TransDeviceListPtr devices = getTranslationLayerAccessor(kInProcessModel)->getDevices();
    ASSERT_TRUE(devices);
    for (const TransDevicePtr& d : *devices)
        if (d->GetGuid() == QUuid::fromString(QLatin1String(Demo::kStoreDeviceId)))
            storeSerial = d->serialNumber().toStdString();
    OracleCtkipServer server({}, OracleCtkipServer::Transport::Https, storeSerial);

    // The tokencode worker reads a stored token's code all along.
    TokenCodeWorker worker;
    std::atomic<int> codes{0};
    QObject::connect(&worker, &TokenCodeWorker::newPasscode, &worker, [&] { ++codes; }, Qt::DirectConnection);
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout,
                     [&] { (void)worker.forceNewTokencode(QStringLiteral("000100000071"), QString(), 60); });
    reader.start(5);

    // A second handle renames the other token all along.
    std::atomic<bool> done{false};
    auto writer = std::async(std::launch::async, [&] {
        INT handle = 0;
        if (!OpenTokenService(&handle)) return 0;
        int renames = 0;
        while (!done) {
            const std::string label = "renamed " + std::to_string(renames % 7);
            if (SetTokenLabel(handle, "000100000072", label.c_str())) ++renames;
            // Each write has the other sessions reload; without a pause the GUI thread, which
            // serves its events while it waits for the library's lock, would only reload.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(CloseTokenService(handle));
        return renames;
    });

    // The unknown authority's question is accepted; any other box (a failure) is closed, so the
    // test ends with its finding instead of waiting on it.
    QStringList boxes;
    ModalAnswerer<TokenMessageBox> question([&](TokenMessageBox* box) {
        boxes << messageText(box);
        const QStringList buttons = shownButtons(box);
        pressMessageButton(box, buttons.contains("Yes") ? QStringLiteral("Yes") : buttons.last());
    });
    ModalAnswerer<ImportConfirmation> confirmation([](ImportConfirmation* dialog) { click(dialog, "okButton"); });
    SuperHeroImport orchestrator(nullptr, true);
    QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
    orchestrator.importCtkip(QString::fromStdString(server.url()), QStringLiteral("activation-1"));
    const bool ended = QTest::qWaitFor([&] { return complete.count() > 0; }, kWaitMs * 4);

    reader.stop();
    done = true;
    const int renames = writer.get();
    ASSERT_TRUE(ended);
    const auto token = complete.at(0).at(0).value<TransTokenPtr>();
    EXPECT_TRUE(token) << "the import went through: " << boxes.join("|").toStdString();
    EXPECT_GT(codes.load(), 0);
    EXPECT_GT(renames, 0);
    OSService::setProcessHttpSettings(before);
}

}  // namespace
}  // namespace zel::test
