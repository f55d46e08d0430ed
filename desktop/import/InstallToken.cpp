/*
 * Drives a paged dialog that gathers the source of a token import and reports it by signal. Each
 * OK slot reads its own page, stops with a message box at the first bad entry and leaves the
 * dialog open, and otherwise calls accept() before it emits the request. The page changes through
 * the method list, the links on the default page or a reset; the page-change slot then sets the
 * default button and applies the URL policy for the entry pages. No connect() call appears here,
 * because setupUi() connects slots by their on_object_signal names, so renaming a widget or slot
 * breaks the link.
 */
#include "import/InstallToken.h"

#include "dialogs/DialogFrame.h"
#include "dialogs/ManageDevice.h"
#include "localisation/Localisation.h"
#include "settings/DesktopSettings.h"
#include "standard/StandardTokenView.h"
#include "ui/DesktopMessageBox.h"
#include "ui_InstallToken.h"
#include "window/PasscodeMode.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>

namespace ZEL::Tavolix {

namespace {
const char* const kFileIcon = ":/PeloraMainWindow/images/icon_file.png";
const char* const kWebIcon = ":/PeloraMainWindow/images/icon_web.png";
// Caps the length at 1024 characters and accepts any text up to that, even none; the content is
// checked only when OK is clicked.
const char* const kUrlPattern = ".{0,1024}";
constexpr int kInformationIconSize = 20;
// How far the method labels move up when the device group is hidden.
constexpr int kDeviceGroupShift = 75;

// Both prefixes are in lower case, so text must go through toLower() before it is compared with
// them.
const char* const kHttp = "http://";
const char* const kHttps = "https://";

// A URL the user may send: one Qt's tolerant parser accepts and that names a host ("http://"
// alone names none).
bool isValidUrl(const QString& typed) {
    const QUrl url(typed, QUrl::TolerantMode);
    return url.isValid() && !url.host().isEmpty();
}

// The URL trimmed, with its scheme in lower case and the rest as typed.
QString normalisedUrl(const QString& typed) {
    QString url = typed.trimmed();
    const QString lower = url.toLower();
    if (lower.startsWith(QLatin1String(kHttp)))
        url.replace(0, 4, QStringLiteral("http"));
    else
        url.replace(0, 5, QStringLiteral("https"));
    return url;
}
}  // namespace

// The parent may be null or some other widget: the cast then leaves m_mainWindow null, and the
// default page's cancel slot tests for that.
InstallToken::InstallToken(QWidget* parent, bool hasTokens, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_form(std::make_unique<Ui::ImportDialog>()),
      m_mainWindow(qobject_cast<PasscodeMode*>(parent)) {
    // Must come first, since each later step uses the widgets it creates.
    m_form->setupUi(this);
    frameDesktopDialog(this);
    m_form->urlLine_webPage->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(kUrlPattern)), this));
    setHasTokens(hasTokens);
    fillMethodList();
    applyCtkipUrlPolicy();
    // Row 0 is a spacer, so selecting it opens no page.
    m_form->contentsWidget->setCurrentRow(0);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Ui::ImportDialog to
// delete it and the header only declares that class.
InstallToken::~InstallToken() = default;

void InstallToken::fillMethodList() {
    auto* list = m_form->contentsWidget;
    // The rows' names wrap under their pictures rather than widen the list past its frame.
    list->setWordWrap(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const auto addRow = [list](const QString& text, const char* icon) {
        // Passing the list as parent appends the item and gives the list ownership, so a spacer is
        // already in place when the lambda returns early.
        auto* row = new QListWidgetItem(list);
        if (icon == nullptr) return;
        row->setText(text);
        row->setIcon(QIcon(QString::fromLatin1(icon)));
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        row->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    };
    // The order of these calls fixes the row numbers: the file row must land on kFileRow (1) and
    // the web row on kWebRow (3). A row added before them means changing those constants.
    addRow({}, nullptr);
    addRow(tr("Import from File"), kFileIcon);
    addRow({}, nullptr);
    addRow(tr("Import from Web"), kWebIcon);
}

void InstallToken::setHasTokens(bool hasTokens) {
    QWidget* const deviceParts[] = {m_form->deviceGroup, m_form->iconLabel, m_form->deviceTextLabel,
                                    m_form->deviceLinkLabel, m_form->aboutButton};
    for (QWidget* part : deviceParts) part->setVisible(!hasTokens);
    if (!hasTokens) {
        const int size = kInformationIconSize;
        m_form->iconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size));
    }
    // The method labels and their second lines sit below the device group, or in its place.
    const int shift = hasTokens ? -kDeviceGroupShift : 0;
    // Each y is the label's place with the device group shown. move() sets it absolutely, so
    // repeated calls do not add up: the first label goes to 120 - 75 = 45 with tokens and back to
    // 120 without.
    const struct {
        QWidget* label;
        int y;
    } methodLabels[] = {{m_form->fileLabel_defaultPage, 120}, {m_form->fileLabel_Pagebreak1, 140},
                        {m_form->webLabel_defaultPage, 175},  {m_form->webLabel_defaultPage1, 195},
                        {m_form->linkLabel_defaultPage, 230}, {m_form->linkLabel_defaultPage1, 250}};
    for (const auto& m : methodLabels) m.label->move(m.label->x(), m.y + shift);
}

