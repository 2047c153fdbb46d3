// Digests, the database cipher and the encodings (see crypto.h).
// SHA-256, HMAC-SHA256 and AES-128-CBC go through OpenSSL's EVP interfaces. The cipher keeps one
// encryption and one decryption context keyed once by initAES; each call only resets the vector, so the
// key schedule is computed once per key, and the plain and cipher buffers only ever grow.
#include "crypto.h"

#include "log.h"
#include "utilities.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {
constexpr size_t s_aes_block = 16;
constexpr size_t s_aes_key_text = 128;
constexpr char s_base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char s_salt_alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Writes two digits per byte, high half first, and a terminating zero, so out needs 2 * count + 1
// characters: 65 for the 32 bytes of a SHA-256 digest.
void WriteLowerHex(const unsigned char* bytes, size_t count, char* out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * count] = 0;
}

// The process-wide cipher state. Only the thread that runs database statements touches it.
struct ClsAesState {
    unsigned char key[s_aes_key_text] = {};
    EVP_CIPHER_CTX* encrypt = nullptr;
    EVP_CIPHER_CTX* decrypt = nullptr;
    bool enabled = false;
    unsigned char* plain = nullptr;   // input buffer: plain text for encryption, result of decryption
    size_t plainCapacity = 0;
    unsigned char* cipher = nullptr;  // output buffer: result of encryption
    size_t cipherCapacity = 0;
    unsigned char vector[s_aes_block] = {};

    // Also correct when initAES never ran: the contexts and buffers are then null, which both free
    // functions accept.
    ~ClsAesState()
    {
        OPENSSL_cleanse(key, sizeof key);
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
        free(plain);
        free(cipher);
    }
};

ClsAesState& Aes()
{
    static ClsAesState state;
    return state;
}

// Grows a buffer to at least size bytes with realloc; never shrinks it.
bool Reserve(unsigned char*& buffer, size_t& capacity, size_t size)
{
    if (size <= capacity)
        return true;
    // When realloc fails the old block stays valid, so buffer and capacity change only after
    // success. When it succeeds the old contents move along, which encryptAES relies on for text
    // that already lies in the plain buffer.
    auto* grown = static_cast<unsigned char*>(realloc(buffer, size));
    if (grown == nullptr) {
        Trace("Error: AES could not allocate %zu bytes\n", size);
        return false;
    }
    buffer = grown;
    capacity = size;
    return true;
}

// Runs whole blocks through a context keyed by initAES, starting again from the fixed vector.
bool RunCipher(EVP_CIPHER_CTX* context, bool encrypt, const unsigned char* in, size_t size, unsigned char* out)
{
    int written = 0;
    int last = 0;
    // Null cipher and key keep what KeyContext set. Passing the vector again drops the chaining
    // state of the previous call; without it, equal input would encrypt differently each time.
    // With padding off, the final step adds no bytes and fails unless size was a whole number of
    // blocks.
    if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, Aes().vector, encrypt ? 1 : 0) != 1
        || EVP_CipherUpdate(context, out, &written, in, static_cast<int>(size)) != 1
        || EVP_CipherFinal_ex(context, out + written, &last) != 1) {
        Trace("Error: AES %s failed\n", encrypt ? "encryption" : "decryption");
        return false;
    }
    return true;
}

