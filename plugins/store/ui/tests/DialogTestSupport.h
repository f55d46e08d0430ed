#pragma once

// Driving the plug-in's dialogs from a test: the tree's modal driver and the message-box probes.

#include "harness/ModalDriver.h"
#include "MessageBoxProbe.h"
