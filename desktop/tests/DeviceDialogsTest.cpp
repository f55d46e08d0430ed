// The two device dialogs over the real public API (linked in, as the desktop holds it), the
// software-token store plug-in and the engine's scripted plug-in, which serves the further
// devices: enabled or not, read-only, password-capable, with and without a picture, two of
// one name.

#include "DeviceFixture.h"
#include "TextFit.h"

#include "TokenFileSupport.h"
#include "dialogs/AboutTVX.h"
#include "dialogs/DeviceRows.h"
#include "dialogs/ManageDevice.h"
#include "dialogs/SelectDevice.h"
#include "engine/policy/SettingsStores.h"
#include "harness/ModalDriver.h"
#include "kelbin32/Kelbin32.h"
#include "plugins/ScriptedPlugin.h"
#include "translation/ITranslationLayerAccessor.h"
#include "tokendb/databases/XMLTokenDatabase.h"
#include "translation/TranslationFactories.h"
#include "MessageBoxProbe.h"

#include <QApplication>
#include <QBuffer>
#include <QPointer>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>


namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// The details as read: one entry per line or table cell.
QStringList linesOf(const QTextEdit& text) {
    QStringList lines = text.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines) line = line.trimmed();
    // A line of blanks alone gets past SkipEmptyParts and is empty only once trimmed, so "a\n
    // \nb" becomes a, "", b and ends here as a, b. Without this the index-based checks on the
    // details would shift.
    lines.removeAll(QString());
    return lines;
}

// The texts come in row order, so a test can both compare the whole order and turn a device name
// into a row number with indexOf.
QStringList rowTexts(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row) texts << list->item(row)->text();
    return texts;
}

// ---- Token Storage Devices ---------------------------------------------------------------

