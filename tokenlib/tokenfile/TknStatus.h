#pragma once

// Status codes of the token batch file library: 0 or a negative code, never an exception.
// One code can mean different things in different steps (the table of the library); the
// names below give the main meaning and the comment the others.

inline constexpr int kTknOk = 0;
inline constexpr int kTknErrArgument = -1;      // null context or missing argument; buffers missing or not resized
inline constexpr int kTknErrOpen = -2;          // the file could not be opened; a null element of the parse tree
inline constexpr int kTknErrNullBytes = -2;    // null bytes or output given to the AES layer
inline constexpr int kTknErrNotKeyed = -3;      // AES context without a key; a window read failed; a date text without date or time
inline constexpr int kTknErrRead = -3;
inline constexpr int kTknErrDateText = -3;
inline constexpr int kTknErrWrite = -4;         // no file open for writing; output that does not fit; the trailer not serialised
inline constexpr int kTknErrBeforeEpoch = -5;   // a date before 1970; no element with a path; a negative length
inline constexpr int kTknErrNoElement = -5;
inline constexpr int kTknErrNegativeLength = -5;
inline constexpr int kTknErrWrappedLength = -5;  // a wrapped file shorter than its key material, or too long
inline constexpr int kTknErrCrypto = -6;        // an AES or toolkit failure; an over-long name or text in the parse tree
inline constexpr int kTknErrTooLong = -6;
inline constexpr int kTknErrRange = -7;         // a value outside its range; a null path
inline constexpr int kTknErrEmpty = -8;         // a missing or empty name, text or output
inline constexpr int kTknErrTreeFull = -9;      // a missing date; the parse tree is full
inline constexpr int kTknErrNesting = -10;      // markers or tags not found; malformed header or record; too deep
inline constexpr int kTknErrMalformed = -10;
inline constexpr int kTknErrNoOutput = -11;     // malformed compact lines; no output for the serialiser
inline constexpr int kTknErrIterationEnd = -12; // malformed trailer XML; end of an element iteration
inline constexpr int kTknErrMac = -13;          // a MAC could not be computed
inline constexpr int kTknErrTokenMac = -14;     // TokenMAC mismatch; the signature update failed
inline constexpr int kTknErrSignature = -16;    // not an XML-flavour file, or the batch signature does not match
inline constexpr int kTknErrNotSet = -17;       // a value is not set
inline constexpr int kTknErrMemory = -18;       // out of memory
inline constexpr int kTknErrNoPath = -19;       // TknOpen without a path
inline constexpr int kTknErrMode = -20;         // a mode other than 0 and 1; writing on a context not open for writing
inline constexpr int kTknErrNoCertBuffer = -21; // no output buffer for the certificate bytes
inline constexpr int kTknErrHeaderMac = -22;    // the key inputs do not fit the batch
inline constexpr int kTknErrFieldTooLong = -24; // a value longer than its field, or an output too small
inline constexpr int kTknErrNoMoreData = -25;   // nothing could be read, no further record
inline constexpr int kTknErrRecord = -26;       // no seed set; a record step failed
inline constexpr int kTknErrVerifySetup = -27;  // verification objects not set up, or failed inside the toolkit
inline constexpr int kTknErrNoKey = -28;        // no verification key; the secret key not derived
inline constexpr int kTknErrEntropy = -29;      // entropy could not be gathered; a derivation's reset failed
inline constexpr int kTknErrDerive = -30;       // a key derivation failed
inline constexpr int kTknErrDefaultLate = -31;  // a header default set after a record value
inline constexpr int kTknErrOccurrence = -32;   // an attribute occurrence not positive or not present
inline constexpr int kTknErrSeek = -33;         // seeking in the file failed
