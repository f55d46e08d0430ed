// The Import Token dialog: its form, the method choice, the checks of each page with their
// messages, the policy URL, Cancel on each page, Browse and the device link.

#include "EngineTestSupport.h"
#include "harness/ModalDriver.h"
#include "MessageBoxProbe.h"

#include "import/InstallToken.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextDocument>
#include <QStackedWidget>
#include <QStyle>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace ZEL::Tavolix;
using zel::test::EngineTest;
using zel::test::ModalAnswerer;

// Finds a widget of the dialog by type and object name, at any depth. A miss is recorded with the
// name but does not end the test, and null comes back, so a caller that wants to go on without the
// widget has to check for it.
template <typename T>
T* part(QWidget* dialog, const char* name) {
    auto* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Every message box that comes up while it lives: its text and icon, answered with OK.
struct Messages {
    // The two lists run in parallel: entry i of each belongs to the same box, in the order the
    // boxes came up.
    QStringList texts;
    QList<int> icons;
    // Declared after the lists it fills, so it is destroyed before them and cannot write to a list
    // that is gone. It holds this object's address, so a Messages must stay where it was built.
    // Each box is expected to offer OK and nothing else.
    ModalAnswerer<TokenMessageBox> answerer{[this](TokenMessageBox* box) {
        texts << zel::test::messageText(box);
        icons << zel::test::shownIconKind(box);
        EXPECT_EQ(zel::test::shownButtons(box), QStringList{"OK"});
        zel::test::pressMessageButton(box, "OK");
    }};
};

// Each test builds its own dialog; the fixture adds what they share: writing a policy, running the
// dialog with a time limit and reaching its page stack.
class InstallTokenDialog : public EngineTest {
protected:
    // Call this before building the dialog, since PolicyUrlLocksTheField expects the value right
    // after the constructor. sync() writes the value out at once.
    void setPolicy(const char* key, const QVariant& value) {
        QSettings store = policies();
        store.setValue(key, value);
        store.sync();
    }
    // Runs the dialog: `act` fills it in and presses a button; answers what it shows.
    int run(InstallToken& dialog, const std::function<void(InstallToken*)>& act) {
        // Set up before exec() blocks; `act` then runs inside the dialog's own event loop. It is
        // held by reference, which is enough because exec() ends before this method returns.
        zel::test::whenModal<InstallToken>([&](InstallToken* shown) { act(shown); });
        // Keeps a dialog that nothing closes from hanging the test run. done(-1) gives a result
        // that is neither Accepted (1) nor Rejected (0), so it cannot pass for a real way out. The
        // dialog is the timer's context, so destroying it also drops the timer.
        QTimer::singleShot(zel::test::kWaitMs, &dialog, [&dialog] {
            ADD_FAILURE() << "the dialog stayed open";
            dialog.done(-1);
        });
        return dialog.exec();
    }
    // Index 0 is the method choice, 1 the file page and 2 the web page; the tests below use these
    // numbers directly.
    static QStackedWidget* pages(QWidget* dialog) { return part<QStackedWidget>(dialog, "pagesWidget"); }
};

TEST_F(InstallTokenDialog, Form) {
    // Built as for a user who has tokens. The device group is then hidden but its widgets still
    // exist, so the table below can look up its labels too.
    InstallToken dialog(nullptr, true, Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.objectName(), "ImportDialog");
    EXPECT_EQ(dialog.windowTitle(), "Import Token");
    EXPECT_EQ(dialog.accessibleName(), "Import Token");
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.minimumSize(), QSize(750, 400));
    EXPECT_EQ(dialog.maximumSize(), QSize(750, 400));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);

    // Texts are compared with their markup, character by character. The links' target is a single
    // blank, so what a link does depends on the label it sits in and not on the address. An empty
    // third column means that the label has no accessible name.
    const struct {
        const char* name;
        const char* text;
        const char* accessible;
    } texts[] = {
        {"helpLabel_defaultPage", "<a href=\" \">Need help importing a token?</a>", "Need help importing a token?"},
        {"methodLabel_defaultPage", "Select token import method:", "Select token import method"},
        {"fileLabel_defaultPage", "<a href=\" \">Import from File</b></font></a> - Browse to ",
         "Import from File - Browse to "},
        {"fileLabel_Pagebreak1", "a file saved on your computer (.tvtid extension).", ""},
        {"webLabel_defaultPage", "<a href=\" \">Import from Web</b></font></a> - Enter an", "Import from Web - Enter an"},
        {"webLabel_defaultPage1", "activation code and URL (if required).", ""},
        {"deviceTextLabel", "Need to view device information?", ""},
        {"deviceLinkLabel", "<a href=\" \">Token Storage Device</a>", "Token Storage Device"},
        {"fileTitleLabel_filePage", "<b>Import from File</b>", "Import from File"},
        {"fileNameLabel_filePage", "Enter token file path or click Browse:", ""},
        {"helpLabel_filePage", "<a href=\" \">Need help importing from file?</a>", "Need help importing from file?"},
        {"webTitleLabel_webPage", "<b>Import from Web</b>", "Import from Web"},
        {"urlLabel_webPage", "Enter URL:", "Enter URL"},
        {"actCodeLabel_webPage", "Enter Activation Code:", "Enter Activation Code"},
        {"helpLabel_webPage", "<a href=\" \">Need help importing from web?</a>", "Need help importing from web?"},
    };
    for (const auto& t : texts) {
        auto* label = part<QLabel>(&dialog, t.name);
        // A missing label has already been recorded by part(); skipping it lets the rest of the
        // table be checked.
        if (label == nullptr) continue;
        EXPECT_EQ(label->text(), t.text) << t.name;
        EXPECT_EQ(label->accessibleName(), t.accessible) << t.name;
        // One comparison checks both directions: a label whose text starts with a link must have
        // its context menu switched off, and every other label must not. For helpLabel_defaultPage
        // both sides are true, for methodLabel_defaultPage both are false.
        EXPECT_EQ(label->contextMenuPolicy() == Qt::NoContextMenu, QString(t.text).startsWith("<a")) << t.name;
    }
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {{"aboutButton", "About..."},         {"cancelButton_defaultPage", "Cancel"},
                   {"browseButton_filePage", "Browse..."}, {"okButton_filePage", "OK"},
                   {"cancelButton_filePage", "Cancel"},  {"okButton_webPage", "OK"},
                   {"cancelButton_webPage", "Cancel"}};
    for (const auto& b : buttons) {
        auto* button = part<QPushButton>(&dialog, b.name);
        EXPECT_EQ(button->text(), b.text);
        // The dots are left out of the spoken name: "Browse..." becomes "Browse button".
        EXPECT_EQ(button->accessibleName(), QString(b.text).remove("...") + " button");
    }
    // Push buttons in a QDialog are auto-default unless told otherwise. With that off, Browse does
    // not become the button that Enter presses when it gets the focus.
    EXPECT_FALSE(part<QPushButton>(&dialog, "browseButton_filePage")->autoDefault());

    // Links used by mouse and keyboard take strong focus; the page help links keep the
    // label's own handling and take focus by click.
    for (const char* name : {"helpLabel_defaultPage", "fileLabel_defaultPage", "webLabel_defaultPage", "deviceLinkLabel"}) {
        auto* label = part<QLabel>(&dialog, name);
        EXPECT_EQ(label->focusPolicy(), Qt::StrongFocus) << name;
        EXPECT_TRUE(label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard) << name;
    }
    for (const char* name : {"helpLabel_filePage", "helpLabel_webPage", "methodLabel_defaultPage"})
        EXPECT_EQ(part<QLabel>(&dialog, name)->focusPolicy(), Qt::ClickFocus) << name;
    for (const char* name : {"fileTitleLabel_filePage", "webTitleLabel_webPage"})
        EXPECT_TRUE(part<QLabel>(&dialog, name)->styleSheet().contains("bold 8pt \"Verdana\"")) << name;

    // A QLineEdit cuts text off at maxLength, whether it is typed or set by code, so these numbers
    // also bound what the dialog can send on.
    const struct {
        const char* name;
        int maxLength;
        const char* accessible;
        const char* description;
    } lines[] = {{"fileNameLine_filePage", 1023, "Token path field", "Enter token path or click browse"},
                 {"urlLine_webPage", 1023, "URL field", "Enter URL"},
                 {"actCodeLine_webPage", 25, "Activation code field", "Enter Activation code"}};
    for (const auto& l : lines) {
        auto* line = part<QLineEdit>(&dialog, l.name);
        EXPECT_EQ(line->maxLength(), l.maxLength) << l.name;
        EXPECT_EQ(line->accessibleName(), l.accessible) << l.name;
        EXPECT_EQ(line->accessibleDescription(), l.description) << l.name;
    }
    // Only the validator's presence is checked here; which addresses get through is covered by
    // WebPageChecks.
    EXPECT_NE(part<QLineEdit>(&dialog, "urlLine_webPage")->validator(), nullptr);

    auto* list = part<QListWidget>(&dialog, "contentsWidget");
    EXPECT_EQ(list->viewMode(), QListView::IconMode);
    EXPECT_EQ(list->iconSize(), QSize(70, 70));
    EXPECT_EQ(list->spacing(), 6);
    // Four rows for two methods: 0 and 2 are spacers, 1 and 3 are the choices. This has to be an
    // ASSERT, because item() returns null for a row past the end and the loops below use the
    // result directly.
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentRow(), 0);
    // An untouched item supplies Qt's default flags for comparison. The spacers keep these
    // defaults, while the method rows are narrowed to selectable and enabled, which leaves out
    // dragging and check marks.
    const QListWidgetItem fresh;
    for (int row : {0, 2}) {
        EXPECT_TRUE(list->item(row)->text().isEmpty());
        EXPECT_EQ(list->item(row)->flags(), fresh.flags());
    }
    for (auto [row, text] : {std::pair{1, "Import from File"}, std::pair{3, "Import from Web"}}) {
        EXPECT_EQ(list->item(row)->text(), text);
        EXPECT_EQ(list->item(row)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        EXPECT_EQ(list->item(row)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignBottom));
        EXPECT_FALSE(list->item(row)->icon().isNull()) << "the project's own picture for " << text;
    }
}

