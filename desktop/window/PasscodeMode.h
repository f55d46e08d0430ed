#pragma once

// The desktop's main window: a small frameless window, shaped after its skin, that shows the
// selected token's name and code with a countdown. This is its frame: the form, how it is
// dragged, placed, minimised, closed and kept on top, the three-minute hide flag, and the
// operations that draw a code, "No Code" or "Token Expired", copy the code and tell whether the
// current token needs a PIN or has expired.

#include "translation/TranslationDeviceInfo.h"
#include "translation/TranslationTokenInfo.h"
#include "worker/TokencodeTimer.h"

#include "platform/SecretQtText.h"

#include <QMutex>
#include <QPoint>
#include <QStringList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class PasscodeFullWindow;
}

namespace ZEL::Tavolix {

class Controller;
class ITranslationLayerAccessor;
class MenuBar;
class OptionMenu;
class SuperHeroImport;
class TokenCodeWorker;
class TokenListMenu;

inline constexpr const char* kPasscodeWindowSkin = ":/PeloraMainWindow/images/app.png";
inline constexpr const char* kWindowTitleSuffix = " - Zel Tavolix Token";
inline constexpr int kCodeTickMs = 1000;
inline constexpr int kPinHideMs = 180000;

class PasscodeMode : public QWidget {
    Q_OBJECT
public:
    explicit PasscodeMode(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::FramelessWindowHint);
    ~PasscodeMode() override;

    // The position of `window` from the saved pair; a centred position is also kept in
    // `position`.
    QPoint savedWindowPosition(QWidget* window);
    bool isTokenExpired() const;
    bool tokenNeedsPin() const;
    bool hasEmptyTokenList(QWidget* window) const;
    void closeForMissingToken(QWidget* window);
    void showTokenExpired();
    void showCurrentCode();
    void forceNewPasscode();

    TransTokenPtr currentTokenInfo() const { return currentToken; }
    // The current token is an HOTP token: each code moves its counter on, so a code is asked
    // only when the user presses "Next Code" and stays shown until the next press.
    bool currentTokenCounts() const;

    // The code cycle and token selection (PasscodeCycle.cpp).
    void enterPasscodeMode(const QString& pin);
    void setCurrentToken(TransTokenPtr token);
    void selectFirstTokenOrNone(bool importWhenEmpty);
    void updateTokenNameWidgets();
    TransTokenMapPtr tokenList() const { return tokens; }
    TokenListMenu* tokenMenu() const { return tokenListMenu; }
    OptionMenu* options() const { return optionMenu; }
    void startCodeTimers();
    void setPasscodeModeActive(bool active) { passcodeModeActive = active; }
    bool isPasscodeModeActive() const { return passcodeModeActive; }
    void pauseCodeTimers();

    // Imports and the expiry check (PasscodeImports.cpp).
    void queueImport(const QString& path);
    QString takeQueuedImport();
    bool hasQueuedImports();
    int checkTokenExpiry(bool notify);
    void setImportBusy(bool busy) { importBusy = busy; }
    bool isImportBusy() const { return importBusy; }
    bool isAlwaysOnTop() const { return onTop; }

