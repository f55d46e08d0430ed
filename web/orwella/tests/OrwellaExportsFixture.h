#pragma once

// What orwella's export tests share: liborwella.so loaded once by its absolute path with its
// entries looked up by name, the dialogs answered by the modal driver, and a fixture over the
// real store plug-in with the test time provider at one instant, whose codes are held against
// the public C API's own (this program's copy, over the same store).

#include "ApiCodes.h"
#include "PrivateBus.h"
#include "TranslationStoreFixture.h"
#include "VenbrookServer.h"

#include "context/TvuiContext.h"
#include "harness/ModalDriver.h"
#include "harness/Process.h"
#include "kelbin32/Kelbin32.h"
#include "translation/IController.h"
#include "translation/TranslationFactories.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QThread>
#include <QComboBox>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zel::test {

using namespace ZEL::Tavolix;

using ContextCall = int (*)(TvuiContext*);
using CloseCall = void (*)(TvuiContext*);

// The library as the control reaches it: loaded once by absolute path, entries by name.
struct Orwella {
    void* library = nullptr;
    ContextCall init = nullptr, check = nullptr, pin = nullptr, next = nullptr, authDlg = nullptr, pinDlg = nullptr,
                nextDlg = nullptr;
    CloseCall close = nullptr;

    static Orwella& get() {
        static Orwella loaded = [] {
            Orwella o;
            o.library = ::dlopen(ORWELLA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            if (o.library == nullptr) return o;
            const auto entry = [&o](const char* name) {
                return reinterpret_cast<ContextCall>(::dlsym(o.library, name));
            };
            o.init = entry("TVUI_Init");
            o.check = entry("TVUI_Check");
            o.pin = entry("TVUI_Pin");
            o.next = entry("TVUI_Next");
            o.authDlg = entry("tvAuthDlg");
            o.pinDlg = entry("tvPinDlg");
            o.nextDlg = entry("tvNextDlg");
            o.close = reinterpret_cast<CloseCall>(::dlsym(o.library, "TVUI_Close"));
            return o;
        }();
        return loaded;
    }
};

inline constexpr const char* kMainDialog = "ZEL::Tavolix::MainDialog";
inline constexpr const char* kMessageBox = "ZEL::Tavolix::TokenMessageBox";

template <std::size_t N>
std::string text(const char (&field)[N]) {
    return std::string(contextText(field));
}
template <std::size_t N>
void put(char (&field)[N], const std::string& value) {
    writeContextText(field, value);
}

// Chooses the token shown with this display name, types the PIN and presses OK.
inline void answerPasscodeDialog(const QString& displayName, const QString& pin) {
    whenModalNamed(kMainDialog, [displayName, pin](QWidget* dialog) {
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
        const int index = combo == nullptr ? -1 : combo->findText(displayName);
        if (index < 0) {
            ADD_FAILURE() << "no token shown as " << displayName.toStdString();
            click(dialog, "cancelButton");
            return;
        }
        combo->setCurrentIndex(index);
        type(dialog, "pinLineEdit", pin);
        click(dialog, "okButton");
    });
}

// Answers the next message box with OK; its text lands in `shown`.
inline void answerMessageBox(std::shared_ptr<QString> shown) {
    whenModalNamed(kMessageBox, [shown](QWidget* box) {
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->objectName() == QLatin1String("messageLabel")) *shown = label->text();
        }
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->text() == QLatin1String("OK")) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
    });
}

inline const StoredToken kSiteToken = [] {
    StoredToken t = labelled(QStringLiteral("000300000001"), QStringLiteral("A label longer than twenty-five"));
    t.pinRequired = true;
    t.extraAttributes = QStringLiteral("<TOOLBAR_SITEURL1>https://bank.example</TOOLBAR_SITEURL1>");
    return t;
}();
inline const StoredToken kOpenToken = [] {
    StoredToken t = labelled(QStringLiteral("000300000002"), QStringLiteral("Open"));
    t.pinRequired = true;
    return t;
}();

inline constexpr const char* kPin = "1234";
inline constexpr const char* kBankPage = "https://bank.example/login";
inline constexpr const char* kOtherPage = "https://elsewhere.example/login";

