// SHA-1 (FIPS 180-4) and HMAC-SHA1 (RFC 2104), one-shot and incremental, behind request signing.
// The context is a plain value: it holds the running digest and, for HMAC, the two key pads, so an
// HMAC context can be reset and reused with the same key. Any thread, one context per thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct sha1_context {
    uint32_t total[2];        // bytes hashed so far: low word, high word
    uint32_t state[5];        // chaining values
    unsigned char buffer[64]; // block being filled
    unsigned char ipad[64];   // HMAC inner pad (key XOR 0x36)
    unsigned char opad[64];   // HMAC outer pad (key XOR 0x5c)
};

void sha1_starts(sha1_context& context);
void sha1_update(sha1_context& context, const unsigned char* input, size_t length);
void sha1_finish(sha1_context& context, unsigned char output[20]);
void sha1(const unsigned char* input, size_t length, unsigned char output[20]);

// A key longer than 64 bytes is replaced by its SHA-1.
void sha1_hmac_starts(sha1_context& context, const unsigned char* key, size_t keyLength);
void sha1_hmac_update(sha1_context& context, const unsigned char* input, size_t length);
void sha1_hmac_finish(sha1_context& context, unsigned char output[20]);
// Starts a new message with the key given to sha1_hmac_starts.
void sha1_hmac_reset(sha1_context& context);
void sha1_hmac(const unsigned char* key, size_t keyLength, const unsigned char* input, size_t length,
               unsigned char output[20]);
