// Digests, the database cipher and the text encodings, as free functions over byte strings.
// SHA-256 and HMAC-SHA256 print lower-case hexadecimal; AES-128-CBC pads with zeros and uses one fixed
// initialisation vector, so equal texts give equal ciphertexts (the server looks rows up by ciphertext).
// Every malloc'ed result belongs to the caller, who releases it with free(). Errors go to the log.
#pragma once

#include <cstdint>

// SHA-256 of text (up to its zero) as 64 lower-case hexadecimal digits and a zero: out holds 65 bytes.
// Any thread; does not block. Returns true.
bool calculateSHA256(const char* text, char* out);

// HMAC-SHA256 keyed with key (up to its zero) over text; 65 bytes as above. Any thread. Returns true.
bool calculateHMACSHA256(const char* text, const char* key, char* out);

// 64 characters drawn uniformly from [0-9A-Za-z] with the cryptographic random source, and a zero:
// out holds 65 bytes. Any thread. False (with a trace) only when the random source fails.
bool generateSalt(char* out);

// The process-wide AES state: the key and the fixed initialisation vector come from the deployment's
// configuration (never from the code or client.db). Until initAES is called the cipher is disabled and
// the database's "encrypt" and "decrypt" pass text through. All AES functions run on the thread that
// executes database statements; they share process-wide buffers and take no lock.

// Keys the cipher with the first 16 bytes of key (shorter keys padded with zeros) and enables it.
void initAES(const char* key);
// Sets the fixed initialisation vector from its two 64-bit halves (high half first, big-endian bytes).
// All zeros until set.
void setAESInitialisationVector(uint64_t high, uint64_t low);
// Reads the key from the environment variable VELMORA_AES_KEY and, when present, the vector from
// VELMORA_AES_IV (32 hexadecimal digits). False, leaving the cipher as it was, when no key is set or the
// vector is malformed (with a trace).
bool initAESFromEnvironment();
// Forgets the key and disables the cipher again, as before initAES.
void disableAES();
bool enabledAES();

// Encrypts text and its zero, padded with zeros to ((strlen + 1) rounded down to 16) + 16 bytes; size
// receives that length. The result is a process-wide buffer valid until the next encryptAES or
// decryptAES. Null (with a trace) while disabled or when memory runs out.
unsigned char* encryptAES(const char* text, unsigned long& size);
// Decrypts size bytes (a multiple of 16) into a process-wide buffer, zero-terminated even when the data
// holds no zero; the text ends at its first zero. Valid until the next call of either function. Null
// (with a trace) while disabled, for a size that is not a multiple of 16, or when memory runs out.
unsigned char* decryptAES(const unsigned char* data, unsigned long size);

// Standard Base64 without line breaks; outLength = 4 * ceil(length / 3). malloc'ed, zero-terminated;
// null (with a trace) when memory runs out or length is negative.
char* base64(const void* data, int length, int* outLength);
// Decodes Base64 groups of four (characters outside the alphabet count as 0, a missing tail of the last
// group as well); outLength = length * 3 / 4 minus the "=" among the last two characters. Reads no byte
// at or beyond text + length. malloc'ed, not zero-terminated; null with outLength 0 (and a trace) for a
// length of 1 or less or when memory runs out.
unsigned char* unbase64(const char* text, int length, int* outLength);
// The text of base64(), malloc'ed and zero-terminated.
char* base64_encode(const unsigned char* data, int length);

// Upper-case hexadecimal digit of the low four bits.
char to_hex(char code);
// Percent-encodes every byte except ASCII letters, digits, "-._~" and the ASCII bytes in keep (may be
// null); bytes of 128 and above are always encoded. malloc'ed, zero-terminated; null when memory runs out.
char* url_encode(const char* text, const char* keep);
