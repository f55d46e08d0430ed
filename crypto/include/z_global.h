#pragma once

// Process-wide start and end of the toolkit. Every Z_GLOBAL_init that succeeds adds one
// reference to the process registry and must be paired with Z_GLOBAL_cleanup; the last
// clean-up runs the registered clean-ups in reverse order and forgets the registry.

[[nodiscard]] int Z_GLOBAL_init();
void Z_GLOBAL_cleanup();
