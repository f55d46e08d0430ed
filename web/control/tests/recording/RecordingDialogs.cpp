/*
 * Stands in for the dialog library by answering the TVUI_ exports from a script and logging each
 * call. Every export first goes through enter(), which copies the incoming block into the log and
 * looks up the result; only an accepted result then makes Check, Pin or Next write fixed answers
 * into the block. Script and log live in one Record behind one mutex, which the recording_
 * functions use to set results and read calls back. A test that needs a clean log calls
 * recording_reset() first, because calls pile up until then.
 */
#include "RecordingDialogs.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// C linkage keeps the names unmangled and default visibility keeps them exported, which lookup by
// name depends on.
#define RECORDING_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ZEL::Tavolix;

namespace {

constexpr int kAccepted = 1;

struct Script {
    std::map<std::string, int> results;
    int entryKind = kEntrySoftToken;
};

struct Record {
    std::mutex lock;
    Script script;
    std::vector<RecordedCall> calls;
};

// The static is built on first use, so no export depends on the initialisation order of globals.
Record& record() {
    static Record r;
    return r;
}

Script defaultScript() {
    Script s;
    s.results = {{"TVUI_Init", 0}, {"TVUI_Check", kAccepted}, {"TVUI_Pin", kAccepted}, {"TVUI_Next", kAccepted}};
    return s;
}

// Records the call and answers the scripted result.
int enter(const char* name, const TvuiContext* block, Script* script) {
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    // An empty result map means nobody has set a script yet, so the library also answers sensibly
    // without a prior reset.
    if (r.script.results.empty()) r.script = defaultScript();
    RecordedCall call{};
    // The record starts zeroed and at most 15 characters are copied, so the name keeps its closing
    // NUL.
    std::strncpy(call.name, name, sizeof(call.name) - 1);
    // The copy is taken before the export writes its answers, so the log shows what the caller
    // passed in.
    if (block != nullptr) std::memcpy(&call.block, block, sizeof(TvuiContext));
    r.calls.push_back(call);
    // The caller gets its own copy of the script because the lock is released on return.
    if (script != nullptr) *script = r.script;
    const auto found = r.script.results.find(name);
    // A name without a scripted result, such as TVUI_Close by default, answers 0.
    return found == r.script.results.end() ? 0 : found->second;
}

// The passcode of a software token as the real library delivers it: current and next alike.
[[maybe_unused]] void deliver(TvuiContext* block) {
    writeContextText(block->passcode, kRecordedPasscode);
    writeContextText(block->tokencode, kRecordedTokencode);
    writeContextText(block->nextPasscode, kRecordedPasscode);
    writeContextText(block->nextTokencode, kRecordedTokencode);
}

}  // namespace

RECORDING_EXPORT void recording_reset() {
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.calls.clear();
    r.script = defaultScript();
}

RECORDING_EXPORT void recording_set_result(const char* exportName, int result) {
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    // The defaults must go in before the single result: one entry would make the map non-empty,
    // and the other exports would then answer 0 instead of their defaults.
    if (r.script.results.empty()) r.script = defaultScript();
    r.script.results[exportName] = result;
}

RECORDING_EXPORT void recording_set_entry_kind(int entryKind) {
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    // Without this, the first enter() would replace the whole script and lose the entry kind set
    // here.
    if (r.script.results.empty()) r.script = defaultScript();
    r.script.entryKind = entryKind;
}

RECORDING_EXPORT std::size_t recording_call_count() {
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.calls.size();
}

RECORDING_EXPORT bool recording_call(std::size_t index, RecordedCall* out) {
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    if (index >= r.calls.size() || out == nullptr) return false;
    *out = r.calls[index];
    return true;
}

RECORDING_EXPORT std::size_t recording_calls_of(const char* exportName) {
    Record& r = record();
    const std::lock_guard<std::mutex> guard(r.lock);
    std::size_t count = 0;
    for (const RecordedCall& call : r.calls) count += std::strcmp(call.name, exportName) == 0 ? 1 : 0;
    return count;
}

#ifndef RECORDING_WITHOUT_INIT
RECORDING_EXPORT int TVUI_Init(TvuiContext* block) { return enter("TVUI_Init", block, nullptr); }
#endif

#ifndef RECORDING_WITHOUT_CHECK
// As the real library: a pending new PIN after a software token gives the next passcode
// without a dialog; otherwise the "dialog" answers with the scripted entry.
RECORDING_EXPORT int TVUI_Check(TvuiContext* block) {
    Script script;
    const int result = enter("TVUI_Check", block, &script);
    if (result != kAccepted) return result;
    // This path asks for nothing, so user name, PIN and serial stay as the block brought them;
    // resetting pinState makes the next check take the dialog path.
    if (block->entryKind == kEntrySoftToken && block->pinState == kPinStateFromNextCode) {
        deliver(block);
        block->pinState = kPinStateIdle;
        return kAccepted;
    }
    block->entryKind = script.entryKind;
    block->entryKindCopy = script.entryKind;
    writeContextText(block->userName, kRecordedUser);
    // A typed passcode fills only the user name and passcode; the PIN, serial and code fields stay
    // untouched.
    if (script.entryKind != kEntrySoftToken) {
        writeContextText(block->passcode, kRecordedPasscode);
        return kAccepted;
    }
    writeContextText(block->pin, kRecordedTypedPin);
    writeContextText(block->tokenSerial, kRecordedSerial);
    writeContextText(block->nickname, kRecordedNickname);
    // Reached with a pending PIN state only when the block came in with another entry kind, for
    // example 1 while the script chooses 2.
    if (block->pinState == kPinStateFromNextCode) block->pinState = kPinStateIdle;
    deliver(block);
    writeContextText(block->lastPin, contextText(block->pin));
    return kAccepted;
}
#endif

RECORDING_EXPORT int TVUI_Pin(TvuiContext* block) {
    const int result = enter("TVUI_Pin", block, nullptr);
    // A refused result leaves the block unchanged; an accepted one needs a block that is not null.
    if (result == kAccepted) writeContextText(block->pin, kRecordedNewPin);
    return result;
}

RECORDING_EXPORT int TVUI_Next(TvuiContext* block) {
    const int result = enter("TVUI_Next", block, nullptr);
    if (result == kAccepted) {
        // Both fields get 33334444, which differs from the 11112222 of a check, so a test can see
        // which export answered last.
        writeContextText(block->nextPasscode, kRecordedNextPasscode);
        writeContextText(block->passcode, kRecordedNextPasscode);
    }
    return result;
}

RECORDING_EXPORT void TVUI_Close(TvuiContext* block) { static_cast<void>(enter("TVUI_Close", block, nullptr)); }
