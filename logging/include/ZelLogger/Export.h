#pragma once

// Symbols of the logging library that other deliverables may use.
#define ZELLOGGER_API __attribute__((visibility("default")))
