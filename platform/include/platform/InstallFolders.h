#pragma once

// The folders a component was installed in, for when the settings name none: the folder of
// the running executable, and the folder of the shared object (or executable) that holds
// the calling code. Each ends with '/', so a file name can follow directly.

#include <QString>

#include <memory>

namespace ZEL::Platform {

class InstallFolders {
public:
    virtual ~InstallFolders() = default;
    virtual QString executableFolder() const = 0;
    virtual QString libraryFolder() const = 0;
};

// /proc/self/exe and dladdr of this library's own code.
class SystemInstallFolders final : public InstallFolders {
public:
    QString executableFolder() const override;
    QString libraryFolder() const override;
};

std::shared_ptr<const InstallFolders> installFolders();
void setInstallFolders(std::shared_ptr<const InstallFolders> folders);  // null restores the default

}  // namespace ZEL::Platform
