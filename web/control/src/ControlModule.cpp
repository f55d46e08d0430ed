/*
 * Keeps one live context block for the dialog library and moves it between page origins.
 * ensureInitialised prepares it: a change of origin saves the old origin's request state, closes
 * the dialogs and wipes the block, then the library's init export runs and any state saved earlier
 * for the new origin is put back. start must have loaded the library first, or no init export is
 * found and the request fails.
 */
#include "ControlModule.h"

#include "ControlIdentity.h"
#include "RequestState.h"

namespace ZEL::Tavolix::Pimblet {

namespace {

constexpr int kInitFailed = -1;

}  // namespace

ControlModule& ControlModule::instance() {
    static ControlModule module;
    return module;
}

void ControlModule::BlockWiper::operator()(TvuiContext* block) const noexcept {
    wipeBlock(*block);
    delete block;
}

bool ControlModule::start() {
    if (!m_library) m_library = DialogLibrary::load(dialogLibraryPath());
    return m_library != nullptr;
}

// The library must still be loaded while endDialogs calls its close export, and that call gets the
// live block, so the wiping comes last.
void ControlModule::stop() {
    endDialogs();
    m_library.reset();
    wipeAll();
}

ContextExport ControlModule::contextExport(const char* name) const {
    return m_library ? m_library->contextExport(name) : nullptr;
}

void ControlModule::endDialogs() {
    if (!m_initialised) return;
    if (m_library) {
        if (CloseExport close = m_library->closeExport()) close(&m_live);
    }
    m_initialised = false;
}

void ControlModule::saveLiveState() {
    if (!m_liveOrigin || m_live.entryKind != kEntrySoftToken) return;
    // The first save for an origin finds a null entry here and gives it a zeroed block.
    SavedBlock& saved = m_saved[*m_liveOrigin];
    if (!saved) saved = SavedBlock(new TvuiContext{});
    copyRequestState(*saved, m_live);
}

void ControlModule::moveToOrigin(const std::string& origin) {
    if (m_liveOrigin == origin) return;
    // The old origin keeps its answers for itself; the block the new one starts on holds none.
    saveLiveState();
    endDialogs();
    wipeBlock(m_live);
    m_pinIsNew = false;
    m_liveOrigin = origin;
}

bool ControlModule::ensureInitialised(const Page& page, const std::function<void(const char*)>& showError) {
    moveToOrigin(page.origin);
    if (m_initialised) {
        // The page's own address before each request, never one the script gave.
        writeContextText(m_live.pageUrl, page.url);
        return true;
    }
    startBlock(m_live, page.url);
    m_pinIsNew = false;
    if (ContextExport init = contextExport(kInitExport)) m_initialised = init(&m_live) != kInitFailed;
    if (m_initialised) {
        // Restored last, so that neither startBlock nor init overwrites the saved answers.
        if (const auto saved = m_saved.find(page.origin); saved != m_saved.end()) copyRequestState(m_live, *saved->second);
        return true;
    }
    showError(kInitFailedMessage);
    return false;
}

// The origin stays set, so answersPage still holds for its pages; the next request runs init again
// and gets any saved state back.
void ControlModule::instanceGone() {
    saveLiveState();
    endDialogs();
}

bool ControlModule::answersPage(const Page& page) const { return m_liveOrigin && *m_liveOrigin == page.origin; }

void ControlModule::wipeAll() {
    wipeBlock(m_live);
    m_saved.clear();
    m_liveOrigin.reset();
    m_pinIsNew = false;
}

}  // namespace ZEL::Tavolix::Pimblet
