#pragma once

// What every desktop dialog does to its own frame: modal for the whole application, of the
// size its form gives and no other, the application's icon, and no context-help button
// (whatever flags the caller passed, which may ask to stay on top).

class QDialog;

namespace ZEL::Tavolix {

void frameDesktopDialog(QDialog* dialog);

}  // namespace ZEL::Tavolix
