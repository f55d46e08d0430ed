/*
 * Writes and removes the settings entries for the control class and its property page class. Each
 * class is stored twice, under its class id with the details and under its programmatic name with
 * the way back to the id, so writeClass and removeClass must cover the same two groups. Both
 * operations end in finish, which turns the state of the store into one result code.
 */
#include "Registration.h"

#include "ControlIdentity.h"

#include "platform/SettingsLocator.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace ZEL::Tavolix::Pimblet {

namespace {

namespace P = ZEL::Platform;

struct ClassRecord {
    const char* classId;
    const char* progId;
    const char* typeName;
};

constexpr ClassRecord kControlClass{kControlClassId, kControlProgId, kControlTypeName};
constexpr ClassRecord kPropertyPageClass{kPropertyPageClassId, kPropertyPageProgId, kPropertyPageTypeName};

std::shared_ptr<QSettings> registry() {
    return P::settingsLocator()->open(P::SettingsScope::Machine, QLatin1String(kRegistryOrganisation),
                                      QLatin1String(kRegistryApplication));
}

// Builds "group/class id/value"; QSettings takes each slash as a level.
QString classKey(const ClassRecord& record, const char* value) {
    return QLatin1String(kClassGroup) + QLatin1Char('/') + QLatin1String(record.classId) + QLatin1Char('/') +
           QLatin1String(value);
}

QString progIdGroup(const char* progId) { return QLatin1String(kProgIdGroup) + QLatin1Char('/') + QLatin1String(progId); }

void writeClass(QSettings& settings, const ClassRecord& record, const QString& libraryPath) {
    settings.setValue(classKey(record, kTypeNameKey), QLatin1String(record.typeName));
    settings.setValue(classKey(record, kProgIdKey), QLatin1String(record.progId));
    settings.setValue(classKey(record, kLibraryPathKey), libraryPath);
    settings.setValue(classKey(record, kThreadingKey), QLatin1String(kThreadingApartment));
    settings.setValue(progIdGroup(record.progId) + QLatin1Char('/') + QLatin1String(kClassIdKey),
                      QLatin1String(record.classId));
    settings.setValue(progIdGroup(record.progId) + QLatin1Char('/') + QLatin1String(kTypeNameKey),
                      QLatin1String(record.typeName));
}

void removeClass(QSettings& settings, const ClassRecord& record) {
    // Removing a group takes its subkeys too, including the two that registerControl adds for the
    // control alone. A missing group is no error, so unregistering twice works.
    settings.remove(QLatin1String(kClassGroup) + QLatin1Char('/') + QLatin1String(record.classId));
    settings.remove(progIdGroup(record.progId));
}

std::int32_t finish(QSettings& settings) {
    // setValue and remove report no failure themselves, so the status is read only after the sync
    // has written the changes.
    settings.sync();
    return settings.status() == QSettings::NoError ? kRegistrationDone : kClassRegistrationFailed;
}

}  // namespace

QString controlLibraryPath() {
    Dl_info info{};
    // Looks up which loaded file contains this function's own address. A failed lookup gives an
    // empty path, which registerControl refuses.
    if (::dladdr(reinterpret_cast<void*>(&controlLibraryPath), &info) == 0 || info.dli_fname == nullptr) return {};
    // Links are resolved, so the registered path names the real file; a file that no longer exists
    // gives an empty text.
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

std::int32_t registerControl(const QString& libraryPath) {
    // Tested before the store is opened, so a refused path leaves earlier entries as they were.
    if (libraryPath.isEmpty() || !QDir::isAbsolutePath(libraryPath)) return kClassRegistrationFailed;
    const std::shared_ptr<QSettings> settings = registry();
    writeClass(*settings, kControlClass, libraryPath);
    // These two values belong to the control only; the property page gets just the common ones.
    settings->setValue(classKey(kControlClass, kInsertableKey), true);
    settings->setValue(classKey(kControlClass, kMiscStatusKey), kControlMiscStatus);
    writeClass(*settings, kPropertyPageClass, libraryPath);
    return finish(*settings);
}

std::int32_t unregisterControl() {
    const std::shared_ptr<QSettings> settings = registry();
    removeClass(*settings, kControlClass);
    removeClass(*settings, kPropertyPageClass);
    return finish(*settings);
}

}  // namespace ZEL::Tavolix::Pimblet
