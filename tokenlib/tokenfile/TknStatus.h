#pragma once

// Status codes of the token batch file library: 0 or a negative code, never an exception.

inline constexpr int kTknOk = 0;
inline constexpr int kTknErrArgument = -1;     // null context or missing required argument
inline constexpr int kTknErrNotKeyed = -3;     // AES context without a key
inline constexpr int kTknErrBeforeEpoch = -5;  // a date before 1970
inline constexpr int kTknErrCrypto = -6;       // an AES or toolkit failure
inline constexpr int kTknErrRange = -7;        // a value outside its range