TEST_F(DeviceDialogs, ManageListsEveryDeviceSoftwareFirstAndPreselectsTheTokensDevice) {
    // Each of the three tokens sits on a different device, so the row that is current on opening
    // shows which serial number the dialog looked up.
    store({labelled(QString::fromLatin1(kStoreToken), QStringLiteral("stored"))});
    device(kDeviceA, "Alpha").tokens = {token("2000", "two")};
    device(kDeviceB, "Beta").tokens = {token("3000", "three")};
    // The engine's order, with the software device swapped into the first place.
    QStringList expected;
    // Stays -1 until the first device with the store's GUID is met; the check on it in the loop
    // keeps a later match from replacing that first one.
    int software = -1;
    const QList<TransDevicePtr> listed = engineDevices();
    for (int i = 0; i < listed.size(); ++i) {
        expected << listed[i]->name();
        if (listed[i]->GetGuid().toString() == ZEL_DEVICE_GUID && software < 0) software = i;
    }
    ASSERT_GE(software, 0) << "the store's device";
    // This is a swap and not a move: the device that stood first takes the software device's old
    // place. An engine order of Alpha, Beta, software is expected as software, Beta, Alpha, where
    // a move would give software, Alpha, Beta.
    expected.swapItemsAt(0, software);

    struct Case {
        const char* serial;
        const char* current;
    };
    // A null current stands for the first row, whose name comes from the engine and is not fixed
    // here. The store's token, an empty serial and a serial that no device holds must all end
    // there.
    const Case table[] = {{"3000", "Beta"}, {"2000", "Alpha"}, {kStoreToken, nullptr}, {"", nullptr}, {"9999", nullptr}};
    for (const Case& c : table) {
        ManageDevice dialog(QString::fromLatin1(c.serial), nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
        auto* list = child<QListWidget>(dialog, "contentsWidget");
        EXPECT_EQ(rowTexts(list), expected);
        const QString current = c.current ? QString::fromLatin1(c.current) : expected.first();
        EXPECT_EQ(list->currentItem()->text(), current) << c.serial;
        EXPECT_EQ(list->accessibleName(), current);
        EXPECT_FALSE(dialog.hasNoDevices());
        EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    }
}

TEST_F(DeviceDialogs, ManageHasItsForm) {
    ManageDevice dialog{QString()};
    EXPECT_EQ(dialog.objectName(), "ManageDeviceDialog");
    EXPECT_EQ(dialog.size(), QSize(740, 460));
    // The maximum equals the size, so the dialog cannot be enlarged.
    EXPECT_EQ(dialog.maximumSize(), QSize(740, 460));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dialog.windowTitle(), "Token Storage Devices");
    EXPECT_EQ(dialog.accessibleName(), "Token Storage Devices");
    auto* list = child<QListWidget>(dialog, "contentsWidget");
    EXPECT_EQ(list->viewMode(), QListView::IconMode);
    EXPECT_EQ(list->iconSize(), QSize(64, 64));
    EXPECT_EQ(list->flow(), QListView::LeftToRight);
    EXPECT_EQ(list->spacing(), 12);
    EXPECT_EQ(list->movement(), QListView::Static);
    auto* text = child<QTextEdit>(dialog, "deviceTextEdit");
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->lineWrapMode(), QTextEdit::NoWrap);
    struct Shown {
        const char* name;
        const char* text;
        const char* accessibleName;
    };
    for (const Shown& s : {Shown{"enableButton", "Enable Device", "Enable Device button"},
                           Shown{"pwdButton", "Change Device Password", "Change Device Password button"},
                           Shown{"okButton", "OK", "OK button"},
                           Shown{"helpLabel", "<a href=\" \">Need help managing devices?</a>",
                                 "Need help managing devices?"}}) {
        // The text is read as a property, which lets the push buttons and the label share one
        // table although their classes have no common text() method.
        QWidget* widget = child<QWidget>(dialog, s.name);
        EXPECT_EQ(widget->property("text").toString(), s.text);
        EXPECT_EQ(widget->accessibleName(), s.accessibleName);
    }
    EXPECT_TRUE(child<QPushButton>(dialog, "okButton")->isDefault());
    // A dialog's result starts as Rejected, so Accepted can come only from this click. The dialog
    // need not be shown for the click to reach the button.
    QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DeviceDialogs, ManageDetailsListTheDevicesTokensInSerialOrderAsWritten) {
    // The label here and Alpha's name below carry markup on purpose: if either were put into the
    // details as HTML, the tags would vanish from the plain text and the comparisons would fail.
    store({labelled(QString::fromLatin1(kStoreToken), QStringLiteral("<b>x</b>"))});
    scripted::Device& a = device(kDeviceA, "<i>Alpha</i>");
    // The tokens are scripted against serial order, so the expected table (one with 1000, then
    // 2000) shows that the dialog sorts them. The label of 2000 is two blanks, not an empty
    // string, which also covers the trimming.
    a.tokens = {token("2000", "  "), token("1000", "one")};
    device(kDeviceB, "Beta");
    ManageDevice dialog(QStringLiteral("2000"));
    auto* text = child<QTextEdit>(dialog, "deviceTextEdit");
    const TransDevicePtr alpha = engineDevice(kDeviceA);
    ASSERT_TRUE(alpha);
    // A blank label names the token by its serial number.
    const QStringList alphaLines = {QStringLiteral("Device Name: <i>Alpha</i>"),
                                    QStringLiteral("Device Serial Number: ") + alpha->serialNumber(),
                                    QStringLiteral("Device Type: ") + alpha->classGuid().toString(),
                                    "Token Name", "Token Serial Number", "one", "1000", "2000", "2000"};
    EXPECT_EQ(linesOf(*text), alphaLines);
    EXPECT_EQ(text->accessibleName(), text->toPlainText());

    auto* list = child<QListWidget>(dialog, "contentsWidget");
    // Changing the current row must redraw the details at once; the checks below read the text
    // without running the event loop.
    list->setCurrentRow(rowTexts(list).indexOf("Beta"));
    EXPECT_FALSE(text->toPlainText().contains("Token Name")) << "no table without tokens";
    // The three lines left are the name, the serial number and the type, the same three that open
    // Alpha's details above.
    EXPECT_EQ(linesOf(*text).size(), 3) << "three lines";

    list->setCurrentRow(0);
    ASSERT_TRUE(getTranslationLayerAccessor(kInProcessModel)->getTokens()->contains(kStoreToken));
    // mid(3) skips the name, serial number and type lines, whose values are the store's own, and
    // compares only the table's headings and its one row.
    EXPECT_EQ(linesOf(*text).mid(3), (QStringList{"Token Name", "Token Serial Number", "<b>x</b>", kStoreToken}));
}

TEST_F(DeviceDialogs, ManageButtonsFollowTheDeviceAndThePolicy) {
    scripted::Device& a = device(kDeviceA, "Alpha");
    a.passwordCapable = true;
    scripted::Device& b = device(kDeviceB, "Beta");
    b.enabled = false;
    scripted::Device& c = device(kDeviceC, "Gamma");
    c.enabled = false;
    c.passwordCapable = true;
    // The software device is not scripted, so its state is asked of the engine, and the last row
    // of the table below is built from the answer.
    const TransDevicePtr software = engineDevice(ZEL_DEVICE_GUID);
    ASSERT_TRUE(software);
    struct Row {
        QString name;
        bool enabled;
        bool passwordCapable;
        bool isSoftware;
    };
    const QList<Row> rows = {{"Alpha", true, true, false},
                             {"Beta", false, false, false},
                             {"Gamma", false, true, false},
                             {software->name(), software->enabled(), software->passwordCapable(), true}};
    for (const bool policy : {false, true}) {
        // The policy is written before the dialog is built, and each value gets a fresh dialog, so
        // no button state carries over from the other value.
        setPolicy("DisableSetDevicePassword", policy);
        ManageDevice dialog{QString()};
        auto* list = child<QListWidget>(dialog, "contentsWidget");
        for (const Row& r : rows) {
            list->setCurrentRow(rowTexts(list).indexOf(r.name));
            ASSERT_EQ(list->currentItem()->text(), r.name);
            // isHidden is used because the dialog is never shown: isVisible would be false for
            // each child here, while isHidden tells whether the button itself was hidden.
            EXPECT_EQ(child<QPushButton>(dialog, "enableButton")->isHidden(), r.enabled) << r.name.toStdString();
            // The policy takes the button from the software device only. With the policy on, Alpha
            // gives true && !(false && true), which is true, while a password-capable software
            // device gives true && !(true && true), which is false.
            const bool password = r.passwordCapable && !(r.isSoftware && policy);
            EXPECT_EQ(!child<QPushButton>(dialog, "pwdButton")->isHidden(), password)
                << r.name.toStdString() << " policy " << policy;
        }
    }
}

