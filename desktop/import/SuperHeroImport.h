#pragma once

// The orchestrator of every token import of the desktop: a token file (from the command line,
// the Desktop or Documents scan, or the Import Token dialog), a CT-KIP import (a server URL
// and an activation code), or standard HOTP and TOTP tokens from a link, a text file of links
// or a QR picture (named wherever a token file may be, or pasted or dropped). It runs every dialog of an import on the GUI thread and hands the
// library call that adds a token to a device to its worker thread, so the window stays live
// while a server answers. The end of every import reaches the main window as `complete`.

#include "import/ImportWorkerThread.h"
#include "import/InstallToken.h"
#include "platform/SecretQtText.h"
#include "ui/ProgressMeter.h"
#include "translation/TranslationTokenInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace ZEL::Tavolix {

class ITranslationLayerAccessor;

class SuperHeroImport : public QObject {
    Q_OBJECT
public:
    // What `importToken` reports.
    static constexpr int kStarted = 0;    // an import was started, or the dialog accepted
    static constexpr int kCancelled = 1;  // cancelled or refused, nothing started
    static constexpr int kEndedAtOnce = 2;  // a file import ended without starting the worker

    // `mainWindow` parents every dialog and box. The worker may be given (tests).
    SuperHeroImport(QObject* mainWindow, bool hasTokens);
    SuperHeroImport(QObject* mainWindow, bool hasTokens, std::unique_ptr<ImportWorkerThread> worker);
    ~SuperHeroImport() override;
    SuperHeroImport(const SuperHeroImport&) = delete;
    SuperHeroImport& operator=(const SuperHeroImport&) = delete;

    int importToken(const QString& path, bool resetDialog, bool autoImport);
    void setHasTokens(bool hasTokens);

    // For the main window's tests and screenshots.
    [[nodiscard]] InstallToken* importDialog() const { return m_importDialog; }
    [[nodiscard]] ProgressMeter* progressMeter() const { return m_progressMeter; }
    [[nodiscard]] ImportWorkerThread* worker() const { return m_worker.get(); }

public slots:
    bool importCtkip(const QString& url, const QString& actCode);

signals:
    void complete(ZEL::Tavolix::TransTokenPtr token, bool autoImport);
    void tokenRename(ZEL::Tavolix::TransTokenPtr token);

private slots:
    bool importFromFile(const QString& path);
    void importComplete(const QString& serial);
    void importErrorx(const QString& text, int code, const QString& serial, const QString& detail);
    void setAlwaysOnTop(bool flag);
    void askServerCertificate(const QString& question);

private:
    enum class ImportKind { Ctkip = 0, File = 1, Standard = 2 };

    void confirmOverwrite();
    [[nodiscard]] bool refusedByOnlyOneToken() const;
    bool filePasswordLoop();
    bool executeFileImport(const QString& path);
    bool executeCtkipImport(const QString& url, const QString& actCode);
    // The standard tokens the source lists (m_fileTokens): device, the question with each
    // token's issuer and account, then one import of the whole source.
    bool executeStandardImport();
    void completeStandardImport();
    void showLibraryMessage(const QString& text);
    void findImportedToken();
    // importComplete without its guard.
    void completeImport(const QString& serial);
    void showProgress(const QString& text);
    bool showBox(const QString& text, int iconKind, int buttonSet, int defaultButton);
    void deleteImportedFile();
    ITranslationLayerAccessor* accessor() const;

    std::unique_ptr<ImportWorkerThread> m_worker;
    QWidget* m_mainWindow = nullptr;
    QPointer<InstallToken> m_importDialog;
    QPointer<ProgressMeter> m_progressMeter;
    ImportKind m_importKind = ImportKind::File;
    bool m_overwriteConfirmed = false;
    TransTokenMapPtr m_fileTokens;
    TransTokenMapPtr m_tokensBeforeImport;
    TransTokenPtr m_importedToken;
    QString m_filePath;
    Platform::SecretQString m_filePassword;
    QString m_deviceName;
    bool m_firstPasswordAttempt = true;
    bool m_hasTokens = false;
    bool m_autoImport = false;
    Qt::WindowFlags m_windowFlags;
};

}  // namespace ZEL::Tavolix
