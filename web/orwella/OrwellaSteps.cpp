/*
 * Prepares Qt for the web dialogs, decides whether a page may receive a token's codes, and writes
 * those codes into the control's context block. An export first has checkSiteOfContextToken look
 * up the context's token and hold its site list against the page address; a code is fetched and
 * written after that check has accepted. The boxes shown on refusal or failure are widgets, so
 * ensureQtApplication must have run before them. The lookup uses the model type held in the shared
 * web dialog state, and its exceptions pass through to the export that called.
 */
#include "OrwellaSteps.h"

#include "dialogs/ContextText.h"
#include "dialogs/WebDialogState.h"
#include "engine/policy/SiteMatch.h"
#include "engine/tokens/ExtendedAttributes.h"
#include "localisation/Localisation.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"
#include "ui/TokenMessageBox.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStyleFactory>

namespace ZEL::Tavolix {
namespace {

// The web dialogs' look, rule by rule.
constexpr const char* kStyleSheet =
    "QDialog { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(237,244,220), "
    "stop: 1 rgb(253,253,224)); }\n"
    "QPushButton { background-color: rgb(212, 229, 217); }\n"
    "QPushButton:hover { background-color: rgb(179, 208, 228); }\n"
    "QPushButton:pressed { background-color: rgb(212, 229, 217); }\n"
    "QMenu { selection-background-color: blue; background-color: rgb(253, 253,224); border: 1px solid gray; }\n"
    "QMenu::separator { height: 1px; background: lightgray; margin-left: 5px; margin-right: 5px; }\n"
    "QLabel, QPushButton, QMenu, QComboBox { font: 8pt \"Verdana\"; }\n"
    "QListWidget, QTreeWidget, QLineEdit, QTextEdit { font: 8pt \"Tahoma\"; }\n";

// Qt 6 wants a program name in the argument vector; both live as long as the application.
int g_argumentCount = 1;
char g_programName[] = "orwella";
// The closing null follows the argv convention and is not part of the count of 1. The name is a
// writable array because QApplication takes char**.
char* g_arguments[] = {g_programName, nullptr};

constexpr int kSmallIcon = 32;
constexpr const char* kSiteElements[] = {"TOOLBAR_SITEURL1", "TOOLBAR_SITEURL2", "TOOLBAR_SITEURL3"};

}  // namespace

// Can be called again: an application that already exists, the host's own included, is reused and
// only dressed anew. One made here is not deleted here.
void ensureQtApplication() {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application == nullptr) application = new QApplication(g_argumentCount, g_arguments);
    installApplicationTranslator(application);
    // The Cleanlooks style of old is gone from Qt 6; Fusion is its successor.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Set on the application, so the rules reach the widgets of the whole process, not just these
    // dialogs.
    application->setStyleSheet(QString::fromLatin1(kStyleSheet));
    QIcon icon(QStringLiteral(":/Logo/images/Zel_brick.png"));
    icon.addFile(QStringLiteral(":/Logo/Resources/Zelbrick_32x32.png"), QSize(kSmallIcon, kSmallIcon), QIcon::Normal,
                 QIcon::Off);
    QApplication::setWindowIcon(icon);
}

// With sites "", "a" and "*", the first loop accepts at "*" before any address is compared. With
// "", "a" and "", the page must match "a". With three empty elements the token is unrestricted and
// any page is accepted.
int isSiteAuthorized(const QString& pageUrl, const QString& extendedAttributes) {
    QStringList sites;
    for (const char* element : kSiteElements) sites << extractXmlElement(QString::fromLatin1(element), extendedAttributes);
    bool anySite = false;
    for (const QString& site : sites) {
        if (site == QLatin1String("*")) return kWebAccepted;
        if (!site.isEmpty()) anySite = true;
    }
    if (!anySite) return kWebAccepted;
    // Empty entries are still in the list here and go to siteUrlMatches along with the named ones.
    for (const QString& site : sites) {
        if (siteUrlMatches(pageUrl, site)) return kWebAccepted;
    }
    return kWebError;
}

void showWebError(QWidget* parent, bool libraryFailed) {
    const QString text = libraryFailed ? QStringLiteral("Software token library failed. Contact your administrator.")
                                       : QStringLiteral("Unable to retrieve passcode. Contact your administrator.");
    TokenMessageBox box(kMessageButtonsOk, QMessageBox::Ok, text, kMessageIconCritical, parent,
                        Qt::WindowStaysOnTopHint);
    // The box has only OK, so its result carries no choice. The call returns once the box is
    // closed, and the caller then answers with its own error value.
    static_cast<void>(box.exec());
}

int checkSiteOfContextToken(TvuiContext* context, QWidget* parent) {
    ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(webDialogState().modelType());
    const TransTokenPtr token = accessor->getTokenInfo(readContextText(context->tokenSerial));
    // An unknown token is refused here, before the site rule, which would accept it if it saw an
    // empty attribute text.
    if (!token) return kWebError;
    if (isSiteAuthorized(readContextText(context->pageUrl), token->extendedAttributes()) == kWebAccepted) {
        return kWebAccepted;
    }
    TokenMessageBox box(kMessageButtonsOk, QMessageBox::Ok, QStringLiteral("You are not authorized to access this URL."),
                        kMessageIconCritical, parent, Qt::WindowStaysOnTopHint);
    static_cast<void>(box.exec());
    return kWebError;
}

void writeNextCode(TvuiContext* context, const TranslationPasscodeInfo& code) {
    writeContextQText(context->nextPasscode, code.GetPasscode());
    writeContextQText(context->nextTokencode, code.GetTokencode());
}

// Filling both pairs alike is what runNext relies on: equal passcodes tell it that the next code
// is still to be fetched. After delivering 111111 both fields hold 111111, so TVUI_Next fetches,
// say, 222222 into the next fields and then copies it over the current ones. They are equal again,
// and a further call fetches again.
void writeDeliveredCode(TvuiContext* context, const TranslationPasscodeInfo& code) {
    writeContextQText(context->passcode, code.GetPasscode());
    writeContextQText(context->tokencode, code.GetTokencode());
    writeNextCode(context, code);
}

}  // namespace ZEL::Tavolix