TEST_F(InstallTokenDialog, DeviceGroupOnlyWithoutTokens) {
    // The second argument says whether the user has tokens; false is the case in which the device
    // group is shown.
    InstallToken dialog(nullptr, false, {});
    for (const char* name : {"deviceGroup", "iconLabel", "deviceTextLabel", "deviceLinkLabel", "aboutButton"})
        EXPECT_FALSE(part<QWidget>(&dialog, name)->isHidden()) << name;
    EXPECT_EQ(part<QLabel>(&dialog, "iconLabel")->pixmap().size(), QSize(20, 20));
    auto* fileLink = part<QLabel>(&dialog, "fileLabel_defaultPage");
    // Read while the group is still shown, to compare with the position after setHasTokens(true)
    // on the same dialog.
    const int lowered = fileLink->y();
    dialog.setHasTokens(true);
    for (const char* name : {"deviceGroup", "iconLabel", "deviceTextLabel", "deviceLinkLabel", "aboutButton"})
        EXPECT_TRUE(part<QWidget>(&dialog, name)->isHidden()) << name;
    EXPECT_LT(fileLink->y(), lowered) << "the method labels move up into the group's place";
    // The check above would pass if the label moved by a single pixel. This one requires its top
    // to lie above the group's lower edge, within the space the group gave up; a hidden widget
    // keeps its geometry, so the edge can still be read.
    EXPECT_LT(fileLink->y(), part<QGroupBox>(&dialog, "deviceGroup")->geometry().bottom());
}

