/*
 * Finds, loads and drives the control's library. registeredLibrary follows the registration to a
 * path, HostedControl::load checks and opens that path and starts the module, and each
 * HostInstance creates one control through the resolved exports. Calls go out through invoke,
 * while the control asks back for page, window and error box through static callbacks that receive
 * the instance as `host`. Instances share ownership of the HostedControl, so the module ends after
 * the last of them is gone.
 */
#include "HostedControl.h"

#include "ControlIdentity.h"

#include "platform/Files.h"
#include "platform/SettingsLocator.h"
#include "ui/TokenMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace ZEL::Tavolix::PimbletHost {

namespace {

namespace P = ZEL::Platform;
namespace Id = ZEL::Tavolix::Pimblet;

// Builds "group/name/value", the form in which QSettings addresses a value inside nested groups.
QString registryKey(const char* group, const QString& name, const char* value) {
    return QLatin1String(group) + QLatin1Char('/') + name + QLatin1Char('/') + QLatin1String(value);
}

// The function type comes from the field passed in. Only the name is looked up, so the signature
// must agree with the declaration in the header.
template <class Function>
bool resolve(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

}  // namespace

QString registeredLibrary(const QString& progId) {
    const std::shared_ptr<const P::SettingsLocator> locator = P::settingsLocator();
    const QString organisation = QLatin1String(Id::kRegistryOrganisation);
    const QString application = QLatin1String(Id::kRegistryApplication);
    const QString file = locator->filePath(P::SettingsScope::Machine, organisation, application);
    // Checked before the registry is opened, because its content decides which code gets loaded.
    if (!QFileInfo::exists(file) || !P::isOwnerSafe(file)) return {};
    // A slash separates groups in a key, so a name containing one would lead to a different
    // record. The class id read below is held to the same rule.
    if (progId.isEmpty() || progId.contains(QLatin1Char('/'))) return {};
    const std::shared_ptr<QSettings> registry = locator->open(P::SettingsScope::Machine, organisation, application);
    const QString classId = registry->value(registryKey(Id::kProgIdGroup, progId, Id::kClassIdKey)).toString();
    if (classId.isEmpty() || classId.contains(QLatin1Char('/'))) return {};
    const QString path = registry->value(registryKey(Id::kClassGroup, classId, Id::kLibraryPathKey)).toString();
    // A missing value reads as an empty text, which is not absolute either and ends the same way.
    return QDir::isAbsolutePath(path) ? path : QString();
}

std::shared_ptr<HostedControl> HostedControl::load(const QString& path, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error != nullptr) *error = why;
        return nullptr;
    };
    // dlopen searches the system's library directories for a name without a slash, so only an
    // absolute path is accepted.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return fail(QStringLiteral("the control is not registered"));
    QString why;
    // This has to come before dlopen, which already runs the library's initialisers.
    if (!P::isOwnerSafe(path, &why)) return fail(QStringLiteral("the control's library may not be loaded: ") + why);
    // RTLD_NOW makes unresolved symbols fail here instead of at some later call; RTLD_LOCAL keeps
    // the library's symbols from being used to resolve those of others.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(QString::fromLocal8Bit(::dlerror()));
    ControlExports exports;
    // Stops at the first missing name. A partly filled table never leaves this function.
    const bool complete = resolve(handle, "PimbletModuleInit", exports.moduleInit) &&
                          resolve(handle, "PimbletModuleExit", exports.moduleExit) &&
                          resolve(handle, "DllRegisterServer", exports.registerServer) &&
                          resolve(handle, "DllUnregisterServer", exports.unregisterServer) &&
                          resolve(handle, "PimbletCreate", exports.create) &&
                          resolve(handle, "PimbletInvoke", exports.invoke) &&
                          resolve(handle, "PimbletRelease", exports.release) &&
                          resolve(handle, "PimbletFreeString", exports.freeString) &&
                          resolve(handle, "PimbletShowPropertyPage", exports.showPropertyPage);
    // The module has not been started yet, so the library is closed without moduleExit.
    if (!complete) {
        ::dlclose(handle);
        return fail(QStringLiteral("the library is not the control"));
    }
    if (exports.moduleInit() == 0) {
        // The control cannot work here: it goes again.
        ::dlclose(handle);
        return fail(QStringLiteral("the control's module did not start (its dialog library is missing)"));
    }
    // The constructor is private, which rules out make_shared. An object exists only after
    // moduleInit succeeded, so the destructor's moduleExit always has its matching start.
    return std::shared_ptr<HostedControl>(new HostedControl(handle, exports));
}

