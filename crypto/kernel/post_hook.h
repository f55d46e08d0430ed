#pragma once

// The hook that digest and cipher contexts run after an operation whose method asks for it
// (digest flag 0x8000, cipher flag 0x200000). It does nothing; no record sets those flags.
void zi_op_post_hook();