class OrwellaOverStore : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        ASSERT_NE(Orwella::get().library, nullptr) << ::dlerror();
        store({kSiteToken, kOpenToken});
        context = std::make_unique<TvuiContext>();
        std::memset(context.get(), 0, sizeof(TvuiContext));
        put(context->pageUrl, kBankPage);
        put(context->userName, "jdoe");
    }
    void TearDown() override {
        if (Orwella::get().close != nullptr) Orwella::get().close(context.get());
        privateBus.reset();
        TranslationOverStore::TearDown();
    }

    void useBroker() {
        const ProcessResult registered = runProcess({VENBROOK_PROGRAM, "-RegServerPerUser"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        privateBus = std::make_unique<PrivateBus>(dir / "bus");
        ASSERT_FALSE(privateBus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", privateBus->address());
        context->brokerSelector = 1;
    }

    // A whole authentication with the site token and its PIN, then a next code, then a
    // passcode from the next tokencode without a dialog.
    void authenticateAndFollow() {
        Orwella& o = Orwella::get();
        ASSERT_EQ(o.init(context.get()), 0);
        answerPasscodeDialog(kSiteToken.label, kPin);
        ASSERT_EQ(o.check(context.get()), 1);
        const ApiCode current = apiCode(kSiteToken, kPin, false);
        EXPECT_EQ(text(context->passcode), current.passcode);
        EXPECT_EQ(text(context->tokencode), current.tokencode);
        EXPECT_EQ(text(context->nextPasscode), current.passcode);
        EXPECT_EQ(text(context->nextTokencode), current.tokencode);
        EXPECT_EQ(text(context->lastPin), kPin);
        EXPECT_EQ(context->entryKind, kEntrySoftToken);
        EXPECT_EQ(text(context->tokenSerial), kSiteToken.serial.toStdString());
        EXPECT_EQ(text(context->nickname), kSiteToken.label.left(25).toStdString()) << "cut to 25";
        EXPECT_FALSE(current.passcode.empty());

        const ApiCode next = apiCode(kSiteToken, kPin, true);
        ASSERT_EQ(o.next(context.get()), 1);
        EXPECT_EQ(text(context->passcode), next.passcode);
        EXPECT_EQ(text(context->tokencode), next.tokencode);
        EXPECT_NE(next.tokencode, current.tokencode);

        context->pinState = kPinStateFromNextCode;
        ASSERT_EQ(o.check(context.get()), 1) << "no dialog on this path";
        EXPECT_EQ(text(context->passcode), next.passcode);
        EXPECT_EQ(text(context->nextPasscode), next.passcode);
        EXPECT_EQ(context->pinState, kPinStateIdle);
    }

    std::unique_ptr<TvuiContext> context;
    std::unique_ptr<PrivateBus> privateBus;
};

// A token whose serial is longer than the block's field, which no store token can have: the
// engine tests' scripted plug-in serves it, read from a script file so that venbrook's copy
// serves it too. The chosen token's serial is kept cut to the field's 13 characters, and the
// cut serial names no token: 3 and no code. In process the model refuses the unknown serial
// with its own failure, shown as the passcode failure; the broker model's snapshot just has
// no such token, which shows no message. The code such a plug-in gives is
// longer than the block's passcode field too, but the library hands out at most 16
// characters, so that field's cut is never reached from here.
class OrwellaOverScriptedPlugin : public OrwellaOverStore {
protected:
    static constexpr const char* kLongSerial = "0123456789ABCDEFGHIJ";
    static constexpr const char* kLongLabel = "Long serial";

    void SetUp() override {
        OrwellaOverStore::SetUp();
        const std::filesystem::path script = dir / "scripted-plugin-script";
        std::ofstream(script) << "guid\t" << kGuid << "\ndevice\t" << kDevice << "\ntoken\t" << kLongSerial << "\t"
                              << kLongLabel << "\t1\t0\ncodes\t123456789012345678901234\t987654321098765432109876\n";
        env.set("ZEL_SCRIPTED_PLUGIN_SCRIPT", script.string());
        auto machine = libraryMachine();
        machine.setValue(QStringLiteral("Plugins/%1/path").arg(kGuid), QStringLiteral(SCRIPTED_PLUGIN));
        machine.sync();
    }

    void checkLongSerial(const QString& message) {
        Orwella& o = Orwella::get();
        ASSERT_EQ(o.init(context.get()), 0);
        auto shown = std::make_shared<QString>();
        const ModalAnswerer<QWidget> boxes([shown](QWidget* widget) {
            if (std::string(widget->metaObject()->className()) != kMessageBox) return;
            for (QLabel* label : widget->findChildren<QLabel*>()) {
                if (label->objectName() == QLatin1String("messageLabel")) *shown = label->text();
            }
            for (QPushButton* button : widget->findChildren<QPushButton*>()) {
                if (button->isVisible()) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
        });
        answerPasscodeDialog(kLongLabel, kPin);
        EXPECT_EQ(o.check(context.get()), 3);
        EXPECT_EQ(text(context->tokenSerial), std::string(kLongSerial).substr(0, 13)) << "cut to 13";
        EXPECT_EQ(text(context->nickname), kLongLabel);
        EXPECT_TRUE(text(context->passcode).empty());
        EXPECT_EQ(*shown, message);
    }

private:
    static constexpr const char* kGuid = "{5c41b7ed-0000-4000-8000-0000000000b7}";
    static constexpr const char* kDevice = "{da000000-0000-4000-8000-0000000000b7}";
};

}  // namespace zel::test