TEST_F(InstallTokenDialog, MethodChoice) {
    InstallToken dialog(nullptr, true, {});
    auto* list = part<QListWidget>(&dialog, "contentsWidget");
    list->setCurrentRow(2);
    EXPECT_EQ(pages(&dialog)->currentIndex(), 0) << "spacer rows change nothing";
    // Row numbers and page numbers differ because of the spacers: row 1 leads to page 1, but row 3
    // leads to page 2.
    list->setCurrentRow(3);
    EXPECT_EQ(pages(&dialog)->currentIndex(), 2);
    EXPECT_TRUE(part<QPushButton>(&dialog, "okButton_webPage")->isDefault());
    list->item(1)->setSelected(true);
    list->setCurrentRow(1);
    EXPECT_EQ(pages(&dialog)->currentIndex(), 1);
    EXPECT_TRUE(part<QPushButton>(&dialog, "okButton_filePage")->isDefault());
    // The list itself takes the name of the chosen method, so a screen reader can tell which one
    // is current.
    EXPECT_EQ(list->accessibleName(), "Import from File");

    // The row has to go back along with the page: QListWidget reports a change of row only when
    // the row differs, so with row 1 still current, choosing it again would bring no such signal.
    dialog.reset();
    EXPECT_EQ(pages(&dialog)->currentIndex(), 0);
    EXPECT_EQ(list->currentRow(), 0);
    // Sending the label's signal stands in for a click on its link; real mouse clicks on links are
    // tried in HelpLinksOpenTheirTopics.
    emit part<QLabel>(&dialog, "webLabel_defaultPage")->linkActivated(" ");
    EXPECT_EQ(pages(&dialog)->currentIndex(), 2);
    EXPECT_TRUE(part<QPushButton>(&dialog, "okButton_webPage")->isDefault());
    emit part<QLabel>(&dialog, "fileLabel_defaultPage")->linkActivated(" ");
    EXPECT_EQ(pages(&dialog)->currentIndex(), 1);
}

