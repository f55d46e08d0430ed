#pragma once

// What the control does with the context block it shares with the dialog library: the
// request state carried from one control instance to the next, the block a first request
// starts from, and the wipe of everything secret in a block.

#include "context/TvuiContext.h"

#include <string_view>

namespace ZEL::Tavolix::Pimblet {

// Copies the state fields (the PIN progress and every answer of the last authentication)
// from `source` into `destination`, and nothing else: the page address, the window, the
// request's time, the PIN policy and the broker choice stay as they are.
void copyRequestState(TvuiContext& destination, const TvuiContext& source) noexcept;

// Zeroes the whole block, then gives it the page address, the layout version and the broker
// choice (the control always reaches the tokens through the broker).
void startBlock(TvuiContext& block, std::string_view pageUrl) noexcept;

// Zeroes the whole block so that no code or PIN stays in memory.
void wipeBlock(TvuiContext& block) noexcept;

}  // namespace ZEL::Tavolix::Pimblet
