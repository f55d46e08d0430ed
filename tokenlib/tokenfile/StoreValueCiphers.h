#pragma once

// The ciphers under a token's seed password: DES (FIPS 46-3) or this system's own 8-round
// Feistel cipher on nibbles, chained in CBC with an all-zero initial value and a final partial
// block XORed with the encipherment of the last ciphertext block, so the length never
// changes. Every call sets its key up before it touches the buffer. The key state is
// process-wide; calls are serialised, so callers in different threads do not change each
// other's key.

#include <cstdint>

// `selector` 1 the Feistel cipher, any other value DES.
inline constexpr int kStoreCipherSelectorFeistel = 1;
inline constexpr int kStoreCipherSelectorDes = 0;
// Cipher types of the checking layer.
inline constexpr int kStoreCipherTypeDes = 1;
inline constexpr int kStoreCipherTypeFeistel = 2;

inline constexpr int kStoreCipherBlockBytes = 8;
inline constexpr int kStoreCipherMostKeyBits = 128;

// Enciphers or deciphers `length` bytes of `buffer` in place under the 8 bytes at `key`.
// `keyBits` is only checked (1 to 128). 0; -1 buffer or key missing, or keyBits above 128;
// -21 keyBits 0 or negative. A length of 0 or less changes nothing and answers 0.
int bufferEncrypt(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int selector);
int bufferDecrypt(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int selector);

// 1 gives the Feistel type (2), anything else DES (1).
int bufferCipherType(int selector);

// The checking layer: -1 buffer or key missing, or keyBits 0 or negative; -14 a type other
// than 1 or 2; else 0 once the buffer is processed.
int cipherEncryptBuffer(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int type);
int cipherDecryptBuffer(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int type);
