#pragma once

// The frame every import dialog shares: application-modal, fixed at the size of its form, the
// application's icon, no context-help button, and the caller's extra window flags.

#include <Qt>

class QDialog;

namespace ZEL::Tavolix {

void frameImportDialog(QDialog* dialog, Qt::WindowFlags flags);

}  // namespace ZEL::Tavolix
