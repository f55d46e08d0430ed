#pragma once

// Loading plug-ins and companion libraries. Only absolute paths are loaded, so neither the
// current folder nor a search path ever chooses the code; libraries are never unloaded, so
// objects they made stay valid for the life of the process.

#include <QString>

#include <memory>

namespace ZEL::Platform {

class LoadedLibrary {
public:
    virtual ~LoadedLibrary() = default;
    // The address of an exported symbol, or null when the library has none of that name.
    virtual void* resolve(const char* name) const = 0;
};

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // Null when the path is not absolute, the file fails TrustedFile's check, or it is not a
    // loadable shared object; the reason goes to `error`. The file is loaded by its real path.
    virtual std::shared_ptr<LoadedLibrary> load(const QString& path, QString* error) const = 0;
};

class DlopenLibraryLoader final : public LibraryLoader {
public:
    std::shared_ptr<LoadedLibrary> load(const QString& path, QString* error) const override;
};

std::shared_ptr<const LibraryLoader> libraryLoader();
void setLibraryLoader(std::shared_ptr<const LibraryLoader> loader);  // null restores the default

}  // namespace ZEL::Platform
