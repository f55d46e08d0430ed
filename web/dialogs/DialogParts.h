#pragma once

// What every web dialog shows the same way: the critical message that keeps a dialog open.

#include <QString>

class QWidget;

namespace ZEL::Tavolix {

// The critical message with one OK button, over `parent`.
void showCriticalMessage(QWidget* parent, const QString& text);

}  // namespace ZEL::Tavolix
