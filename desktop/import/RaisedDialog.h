#pragma once

// Runs a dialog modally and lifts it to the front once its own event loop runs. Lifting first
// and running after would let an event handled while lifting (a click, a test's answer) close
// the dialog before its loop starts, which then shows it again and waits for an answer already
// given.

class QDialog;

namespace ZEL::Tavolix {

int execRaised(QDialog& dialog);

}  // namespace ZEL::Tavolix
