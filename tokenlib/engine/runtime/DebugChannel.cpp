/*
 * Puts a filter in front of Qt's message handler during static initialisation. Debug and info
 * messages reach the previous handler only while the flag is open or the environment variable was
 * set at load; other types skip that test.
 */
#include "engine/runtime/DebugChannel.h"

#include <QtGlobal>

#include <atomic>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kOpeningLevel = "DEBUG";

std::atomic<bool> g_open{false};
QtMessageHandler g_previous = nullptr;
bool g_userRules = false;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool debugging = type == QtDebugMsg || type == QtInfoMsg;
    if (debugging && !g_open.load(std::memory_order_relaxed) && !g_userRules) return;
    if (g_previous != nullptr) g_previous(type, context, text);
}

// Installed as the library is loaded, before any of its code runs.
const bool g_installed = [] {
    // Read before the filter is installed, so the filter never runs with this still unset.
    g_userRules = qEnvironmentVariableIsSet("QT_LOGGING_RULES");
    g_previous = qInstallMessageHandler(filter);
    return true;
}();

}  // namespace

bool levelOpensDebugChannel(const QString& level) {
    return level.compare(QLatin1String(kOpeningLevel), Qt::CaseInsensitive) == 0;
}

void setDebugChannelOpen(bool open) { g_open.store(open, std::memory_order_relaxed); }

}  // namespace ZEL::Tavolix
