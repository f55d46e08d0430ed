/*
 * Hands the logger name, as UTF-8 bytes, to the library's logging set-up.
 */
#include "settings/DesktopLogging.h"

#include "engine/runtime/LibraryLogging.h"

namespace ZEL::Tavolix {

void initializeDesktopLogging(const QString& loggerName) {
    const QByteArray name = loggerName.toUtf8();
    initializeLibraryLogging(name.constData());
}

}  // namespace ZEL::Tavolix
