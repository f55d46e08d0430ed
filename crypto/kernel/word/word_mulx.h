#pragma once

// The 16-word product and Montgomery reduction and the 32-word product, square and reduction
// for processors with BMI2 and ADX:
// each row of products runs two independent carry chains (adcx for the low halves, adox for
// the high halves) beside a flag-free multiply (mulx). Sixteen words is the size of each half
// of an RSA-2048 private operation, where almost all of its time goes. The fixed-size kernels
// of word.h choose these themselves once per process; callers need not.

#include "kernel/word/word.h"

// 1 when the processor has BMI2 and ADX (probed once), unless a test turned the choice off.
int zi_word_mulx_usable();
// Tests only: 0 makes the fixed-size kernels take their portable code on any processor, 1
// restores the probe's answer.
void zi_word_mulx_allow_for_testing(int allow);

// Only on processors where zi_word_mulx_usable() is 1. Same contracts as the Comba kernels.
void zi_word_mulx_mul16(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
void zi_word_mulx_reduce16(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);
// The same for 32 words (an RSA-2048 modulus: public operations, blinding, recombination).
void zi_word_mulx_mul32(ZiWord* r, const ZiWord* a, const ZiWord* b, int n);
void zi_word_mulx_sqr32(ZiWord* r, const ZiWord* a, int n);
void zi_word_mulx_reduce32(ZiWord* r, ZiWord* t, const ZiWord* m, int n, ZiWord inverse);