TEST_F(DeviceDialogs, ADeviceWithoutAPictureShowsTheFallback) {
    device(kDeviceA, "Alpha").icon = redPng();
    device(kDeviceB, "Beta");
    ManageDevice dialog{QString()};
    auto* list = child<QListWidget>(dialog, "contentsWidget");
    const QIcon own = list->item(rowTexts(list).indexOf("Alpha"))->icon();
    // The scripted picture is red all over, so one pixel from the middle is enough to tell it from
    // the fallback.
    EXPECT_EQ(own.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(255, 0, 0));
    // The fallback is loaded here from the same resource and at the list's icon size of 64 by 64,
    // so the two images can be compared pixel for pixel. The null check keeps two missing images
    // from passing as equal.
    const QImage fallback = QIcon(QString::fromLatin1(kFallbackDeviceIcon)).pixmap(64, 64).toImage();
    ASSERT_FALSE(fallback.isNull());
    EXPECT_EQ(list->item(rowTexts(list).indexOf("Beta"))->icon().pixmap(64, 64).toImage(), fallback);
}

// Answers every message box: records its text and presses the buttons given, in turn.
struct Answers {
    QStringList texts;
    QStringList buttons;  // "left", "middle" or "right"; the last repeats
    // Counts the boxes answered so far and so indexes the next button; it goes on counting past
    // the end of the list.
    int next = 0;
    void answer(TokenMessageBox* box) {
        // The text is taken before the click, since the click ends the box.
        texts << messageText(box);
        // The index is held at the last entry. With left, left, right the boxes 0, 1 and 2 take
        // their own entries, and a fourth gives min(3, 2) = 2, again right. The list must hold at
        // least one button, or the index would be -1.
        const QString which = buttons.at(std::min<int>(next++, buttons.size() - 1));
        messageButton(box, (which + "Button").toLatin1().constData())->click();
    }
};

// The calls pile up over a device's life, so tests take the count before an action and compare the
// difference.
int callsOf(const scripted::Device& d, const char* call) {
    return static_cast<int>(std::count(d.calls.begin(), d.calls.end(), std::string(call)));
}

TEST_F(DeviceDialogs, EnableReportsAndRetriesAsOftenAsAsked) {
    scripted::Device& a = device(kDeviceA, "Alpha");
    a.enabled = false;
    // A value other than 0 makes the scripted activation fail; it stays in force for each retry
    // until the test sets it to 0 below.
    a.activate = 5;
    ManageDevice dialog{QString()};
    auto* list = child<QListWidget>(dialog, "contentsWidget");
    list->setCurrentRow(rowTexts(list).indexOf("Alpha"));
    {
        Answers answers{{}, {"left", "left", "right"}};  // Retry, Retry, Cancel
        // The answerer calls into answers by reference, so answers is declared first and is
        // destroyed last. It must also exist before the click, which does not return while a box
        // is up.
        ModalAnswerer<TokenMessageBox> answerer([&](TokenMessageBox* box) { answers.answer(box); });
        const int before = callsOf(a, "activate");
        QTest::mouseClick(child<QPushButton>(dialog, "enableButton"), Qt::LeftButton);
        // Three calls: the click itself and one for each of the two retries. Cancel on the third
        // box must not bring a fourth.
        EXPECT_EQ(callsOf(a, "activate") - before, 3);
        EXPECT_EQ(answers.texts, QStringList(3, "Failed to enable Alpha."));
    }
    // The same dialog and the same row go on from here, so this also shows that cancelling leaves
    // the device ready for another attempt.
    a.activate = 0;
    {
        Answers answers{{}, {"middle"}};
        ModalAnswerer<TokenMessageBox> answerer([&](TokenMessageBox* box) { answers.answer(box); });
        QTest::mouseClick(child<QPushButton>(dialog, "enableButton"), Qt::LeftButton);
        EXPECT_EQ(answers.texts, QStringList{"Alpha successfully enabled."});
    }
}

