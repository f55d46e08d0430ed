#include "import/ImportWorkerThread.h"

#include "import/ServerCertificateCheck.h"
#include "translation/TranslationExceptions.h"

#include <QUuid>

namespace ZEL::Tavolix {

namespace {
// The library's code for a failure it did not name; the orchestrator shows its "Cannot open
// file" box with Retry for it.
constexpr int kUnnamedFailure = 1;
// The library's code for a server it could not talk to; a refused certificate ends the same way.
constexpr int kServerFailure = 41;
const char* const kSecureScheme = "https://";

}  // namespace

ImportWorkerThread::ImportWorkerThread() : ImportWorkerThread(std::make_unique<Controller>()) {}

ImportWorkerThread::ImportWorkerThread(std::unique_ptr<IController> controller)
    : m_controller(std::move(controller)) {}

ImportWorkerThread::~ImportWorkerThread() {
    // A CT-KIP exchange still running ends now rather than at its time-out (two minutes on a
    // server that never answers): the worker holds the request lock through it.
    abandonServerExchanges(true);
    {
        std::lock_guard lock(m_mutex);
        m_request.password.clear();
        m_stop = true;
    }
    m_wake.notify_all();
    m_answered.notify_all();
    wait();
}

void ImportWorkerThread::startImport(const QString& path, const QString& password, const QString& guid,
                                     const QString& serial) {
    std::lock_guard lock(m_mutex);
    abandonServerExchanges(false);
    m_request = Request{path, Platform::SecretQString(password), guid, serial};
    if (isRunning()) {
        m_woken = true;
        m_wake.notify_all();
    } else {
        start(QThread::LowPriority);
    }
}

void ImportWorkerThread::run() {
    std::unique_lock lock(m_mutex);
    Request request = m_request;
    while (!m_stop) {
        importOnce(request, lock);
        m_woken = false;
        m_wake.wait(lock, [this] { return m_woken || m_stop; });
        request = m_request;
    }
    request.password.clear();
}

void ImportWorkerThread::answerCertificate(bool accepted) {
    {
        std::lock_guard lock(m_mutex);
        m_certificateAnswer = accepted;
    }
    m_answered.notify_all();
}

bool ImportWorkerThread::serverCertificateAccepted(const Request& request, std::unique_lock<std::mutex>& lock) {
    OSService::ServerCertificate certificate;
    if (checkServerCertificate(request.path, certificate) != ServerCertificateTrust::UnknownAuthority) return true;
    m_certificateAnswer.reset();
    emit certificateQuestion(describeServerCertificate(certificate));
    // Waiting releases the request mutex, so the GUI thread can answer.
    m_answered.wait(lock, [this] { return m_certificateAnswer.has_value() || m_stop; });
    if (m_stop || !*m_certificateAnswer) return false;
    approveServerCertificate(certificate.pem);
    return true;
}

void ImportWorkerThread::importOnce(const Request& request, std::unique_lock<std::mutex>& lock) {
    const bool ctkip = request.serial.isEmpty() && request.path.startsWith(QLatin1String(kSecureScheme), Qt::CaseInsensitive);
    if (ctkip && !serverCertificateAccepted(request, lock)) {
        clearApprovedServerCertificate();
        emit importFailed(QString(), kServerFailure, request.serial, QString());
        return;
    }
    struct ClearApproval {
        ~ClearApproval() { clearApprovedServerCertificate(); }
    } clearAfterwards;
    try {
        m_controller->importTokensToDevice(request.path, request.password, QUuid::fromString(request.guid),
                                           request.serial);
        emit importComplete(request.serial);
    } catch (const TranslationLayerException& failure) {
        emit importFailed(failure.message(), failure.code(), request.serial, failure.detail());
    } catch (const std::exception&) {
        // Nothing may leave the thread's body; the user still gets the import's failure box.
        emit importFailed(QString(), kUnnamedFailure, request.serial, QString());
    }
}

}  // namespace ZEL::Tavolix
