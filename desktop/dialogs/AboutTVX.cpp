/*
 * Fills the About form once, in the constructor, from the records the caller passes and the
 * desktop's clock. Label texts go through showText, so that a screen reader hears what is seen.
 * The plug-in list gets its header first and then one row for each record; after that only a
 * change of selection alters the dialog, by renaming the list for the screen reader.
 */
#include "dialogs/AboutTVX.h"

#include "ui_AboutTVXDialog.h"

#include "DesktopClock.h"
#include "dialogs/DialogFrame.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPixmap>
#include <QTreeWidgetItem>

namespace ZEL::Tavolix {
namespace {

constexpr int kNameColumn = 0;
constexpr int kVersionColumn = 1;
constexpr int kNameColumnWidth = 500;
constexpr int kMinimumSectionWidth = 40;
const QColor kHeaderColour(236, 233, 216);
constexpr const char* kSmallVerdana = "QLabel{font: 7pt \"Verdana\";}";

void showText(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

}  // namespace

AboutTVX::AboutTVX(const TransDllListPtr& plugins, const TransDllPtr& library, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_form(std::make_unique<Ui::AboutTVXDialog>()) {
    // Creates the widgets used below and connects the on_pluginList_... slot by its name, so
    // renaming the list or the slot would silently break that link.
    m_form->setupUi(this);
    showText(m_form->productLabel, tr("Zel Tavolix Software Token"));
    // The form's own text serves as the lead-in and stays alone when there is no library record.
    QString libraryText = m_form->libVersionLabel->text();
    if (library) libraryText += library->version();
    showText(m_form->libVersionLabel, libraryText);
    showText(m_form->clientVersionLabel, m_form->clientVersionLabel->text().arg(QLatin1String(kApplicationVersion)));
    // Marked as UTC itself (not as a zone of offset 0), so the ISO text ends in "Z".
    const QDateTime now = QDateTime::fromSecsSinceEpoch(desktopClock()->secondsNow()).toUTC();
    showText(m_form->timeZoneLabel, now.toString(Qt::ISODate) + QLatin1String(" UTC"));
    // Comes before the logo is loaded, because it also calls ensureDesktopResources and the logo
    // is a resource path.
    frameDesktopDialog(this);
    m_form->logoLabel->setPixmap(QPixmap(QString::fromLatin1(kProductLogo)));

    QTreeWidget* list = m_form->pluginList;
    list->header()->setSectionsMovable(false);
    list->header()->setMinimumSectionSize(kMinimumSectionWidth);
    list->header()->setSectionResizeMode(QHeaderView::Fixed);
    list->setColumnWidth(kNameColumn, kNameColumnWidth);
    auto* header = new QTreeWidgetItem;
    header->setText(kNameColumn, tr("Plug-in Name"));
    header->setText(kVersionColumn, tr("Version Number"));
    header->setBackground(kNameColumn, QBrush(kHeaderColour, Qt::SolidPattern));
    header->setBackground(kVersionColumn, QBrush(kHeaderColour, Qt::SolidPattern));
    list->setHeaderItem(header);
    if (plugins) {
        QString spoken;
        for (const TransDllPtr& plugin : *plugins) {
            if (!plugin) continue;
            // Giving the list as parent appends the row and hands over its ownership.
            auto* row = new QTreeWidgetItem(list);
            row->setText(kNameColumn, tr("%1").arg(plugin->name()));
            row->setText(kVersionColumn, tr("%1").arg(plugin->version()));
            row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            spoken += plugin->name() + plugin->version();
        }
        list->setAccessibleName(spoken);
    }
    // Measured after the rows are in, so the longest name counts. The Fixed mode stops the user
    // from dragging the column, not this call.
    list->resizeColumnToContents(kNameColumn);
    for (QLabel* label : {m_form->productLabel, m_form->clientVersionLabel, m_form->libVersionLabel,
                          m_form->copyrightLabel, m_form->timeZoneLabel})
        label->setStyleSheet(QString::fromLatin1(kSmallVerdana));
}

// Defined here, where the form's type is complete, as the unique_ptr needs to delete it.
AboutTVX::~AboutTVX() = default;

void AboutTVX::on_pluginList_itemSelectionChanged() {
    const QList<QTreeWidgetItem*> selected = m_form->pluginList->selectedItems();
    // With nothing selected, the list keeps the accessible name it last had.
    if (selected.isEmpty()) return;
    const QTreeWidgetItem* row = selected.first();
    // One arg() call with both texts fills the markers in a single pass, so a plug-in name that
    // contains "%2" stays as it is.
    m_form->pluginList->setAccessibleName(
        tr("Plug in name: %1, Version number: %2").arg(row->text(kNameColumn), row->text(kVersionColumn)));
}

}  // namespace ZEL::Tavolix