void InstallToken::reset() {
    m_filePath.clear();
    m_url.clear();
    m_activationCode.clear();
    // Going back to the spacer lets a later click on the same method count as a row change,
    // without which its slot would not fire.
    m_form->contentsWidget->setCurrentRow(0);
    m_form->actCodeLine_webPage->clear();
    m_form->fileNameLine_filePage->clear();
    m_form->urlLine_webPage->clear();
    m_form->linkText_linkPage->clear();
    m_form->pagesWidget->setCurrentIndex(kDefaultPage);
}

namespace {
// Any page other than the file and link pages yields the web page's button, the default page
// included, so callers pass entry pages only.
QPushButton* okButtonOf(Ui::ImportDialog& form, int page) {
    if (page == InstallToken::kFilePage) return form.okButton_filePage;
    if (page == InstallToken::kLinkPage) return form.okButton_linkPage;
    return form.okButton_webPage;
}
}  // namespace

void InstallToken::showPage(int page) {
    m_form->pagesWidget->setCurrentIndex(page);
    // Also when the page was already showing, so no page change made its button the default.
    okButtonOf(*m_form, page)->setDefault(true);
}

// A URL set by policy replaces what the field holds and locks it; the web page's OK slot still
// reads it from the disabled field. With no policy URL the field is left as it is.
void InstallToken::applyCtkipUrlPolicy() {
    const QString url = policyCtkipUrl();
    if (url.isEmpty()) return;
    m_form->urlLine_webPage->setText(url);
    m_form->urlLine_webPage->setEnabled(false);
}

void InstallToken::showMessage(const QString& text, int iconKind) {
    static_cast<void>(showTokenMessageBox(this, text, iconKind, kMessageButtonsOk, QMessageBox::Ok));
}

void InstallToken::on_aboutButton_clicked() { emit displayAboutDialog(); }

void InstallToken::on_cancelButton_defaultPage_clicked() {
    reset();
    // Only stores the result code; setResult() neither hides the dialog nor ends its event loop.
    setResult(QDialog::Rejected);
    if (m_mainWindow != nullptr && m_mainWindow->hasEmptyTokenList(m_mainWindow))
        m_mainWindow->closeForMissingToken(m_mainWindow);
}

// Drops the stored path only; the text in the field stays until reset() clears it.
void InstallToken::on_cancelButton_filePage_clicked() { m_filePath.clear(); }

void InstallToken::on_cancelButton_webPage_clicked() {
    m_url.clear();
    m_activationCode.clear();
}

void InstallToken::on_okButton_filePage_clicked() {
    m_filePath = m_form->fileNameLine_filePage->text();
    if (m_filePath.isEmpty()) {
        showMessage(QObject::tr("You must enter file path."), kMessageIconInformation);
        return;
    }
    if (!QFile::exists(m_filePath)) {
        showMessage(QObject::tr("Token file \"%1\" not found.").arg(QFileInfo(m_filePath).fileName()),
                    kMessageIconInformation);
        return;
    }
    // Accepting first hides the dialog before the receivers of the signal run and open windows of
    // their own.
    accept();
    emit doFileImport(m_filePath);
}