// Creates the context on the first call and keys the same one again later, so repeated initAES
// calls do not pile up contexts. Padding is off because encryptAES fills the last block with zeros
// itself; OpenSSL's own padding check would reject such a block on decryption.
bool KeyContext(EVP_CIPHER_CTX*& context, bool encrypt, const unsigned char* key)
{
    if (context == nullptr)
        context = EVP_CIPHER_CTX_new();
    return context != nullptr
        && EVP_CipherInit_ex(context, EVP_aes_128_cbc(), nullptr, key, Aes().vector, encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_set_padding(context, 0) == 1;
}

// The largest text the cipher takes: its padded size must fit the int lengths of EVP.
bool CipherSizeFits(size_t size)
{
    // The margin of two blocks covers the up to 16 bytes encryptAES adds and the one byte
    // decryptAES reserves for its terminator.
    if (size <= static_cast<size_t>(INT_MAX) - 2 * s_aes_block)
        return true;
    Trace("Error: AES text of %zu bytes is too long\n", size);
    return false;
}

// Reads exactly 16 digits, most significant first: "00000000000000ff" gives 255. A terminating
// zero is not a digit, so a short string stops the loop before it reads past the end. On false,
// half holds a partial value that must not be used.
bool ReadHalf(const char* digits, uint64_t& half)
{
    half = 0;
    for (int i = 0; i < 16; ++i) {
        char digit = digits[i];
        bool isHex = (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f') || (digit >= 'A' && digit <= 'F');
        if (!isHex)
            return false;
        half = half << 4 | static_cast<uint64_t>(hexToInt(digit));
    }
    return true;
}

// Packs one to three bytes into 24 bits and cuts them into four 6-bit indices; '=' stands for the
// missing bytes. The single byte 77 gives the value 0x4D0000 and the indices 19 and 16, hence
// "TQ==". Only count bytes are read.
void Base64Group(const unsigned char* bytes, int count, char* out)
{
    uint32_t value = uint32_t(bytes[0]) << 16;
    if (count > 1)
        value |= uint32_t(bytes[1]) << 8;
    if (count > 2)
        value |= bytes[2];
    out[0] = s_base64_alphabet[value >> 18 & 63];
    out[1] = s_base64_alphabet[value >> 12 & 63];
    out[2] = count > 1 ? s_base64_alphabet[value >> 6 & 63] : '=';
    out[3] = count > 2 ? s_base64_alphabet[value & 63] : '=';
}

// The inverse of s_base64_alphabet, built at compile time. Characters outside the alphabet, '='
// among them, map to 0, so unbase64 takes them as zero bits instead of reporting them.
struct ClsBase64Values {
    unsigned char value[256] = {};
    constexpr ClsBase64Values()
    {
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(s_base64_alphabet[i])] = static_cast<unsigned char>(i);
    }
};
constexpr ClsBase64Values s_base64_values;

void TraceOutOfMemory(const char* function)
{
    Trace("ERROR: %s could not allocate enough memory.\n", function);
    Trace("I must stop because I could not get enough\n");
}
} // namespace

// Needs room for 65 characters in out. On failure out becomes an empty string, so it is terminated
// either way.
bool calculateSHA256(const char* text, char* out)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text, strlen(text), digest, &size, EVP_sha256(), nullptr) != 1) {
        Trace("Error: SHA-256 failed\n");
        out[0] = 0;
        return false;
    }
    WriteLowerHex(digest, size, out);
    return true;
}

// Key and text both end at their first zero byte, so neither can carry binary data. The room
// needed in out and the empty string on failure are as in calculateSHA256.
bool calculateHMACSHA256(const char* text, const char* key, char* out)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t size = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, strlen(key),
                  reinterpret_cast<const unsigned char*>(text), strlen(text), digest, sizeof digest, &size)
        == nullptr) {
        Trace("Error: HMAC-SHA256 failed\n");
        out[0] = 0;
        return false;
    }
    WriteLowerHex(digest, size, out);
    return true;
}

// Writes 64 characters and a terminating zero, so out needs room for 65.
bool generateSalt(char* out)
{
    constexpr int count = 64;
    constexpr int alphabet = sizeof s_salt_alphabet - 1;
    // Bytes at or above the largest multiple of the alphabet size are drawn again, so every character
    // is equally likely.
    constexpr int limit = 256 / alphabet * alphabet;
    // With 62 characters the limit is 256 / 62 * 62 = 248, so bytes 248 to 255 are dropped. A
    // batch of 64 loses two on average, which is why the outer loop draws further batches until
    // all places are filled.
    int written = 0;
    while (written < count) {
        unsigned char random[count];
        if (RAND_bytes(random, sizeof random) != 1) {
            Trace("Error: the random source failed\n");
            out[0] = 0;
            return false;
        }
        for (int i = 0; i < count && written < count; ++i) {
            if (random[i] < limit)
                out[written++] = s_salt_alphabet[random[i] % alphabet];
        }
        OPENSSL_cleanse(random, sizeof random);
    }
    out[count] = 0;
    return true;
}

