#pragma once

// Keys, ciphers and MACs of the token batch files. One 16-byte batch secret protects a file:
// the header's Secret carries it enciphered under a key derived from the two key inputs and
// the batch Name; from it come the batch and token encryption and MAC keys. Values marked
// with "=" are AES-128 counter mode under an encryption key; HeaderMAC and TokenMAC are the
// format's CBC-MACs over the element lines of a parse tree.

#include <cstdint>

struct TknContext;
struct TknXmlTree;

enum class TknKeyLevel { Batch, Token };

// One derived key: the CBC-MAC of purpose name (bytes 0..31) and text (32..63) under `key`
// with the purpose constant as IV. -28 null output or key, -29 reset failure, -30 other failure.
[[nodiscard]] int TknDeriveKey(std::uint8_t out[16], const char* purpose, const char* text, const std::uint8_t key[16],
                               const std::uint8_t constant[16]);
// Both keys of a level from the batch secret: batch keys from Name, token keys from the
// record's SN. -1 null context, -30 or the second derivation's code.
[[nodiscard]] int TknDeriveKeys(TknContext* ctx, TknKeyLevel level);
// The secret key from the key inputs (Origin and Dest stand in for empty ones) and Name:
// 1000 five-block CBC-MACs XORed. -28 on any failure.
[[nodiscard]] int TknDeriveSecretKey(const TknContext* ctx, std::uint8_t out[16], const char* input1, const char* input2);
// Batch secret from the Secret text (reading). -6 AES failure, -28 secret key failure.
[[nodiscard]] int TknDecryptSecret(TknContext* ctx);
// Secret text from the batch secret (writing); the key inputs are wiped. -6, -28.
[[nodiscard]] int TknEncryptSecret(TknContext* ctx);

// Counter-mode value cipher; the counter block is textA[0..8) and textB[0..8), zero-padded.
// Enciphering writes at most capacity - 1 base64 characters and a terminator and returns
// their number; deciphering decodes at most `capacity` bytes into `out` and returns their
// number. Every failure gives 0.
[[nodiscard]] int TknEncryptValue(char* out, int capacity, const std::uint8_t* bytes, int count, const std::uint8_t key[16],
                                  const char* textA, const char* textB);
[[nodiscard]] int TknDecryptValue(std::uint8_t* out, int capacity, const char* text, const std::uint8_t key[16],
                                  const char* textA, const char* textB);

// The MAC of the tree's element lines ("path text\n" of each element with text, leaving out
// those whose path ends in "MAC"), one MAC update per line. -13 on any failure.
[[nodiscard]] int TknComputeMac(const TknXmlTree* tree, std::uint8_t out[16], const std::uint8_t key[16],
                                const std::uint8_t iv[16]);

// Fills `out` with `count` fresh random bytes from getrandom(2); -29 on failure.
[[nodiscard]] int TknGatherEntropy(std::uint8_t* out, int count);

// Replaces the random source of TknGatherEntropy for the whole process (null puts getrandom
// back), set only while no draw runs: tests and the comparison with the second implementation make files byte for byte
// from chosen bytes. The source answers 0, or non-zero for a failed draw.
using TknEntropySource = int (*)(std::uint8_t* out, int count, void* user);
void TknSetEntropySource(TknEntropySource source, void* user);

// The compact records' scramble of a 72-byte block as 18 big-endian words; its own inverse.
void TknScrambleWords(std::uint8_t block[72]);

// The element line of one element into `out` (room for 245 + 1 + 4096 + 1 characters and a
// terminator); its length, 0 for an element without text.
int TknElementLine(const TknXmlTree* tree, int index, char* out);
inline constexpr int kTknElementLineRoom = 245 + 1 + 4096 + 1 + 1;

// The batch signature: RSA with SHA-1 and PKCS #1 v1.5 padding over the element lines of the
// header and every record, MAC elements included. TknVerifyInit attaches the public key (DER,
// as the certificate hands it out) and a verification object, replacing any attached before;
// -1 null context, -27 on any toolkit failure. Ordinary reading attaches nothing, so the
// update then feeds nothing (-14 when feeding fails). TknVerifyRestart starts the check over
// with the attached key, so a batch check covers only what it reads itself. The final check
// gives 0 for a good signature, -16 for one that does not match, -27 on a toolkit failure and
// -28 without a verification attached. TknVerifyRelease frees the objects (closing calls it).
[[nodiscard]] int TknVerifyInit(TknContext* ctx, const std::uint8_t* publicKey, int length);
[[nodiscard]] int TknSignatureUpdate(const TknXmlTree* tree, TknContext* ctx);
[[nodiscard]] int TknVerifyRestart(TknContext* ctx);
[[nodiscard]] int TknVerifyFinal(TknContext* ctx);
void TknVerifyRelease(TknContext* ctx);

// Appends the TKNTrailer element (BatchSignature and BatchCertificate when not empty) to
// WorkBuffer at Position. -1 null context, -4 when it does not fit.
[[nodiscard]] int TknWriteTrailer(TknContext* ctx);
// Reads BatchSignature and BatchCertificate from the trailer in the tail window. -10 when
// the trailer's tags are missing, -12 when its elements are malformed or over their limits.
[[nodiscard]] int TknParseTrailer(TknContext* ctx);