void InstallToken::on_okButton_webPage_clicked() {
    m_url = m_form->urlLine_webPage->text();
    m_activationCode = m_form->actCodeLine_webPage->text();
    const QString trimmed = m_url.trimmed();
    const QString lower = trimmed.toLower();
    if (trimmed.isEmpty()) {
        showMessage(QObject::tr("You must enter a URL."), kMessageIconCritical);
        return;
    }
    if (!lower.startsWith(QLatin1String(kHttp)) && !lower.startsWith(QLatin1String(kHttps))) {
        showMessage(QObject::tr("URL must start with http:// or https://."), kMessageIconCritical);
        return;
    }
    if (!isValidUrl(m_url)) {
        showMessage(QObject::tr("Invalid URL."), kMessageIconCritical);
        return;
    }
    if (m_activationCode.isEmpty()) {
        showMessage(QObject::tr("You must enter an activation code."), kMessageIconCritical);
        return;
    }
    // The stored URL is rewritten only after all checks have passed; the field keeps the text as
    // typed.
    m_url = normalisedUrl(m_url);
    accept();
    emit doCtkip(m_url, m_activationCode);
}

void InstallToken::on_browseButton_filePage_clicked() {
    // The path keeps its '/': on this system it is the only folder separator.
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        tr("Token Import Files (*.tvtid)"));
    // A cancelled choice gives an empty string, which then replaces whatever the field held.
    m_form->fileNameLine_filePage->setText(chosen);
}

// The pasted text goes to the orchestrator as the import's source: the library reads a link (or
// a text of links) where it reads a file's path.
void InstallToken::on_okButton_linkPage_clicked() {
    // Blanks and line breaks around the text are dropped, so a paste of nothing else counts as
    // empty.
    const QString links = m_form->linkText_linkPage->toPlainText().trimmed();
    if (links.isEmpty()) {
        showMessage(QObject::tr("You must paste a link or open a picture."), kMessageIconInformation);
        return;
    }
    if (!isStandardTokenLink(links)) {
        showMessage(QObject::tr("A link must start with otpauth:// or otpauth-migration://."), kMessageIconCritical);
        return;
    }
    accept();
    // The links travel only in the signal: m_filePath is not set, so filePath() does not return
    // them.
    emit doFileImport(links);
}

// The picture page has no separate confirmation: choosing a file accepts the dialog and sends the
// path at once, while cancelling the choice leaves the dialog open.
void InstallToken::on_pictureButton_linkPage_clicked() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        tr("QR Code Pictures (*.png *.jpg *.jpeg)"));
    if (chosen.isEmpty()) return;
    accept();
    emit doFileImport(chosen);
}

void InstallToken::on_linkLabel_defaultPage_linkActivated(const QString&) { showPage(kLinkPage); }

void InstallToken::on_deviceLinkLabel_linkActivated(const QString&) {
    ManageDevice devices(QString(), this);
    if (devices.hasNoDevices()) {
        showMessage(QObject::tr("No token storage device was detected. Verify that the device is attached or "
                                "contact your administrator."),
                    kMessageIconCritical);
        return;
    }
    static_cast<void>(devices.exec());
}

void InstallToken::on_fileLabel_defaultPage_linkActivated(const QString&) { showPage(kFilePage); }

void InstallToken::on_webLabel_defaultPage_linkActivated(const QString&) { showPage(kWebPage); }

void InstallToken::on_helpLabel_defaultPage_linkActivated(const QString&) {
    showHelpFile(QStringLiteral("aboutimporttoken.htm"));
}

void InstallToken::on_helpLabel_filePage_linkActivated(const QString&) {
    showHelpFile(QStringLiteral("importfromnondefault.htm"));
}

void InstallToken::on_helpLabel_webPage_linkActivated(const QString&) {
    showHelpFile(QStringLiteral("importfromweboption.htm"));
}

void InstallToken::on_pagesWidget_currentChanged(int current) {
    // Page 0 (which a reset shows) leaves the URL line as it is: after a reset it stays empty
    // until one of the entry pages comes.
    if (current != kFilePage && current != kWebPage && current != kLinkPage) return;
    okButtonOf(*m_form, current)->setDefault(true);
    applyCtkipUrlPolicy();
}

// Any other index leaves the page alone, which covers the spacer rows and the -1 Qt reports when
// no row is current.
void InstallToken::on_contentsWidget_currentRowChanged(int index) {
    if (index == kFileRow) m_form->pagesWidget->setCurrentIndex(kFilePage);
    if (index == kWebRow) m_form->pagesWidget->setCurrentIndex(kWebPage);
}

// Gives the list the chosen row's text as its accessible name, so assistive tools can announce the
// method; a spacer gives an empty name.
void InstallToken::on_contentsWidget_itemSelectionChanged() {
    const auto selected = m_form->contentsWidget->selectedItems();
    if (!selected.isEmpty()) m_form->contentsWidget->setAccessibleName(selected.first()->text());
}

}  // namespace ZEL::Tavolix