void initAES(const char* key)
{
    ClsAesState& aes = Aes();
    // Switched off first and on again only at the end, so a failed key set-up leaves the cipher
    // disabled; the caller learns of it through enabledAES.
    aes.enabled = false;
    // Zeroes the whole array before the copy, so a short key is followed by zeros and not by the
    // rest of a longer earlier key.
    OPENSSL_cleanse(aes.key, sizeof aes.key);
    memcpy(aes.key, key, strnlen(key, sizeof aes.key));
    if (!KeyContext(aes.encrypt, true, aes.key) || !KeyContext(aes.decrypt, false, aes.key)) {
        Trace("Error: AES key set-up failed\n");
        return;
    }
    aes.enabled = true;
}

// Stores both halves with the most significant byte first: the top byte of high goes to vector[0],
// the lowest byte of low to vector[15]. RunCipher loads the vector on each call, so a change works
// at once without initAES; text encrypted under another vector then decrypts with a wrong first
// block.
void setAESInitialisationVector(uint64_t high, uint64_t low)
{
    unsigned char* vector = Aes().vector;
    for (int i = 0; i < 8; ++i) {
        vector[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
        vector[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
    }
}

bool initAESFromEnvironment()
{
    const char* key = getenv("VELMORA_AES_KEY");
    if (key == nullptr || key[0] == 0)
        return false;
    // The vector is optional: without the variable the present one stays. A malformed one returns
    // before initAES, so the cipher state is left as it was.
    if (const char* vector = getenv("VELMORA_AES_IV")) {
        uint64_t high = 0;
        uint64_t low = 0;
        // The length is tested first, so both 16-digit halves are known to lie inside the string.
        if (strlen(vector) != 32 || !ReadHalf(vector, high) || !ReadHalf(vector + 16, low)) {
            Trace("Error: VELMORA_AES_IV must be 32 hexadecimal digits\n");
            return false;
        }
        setAESInitialisationVector(high, low);
    }
    initAES(key);
    return enabledAES();
}

void disableAES()
{
    ClsAesState& aes = Aes();
    aes.enabled = false;
    OPENSSL_cleanse(aes.key, sizeof aes.key);
}

bool enabledAES() { return Aes().enabled; }

// The result lies in the shared cipher buffer: the caller must not free it, and the next
// encryptAES overwrites it. On failure the result is null and size is 0.
unsigned char* encryptAES(const char* text, unsigned long& size)
{
    ClsAesState& aes = Aes();
    size = 0;
    if (!aes.enabled) {
        Trace("Error: encryptAES without a key\n");
        return nullptr;
    }
    // The terminating zero is encrypted too, so the decrypted text ends where the original did.
    size_t length = strlen(text) + 1;
    if (!CipherSizeFits(length))
        return nullptr;
    // At least one zero byte is added: length 6 gives 16, while length 16 gives 32, a whole extra
    // block.
    size_t padded = length / s_aes_block * s_aes_block + s_aes_block;
    // The text may be decryptAES's result, which lives in the plain buffer: growing that buffer moves it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // std::less orders pointers into unrelated blocks, for which the built-in comparison promises
    // no result.
    bool aliased = aes.plain != nullptr && std::less_equal<const unsigned char*>()(aes.plain, bytes)
        && std::less<const unsigned char*>()(bytes, aes.plain + aes.plainCapacity);
    // Kept as an offset because Reserve may move the buffer and leave the text pointer dangling.
    size_t offset = aliased ? static_cast<size_t>(bytes - aes.plain) : 0;
    if (!Reserve(aes.plain, aes.plainCapacity, padded) || !Reserve(aes.cipher, aes.cipherCapacity, padded))
        return nullptr;
    // memmove, since text inside the plain buffer can overlap its destination.
    memmove(aes.plain, aliased ? aes.plain + offset : bytes, length);
    memset(aes.plain + length, 0, padded - length);
    if (!RunCipher(aes.encrypt, true, aes.plain, padded, aes.cipher))
        return nullptr;
    size = padded;
    return aes.cipher;
}

// The result lies in the shared plain buffer: the caller must not free it, and the next encryptAES
// or decryptAES overwrites it. The zero padding stays in place, and a zero is put after the last
// block, so the result can be read as a string.
unsigned char* decryptAES(const unsigned char* data, unsigned long size)
{
    ClsAesState& aes = Aes();
    if (!aes.enabled) {
        Trace("Error: decryptAES without a key\n");
        return nullptr;
    }
    if (size % s_aes_block != 0) {
        Trace("Error: decryptAES of %lu bytes, not a multiple of %zu\n", size, s_aes_block);
        return nullptr;
    }
    if (!CipherSizeFits(size) || !Reserve(aes.plain, aes.plainCapacity, size + 1))
        return nullptr;
    if (!RunCipher(aes.decrypt, false, data, size, aes.plain))
        return nullptr;
    aes.plain[size] = 0;
    return aes.plain;
}

// The caller releases the result with free. outLength may be null; it leaves out the terminating
// zero.
char* base64(const void* data, int length, int* outLength)
{
    if (length < 0) {
        Trace("ERROR: base64 of a negative length.\n");
        return nullptr;
    }
    // Rounds up to whole groups of three, so 4 bytes give 6 / 3 * 4 = 8 characters. Widening first
    // keeps the sum from overflowing int.
    long long size = (static_cast<long long>(length) + 2) / 3 * 4;
    auto* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (text == nullptr) {
        TraceOutOfMemory("base64");
        return nullptr;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    char* out = text;
    for (int i = 0; i < length; i += 3, out += 4)
        Base64Group(bytes + i, length - i < 3 ? length - i : 3, out);
    *out = 0;
    if (outLength != nullptr)
        *outLength = static_cast<int>(size);
    return text;
}

// The caller releases the result with free. It has no terminating zero, so outLength, which must
// not be null, is the only measure of its end.
unsigned char* unbase64(const char* text, int length, int* outLength)
{
    *outLength = 0;
    if (length <= 1) {
        Trace("ERROR: You passed an invalid base64 string (too short). You get NULL back.\n");
        return nullptr;
    }
    int padding = text[length - 1] == '=' ? (text[length - 2] == '=' ? 2 : 1) : 0;
    // "TQ==" gives 4 * 3 / 4 - 2 = 1 byte. Text of nothing but "==" would give -1, hence the floor
    // at 0.
    long long size = static_cast<long long>(length) * 3 / 4 - padding;
    if (size < 0)
        size = 0;
    // malloc(0) may return null, which would pass for a lack of memory.
    auto* bytes = static_cast<unsigned char*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
    if (bytes == nullptr) {
        TraceOutOfMemory("unbase64");
        return nullptr;
    }
    long long written = 0;
    for (int i = 0; i < length && written < size; i += 4) {
        uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            // Digits beyond the end count as zero bits, so a last group of fewer than four
            // characters does not read past the text.
            unsigned char digit = i + k < length ? static_cast<unsigned char>(text[i + k]) : 0;
            value = value << 6 | s_base64_values.value[digit];
        }
        // Takes the bytes from the top of the 24 bits down and stops at size, so padding yields no
        // bytes.
        for (int shift = 16; shift >= 0 && written < size; shift -= 8)
            bytes[written++] = static_cast<unsigned char>(value >> shift);
    }
    *outLength = static_cast<int>(size);
    return bytes;
}

char* base64_encode(const unsigned char* data, int length) { return base64(data, length, nullptr); }

char to_hex(char code) { return "0123456789ABCDEF"[code & 15]; }

char* url_encode(const char* text, const char* keep)
{
    // The worst case is three characters for each byte, plus the terminating zero. The caller
    // releases the result with free.
    auto* encoded = static_cast<char*>(malloc(strlen(text) * 3 + 1));
    if (encoded == nullptr) {
        Trace("Error: url_encode could not allocate enough memory\n");
        return nullptr;
    }
    char* out = encoded;
    for (const char* in = text; *in != 0; ++in) {
        auto byte = static_cast<unsigned char>(*in);
        // Bytes from 128 up are encoded even when keep lists them, so UTF-8 text comes out as pure
        // ASCII: the byte 0xC3 becomes "%C3". strchr would also match a zero byte, but the loop
        // ends before one gets here.
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || strchr("-._~", byte) != nullptr || (byte < 128 && keep != nullptr && strchr(keep, byte) != nullptr);
        if (plain) {
            *out++ = *in;
        } else {
            *out++ = '%';
            *out++ = to_hex(static_cast<char>(byte >> 4));
            *out++ = to_hex(static_cast<char>(byte));
        }
    }
    *out = 0;
    return encoded;
}
