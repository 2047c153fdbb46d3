// Digests against the published vectors (FIPS 180-4, RFC 4231, RFC 2202), Base64 against RFC 4648,
// the database cipher against the openssl command line, salts and URL encoding.
#include "crypto.h"
#include "sha1.h"
#include "support.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Compares digests, MACs, Base64, URL encoding, salts and AES output with fixed vectors or with
// what the openssl program produces, so that program must be on the PATH. The helpers at the top
// turn raw digests, caller-supplied buffers and malloc'ed strings into std::string, so the tests
// compare plain values. An AES test first sets key and vector, through KeyCipher or the
// environment, then encrypts and compares the bytes with OpensslEncrypt on the same text filled up
// with zeros. Key and vector stay in the cipher between calls, so a new AES test must set its own
// before encrypting.
extern char** environ;

namespace {
// Writes the high half of each byte first, in lowercase like the expected vectors: 0xba gives 11
// and 10, hence "ba". The bytes must be unsigned, since a negative char would index before the
// digit table.
std::string Hex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Gives a view into the string, not a copy: it holds while the string lives unchanged. A
// temporary, as in Bytes("noise"), lasts until the end of the call it is passed to.
const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::string Sha256(const std::string& text)
{
    // 64 hexadecimal digits and the terminator. The text goes in without a length, so a zero byte
    // inside it would end it early.
    char out[65];
    EXPECT_TRUE(calculateSHA256(text.c_str(), out));
    return out;
}

std::string Sha1(const std::string& text)
{
    unsigned char digest[20];
    sha1(Bytes(text), text.size(), digest);
    return Hex(digest, sizeof digest);
}

// Takes ownership of a malloc'ed result.
std::string Owned(char* text)
{
    // The text is copied into the returned string before the owner frees the block with free, the
    // counterpart of malloc. A null result becomes "(null)", so a failed call shows up as a
    // mismatch instead of a crash.
    std::unique_ptr<char, decltype(&free)> owner(text, free);
    return text != nullptr ? std::string(text) : std::string("(null)");
}

// Decodes from a heap copy without a terminator, so a read past the given length trips the sanitizer.
std::string Unbase64(const std::string& text, int* length)
{
    std::unique_ptr<char[]> exact(new char[text.size() > 0 ? text.size() : 1]);
    memcpy(exact.get(), text.data(), text.size());
    unsigned char* bytes = unbase64(exact.get(), static_cast<int>(text.size()), length);
    std::unique_ptr<unsigned char, decltype(&free)> owner(bytes, free);
    // The string is built from the reported length, so decoded zero bytes survive. Refused input
    // gives "(null)", which keeps it apart from a valid empty result.
    return bytes != nullptr ? std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(*length)) : "(null)";
}

// Runs a program with arguments (no shell) and returns its exit status.
int Run(const std::vector<std::string>& arguments)
{
    // The pointers refer to the strings in arguments, which must stay unchanged until the program
    // has started. The cast is there because the spawn call takes non-const pointers.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The argument array carries no count; the null pointer marks its end.
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    // An exit status lies between 0 and 255, so -1 clearly means that the program did not start or
    // was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Encrypts the plain bytes as they stand (no padding) with the openssl command line.
std::string OpensslEncrypt(const std::string& plain, const std::string& keyHex, const std::string& ivHex)
{
    TempFolder folder;
    std::string in = folder.File("plain.bin");
    std::string out = folder.File("cipher.bin");
    WriteFileText(in, plain);
    // With -nopad the input must be a whole number of 16-byte blocks, which is why callers fill it
    // with ZeroPadded first. Key and vector go in as hexadecimal digits, so openssl derives
    // nothing from a password.
    int status = Run({"openssl", "enc", "-aes-128-cbc", "-nopad", "-K", keyHex, "-iv", ivHex, "-in", in, "-out", out});
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so compiles
    // only in void functions.
    EXPECT_EQ(status, 0);
    return ReadFileText(out);
}

std::string ZeroPadded(const std::string& text, size_t size)
{
    std::string plain = text;
    // "text" at size 16 gets 12 zeros. A size below the length would cut the text off.
    plain.resize(size, '\0');
    return plain;
}

// The same 16 bytes as the two 64-bit halves in KeyCipher, high byte first. Change both together,
// or every comparison with openssl under this vector fails.
const char s_iv_hex[] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Must stay void for its ASSERT. A failure there leaves just this helper; the calling test runs
// on.
void KeyCipher(const char* key)
{
    setAESInitialisationVector(0x0f1e2d3c4b5a6978ULL, 0x8796a5b4c3d2e1f0ULL);
    initAES(key);
    ASSERT_TRUE(enabledAES());
}
} // namespace

