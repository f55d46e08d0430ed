/*
 * Finds the folder of the running program and that of the binary holding this code, and hands out
 * one replaceable, process-wide object that answers both. An empty string means the folder could
 * not be found.
 */
#include "platform/InstallFolders.h"

#include "platform/ProcessWide.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace ZEL::Platform {
namespace {

QString folderOf(const QString& file) {
    if (file.isEmpty()) return {};
    // The canonical path resolves links and is empty when the file does not exist.
    const QString folder = QFileInfo(file).canonicalPath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/');
}

ProcessWide<const InstallFolders>& foldersSlot() {
    static ProcessWide<const InstallFolders> slot([] { return std::make_shared<SystemInstallFolders>(); });
    return slot;
}

}  // namespace

QString SystemInstallFolders::executableFolder() const {
    return folderOf(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

QString SystemInstallFolders::libraryFolder() const {
    Dl_info info{};
    // The address of a function in this file leads dladdr to whichever binary contains it.
    if (dladdr(reinterpret_cast<void*>(&folderOf), &info) == 0 || info.dli_fname == nullptr) return {};
    return folderOf(QString::fromLocal8Bit(info.dli_fname));
}

std::shared_ptr<const InstallFolders> installFolders() { return foldersSlot().get(); }
void setInstallFolders(std::shared_ptr<const InstallFolders> folders) { foldersSlot().set(std::move(folders)); }

}  // namespace ZEL::Platform