TEST_F(InstallTokenDialog, FilePageChecks) {
    // The folders exist, so the second case fails for the missing file alone, and their depth
    // shows that the message gives only the file name, "batch.tvtid", and not the path.
    const std::filesystem::path deep = dir.path() / "a" / "b" / "c";
    std::filesystem::create_directories(deep);
    const QString present = q(deep / "present.tvtid");
    std::ofstream(deep / "present.tvtid") << "x";
    const struct {
        QString typed;
        const char* message;  // null: accepted and sent
    } cases[] = {
        {"", "You must enter file path."},
        {q(deep / "batch.tvtid"), "Token file \"batch.tvtid\" not found."},
        {present, nullptr},
    };
    // Dialog, spy and message list are new for each case, so the counts below start from zero.
    for (const auto& c : cases) {
        InstallToken dialog(nullptr, true, {});
        QSignalSpy sent(&dialog, &InstallToken::doFileImport);
        Messages messages;
        const int result = run(dialog, [&](InstallToken* shown) {
            emit part<QLabel>(shown, "fileLabel_defaultPage")->linkActivated(" ");
            zel::test::type(shown, "fileNameLine_filePage", c.typed);
            // A refused entry brings up a message box in an event loop of its own, which
            // `messages` answers. The lines after the click rely on that box being gone.
            zel::test::click(shown, "okButton_filePage");
            if (c.message != nullptr) {
                EXPECT_TRUE(shown->isVisible()) << "a refused entry keeps the dialog open";
                EXPECT_EQ(part<QLineEdit>(shown, "fileNameLine_filePage")->text(), c.typed);
                // After a refusal nothing else would end exec(), and the time limit in run() would
                // fail the test. An accepted entry needs no such help, as OK closes the dialog
                // itself.
                shown->reject();
            }
        });
        if (c.message == nullptr) {
            EXPECT_EQ(result, QDialog::Accepted);
            ASSERT_EQ(sent.count(), 1);
            EXPECT_EQ(sent.at(0).at(0).toString(), c.typed);
            EXPECT_TRUE(messages.texts.isEmpty());
        } else {
            EXPECT_EQ(result, QDialog::Rejected);
            EXPECT_EQ(sent.count(), 0);
            EXPECT_EQ(messages.texts, QStringList{c.message});
            EXPECT_EQ(messages.icons, QList<int>{kMessageIconInformation});
        }
    }
}

TEST_F(InstallTokenDialog, WebPageChecks) {
    const struct {
        QString url;
        QString code;
        const char* message;  // null: accepted
        QString sentUrl;
    } cases[] = {
        {"", "c", "You must enter a URL.", ""},
        {"   ", "c", "You must enter a URL.", ""},
        {"ftp://h.example/p", "c", "URL must start with http:// or https://.", ""},
        {"http://", "c", "Invalid URL.", ""},
        {"https://h.example/p", "", "You must enter an activation code.", ""},
        {"HTTPS://H.example/P?x=Y", "c", nullptr, "https://H.example/P?x=Y"},
        // Trailing blanks pass Qt's parser and are trimmed off; leading ones make it read a
        // relative path, which is no valid URL.
        {"Http://h.example/p  ", "c", nullptr, "http://h.example/p"},
        {"  http://h.example/p", "c", "Invalid URL.", ""},
        {"http://127.0.0.1:8080/ctkip", "   ", nullptr, "http://127.0.0.1:8080/ctkip"},
    };
    // As on the file page, every case gets a dialog of its own, so no text or signal carries over
    // to the next.
    for (const auto& c : cases) {
        InstallToken dialog(nullptr, true, {});
        QSignalSpy sent(&dialog, &InstallToken::doCtkip);
        Messages messages;
        const int result = run(dialog, [&](InstallToken* shown) {
            emit part<QLabel>(shown, "webLabel_defaultPage")->linkActivated(" ");
            zel::test::type(shown, "urlLine_webPage", c.url);
            zel::test::type(shown, "actCodeLine_webPage", c.code);
            zel::test::click(shown, "okButton_webPage");
            // A refusal leaves the dialog open, so it is closed here to let exec() return.
            if (c.message != nullptr) shown->reject();
        });
        if (c.message == nullptr) {
            EXPECT_EQ(result, QDialog::Accepted) << c.url.toStdString();
            ASSERT_EQ(sent.count(), 1) << c.url.toStdString();
            EXPECT_EQ(sent.at(0).at(0).toString(), c.sentUrl);
            EXPECT_EQ(sent.at(0).at(1).toString(), c.code) << "the code goes as typed";
        } else {
            EXPECT_EQ(sent.count(), 0) << c.url.toStdString();
            EXPECT_EQ(messages.texts, QStringList{c.message}) << c.url.toStdString();
            // The web page reports its refusals with the critical icon, where the file page uses
            // the information one.
            EXPECT_EQ(messages.icons, QList<int>{kMessageIconCritical});
        }
    }
}

