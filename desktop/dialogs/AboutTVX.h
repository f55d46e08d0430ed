#pragma once

// The About dialog: the product, the application's and the token library's versions, the time
// in UTC when it opened, the logo, the legal notice and the installed plug-ins with their
// versions. The caller fetches the records; the dialog reads nothing else.

#include "translation/TranslationDllInfo.h"

#include <QDialog>

#include <memory>

namespace Ui {
class AboutTVXDialog;
}

namespace ZEL::Tavolix {

inline constexpr const char* kApplicationVersion = "5.0.3.712";
inline constexpr const char* kProductLogo = ":/PeloraMainWindow/images/logo_zeltavolix.png";

class AboutTVX : public QDialog {
    Q_OBJECT
public:
    AboutTVX(const TransDllListPtr& plugins, const TransDllPtr& library, QWidget* parent = nullptr,
             Qt::WindowFlags flags = Qt::WindowFlags());
    ~AboutTVX() override;

public slots:
    void on_pluginList_itemSelectionChanged();

private:
    std::unique_ptr<Ui::AboutTVXDialog> m_form;
};

}  // namespace ZEL::Tavolix
