#pragma once

// The host's side of the control: the library found through its registration and loaded by
// that absolute path, its module started (a library whose start fails is unloaded again), and
// instances, each with its own site: the page it serves, the window it sits in and the error
// box.

#include "pimblet/Pimblet.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZEL::Tavolix::PimbletHost {

inline constexpr const char* kControlProgramName = "PIMBLET.PimbletCtrl.1";

// The library a registered programmatic name leads to: its class record's absolute path; an
// empty text when the name, its class or the path is missing, or when the registry file may
// be written by someone other than its owner or root (it chooses code to load).
[[nodiscard]] QString registeredLibrary(const QString& progId);

struct ControlExports {
    decltype(&PimbletModuleInit) moduleInit = nullptr;
    decltype(&PimbletModuleExit) moduleExit = nullptr;
    decltype(&DllRegisterServer) registerServer = nullptr;
    decltype(&DllUnregisterServer) unregisterServer = nullptr;
    decltype(&PimbletCreate) create = nullptr;
    decltype(&PimbletInvoke) invoke = nullptr;
    decltype(&PimbletRelease) release = nullptr;
    decltype(&PimbletFreeString) freeString = nullptr;
    decltype(&PimbletShowPropertyPage) showPropertyPage = nullptr;
};

class HostedControl {
public:
    // Loads the library at this absolute path (owned by the caller or root, written by no one
    // else) and starts its module; null with the reason in `error` otherwise.
    [[nodiscard]] static std::shared_ptr<HostedControl> load(const QString& path, QString* error);
    ~HostedControl();
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    [[nodiscard]] const ControlExports& exports() const { return m_exports; }

private:
    HostedControl(void* handle, const ControlExports& exports) : m_handle(handle), m_exports(exports) {}
    void* m_handle;
    ControlExports m_exports;
};

// Shows an error message of the control: the system's message box, critical, with OK.
using ErrorBox = void (*)(const char* text, std::int64_t window);
void showErrorBox(const char* text, std::int64_t window);

// One value a call returns: a number, a text, or nothing (AboutBox); or the failure of the
// call itself.
struct CallResult {
    std::int32_t status = PIMBLET_S_OK;
    std::optional<std::int32_t> number;
    std::optional<std::string> text;
};

struct CallArgument {
    bool isText = false;
    std::int32_t number = 0;
    std::string text;
};

class HostInstance {
public:
    HostInstance(std::shared_ptr<HostedControl> control, std::string pageUrl, std::int64_t window,
                 ErrorBox errorBox = &showErrorBox);
    ~HostInstance();
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;

    [[nodiscard]] bool valid() const { return m_control != nullptr; }
    // The page the instance serves from now on (the user went to another address).
    void navigate(std::string pageUrl);
    [[nodiscard]] CallResult call(std::int32_t dispatchId, const std::vector<CallArgument>& arguments);
    void showPropertyPage();

private:
    static int pageAddress(void* host, char* buffer, std::size_t size);
    static std::int64_t windowId(void* host);
    static void showError(void* host, const char* text);

    std::shared_ptr<HostedControl> m_hosted;
    std::string m_pageUrl;
    std::int64_t m_window;
    ErrorBox m_errorBox;
    PimbletControl* m_control = nullptr;
};

}  // namespace ZEL::Tavolix::PimbletHost
