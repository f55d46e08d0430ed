#pragma once

// The desktop application's one export. It runs the whole application on the calling thread
// and returns when it ends: the event loop's exit code after a normal run; 0 when another
// instance took the start or a start-up guard fired; 1 after a token-library failure or any
// other exception.

extern "C" __attribute__((visibility("default"))) int StartTavolix(int argc, char** argv);
