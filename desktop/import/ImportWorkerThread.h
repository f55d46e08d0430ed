#pragma once

// The thread that runs the library's import of one token at a time for the import
// orchestrator. It sleeps between requests; each wake runs exactly one import with the last
// request stored, so the GUI thread never waits on the library (or the network, for CT-KIP).

#include "platform/SecretQtText.h"
#include "translation/Controller.h"

#include <QString>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace ZEL::Tavolix {

class ImportWorkerThread : public QThread {
    Q_OBJECT
public:
    // The worker makes a controller of its own; tests hand it another.
    ImportWorkerThread();
    explicit ImportWorkerThread(std::unique_ptr<IController> controller);
    ~ImportWorkerThread() override;
    ImportWorkerThread(const ImportWorkerThread&) = delete;
    ImportWorkerThread& operator=(const ImportWorkerThread&) = delete;

public slots:
    // `path` is a token file or a CT-KIP URL, `password` the file's password or the activation
    // code, `guid` the target device's GUID text in braces, `serial` the token to import (empty
    // for CT-KIP). Blocks while an import runs.
    void startImport(const QString& path, const QString& password, const QString& guid, const QString& serial);

    // The user's answer to `certificateQuestion`, from the GUI thread.
    void answerCertificate(bool accepted);

signals:
    void importComplete(const QString& serial);
    // `message` is the failure's source, `detail` the library's text of it (what a link or
    // picture import shows the user).
    void importFailed(const QString& message, int code, const QString& serial, const QString& detail);
    // A CT-KIP server's certificate comes from an unknown authority: the worker waits for
    // `answerCertificate` before the exchange starts.
    void certificateQuestion(const QString& question);

protected:
    void run() override;

private:
    struct Request {
        QString path;
        Platform::SecretQString password;
        QString guid;
        QString serial;
    };

    // Both run with the request mutex held through `lock`.
    void importOnce(const Request& request, std::unique_lock<std::mutex>& lock);
    // For a CT-KIP request: false when the server's certificate was put to the user and
    // refused (the failure is then reported).
    bool serverCertificateAccepted(const Request& request, std::unique_lock<std::mutex>& lock);

    Request m_request;
    // Plain pthread primitives, which the thread checker follows through the sleeps on the
    // conditions (Qt's wait condition releases its mutex where the checker cannot see it).
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unique_ptr<IController> m_controller;
    bool m_stop = false;
    std::condition_variable m_answered;
    bool m_woken = false;  // a request arrived since the worker went to sleep
    std::optional<bool> m_certificateAnswer;
};

}  // namespace ZEL::Tavolix