TEST(Sha256, MatchesFips180Vectors)
{
    EXPECT_EQ(Sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 56 bytes is an edge of the padding: with the 0x80 byte and the 8-byte length it comes to 65,
    // one more than a block, so a second block is needed.
    EXPECT_EQ(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(HmacSha256, MatchesRfc4231Vectors)
{
    struct Case {
        std::string key, data, expected;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases) {
        char out[65];
        // The function takes the data before the key, the reverse of the order in Case. Both are C
        // strings, so a new case must not contain a zero byte.
        EXPECT_TRUE(calculateHMACSHA256(c.data.c_str(), c.key.c_str(), out));
        EXPECT_EQ(std::string(out), c.expected);
    }
}

TEST(Sha1, MatchesFips180Vectors)
{
    EXPECT_EQ(Sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Sha1(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, GivesTheSameDigestForAnySplitOfTheInput)
{
    // The cast keeps the low byte, so i = 37 gives 259 - 256 = 3. As 7 is odd, 256 steps pass
    // through every byte value, zero included.
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += static_cast<char>(i * 7);
    const std::string whole = Sha1(text);
    // Sizes on both sides of the 64-byte block and of the 55/56 padding edge, so pieces end just
    // before, on and just after a block boundary. The last piece is shorter: 1000 bytes in pieces
    // of 64 leave 40.
    for (size_t chunk : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 129u}) {
        sha1_context context;
        sha1_starts(context);
        for (size_t at = 0; at < text.size(); at += chunk)
            sha1_update(context, Bytes(text) + at, std::min(chunk, text.size() - at));
        unsigned char digest[20];
        sha1_finish(context, digest);
        EXPECT_EQ(Hex(digest, sizeof digest), whole) << chunk;
    }
}

TEST(HmacSha1, MatchesRfc2202Vectors)
{
    struct Case {
        std::string key, data, expected;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases) {
        unsigned char digest[20];
        sha1_hmac(Bytes(c.key), c.key.size(), Bytes(c.data), c.data.size(), digest);
        EXPECT_EQ(Hex(digest, sizeof digest), c.expected);

        // The same key again after a reset, the message fed in two parts.
        sha1_context context;
        sha1_hmac_starts(context, Bytes(c.key), c.key.size());
        sha1_hmac_update(context, Bytes("noise"), 5);
        sha1_hmac_finish(context, digest);
        // The reset has to return to the state just after the key was set up; anything left of
        // "noise" would change the digest.
        sha1_hmac_reset(context);
        // Taking 3 bytes first needs data of at least 3, or the remaining size would wrap around.
        // The shortest here, "Hi There", has 8.
        sha1_hmac_update(context, Bytes(c.data), 3);
        sha1_hmac_update(context, Bytes(c.data) + 3, c.data.size() - 3);
        sha1_hmac_finish(context, digest);
        EXPECT_EQ(Hex(digest, sizeof digest), c.expected);
    }
}

TEST(Base64, EncodesAndDecodesRfc4648Vectors)
{
    struct Case {
        const char* plain;
        const char* encoded;
    };
    const Case cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        int length = static_cast<int>(strlen(c.plain));
        int encodedLength = -1;
        EXPECT_EQ(Owned(base64(c.plain, length, &encodedLength)), c.encoded);
        EXPECT_EQ(encodedLength, static_cast<int>(strlen(c.encoded)));
        EXPECT_EQ(Owned(base64_encode(Bytes(c.plain), length)), c.encoded);
        // The empty case is encoded but not decoded, since unbase64 refuses text of fewer than two
        // characters.
        if (encodedLength > 1) {
            int decodedLength = -1;
            EXPECT_EQ(Unbase64(c.encoded, &decodedLength), c.plain);
            EXPECT_EQ(decodedLength, length);
        }
    }
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string bytes;
    // Holds a zero byte, so both directions must work by length and not by terminator. 256 is 3 *
    // 85 + 1, so the encoding also ends in padding.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(255 - i);
    int encodedLength = 0;
    std::string encoded = Owned(base64(bytes.data(), static_cast<int>(bytes.size()), &encodedLength));
    int decodedLength = 0;
    EXPECT_EQ(Unbase64(encoded, &decodedLength), bytes);
}

TEST(Base64, DecodesUnpaddedAndTruncatedTextWithinItsLength)
{
    struct Case {
        const char* encoded;
        const char* plain;
    };
    // The line break case in numbers: "Zm9v" gives "foo", then newline, Y, m, F count as 0, 24,
    // 38, 5, whose 24 bits are the bytes 01 89 85; the final y stands alone and adds nothing. "Z="
    // and "==" are long enough to be accepted, so they must give an empty result and not null.
    const Case cases[] = {
        {"Zm9vYg", "foob"},  // unpadded: length 6 gives 4 bytes
        {"Zm9vYmE", "fooba"},
        {"Zm9vY", "foo"},    // a lone last character carries no whole byte
        {"Zg", "f"},
        {"Z=", ""},
        {"==", ""},
        {"Zm9v\nYmFy", "foo\x01\x89\x85"}, // characters outside the alphabet count as 0
    };
    for (const Case& c : cases) {
        int length = -1;
        EXPECT_EQ(Unbase64(c.encoded, &length), std::string(c.plain)) << c.encoded;
        EXPECT_EQ(length, static_cast<int>(strlen(c.plain))) << c.encoded;
    }
}

TEST(Base64, RefusesTooShortTextInTheLogNotOnStandardOutput)
{
    LogCapture capture;
    ::testing::internal::CaptureStdout();
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int length = -1;
    EXPECT_EQ(unbase64("Z", 1, &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(unbase64("", 0, &length), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(capture.Contains("ERROR: You passed an invalid base64 string (too short). You get NULL back.\n"));
}

TEST(UrlEncode, KeepsUnreservedAndChosenCharacters)
{
    EXPECT_EQ(Owned(url_encode("a b/c", "/")), "a%20b/c");
    EXPECT_EQ(Owned(url_encode("a b/c", "")), "a%20b%2Fc");
    EXPECT_EQ(Owned(url_encode("a b/c", nullptr)), "a%20b%2Fc");
    EXPECT_EQ(Owned(url_encode("AZaz09-._~!*'()", "")), "AZaz09-._~%21%2A%27%28%29");
    EXPECT_EQ(Owned(url_encode("\xc3\xa9", "\xc3\xa9")), "%C3%A9"); // bytes of 128 and above always
    EXPECT_EQ(Owned(url_encode("", "")), "");
    EXPECT_EQ(to_hex(10), 'A');
    // Just the low four bits count: 0x3f & 15 is 15, hence 'F'. The digits are uppercase, unlike
    // those of Hex above.
    EXPECT_EQ(to_hex(static_cast<char>(0x3f)), 'F');
}

TEST(Salt, Gives64DistinctCharactersFromTheAlphabet)
{
    char first[65];
    char second[65];
    ASSERT_TRUE(generateSalt(first));
    ASSERT_TRUE(generateSalt(second));
    EXPECT_EQ(strlen(first), 64u);
    // strspn counts the leading characters found in the alphabet, so 64 means that all of them
    // are.
    EXPECT_EQ(strspn(first, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), 64u);
    EXPECT_STRNE(first, second);

    // Every character of the alphabet turns up in a few thousand draws.
    std::string seen;
    // 50 salts make 3200 draws, about 52 for each of the 62 characters, so a missing one is no
    // accident. The loop below looks for the ends of the three ranges, where a bound off by one
    // would show.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(generateSalt(first));
        seen += first;
    }
    for (char c : std::string("09AZaz"))
        EXPECT_NE(seen.find(c), std::string::npos) << c;
}

TEST(Salt, EveryCharacterOfTheAlphabetIsEquallyLikely)
{
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr int salts = 20000;
    std::map<char, long> counts;
    char salt[65];
    for (int i = 0; i < salts; ++i) {
        ASSERT_TRUE(generateSalt(salt));
        for (int c = 0; c < 64; ++c)
            ++counts[salt[c]];
    }
    // About 20645 draws a character, with a standard deviation near 144: a flat draw stays well within 6 %,
    // while taking random bytes modulo 62 favours the first eight characters by a quarter.
    const double expected = salts * 64.0 / static_cast<double>(alphabet.size());
    // Must come before the loop, because counts[c] adds an entry for a missing character and would
    // hide the gap. The 6 % allowed below is about 1239 draws, more than eight standard
    // deviations.
    ASSERT_EQ(counts.size(), alphabet.size());
    for (char c : alphabet)
        EXPECT_NEAR(static_cast<double>(counts[c]), expected, expected * 0.06) << c;
}

TEST(Aes, EncryptsLikeOpensslOnZeroPaddedText)
{
    KeyCipher("0123456789abcdef-ignored-beyond-16");
    // The ASCII codes of the first 16 characters of the key above; the rest of that key must have
    // no effect.
    const std::string keyHex = "30313233343536373839616263646566";
    struct Case {
        std::string text;
        unsigned long size;
    };
    // The sizes count the terminator and then go up to the next higher multiple of 16, even from
    // an exact one: 15 characters and the terminator fill 16 bytes, yet 32 are expected. 100
    // characters give 101, hence 112.
    const Case cases[] = {
        {"", 16}, {"fifteen chars..", 32}, {"sixteen chars...", 32}, {"user@example.org", 32},
        {std::string(100, 'x'), 112},
    };
    for (const Case& c : cases) {
        unsigned long size = 0;
        unsigned char* cipher = encryptAES(c.text.c_str(), size);
        ASSERT_NE(cipher, nullptr);
        ASSERT_EQ(size, c.size) << c.text;
        std::string expected = OpensslEncrypt(ZeroPadded(c.text, size), keyHex, s_iv_hex);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(cipher), size), expected) << c.text;

        // Copied out first, so that the input of decryptAES does not depend on a buffer belonging
        // to the cipher.
        std::string copy(reinterpret_cast<char*>(cipher), size);
        unsigned char* plain = decryptAES(Bytes(copy), size);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(plain)), c.text);
    }
}

TEST(Aes, PadsAShortKeyWithZerosAndGivesEqualCiphertextsForEqualTexts)
{
    KeyCipher("short");
    unsigned long size = 0;
    // The 9 characters fit one block, hence 16 bytes. They are copied at once, before the next
    // call to encryptAES can reuse its buffer.
    std::string first(reinterpret_cast<char*>(encryptAES("same text", size)), 16);
    EXPECT_EQ(first, OpensslEncrypt(ZeroPadded("same text", 16), "73686f72740000000000000000000000", s_iv_hex));
    // Each call has to start from the same vector; carrying on from the last ciphertext block
    // would make the second result differ.
    std::string second(reinterpret_cast<char*>(encryptAES("same text", size)), 16);
    EXPECT_EQ(first, second);
}

TEST(Aes, DecryptsDataWithoutAZeroToATerminatedText)
{
    KeyCipher("0123456789abcdef");
    std::string garbage(32, '\x5a');
    unsigned char* plain = decryptAES(Bytes(garbage), garbage.size());
    ASSERT_NE(plain, nullptr);
    // What these bytes decrypt to is not known, and a zero may turn up early, so just the upper
    // bound is checked. It holds only if a terminator follows the 32 bytes.
    EXPECT_LE(strlen(reinterpret_cast<char*>(plain)), 32u);

    LogCapture capture;
    // The string has 32 bytes, so a length of 17 stays inside it and the refusal is about the
    // block size alone.
    EXPECT_EQ(decryptAES(Bytes(garbage), 17), nullptr);
    EXPECT_TRUE(capture.Contains("not a multiple of 16"));
}

TEST(Aes, EncryptsTheTextThatDecryptReturned)
{
    // decryptAES answers with the cipher's own buffer; encrypting that text grows the buffer, which must
    // not leave the text behind in the freed block.
    KeyCipher("0123456789abcdef");
    const std::string keyHex = "30313233343536373839616263646566";
    const std::string text(4096, 'A');   // no zero: the decrypted text fills the whole buffer
    std::string cipher = OpensslEncrypt(text, keyHex, s_iv_hex);
    unsigned char* plain = decryptAES(Bytes(cipher), cipher.size());
    ASSERT_NE(plain, nullptr);
    unsigned long size = 0;
    // The pointer goes in directly on purpose: a copy of the text would no longer share the
    // cipher's buffer, and the case would go untested.
    unsigned char* again = encryptAES(reinterpret_cast<char*>(plain), size);
    ASSERT_NE(again, nullptr);
    // 4096 characters and the terminator need 257 blocks, 4112 bytes, one block more than the
    // decrypted data.
    ASSERT_EQ(size, 4112u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again), size),
              OpensslEncrypt(ZeroPadded(text, size), keyHex, s_iv_hex));
}