TEST_F(DeviceDialogs, PasswordFailuresByTheLibrarysCode) {
    struct Case {
        int provider;  // what the device's provider answers
        const char* text;  // null: the dialog closes without a word
    };
    // Not supported (the library's 39), tokens gone with the password (47), any other failure.
    const Case table[] = {{6, "Passwords are not supported for this device."},
                          {11, nullptr},
                          {5, "Failed to change password on <b>Alpha</b>."}};
    scripted::Device& a = device(kDeviceA, "<b>Alpha</b>");
    a.passwordCapable = true;
    for (const Case& c : table) {
        a.protection = c.provider;
        // The device and its call log are shared by all the cases, so each case counts from where
        // the last one ended.
        const int before = callsOf(a, "protection");
        ManageDevice dialog{QString()};
        auto* list = child<QListWidget>(dialog, "contentsWidget");
        Answers answers{{}, {"middle"}};
        ModalAnswerer<TokenMessageBox> answerer([&](TokenMessageBox* box) { answers.answer(box); });
        // Set up before exec, because exec blocks: the callback runs once the dialog is modal and
        // does the whole case from inside its event loop.
        whenModal<ManageDevice>([&](ManageDevice*) {
            list->setCurrentRow(rowTexts(list).indexOf("<b>Alpha</b>"));
            QTest::mouseClick(child<QPushButton>(dialog, "pwdButton"), Qt::LeftButton);
            // The result tells who closed the dialog. If it closed itself it is no longer visible
            // and its Rejected stands; if it is still open, this accept ends exec with Accepted.
            // Calling accept without the check would overwrite the very result under test.
            if (dialog.isVisible()) dialog.accept();
        });
        const int result = dialog.exec();
        // The provider is asked once in each case, so a failure must not lead to a silent second
        // attempt.
        EXPECT_EQ(callsOf(a, "protection") - before, 1);
        if (c.text == nullptr) {
            EXPECT_TRUE(answers.texts.isEmpty());
            EXPECT_EQ(result, QDialog::Rejected) << "closed";
        } else {
            ASSERT_EQ(answers.texts.size(), 1);
            // A device name that looks like markup reads as written: the box shows plain text.
            EXPECT_EQ(answers.texts.first(), c.text);
            EXPECT_EQ(result, QDialog::Accepted);
        }
    }
}

TEST_F(DeviceDialogs, ATokenImportedThroughAnotherHandleRedrawsTheDialog) {
    device(kDeviceA, "Alpha").tokens = {token("2000", "two")};
    // A signed token file, its signer trusted by the machine's settings.
    const Signer signer = makeSigner(dir.path(), "device-signer");
    QSettings machine = libraryMachine();
    // The signer is made afresh for the test, so its digest has to be entered among the trusted
    // signers before the import; sync writes it out for the library to read.
    machine.setValue(ZEL::Tavolix::kTrustedSignersSetting, QStringList{QString::fromStdString(signer.digest)});
    machine.sync();
    ModelFile model;
    model.password = "file password";
    model.signer = signer;
    // The token is protected with the same password as the file, so the one password handed to the
    // import below serves for both.
    ModelToken incoming;
    incoming.serial = "000100005000";
    incoming.seedHex = "000102030405060708090a0b0c0d0e0f";  // FIPS-197 Appendix C.1's key
    incoming.protectPassword = "file password";
    model.tokens.push_back(incoming);
    const std::filesystem::path file = dir / "new.tvtid";
    writeModelFile(file, model);

    // The dialog opens on Alpha through its token 2000, and the import goes to Alpha too, so the
    // details on screen are the ones that have to change.
    ManageDevice dialog(QStringLiteral("2000"));
    auto* text = child<QTextEdit>(dialog, "deviceTextEdit");
    // Guards the later wait: if the new serial number were already shown, the wait would succeed
    // without a redraw.
    ASSERT_FALSE(text->toPlainText().contains("000100005000"));
    bool redrawn = false;
    whenModal<ManageDevice>([&](ManageDevice* shown) {
        // The import runs on a service handle of its own, opened while the dialog is modal, so the
        // dialog can learn of the new token only by being notified.
        INT handle = 0;
        ASSERT_TRUE(OpenTokenService(&handle));
        INT count = 0;
        UINT size = 0;
        static_cast<void>(EnumDeviceExtendedInfo(handle, &count, nullptr, &size));  // the size probe fails by design
        std::vector<tagDEVICEEXTENDEDINFO> records(static_cast<std::size_t>(count));
        // The size goes in as bytes, not as a number of records: two records make 2 *
        // sizeof(tagDEVICEEXTENDEDINFO).
        size = static_cast<UINT>(records.size() * sizeof(tagDEVICEEXTENDEDINFO));
        ASSERT_TRUE(EnumDeviceExtendedInfo(handle, &count, records.data(), &size));
        // Points into records, so that vector must stay alive and unchanged until the import has
        // returned.
        const tagDEVICEINFO* alpha = nullptr;
        for (const auto& r : records)
            if (QString::fromLatin1(r.device.deviceId) == kDeviceA) alpha = &r.device;
        ASSERT_NE(alpha, nullptr);
        const BOOL imported = ImportTokensToDevice(handle, file.c_str(), "file password", alpha, nullptr);
        // The error is fetched straight after the import and before the handle is closed, since it
        // belongs to that handle; its code then goes into the failure message.
        tagTOKENERRORINFO error{};
        EXPECT_TRUE(GetTokenError(handle, &error));
        EXPECT_TRUE(imported) << "error " << error.code;
        EXPECT_TRUE(CloseTokenService(handle));
        // The notice arrives queued, on this thread.
        redrawn = QTest::qWaitFor([&] { return text->toPlainText().contains("000100005000"); }, kWaitMs);
        // Runs whether the wait succeeded or timed out, so a missing redraw shows up as a failed
        // check after exec and not as a dialog that stays open.
        shown->accept();
    });
    dialog.exec();
    EXPECT_TRUE(redrawn) << text->toPlainText().toStdString();
}