    // The token operations (PasscodeTokenOps.cpp).
    TransDeviceListPtr deviceList() const { return devices; }
    // The start-up's hidden menu bar opens this window's About and help.
    void attachMenuBar(const MenuBar& bar);

signals:
    void hideMe();
    void showMe();
    void onTopChange(bool flag);
    void closeActionTriggered();
    void currentTokenChanged(const QString& tokenName);
    void menuChanged();
    void tokenListChanged(bool userHasToken);
    void deviceInserted(const QString& deviceName);
    void deviceRemoved(const QString& deviceName);

public slots:
    void copyPasscode();
    void on_copyButton_clicked();
    void on_pinButton_clicked();
    void on_minimizeButton_clicked();
    void on_closeButton_clicked();
    void alwaysOnTop(bool on);
    void setHideFlag();
    void showHelp();
    void showTokenInfo();
    void passcodeError();
    void tokenSelected(QString tokenName);
    void handlePasscode();
    void nextTokencode(bool on);
    void refreshTokenList();
    void updatePasscode();
    void refreshCurrentToken(const QString& tokenName);
    bool importFile(const QString& filePath, bool autoImport);
    bool importFile(const QString& filePath) { return importFile(filePath, false); }
    bool importFile() { return importFile(QString(), false); }
    bool importFilesFromPath(const QString& path);
    void doubleClickImport(const QString& file);
    void importFinished(ZEL::Tavolix::TransTokenPtr importedToken, bool autoImport);
    // A link, a text of links, a picture's or a token file's path: imported at once, or after
    // the import that runs (PasscodeDrops.cpp).
    void importSource(const QString& source);
    // The clipboard's text when it is a link of standard tokens.
    bool importPastedLink();
    // One code of an HOTP token, asked by the user.
    void requestCountedCode();
    void deleteToken();
    void renameToken();
    void renameToken(ZEL::Tavolix::TransTokenPtr token);
    void updateLists();
    void manageDevices();
    void about();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Return and Enter press the button that has the focus (the window is no dialog, so its
    // buttons have no default of their own).
    void keyPressEvent(QKeyEvent* event) override;
    // A picture, token file or link dropped on the window is imported.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Flags for a dialog opened from here: stay-on-top while the window is.
    Qt::WindowFlags dialogFlags() const;

    std::unique_ptr<Ui::PasscodeFullWindow> form;
    TokencodeTimer hideTimer;
    TokencodeTimer codeTimer;
    // Started with each request the worker took; an answer stops it.
    QTimer answerWatch;
    // The wall-clock second at which the code on screen runs out.
    qint64 shownCodeEnds = 0;
    bool hideFlag = false;
    bool passcodeModeActive = false;
    ZEL::Platform::SecretQString lastPasscode;
    QPoint position;
    bool dragging = false;
    TransTokenPtr currentToken;
    TransDevicePtr currentDevice;
    ZEL::Platform::SecretQString pin;
    TokenCodeWorker* worker = nullptr;
    OptionMenu* optionMenu = nullptr;
    bool onTop = false;  // the always-on-top state
    bool nextCodeMode = false;
    bool forceRedisplay = false;
    TransTokenMapPtr tokens;
    ITranslationLayerAccessor* accessor = nullptr;
    TokenListMenu* tokenListMenu = nullptr;
    bool skipFirstRequest = true;
    SuperHeroImport* importer = nullptr;
    QStringList importQueue;
    QMutex importQueueMutex;
    bool importBusy = false;
    bool closingForMissingToken = false;
    bool expiryCheckPending = true;
    bool deletingToken = false;
    // Set while the devices dialog runs: the code field stays blank and answers are not drawn.
    bool codeFieldBlanked = false;
    TransDeviceListPtr devices;
    // Made after the accessor: the model object attached last receives the library's refresh
    // notices, and the controller's are the ones the window follows.
    std::unique_ptr<Controller> controller;

private:
    void setUpCodeCycle();
    void setUpImports();
    void setUpTokenOps();
    // refreshTokenList without its guard, for slots that guard their whole body.
    void reloadTokenList();
    // importFile and importFinished without their guard.
    bool startImport(const QString& filePath, bool autoImport);
    void finishImport(const TransTokenPtr& importedToken, bool autoImport);
    void showTokenName(const QString& name);
    // A tick whose request found the worker still busy, or whose answer is late.
    void countDownWithoutAnswer();
    // No token is current any more: "No Code", no timers, nothing asked of the worker.
    void forgetCurrentToken();
    // The window's title and accessible name: the token's name, or "No Token" for an empty one.
    void showTitle(const QString& tokenName);
    // An HOTP token's code field: the last code the user asked for, or a prompt to ask one.
    void showCountingState();
};

}  // namespace ZEL::Tavolix