TEST_F(InstallTokenDialog, ActivationCodeHoldsTwentyFiveCharacters) {
    InstallToken dialog(nullptr, true, {});
    auto* line = part<QLineEdit>(&dialog, "actCodeLine_webPage");
    // One character more than the field takes: of 26 sevens, 25 stay.
    QTest::keyClicks(line, QString(26, QLatin1Char('7')));
    EXPECT_EQ(line->text().size(), 25);
}

TEST_F(InstallTokenDialog, PolicyUrlLocksTheField) {
    // Set before the dialog is built, since the field must already hold the policy's address and
    // be locked when the constructor returns.
    setPolicy("CtkipUrl", "https://ctkip.example.com/p");
    InstallToken dialog(nullptr, true, {});
    auto* url = part<QLineEdit>(&dialog, "urlLine_webPage");
    EXPECT_EQ(url->text(), "https://ctkip.example.com/p");
    EXPECT_FALSE(url->isEnabled());
    // Starting from page 2 makes reset() change the page as well, so the empty field below holds
    // in spite of that change.
    pages(&dialog)->setCurrentIndex(2);
    dialog.reset();
    EXPECT_TRUE(url->text().isEmpty()) << "empty after a reset";
    // The file page is chosen on purpose: the address comes back on a change to any page, not just
    // to the web page.
    pages(&dialog)->setCurrentIndex(1);
    EXPECT_EQ(url->text(), "https://ctkip.example.com/p") << "again at the next page change";
    EXPECT_FALSE(url->isEnabled());
}

TEST_F(InstallTokenDialog, CancelForgetsThePagesEntries) {
    InstallToken dialog(nullptr, true, {});
    QSignalSpy sentFile(&dialog, &InstallToken::doFileImport);
    QSignalSpy sentWeb(&dialog, &InstallToken::doCtkip);
    // One dialog goes through all three runs, so each starts from the state the previous Cancel
    // left. The first page's Cancel comes last, because its reset is what the final check looks
    // at.
    for (const char* cancel : {"cancelButton_filePage", "cancelButton_webPage", "cancelButton_defaultPage"}) {
        // The page follows from the button's name: "cancelButton_filePage" gives 1,
        // "cancelButton_webPage" gives 2 and "cancelButton_defaultPage" gives 0.
        const int page = QString(cancel).contains("file") ? 1 : QString(cancel).contains("web") ? 2 : 0;
        const int result = run(dialog, [&](InstallToken* shown) {
            pages(shown)->setCurrentIndex(page);
            zel::test::click(shown, cancel);
        });
        EXPECT_EQ(result, QDialog::Rejected) << cancel;
    }
    EXPECT_EQ(sentFile.count() + sentWeb.count(), 0);
    EXPECT_EQ(pages(&dialog)->currentIndex(), 0) << "Cancel on the first page resets the dialog";
}

