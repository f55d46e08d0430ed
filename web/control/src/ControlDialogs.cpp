/*
 * Builds two small dialogs in code and runs each modally through one shared template. The exported
 * functions at the end pick the dialog type; showModal checks that widgets may be made here, then
 * creates, runs and destroys the dialog within one call, so nothing is kept between calls. The
 * dialogs only inform: how the user closed them is not passed back.
 */
#include "ControlDialogs.h"

#include "ControlIcon.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace ZEL::Tavolix::Pimblet {

namespace {

constexpr const char* kAboutCaption = "About Pimblet Control";
constexpr const char* kAboutLine = "Tavolix Authentication ActiveX Control v2.0";
constexpr const char* kAboutSecondLine = "Passcodes, new PINs and next tokencodes for web pages";
constexpr const char* kPropertyCaption = "General";
constexpr const char* kNoProperties = "No configurable properties available for this control.";
constexpr int kPageMargin = 12;

// Dialog needs a constructor that takes a parent widget. The call returns only once the window has
// closed, as exec runs an event loop of its own; its result is dropped, so OK and Cancel come to
// the same.
template <class Dialog>
void showModal() {
    // Windows belong to the application's own thread; a host without one sees no window.
    const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast gives null both without an application object and with a plain QCoreApplication,
    // which cannot carry widgets; the null test must come first, as the thread is read through the
    // pointer.
    if (application == nullptr || QThread::currentThread() != application->thread()) return;
    Dialog dialog(QApplication::activeWindow());
    dialog.exec();
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("pimbletAboutBox"));
    setWindowTitle(QLatin1String(kAboutCaption));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    icon->setPixmap(controlIcon());
    auto* line = new QLabel(QLatin1String(kAboutLine), this);
    line->setObjectName(QStringLiteral("versionLabel"));
    auto* second = new QLabel(QLatin1String(kAboutSecondLine), this);
    second->setObjectName(QStringLiteral("descriptionLabel"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    // Made without a parent: addLayout hands both inner layouts to the outer one, which belongs to
    // the dialog, so nothing here needs a delete.
    auto* texts = new QVBoxLayout;
    texts->addWidget(line);
    texts->addWidget(second);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    setLayout(layout);
}

PropertyPage::PropertyPage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("pimbletPropertyPage"));
    setWindowTitle(QStringLiteral("Pimblet Control Properties"));
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    page->setObjectName(QStringLiteral("generalPage"));
    auto* text = new QLabel(QLatin1String(kNoProperties), page);
    text->setObjectName(QStringLiteral("noPropertiesLabel"));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    pageLayout->addWidget(text);
    // Takes up the spare height, so the text stays at the top of the page.
    pageLayout->addStretch(1);
    tabs->addTab(page, QLatin1String(kPropertyCaption));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    setLayout(layout);
}

void showAboutBox() { showModal<AboutBox>(); }
void showPropertyPage() { showModal<PropertyPage>(); }

}  // namespace ZEL::Tavolix::Pimblet