// ---- The store's own password dialogs ---------------------------------------------------

// The store's dialogs are classes of its own library, known here by name only.
constexpr const char* kStoreChangeDialog = "ZEL::Store::ChangePwd";
constexpr const char* kStorePasswordPrompt = "ZEL::Store::DevicePwd";
constexpr const char* kMessageBoxClass = "ZEL::Tavolix::TokenMessageBox";

// Answers every message box of the store's library that comes up while it lives, pressing the
// button given, and keeps their texts.
class StoreMessageAnswerer {
public:
    // The list of texts is held by pointer and must outlive this object. The timer is a member, so
    // no callback can come once the object is gone.
    StoreMessageAnswerer(QStringList* texts, const char* button) {
        // An interval of 0 fires on each pass of the event loop, also in the loop a modal box
        // runs, so a box is answered while the code that opened it is still blocked.
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this, texts, button] {
            QWidget* box = QApplication::activeModalWidget();
            // The class is compared by its name in the meta-object, so this needs no type from the
            // store's library. The check against m_answered makes sure a box is recorded and
            // pressed once, even if it is still the active modal widget at the next tick.
            if (box == nullptr || box == m_answered || qstrcmp(box->metaObject()->className(), kMessageBoxClass) != 0)
                return;
            m_answered = box;
            *texts << box->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
            box->findChild<QPushButton*>(QLatin1String(button))->click();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    // A QPointer turns null when its box is destroyed, so a later box created at the same address
    // is not taken for one already answered.
    QPointer<QWidget> m_answered;
};

TEST_F(DeviceDialogs, ChangeDevicePasswordRunsTheStoresDialogsAndResetClosesTheDialog) {
    store({labelled(QString::fromLatin1(kStoreToken), QStringLiteral("stored"))});
    const QString password = QStringLiteral("n3w-pass");
    QStringList messages;
    {
        // Lives only in this block: its button suits the success message, while the reset further
        // down needs another one, and two answerers at once would compete for the same box.
        StoreMessageAnswerer answerer(&messages, "middleButton");
        ManageDevice dialog{QString::fromLatin1(kStoreToken)};
        ASSERT_EQ(child<QListWidget>(dialog, "contentsWidget")->currentRow(), 0) << "the store's device";
        ASSERT_FALSE(child<QPushButton>(dialog, "pwdButton")->isHidden());
        bool asked = false;
        // The handler is in place before the click, because the click blocks for as long as the
        // store's dialog is open. Both password lines get the same text, as the dialog asks for a
        // confirmation.
        whenModalNamed(kStoreChangeDialog, [&](QWidget* change) {
            asked = true;
            change->findChild<QLineEdit*>(QStringLiteral("newPwdLine"))->setText(password);
            change->findChild<QLineEdit*>(QStringLiteral("confirmPwdLine"))->setText(password);
            change->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        QTest::mouseClick(child<QPushButton>(dialog, "pwdButton"), Qt::LeftButton);
        EXPECT_TRUE(asked);
    }
    EXPECT_EQ(messages, QStringList{"Password change successful."});

    // Another session: the store opens with the new password only.
    releaseTranslationLayerAccessor(kInProcessModel);
    // Both the accessor and the mutator are released, and the dialog is already gone with its
    // block, so the calls below start from a session that has not yet been given the password.
    releaseTranslationLayerMutator(kInProcessModel);
    int prompts = 0;
    whenModalNamed(kStorePasswordPrompt, [&](QWidget* prompt) {
        ++prompts;
        prompt->findChild<QLineEdit*>(QStringLiteral("pwdLine"))->setText(password);
        prompt->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(kInProcessModel);
    TransTokenMapPtr tokens = accessor->getTokens();
    // The store may ask for its password when the tokens are read or only when a code is needed.
    // If reading them brought no prompt, asking for a code forces one, so the count is 1 either
    // way.
    if (prompts == 0) (void)accessor->getCurrentCode(QString::fromLatin1(kStoreToken), QString());
    EXPECT_EQ(prompts, 1) << "the password was asked for";
    ASSERT_TRUE(tokens);
    EXPECT_TRUE(accessor->getTokens()->contains(kStoreToken));

    // Reset: the store's tokens go with its password, and the dialog closes without a word.
    messages.clear();
    StoreMessageAnswerer proceed(&messages, "leftButton");  // proceed with the reset
    ManageDevice dialog{QString::fromLatin1(kStoreToken)};
    // The two handlers nest: the one for ManageDevice clicks the password button, which opens the
    // store's dialog, and this one then presses reset inside it. Both must be set up before exec.
    whenModalNamed(kStoreChangeDialog, [&](QWidget* change) {
        change->findChild<QPushButton*>(QStringLiteral("resetButton"))->click();
    });
    whenModal<ManageDevice>([&](ManageDevice*) {
        QTest::mouseClick(child<QPushButton>(dialog, "pwdButton"), Qt::LeftButton);
        if (dialog.isVisible()) dialog.accept();
    });
    // The handler's fallback would have ended exec with Accepted, so Rejected means that the
    // dialog closed itself after the reset.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected) << "closed by the reset";
    // Two boxes are expected, the warning before the reset and the report after it. The count is
    // asserted first because first() and last() need a list that is not empty.
    ASSERT_EQ(messages.size(), 2) << messages.join(" | ").toStdString();
    EXPECT_TRUE(messages.first().startsWith("Warning: By proceeding, all tokens")) << messages.first().toStdString();
    EXPECT_EQ(messages.last(), "Successfully deleted tokens and removed password.");
    // The session hears of the emptied store through its refresh.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !accessor->getTokens()->contains(kStoreToken); }, kWaitMs));
}

// ---- About, from the real library ------------------------------------------------------

TEST_F(DeviceDialogs, AboutListsTheRegisteredPluginsAndTheLibrarysVersion) {
    device(kDeviceA, "Alpha");
    ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(kInProcessModel);
    // The dialog gets its data from the accessor, so the rows and the version come from the linked
    // library and not from values made up for the test.
    AboutTVX dialog(accessor->getPlugins(), accessor->getDllInfo());
    EXPECT_EQ(child<QLabel>(dialog, "libVersionLabel")->text(), "Library version 5.0.3.712");
    auto* list = child<QTreeWidget>(dialog, "pluginList");
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0) + " " + list->topLevelItem(i)->text(1);
    // The scripted plug-in describes itself so; the store plug-in is there beside it.
    EXPECT_TRUE(rows.contains("Scripted plug-in 1.0")) << rows.join(", ").toStdString();
    // The exact count also catches a plug-in that is listed twice or should not be there, which
    // contains would let through.
    EXPECT_EQ(rows.size(), 2) << rows.join(", ").toStdString();
}

TEST_F(DeviceDialogs, NoTextIsClippedInTheDeviceDialogs) {
    // The device is disabled so that the Enable button is shown, and its texts are measured too;
    // its long name stretches the details.
    device(kDeviceA, "A device with a long name").enabled = false;
    ManageDevice manage{QString()};
    auto* list = child<QListWidget>(manage, "contentsWidget");
    list->setCurrentRow(rowTexts(list).indexOf("A device with a long name"));
    expectTextsFit(manage);
    SelectDevice select{QString()};
    expectTextsFit(select);
}

// ---- Select Device -----------------------------------------------------------------------

QStringList treeRows(const QTreeWidget* tree) {
    // The bar keeps an empty second column visible: an enabled device reads "Alpha|Enabled" and a
    // disabled one "Gamma|".
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        rows << tree->topLevelItem(i)->text(0) + "|" + tree->topLevelItem(i)->text(1);
    return rows;
}

TEST_F(DeviceDialogs, SelectListsTheReadWriteDevicesTheBindingAllows) {
    device(kDeviceA, "Alpha");                          // serial SN-da000000, the scripted class
    device(kDeviceB, "Beta").openMode = 0;              // read-only
    scripted::Device& c = device(kDeviceC, "Gamma");    // another class, not enabled
    c.deviceClass = kOtherClass;
    c.enabled = false;
    const TransDevicePtr software = engineDevice(ZEL_DEVICE_GUID);
    ASSERT_TRUE(software);
    // The software device's state is the engine's to tell, so its row is put together from what it
    // reports.
    const QString soft = software->name() + "|" + (software->enabled() ? "Enabled" : "");
    const QString scriptedClass = QStringLiteral("{5c41b7ed-0000-4000-8000-0000000000c1}");
    struct Case {
        QString binding;
        QStringList rows;
        bool bound;
    };
    // An empty binding lists each read-write device without counting as bound. A serial number or
    // a class narrows the list, in any letter case; mid(1, 36) cuts the braces off a 38-character
    // GUID, so both spellings are covered. The user's identity binds but keeps the full list. A
    // binding that matches no listed device gives no rows and is not bound. Beta, being read-only,
    // never appears.
    const QList<Case> table = {
        {"", {soft, "Alpha|Enabled", "Gamma|"}, false},
        {"SN-da000000", {"Alpha|Enabled"}, true},
        {"sn-DA000000", {"Alpha|Enabled"}, true},
        {scriptedClass.toUpper(), {"Alpha|Enabled"}, true},
        {scriptedClass.mid(1, 36), {"Alpha|Enabled"}, true},
        {QString::fromLatin1(kOtherClass).mid(1, 36).toUpper(), {"Gamma|"}, true},
        {userIdentity(), {soft, "Alpha|Enabled", "Gamma|"}, true},
        {userIdentity().toUpper(), {soft, "Alpha|Enabled", "Gamma|"}, true},
        {"SN-db000000", {}, false},  // the read-only device's
        {"nothing", {}, false},
    };
    for (const Case& k : table) {
        SelectDevice dialog(k.binding);
        // The lists are compared as a whole, so the order counts as well, with the software device
        // first.
        EXPECT_EQ(treeRows(child<QTreeWidget>(dialog, "treeWidget")), k.rows) << k.binding.toStdString();
        EXPECT_EQ(dialog.isBoundToDevice(), k.bound) << k.binding.toStdString();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
}

TEST_F(DeviceDialogs, SelectHasItsForm) {
    SelectDevice dialog(QString(), nullptr, Qt::Dialog);
    EXPECT_EQ(dialog.objectName(), "SelectDeviceDialog");
    EXPECT_EQ(dialog.size(), QSize(600, 540));
    EXPECT_EQ(dialog.maximumSize(), QSize(600, 540));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dialog.windowTitle(), "Select Device");
    EXPECT_EQ(dialog.accessibleName(), "Select Device");
    auto* tree = child<QTreeWidget>(dialog, "treeWidget");
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_EQ(tree->columnCount(), 2);
    EXPECT_EQ(tree->columnWidth(0), 200);
    EXPECT_FALSE(tree->alternatingRowColors());
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);
    // No row has been chosen yet, so there is no device the button could enable.
    EXPECT_TRUE(child<QPushButton>(dialog, "enableButton")->isHidden());
    EXPECT_TRUE(child<QPushButton>(dialog, "okButton")->isDefault());
    EXPECT_EQ(child<QLabel>(dialog, "selectLabel")->text(), "Select the device where the token will be stored:");
    EXPECT_EQ(child<QLabel>(dialog, "selectLabel")->accessibleName(), "Select the device where the token will be stored:");
    EXPECT_EQ(child<QLabel>(dialog, "helpLabel")->accessibleName(), "Need help with devices?");
    EXPECT_EQ(child<QPushButton>(dialog, "cancelButton")->accessibleName(), "Cancel button");
    EXPECT_EQ(child<QPushButton>(dialog, "enableButton")->accessibleName(), "Enable Device button");
}

TEST_F(DeviceDialogs, OneEnabledDeviceIsChosenWithoutTheDialog) {
    device(kDeviceA, "Alpha");
    device(kDeviceC, "Gamma").enabled = false;
    // Bound to Alpha's serial number, the list holds that one device. It is enabled, so it counts
    // as chosen at once, with no row selected and no dialog shown.
    SelectDevice one(QStringLiteral("SN-da000000"));
    EXPECT_TRUE(one.isThereOnlyOneDevice());
    EXPECT_EQ(one.selectedDeviceName(), "Alpha");
    EXPECT_EQ(one.selectedDeviceGuid().toString(), kDeviceA);
    // Cancel lets go of it.
    one.show();
    // Cancel must clear the device taken at construction; otherwise a caller reading the GUID
    // after a rejected dialog would still get Alpha.
    QTest::mouseClick(child<QPushButton>(one, "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(one.result(), QDialog::Rejected);
    EXPECT_TRUE(one.selectedDeviceGuid().isNull());
    EXPECT_EQ(one.selectedDeviceName(), "");

    // A single match is not enough: this binding leaves only Gamma, which is disabled, so no
    // device is chosen in advance.
    SelectDevice disabled(QStringLiteral("SN-dc000000"));
    EXPECT_FALSE(disabled.isThereOnlyOneDevice());
    EXPECT_EQ(disabled.selectedDeviceName(), "");
    EXPECT_TRUE(disabled.selectedDeviceGuid().isNull());
}

TEST_F(DeviceDialogs, OkNeedsAnEnabledDevice) {
    device(kDeviceA, "Alpha");
    device(kDeviceC, "Gamma").enabled = false;
    SelectDevice dialog{QString()};
    auto* tree = child<QTreeWidget>(dialog, "treeWidget");
    auto rowNamed = [&](const QString& name) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == name) return tree->topLevelItem(i);
        // The cast gives this return the same type as the one in the loop, which a lambda without
        // a declared return type needs. A name that is not in the tree yields null.
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    Answers answers{{}, {"middle"}};
    ModalAnswerer<TokenMessageBox> answerer([&](TokenMessageBox* box) { answers.answer(box); });
    int result = -1;
    // One open dialog goes through the three cases in turn: OK with no row, with a disabled device
    // and with an enabled one. Only the last may close it, so the two refusals must each leave the
    // dialog usable.
    whenModal<SelectDevice>([&](SelectDevice* shown) {
        auto* ok = child<QPushButton>(*shown, "okButton");
        QTest::mouseClick(ok, Qt::LeftButton);  // nothing chosen
        tree->setCurrentItem(rowNamed("Gamma"));
        EXPECT_FALSE(child<QPushButton>(*shown, "enableButton")->isHidden());
        // The accessible name is both columns joined by a blank, so a disabled device, whose
        // second column is empty, ends in that blank.
        EXPECT_EQ(tree->accessibleName(), "Gamma ");
        QTest::mouseClick(ok, Qt::LeftButton);  // not enabled
        EXPECT_TRUE(shown->isVisible());
        tree->setCurrentItem(rowNamed("Alpha"));
        EXPECT_TRUE(child<QPushButton>(*shown, "enableButton")->isHidden());
        EXPECT_EQ(tree->accessibleName(), "Alpha Enabled");
        QTest::mouseClick(ok, Qt::LeftButton);
        // Reached with the dialog still open only if the last OK did not accept; rejecting then
        // lets exec return, and the check on the result fails.
        if (shown->isVisible()) shown->reject();
    });
    result = dialog.exec();
    EXPECT_EQ(answers.texts, (QStringList{"You must choose a device.", "Selected device must be enabled first."}));
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.selectedDeviceName(), "Alpha");
    EXPECT_EQ(dialog.selectedDeviceGuid().toString(), kDeviceA);
}

TEST_F(DeviceDialogs, TwoDevicesOfOneNameAreTheirRowsDevices) {
    scripted::Device& first = device(kDeviceA, "Twin");
    first.enabled = false;
    scripted::Device& second = device(kDeviceD, "Twin");
    second.enabled = false;
    // Each round picks the other twin, so the device chosen is still disabled even though the
    // round before has enabled one.
    for (const char* chosen : {kDeviceA, kDeviceD}) {
        SelectDevice dialog{QString()};
        auto* tree = child<QTreeWidget>(dialog, "treeWidget");
        // The rows in creation order: the first Twin row is the engine's first Twin device.
        QList<QTreeWidgetItem*> twins;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == "Twin") twins << tree->topLevelItem(i);
        ASSERT_EQ(twins.size(), 2);
        QStringList engineTwins;
        for (const TransDevicePtr& d : engineDevices())
            if (d->name() == "Twin") engineTwins << d->GetGuid().toString();
        // The engine's order of the twins is not assumed: the GUID's place among the engine's
        // twins gives the row. If the engine lists kDeviceD first, its index is 0 and the first
        // Twin row is taken.
        const int index = static_cast<int>(engineTwins.indexOf(QString::fromLatin1(chosen)));
        tree->setCurrentItem(twins.at(index));
        // Both devices are counted, because the message names only "Twin" and would read the same
        // if the wrong one had been enabled.
        const int firstBefore = callsOf(first, "activate");
        const int secondBefore = callsOf(second, "activate");
        Answers answers{{}, {"middle"}};
        ModalAnswerer<TokenMessageBox> answerer([&](TokenMessageBox* box) { answers.answer(box); });
        QTest::mouseClick(child<QPushButton>(dialog, "enableButton"), Qt::LeftButton);
        EXPECT_EQ(answers.texts, QStringList{"Twin successfully enabled."});
        const bool isFirst = QString::fromLatin1(chosen) == kDeviceA;
        EXPECT_EQ(callsOf(first, "activate") - firstBefore, isFirst ? 1 : 0) << chosen;
        EXPECT_EQ(callsOf(second, "activate") - secondBefore, isFirst ? 0 : 1) << chosen;
    }
}

TEST_F(DeviceDialogs, OkTakesTheRowsDeviceNotTheLastOfItsName) {
    device(kDeviceA, "Twin");
    device(kDeviceD, "Twin");
    QStringList engineTwins;
    for (const TransDevicePtr& d : engineDevices())
        if (d->name() == "Twin") engineTwins << d->GetGuid().toString();
    ASSERT_EQ(engineTwins.size(), 2);
    // Both rows are tried: a lookup by name would return the same device for each, and so would be
    // wrong for one of the two picks.
    for (int pick = 0; pick < 2; ++pick) {
        SelectDevice dialog{QString()};
        auto* tree = child<QTreeWidget>(dialog, "treeWidget");
        QList<QTreeWidgetItem*> twins;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == "Twin") twins << tree->topLevelItem(i);
        ASSERT_EQ(twins.size(), 2);
        tree->setCurrentItem(twins.at(pick));
        dialog.show();
        QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.selectedDeviceName(), "Twin");
        // The GUID is the only thing that tells the twins apart; the name check above passes for
        // either.
        EXPECT_EQ(dialog.selectedDeviceGuid().toString(), engineTwins.at(pick)) << pick;
    }
}

}  // namespace
}  // namespace zel::test