TEST(Aes, TakesKeyAndVectorFromTheEnvironment)
{
    setenv("VELMORA_AES_KEY", "environment key!", 1);
    // Uppercase digits here and lowercase ones for openssl below: both must stand for the same
    // bytes.
    setenv("VELMORA_AES_IV", "000102030405060708090A0B0C0D0E0F", 1);
    ASSERT_TRUE(initAESFromEnvironment());
    unsigned long size = 0;
    std::string cipher(reinterpret_cast<char*>(encryptAES("text", size)), 16);
    EXPECT_EQ(cipher, OpensslEncrypt(ZeroPadded("text", 16), "656e7669726f6e6d656e74206b657921",
                                     "000102030405060708090a0b0c0d0e0f"));

    LogCapture capture;
    // 16 digits are half a vector and must be refused, not filled up.
    setenv("VELMORA_AES_IV", "0001020304050607", 1);
    EXPECT_FALSE(initAESFromEnvironment());
    EXPECT_TRUE(capture.Contains("VELMORA_AES_IV must be 32 hexadecimal digits"));
    // The variables belong to the whole process, so they are removed for later tests; with both
    // gone, the set-up must report failure.
    unsetenv("VELMORA_AES_IV");
    unsetenv("VELMORA_AES_KEY");
    EXPECT_FALSE(initAESFromEnvironment());
}