HostedControl::~HostedControl() {
    // The module ends; its code stays loaded, since windows and threads it made may still
    // reach it while the process ends.
    m_exports.moduleExit();
}

void showErrorBox(const char* text, std::int64_t) {
    // The box belongs to the application's own thread; elsewhere the message is written out.
    const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast also gives null when the application is a plain QCoreApplication, which cannot show
    // widgets.
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        std::fprintf(stderr, "%s\n", text);
        return;
    }
    TokenMessageBox box(kMessageButtonsOk, QMessageBox::Ok, QString::fromUtf8(text), kMessageIconCritical,
                        QApplication::activeWindow());
    // Blocks until the box is closed, and with it the control's call that reported the error.
    box.exec();
}

HostInstance::HostInstance(std::shared_ptr<HostedControl> control, std::string pageUrl, std::int64_t window,
                           ErrorBox errorBox)
    : m_hosted(std::move(control)), m_pageUrl(std::move(pageUrl)), m_window(window), m_errorBox(errorBox) {
    // Without a control m_control stays null: valid() is false and call() answers
    // PIMBLET_E_POINTER.
    if (!m_hosted) return;
    // The site carries this object's address, so the object must not move while the control lives;
    // copying is deleted for it. All members are set by now, so the callbacks can already be used
    // during create.
    const PimbletSite site{this, &HostInstance::pageAddress, &HostInstance::windowId, &HostInstance::showError};
    m_control = m_hosted->exports().create(&site);
}

HostInstance::~HostInstance() {
    // m_hosted is still held here, since members are destroyed after this body, so the exports
    // remain usable.
    if (m_control != nullptr) m_hosted->exports().release(m_control);
}

// Nothing is sent to the control; it gets the new address the next time it calls pageAddress.
void HostInstance::navigate(std::string pageUrl) { m_pageUrl = std::move(pageUrl); }

int HostInstance::pageAddress(void* host, char* buffer, std::size_t size) {
    const auto* self = static_cast<const HostInstance*>(host);
    if (self->m_pageUrl.empty() || size == 0) return 0;
    // Leaves one byte for the closing zero: a buffer of 8 receives at most 7 bytes of the address.
    // The cut counts bytes, not characters.
    const std::size_t length = std::min(self->m_pageUrl.size(), size - 1);
    std::memcpy(buffer, self->m_pageUrl.data(), length);
    buffer[length] = '\0';
    return 1;
}

std::int64_t HostInstance::windowId(void* host) { return static_cast<const HostInstance*>(host)->m_window; }

void HostInstance::showError(void* host, const char* text) {
    const auto* self = static_cast<const HostInstance*>(host);
    // Without an error box the message is dropped.
    if (self->m_errorBox != nullptr) self->m_errorBox(text, self->m_window);
}

CallResult HostInstance::call(std::int32_t dispatchId, const std::vector<CallArgument>& arguments) {
    CallResult answer;
    if (m_control == nullptr) {
        answer.status = PIMBLET_E_POINTER;
        return answer;
    }
    std::vector<PimbletArgument> values;
    values.reserve(arguments.size());
    for (const CallArgument& argument : arguments) {
        // Texts are passed as pointers into `arguments`, which stays alive and unchanged until
        // invoke has returned.
        values.push_back(argument.isText ? PimbletArgument{PIMBLET_VALUE_STRING, 0, argument.text.c_str()}
                                         : PimbletArgument{PIMBLET_VALUE_LONG, argument.number, nullptr});
    }
    PimbletResult result{};
    answer.status = m_hosted->exports().invoke(m_control, dispatchId, values.data(),
                                               static_cast<std::uint32_t>(values.size()), &result);
    if (result.kind == PIMBLET_VALUE_LONG) answer.number = result.number;
    if (result.kind == PIMBLET_VALUE_STRING && result.text != nullptr) {
        // Copied first, because the control's text is then handed back to the control's own
        // freeString and may not be read afterwards.
        answer.text = std::string(result.text);
        m_hosted->exports().freeString(result.text);
    }
    return answer;
}

void HostInstance::showPropertyPage() {
    if (m_control != nullptr) m_hosted->exports().showPropertyPage(m_control);
}

}  // namespace ZEL::Tavolix::PimbletHost
