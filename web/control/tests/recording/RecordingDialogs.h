#pragma once

// A dialog library of the test tree, in place of the real one: it answers the control's
// exports as a script says, writes answers into the block the way the real library does, and
// records every call with a copy of the block it was given. It can fail where the real one
// cannot (TVUI_Init answering -1, any result on demand), and variants leave out an export.
// Tests reach its script and record through the extra exports below, looked up by name in the
// same loaded file.

#include "context/TvuiContext.h"

#include <cstddef>

extern "C" {

struct RecordedCall {
    char name[16];
    ZEL::Tavolix::TvuiContext block;  // as the export received it
};

// Forgets every call and goes back to the default script: TVUI_Init 0, the others 1.
void recording_reset();
// The result an export gives from now on ("TVUI_Init", "TVUI_Check", "TVUI_Pin", "TVUI_Next").
void recording_set_result(const char* exportName, int result);
// What an accepted TVUI_Check chooses: the kind of entry (1 typed passcode, 2 software token).
void recording_set_entry_kind(int entryKind);
std::size_t recording_call_count();
// A copy of call `index`; false past the end.
bool recording_call(std::size_t index, RecordedCall* out);
// The number of calls of one export.
std::size_t recording_calls_of(const char* exportName);
}

// What the library writes, so tests can tell its answers apart.
inline constexpr const char* kRecordedPasscode = "11112222";
inline constexpr const char* kRecordedTokencode = "2222";
inline constexpr const char* kRecordedNextPasscode = "33334444";
inline constexpr const char* kRecordedTypedPin = "1111";
inline constexpr const char* kRecordedNewPin = "5678";
inline constexpr const char* kRecordedSerial = "000123456789";
inline constexpr const char* kRecordedNickname = "Recorded token";
inline constexpr const char* kRecordedUser = "typed-user";
