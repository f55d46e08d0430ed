#pragma once

// The Import Token dialog: the user picks the import method (a token file, a web provisioning
// server with an activation code, or a link or QR picture of standard tokens), types the
// entries, and a valid request goes to the import orchestrator by a signal (a link or picture
// as the file import's source). The dialog keeps its entries between runs until it is
// reset, so a Retry after a failed import shows them again.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class ImportDialog;
}

namespace ZEL::Tavolix {

class PasscodeMode;

class InstallToken : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDefaultPage = 0;
    static constexpr int kFilePage = 1;
    static constexpr int kWebPage = 2;
    static constexpr int kLinkPage = 3;
    // The method list's rows; rows 0 and 2 are empty spacers.
    static constexpr int kFileRow = 1;
    static constexpr int kWebRow = 3;

    InstallToken(QWidget* parent, bool hasTokens, Qt::WindowFlags flags);
    ~InstallToken() override;

    void setHasTokens(bool hasTokens);
    void reset();
    // The file path last accepted on the file page.
    [[nodiscard]] QString filePath() const { return m_filePath; }

signals:
    void doFileImport(const QString& path);
    void doCtkip(const QString& url, const QString& actCode);
    void displayAboutDialog();

private slots:
    void on_aboutButton_clicked();
    void on_cancelButton_defaultPage_clicked();
    void on_cancelButton_filePage_clicked();
    void on_cancelButton_webPage_clicked();
    void on_okButton_filePage_clicked();
    void on_okButton_webPage_clicked();
    void on_browseButton_filePage_clicked();
    void on_okButton_linkPage_clicked();
    void on_pictureButton_linkPage_clicked();
    void on_linkLabel_defaultPage_linkActivated(const QString& link);
    void on_deviceLinkLabel_linkActivated(const QString& link);
    void on_fileLabel_defaultPage_linkActivated(const QString& link);
    void on_webLabel_defaultPage_linkActivated(const QString& link);
    void on_helpLabel_defaultPage_linkActivated(const QString& link);
    void on_helpLabel_filePage_linkActivated(const QString& link);
    void on_helpLabel_webPage_linkActivated(const QString& link);
    void on_pagesWidget_currentChanged(int current);
    void on_contentsWidget_currentRowChanged(int index);
    void on_contentsWidget_itemSelectionChanged();

private:
    void fillMethodList();
    void showPage(int page);
    void applyCtkipUrlPolicy();
    void showMessage(const QString& text, int iconKind);

    std::unique_ptr<Ui::ImportDialog> m_form;
    QString m_filePath;
    QString m_url;
    QString m_activationCode;
    PasscodeMode* m_mainWindow = nullptr;
};

}  // namespace ZEL::Tavolix