TEST_F(InstallTokenDialog, BrowseKeepsForwardSlashes) {
    const std::filesystem::path file = dir.path() / "docs" / "mine.tvtid";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    InstallToken dialog(nullptr, true, {});
    dialog.show();
    // Set up before the click, which does not return until the chooser has closed. It looks for a
    // QFileDialog widget, so it depends on Qt's own chooser being used and not the platform's.
    zel::test::whenModal<QFileDialog>([&](QFileDialog* chooser) {
        EXPECT_EQ(chooser->nameFilters(), QStringList{"Token Import Files (*.tvtid)"});
        chooser->selectFile(q(file));
        // accept() is protected in QFileDialog but is a slot of QDialog, so it is called by name
        // through the meta-object, which still reaches the chooser's own override.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    zel::test::click(&dialog, "browseButton_filePage");
    EXPECT_EQ(part<QLineEdit>(&dialog, "fileNameLine_filePage")->text(), q(file));

    // The field still holds the first choice at this point, so finding it empty afterwards is the
    // work of the cancelled chooser.
    zel::test::whenModal<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
    zel::test::click(&dialog, "browseButton_filePage");
    EXPECT_TRUE(part<QLineEdit>(&dialog, "fileNameLine_filePage")->text().isEmpty())
        << "a cancelled choice empties the field";
}

TEST_F(InstallTokenDialog, DeviceLinkWithoutDevices) {
    InstallToken dialog(nullptr, false, {});
    Messages messages;
    // The signal is handled on the spot, and the message box blocks until `messages` has answered
    // it, so the text is already recorded on the next line.
    emit part<QLabel>(&dialog, "deviceLinkLabel")->linkActivated(" ");
    EXPECT_EQ(messages.texts, QStringList{"No token storage device was detected. Verify that the device is attached "
                                          "or contact your administrator."});
}

TEST_F(InstallTokenDialog, AboutAsksTheMainWindow) {
    InstallToken dialog(nullptr, false, {});
    // The dialog passes the request on as a signal; showing the about window is left to whatever
    // is connected to it, and here that is only the spy.
    QSignalSpy about(&dialog, &InstallToken::displayAboutDialog);
    zel::test::click(&dialog, "aboutButton");
    EXPECT_EQ(about.count(), 1);
}

// Records every address the desktop would open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Qt finds the handler by its name, "open", so that method must stay a slot under that name
    // and the class needs Q_OBJECT, with the .moc file included at the end. The handler applies to
    // the whole process and to "file" addresses only.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Hands "file" addresses back to the desktop, so each object records only what is opened
    // during its own life.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Clicks a label's link on its first characters, where the user would.
void clickLink(QLabel* label) {
    // The document strips the markup, leaving the words the user sees. Measuring the raw text with
    // its tags would give a rectangle much wider than the one drawn.
    QTextDocument text;
    text.setHtml(label->text());
    // Places the plain text in the label's contents area by the label's own font and alignment, so
    // the spot is right wherever the text sits within the label.
    const QRect shown = label->style()->itemTextRect(label->fontMetrics(), label->contentsRect(), label->alignment(),
                                                     true, text.toPlainText());
    // Four pixels in from the left edge falls on the first character, which belongs to the link
    // because the help labels start with it. Halfway down hits the text as long as it takes up one
    // line.
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(shown.left() + 4, shown.center().y()));
}

// Each help link opens its one topic from the install folder's help pages, whatever its target.
TEST_F(InstallTokenDialog, HelpLinksOpenTheirTopics) {
    // All three links carry the same blank target, so the label alone decides the topic.
    const struct {
        const char* label;
        int page;
        const char* topic;
    } links[] = {
        {"helpLabel_defaultPage", InstallToken::kDefaultPage, "aboutimporttoken.htm"},
        {"helpLabel_filePage", InstallToken::kFilePage, "importfromnondefault.htm"},
        {"helpLabel_webPage", InstallToken::kWebPage, "importfromweboption.htm"},
    };
    const std::filesystem::path install = dir.path() / "desktop";
    std::filesystem::create_directories(install / "help");
    for (const auto& link : links) std::ofstream(install / "help" / link.topic) << "<html></html>";
    QSettings machine = desktopMachine();
    // The folder is stored with a slash at its end, while the address expected below has just one
    // slash before "help": the dialog must not double it.
    machine.setValue("InstallDir", q(install) + "/");
    machine.sync();

    InstallToken dialog(nullptr, true, {});
    dialog.show();
    // The click position is taken from the label's real geometry, so the window has to be laid out
    // and on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (const auto& link : links) {
        // A stacked widget shows only its current page, so each label can be clicked only after
        // its page has been brought up.
        pages(&dialog)->setCurrentIndex(link.page);
        auto* label = part<QLabel>(&dialog, link.label);
        ASSERT_TRUE(label->isVisible()) << link.label;
        // Made anew in each pass, so the count of one below belongs to this link alone.
        OpenedUrls opened;
        clickLink(label);
        ASSERT_EQ(opened.urls.size(), 1) << link.label;
        EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(q(install / "help" / link.topic))) << link.label;
        EXPECT_TRUE(dialog.isVisible()) << "help leaves the dialog open";
        EXPECT_EQ(pages(&dialog)->currentIndex(), link.page);
    }
}

}  // namespace

#include "InstallTokenTest.moc"
