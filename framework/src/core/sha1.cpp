// SHA-1 and HMAC-SHA1 (see sha1.h), written from FIPS 180-4 section 6.1 and RFC 2104.
// Blocks are compressed straight from the caller's input when the buffer is empty; only a partial
// block is copied into the context.
#include "sha1.h"

#include <cstring>

namespace {
// Computes SHA-1 over input that may arrive in pieces, and HMAC-SHA1 on top of the same context. A
// hash runs through starts, any number of updates and finish; the running byte total also tells
// how full the partial block is. For HMAC, starts derives two pads from the key and feeds the
// inner one, and finish hashes the inner digest again behind the outer pad. The one-call functions
// run the same sequence on a local context.
constexpr size_t s_block = 64;

// bits must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined.
uint32_t RotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

uint32_t ReadBigEndian(const unsigned char* bytes)
{
    // The casts come before the shifts, so a first byte of 0x80 or more is not shifted into the
    // sign bit of an int.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

void WriteBigEndian(uint32_t value, unsigned char* bytes)
{
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

// The message schedule is kept as a ring of its last 16 words.
void Compress(uint32_t state[5], const unsigned char block[s_block])
{
    uint32_t w[16];
    for (int t = 0; t < 16; ++t)
        w[t] = ReadBigEndian(block + 4 * t);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t) {
        // Slot t & 15 still holds the word from 16 rounds ago until it is overwritten here. For t
        // = 16 the slots read are 13, 8, 2 and 0.
        if (t >= 16)
            w[t & 15] = RotateLeft(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        uint32_t temp = RotateLeft(a, 5) + f + e + k + w[t & 15];
        // Shifted from the last variable to the first, so each value is copied before it is
        // overwritten.
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// The low word of the total is enough, because 2^32 is a multiple of 64.
size_t Buffered(const sha1_context& context) { return context.total[0] % s_block; }
} // namespace

// Leaves ipad and opad alone, which lets an HMAC context start a new hash under the same key.
void sha1_starts(sha1_context& context)
{
    context.total[0] = 0;
    context.total[1] = 0;
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
    context.state[4] = 0xc3d2e1f0;
}

void sha1_update(sha1_context& context, const unsigned char* input, size_t length)
{
    if (length == 0)
        return;
    // Taken before the total grows, as the fill level is derived from it.
    size_t filled = Buffered(context);
    uint64_t total = (uint64_t(context.total[1]) << 32 | context.total[0]) + length;
    context.total[0] = static_cast<uint32_t>(total);
    context.total[1] = static_cast<uint32_t>(total >> 32);

    // Tops up a partial block first. With 60 bytes buffered and 10 arriving, 4 complete the block,
    // which is compressed, and the other 6 end up in the buffer at the end.
    if (filled > 0) {
        size_t take = s_block - filled < length ? s_block - filled : length;
        memcpy(context.buffer + filled, input, take);
        input += take;
        length -= take;
        if (filled + take < s_block)
            return;
        Compress(context.state, context.buffer);
    }
    for (; length >= s_block; input += s_block, length -= s_block)
        Compress(context.state, input);
    memcpy(context.buffer, input, length);
}

void sha1_finish(sha1_context& context, unsigned char output[20])
{
    // Computed before the padding is added, because sha1_update counts the padding into the total
    // as well.
    uint64_t bits = (uint64_t(context.total[1]) << 32 | context.total[0]) * 8;
    size_t filled = Buffered(context);
    // 0x80, zeros up to 56 bytes into a block, then the bit count as a 64-bit big-endian number.
    unsigned char tail[2 * s_block] = {0x80};
    // The padding and the 8 length bytes must end on a block boundary. With 10 bytes buffered the
    // padding is 46, and 10 + 46 + 8 = 64; with 60 buffered there is no room left, so it is 60,
    // and 60 + 60 + 8 = 128.
    size_t padding = filled < 56 ? 56 - filled : 120 - filled;
    WriteBigEndian(static_cast<uint32_t>(bits >> 32), tail + padding);
    WriteBigEndian(static_cast<uint32_t>(bits), tail + padding + 4);
    sha1_update(context, tail, padding + 8);
    for (int i = 0; i < 5; ++i)
        WriteBigEndian(context.state[i], output + 4 * i);
}

void sha1(const unsigned char* input, size_t length, unsigned char output[20])
{
    sha1_context context;
    sha1_starts(context);
    sha1_update(context, input, length);
    sha1_finish(context, output);
}

// A key longer than one block is replaced by its digest. A shorter one acts as if filled up with
// zeros, since the pad bytes beyond it keep their plain value.
void sha1_hmac_starts(sha1_context& context, const unsigned char* key, size_t keyLength)
{
    unsigned char digest[20];
    if (keyLength > s_block) {
        sha1(key, keyLength, digest);
        key = digest;
        keyLength = sizeof digest;
    }
    memset(context.ipad, 0x36, s_block);
    memset(context.opad, 0x5c, s_block);
    for (size_t i = 0; i < keyLength; ++i) {
        context.ipad[i] ^= key[i];
        context.opad[i] ^= key[i];
    }
    sha1_hmac_reset(context);
}

void sha1_hmac_update(sha1_context& context, const unsigned char* input, size_t length)
{
    sha1_update(context, input, length);
}

// Afterwards the context holds the finished outer hash, so sha1_hmac_reset has to come before
// another message under the same key.
void sha1_hmac_finish(sha1_context& context, unsigned char output[20])
{
    unsigned char inner[20];
    sha1_finish(context, inner);
    sha1_starts(context);
    sha1_update(context, context.opad, s_block);
    sha1_update(context, inner, sizeof inner);
    sha1_finish(context, output);
}

// The pad fills exactly one block and is compressed at once, so the message starts with an empty
// buffer.
void sha1_hmac_reset(sha1_context& context)
{
    sha1_starts(context);
    sha1_update(context, context.ipad, s_block);
}

void sha1_hmac(const unsigned char* key, size_t keyLength, const unsigned char* input, size_t length,
               unsigned char output[20])
{
    sha1_context context;
    sha1_hmac_starts(context, key, keyLength);
    sha1_hmac_update(context, input, length);
    sha1_hmac_finish(context, output);
}
