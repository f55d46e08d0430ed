#pragma once

// The desktop's compiled-in pictures (resources/desktop_images.qrc) live in a static library,
// whose resource table the linker would otherwise drop: every window and dialog that shows one
// registers the table first. Safe to call from any place any number of times.

namespace ZEL::Tavolix {

void ensureDesktopResources();

}  // namespace ZEL::Tavolix
