#pragma once

// The plug-in's own GUI thread, for a process that runs no application of its own (a
// command-line program over the public API). It is made once, on the first prompt: it makes
// the widget application and the dialog runner, and runs the application's event loop until
// the plug-in is unloaded or the process ends. A prompt from any other thread is handed to it
// and answered there, whichever thread asked first; no prompt waits on a thread that runs no
// event loop.

namespace ZEL::Store {

class PluginUI;

// The runner on that thread; null when no display can be opened (every prompt then counts as
// cancelled) or when the process already has an application object.
PluginUI* sharedDialogRunner();

// Whether the running application is the one that thread made.
bool pluginGuiThreadRuns();

}  // namespace ZEL::Store
