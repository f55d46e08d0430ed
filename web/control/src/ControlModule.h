#pragma once

// The control's module-wide state: the dialog library, whether its dialogs are initialised,
// the live block every dialog export is given, and the request state saved between control
// instances. One lock guards all of it; every entry of the library holds it for the whole
// call, so requests from instances on different threads never interleave.
//
// The live block belongs to one page origin at a time. A request from another origin ends the
// dialogs and starts on a wiped block; the state saved for an origin is restored only to it;
// the answers are read only by pages of the block's origin.

#include "DialogLibrary.h"
#include "PageSite.h"

#include "context/TvuiContext.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ZEL::Tavolix::Pimblet {

class ControlModule {
public:
    static ControlModule& instance();

    // The lock every entry holds. Recursive, since a modal dialog's event loop may deliver
    // another call of the same thread.
    [[nodiscard]] std::recursive_mutex& lock() { return m_lock; }

    // Loads the dialog library; false when it cannot be loaded.
    [[nodiscard]] bool start();
    // Ends the dialogs, lets the library go and wipes every block.
    void stop();

    // First-use initialisation for a request of this page: true when the dialogs are up and
    // the live block belongs to the page's origin and holds its address. `showError` shows
    // the failure message.
    [[nodiscard]] bool ensureInitialised(const Page& page, const std::function<void(const char*)>& showError);

    // A control instance goes away: its origin's state is saved when the last answer came
    // from a software token, and the dialogs end.
    void instanceGone();

    [[nodiscard]] ContextExport contextExport(const char* name) const;
    [[nodiscard]] TvuiContext& live() { return m_live; }
    // Whether the live block holds the answers of this page's origin.
    [[nodiscard]] bool answersPage(const Page& page) const;

    // The PIN in the block is the new PIN a PIN request accepted, not one typed to
    // authenticate: only then does the page get it.
    void setPinIsNew(bool isNew) { m_pinIsNew = isNew; }
    [[nodiscard]] bool pinIsNew() const { return m_pinIsNew; }

    [[nodiscard]] bool initialised() const { return m_initialised; }
    [[nodiscard]] std::size_t savedStateCount() const { return m_saved.size(); }

private:
    ControlModule() = default;
    void endDialogs();
    void saveLiveState();
    void moveToOrigin(const std::string& origin);
    void wipeAll();

    struct BlockWiper {
        void operator()(TvuiContext* block) const noexcept;
    };
    using SavedBlock = std::unique_ptr<TvuiContext, BlockWiper>;

    std::recursive_mutex m_lock;
    std::unique_ptr<DialogLibrary> m_library;
    bool m_initialised = false;
    bool m_pinIsNew = false;
    TvuiContext m_live{};
    std::optional<std::string> m_liveOrigin;
    std::map<std::string, SavedBlock> m_saved;
};

}  // namespace ZEL::Tavolix::Pimblet
