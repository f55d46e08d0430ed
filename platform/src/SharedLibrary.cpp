#include "platform/SharedLibrary.h"

#include "platform/ProcessWide.h"
#include "platform/TrustedFile.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

namespace ZEL::Platform {
namespace {

class DlopenLibrary final : public LoadedLibrary {
public:
    explicit DlopenLibrary(void* handle) : m_handle(handle) {}
    // The handle is kept open on purpose: nothing the library made may outlive its code.
    void* resolve(const char* name) const override { return ::dlsym(m_handle, name); }

private:
    void* m_handle;
};

ProcessWide<const LibraryLoader>& loaderSlot() {
    static ProcessWide<const LibraryLoader> slot([] { return std::make_shared<DlopenLibraryLoader>(); });
    return slot;
}

}  // namespace

std::shared_ptr<LoadedLibrary> DlopenLibraryLoader::load(const QString& path, QString* error) const {
    if (!QDir::isAbsolutePath(path)) {
        if (error) *error = QStringLiteral("not an absolute path: ") + path;
        return nullptr;
    }
    // Checked as opened, then loaded by its real path, which no other user can change.
    QString why;
    const std::unique_ptr<TrustedFile> file = TrustedFile::open(path, &why);
    if (!file) {
        if (error) *error = QStringLiteral("Cannot load library %1: %2").arg(path, why);
        return nullptr;
    }
    void* handle = ::dlopen(QFile::encodeName(file->resolvedPath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error) *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    return std::make_shared<DlopenLibrary>(handle);
}

std::shared_ptr<const LibraryLoader> libraryLoader() { return loaderSlot().get(); }
void setLibraryLoader(std::shared_ptr<const LibraryLoader> loader) { loaderSlot().set(std::move(loader)); }

}  // namespace ZEL::Platform
