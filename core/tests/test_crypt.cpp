// Hashes and ciphers against the published vectors: RFC 1321 (MD5), FIPS 180 (SHA-1),
// RFC 6229 (RC4 key stream) and FIPS 197 (AES), plus piecewise-versus-whole agreement and
// agreement between the accelerated and the portable code and with libcrypto.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/crypt-aes.h"
#include "core/crypt-md5.h"
#include "core/crypt-rc4.h"
#include "core/crypt-sha1.h"

namespace test_crypt {

namespace {

// Turns pairs of hex digits into bytes, so "0102030405" gives the five bytes 1 to 5. The bound i +
// 1 < size drops a lone last digit and makes an empty string give an empty vector. A pair that
// does not start with a hex digit makes std::stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the high half of each byte first, so 0x3a becomes "3a". The digits are lower case because
// the results are compared as text with the lower-case vectors in the tests.
std::string ToHex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// The pointer borrows the string's buffer and is good while that string lives unchanged. Passing a
// literal, as in Bytes("abc"), makes a temporary string that lasts until the end of the full
// expression, which is long enough for the call it is an argument of.
const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// A message whose bytes are not all alike, so a misplaced byte changes the digest.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // The seed is fixed, so each run gets the same bytes and a shorter pattern is the beginning of
    // a longer one: Pattern(64) equals the first 64 bytes of Pattern(1000).
    uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly (the lowest just alternates), so the
        // byte is taken from bits 16 to 23.
        b = uint8_t(x >> 16);
    }
    return v;
}

// Piece lengths that straddle the 64-byte block edge in every way.
const std::vector<std::vector<size_t>> kSplits = {
    {1}, {63}, {64}, {65}, {1, 63}, {63, 1, 64}, {55, 9}, {56, 8, 127}, {128, 3}, {200}};

// Hashes the message in a single Update, as the baseline use of the class: Update, then Final,
// then GetHash. The tests that cut a message into pieces drive CSHA1 themselves.
std::string Sha1Hex(const uint8_t* data, size_t n) {
    CSHA1 sha;
    sha.Update(data, n);
    sha.Final();
    uint8_t d[20];
    sha.GetHash(d);
    return ToHex(d, 20);
}

// MD5 leaves the padding to its callers: this is the RFC 1321 padding.
std::string Md5Hex(const uint8_t* data, unsigned n, bool wv = false) {
    MD5Context ctx;
    (wv ? wvMD5Init : MD5Init)(&ctx);
    // Both sets of functions work on the same MD5Context type, so one pointer selects the set for
    // all three updates. The choice must match the Init call above.
    auto update = wv ? wvMD5Update : MD5Update;
    update(&ctx, data, n);
    // The initializer sets the first byte to 0x80 and the rest to zero. The longest padding used
    // below is 64 bytes, so the 72 bytes suffice.
    uint8_t pad[72] = {0x80};
    // Brings the length to 56 modulo 64, leaving room for the 8 length bytes, and adds at least
    // one byte. A remainder of 0 gives 56, 55 gives 1, and 56 gives 64, because the 0x80 byte no
    // longer fits before the length field and a further block is needed.
    unsigned padLen = ((n % 64) < 56 ? 56 : 120) - (n % 64);
    update(&ctx, pad, padLen);
    uint8_t bits[8];
    // The length counts the message alone, so it comes from n and not from the context, which has
    // taken in the padding by now. Widening before the multiplication keeps the product from
    // wrapping at 32 bits, which would happen from n = 536,870,912 on.
    uint64_t bitCount = uint64_t(n) * 8;
    // The length goes in least significant byte first: 3 message bytes are 24 bits, stored as 18
    // 00 00 00 00 00 00 00 in hex.
    for (int i = 0; i < 8; ++i)
        bits[i] = uint8_t(bitCount >> (8 * i));
    // These 8 bytes complete the last block. Without them the final block would stay uncompressed
    // and the stored digest would miss the end of the message.
    update(&ctx, bits, 8);
    MD5StoreDigest(&ctx);
    return ToHex(ctx.digest, 16);
}

/// Runs body once on the processor's instructions (when there are any) and once on the portable
/// code, restoring the setting afterwards.
template <class Engine, class Body> void ForEachEngine(Body body) {
    // The call switches the setting and also returns the value that is put back at the end, so
    // tests that run later see the engine choice they would have had.
    const bool was = Engine::SetHardwareAcceleration(true);
    // The order is fixed, accelerated first and portable second, so a test that collects one
    // result per run finds them at index 0 and 1.
    for (bool hardware : {true, false}) {
        Engine::SetHardwareAcceleration(hardware);
        // The trace lasts for one pass of the loop and adds the engine's name to failures reported
        // inside body.
        SCOPED_TRACE(hardware ? "hardware path" : "portable path");
        body(hardware);
    }
    // A failed ASSERT inside body returns from the lambda alone, so the other engine still runs
    // and this line is still reached.
    Engine::SetHardwareAcceleration(was);
}

/// The CPU flags the kernel reports, e.g. "sha_ni", "aes".
bool CpuHasFlag(const std::string& flag) {
    // If the file cannot be opened, the loop below ends at once and the flag counts as absent.
    std::ifstream in("/proc/cpuinfo");
    std::string word;
    // Words are compared whole, so looking for "aes" is not satisfied by a longer flag such as
    // "vaes".
    while (in >> word)
        if (word == flag)
            return true;
    return false;
}

/// libcrypto's SHA-1 of a message, as an outside reference.
std::string ReferenceSha1Hex(const uint8_t* data, size_t n) {
    uint8_t d[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // EVP_Digest returns 1 on success. The text returned otherwise is not 40 hex digits, so a
    // failing reference shows up as a mismatch in the caller's comparison.
    if (EVP_Digest(data, n, d, &len, EVP_sha1(), nullptr) != 1)
        return "libcrypto failed";
    return ToHex(d, len);
}

} // namespace

// --- SHA-1 ---------------------------------------------------------------------------------

TEST(CryptSha1, PublishedVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The last message has 56 bytes: with the 0x80 byte and the 8 length bytes it comes to 65, so
    // the padding spills into a second block.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    ForEachEngine<CSHA1>([&](bool) {
        for (const Case& c : cases)
            EXPECT_EQ(Sha1Hex(Bytes(c.message), c.message.size()), c.digest) << c.message;
    });
}

TEST(CryptSha1, MillionA) {
    ForEachEngine<CSHA1>([&](bool) {
        CSHA1 sha;
        // A chunk is 15 blocks and 40 bytes, so successive updates begin at different places
        // within a block and the carried-over remainder is tested along with the long total.
        std::string chunk(1000, 'a');
        for (int i = 0; i < 1000; ++i)
            sha.Update(Bytes(chunk), chunk.size());
        sha.Final();
        uint8_t d[20];
        sha.GetHash(d);
        EXPECT_EQ(ToHex(d, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    });
}

// Every length up to five blocks, through both compression functions, against libcrypto:
// catches a wrong lane, byte order or round constant in either of them.
TEST(CryptSha1, BothEnginesMatchLibcryptoAtEveryLength) {
    const std::vector<uint8_t> msg = Pattern(320);
    ForEachEngine<CSHA1>([&](bool) {
        // Starts at the empty message and passes the lengths where padding changes shape, such as
        // 55 to 56 and 63 to 64. The ASSERT stops at the first bad length for this engine.
        for (size_t n = 0; n <= msg.size(); ++n)
            ASSERT_EQ(Sha1Hex(msg.data(), n), ReferenceSha1Hex(msg.data(), n)) << n;
    });
}

// Transform adds one block into the caller's chaining words, which may be any values.
TEST(CryptSha1, TransformAgreesAcrossEngines) {
    const std::vector<uint8_t> block = Pattern(64);
    uint32_t start[5] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210, 0xF0E1D2C3};
    std::vector<std::vector<uint32_t>> results;
    ForEachEngine<CSHA1>([&](bool) {
        uint32_t state[5];
        // Transform changes the words in place, so each engine needs its own fresh copy of the
        // start values.
        std::memcpy(state, start, sizeof(state));
        CSHA1 sha;
        // The output of one call is the chaining input of the next, so an error in any of the five
        // words spreads through later calls.
        for (int i = 0; i < 3; ++i)
            sha.Transform(state, block.data());
        results.emplace_back(state, state + 5);
    });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], results[1]);
    // Guards against both engines leaving the state untouched, which would satisfy the comparison
    // above.
    EXPECT_NE(results[0], std::vector<uint32_t>(start, start + 5));
}

// Spin against the plain definition, H = SHA-1(LE32(i) + H), round by round, on both engines,
// starting from a round number that is not 0 and crossing a byte boundary of it.
TEST(CryptSha1, SpinMatchesRoundByRoundHashing) {
    const std::vector<uint8_t> start = Pattern(20);
    // The runs cover rounds 0 to 299 and 250 to 549. Going from 255 to 256 carries into the second
    // counter byte, which a counter handled as a single byte would miss.
    for (uint32_t first : {0u, 250u}) {
        std::vector<uint8_t> expected(start);
        for (uint32_t i = first; i < first + 300; ++i) {
            // 4 counter bytes, least significant first, then the 20-byte hash: round 256 starts
            // with 00 01 00 00.
            uint8_t message[24];
            for (int k = 0; k < 4; ++k)
                message[k] = uint8_t(i >> (8 * k));
            std::memcpy(message + 4, expected.data(), 20);
            CSHA1 sha;
            sha.Update(message, sizeof(message));
            sha.Final();
            // Writes the digest over the previous one, which makes it the hash part of the next
            // round's message.
            sha.GetHash(expected.data());
        }
        ForEachEngine<CSHA1>([&](bool) {
            std::vector<uint8_t> hash(start);
            CSHA1 sha;
            sha.Spin(hash.data(), first, 300);
            EXPECT_EQ(ToHex(hash.data(), 20), ToHex(expected.data(), 20)) << first;
            // A count of zero must leave the hash as the 300 rounds left it.
            sha.Spin(hash.data(), 0, 0);
            EXPECT_EQ(ToHex(hash.data(), 20), ToHex(expected.data(), 20)) << "no rounds";
        });
    }
}

// The password key derivation hashes 50,000 short messages: on a processor with SHA
// instructions they must be the ones used.
TEST(CryptSha1, UsesShaInstructionsWhereThereAreAny) {
    // Reads the setting as it stands when the test starts, so it relies on other tests restoring
    // it, as ForEachEngine does.
    EXPECT_EQ(CSHA1::HardwareAccelerated(), CpuHasFlag("sha_ni"));
    const bool was = CSHA1::SetHardwareAcceleration(false);
    EXPECT_FALSE(CSHA1::HardwareAccelerated());
    CSHA1::SetHardwareAcceleration(was);
}

TEST(CryptSha1, PiecesEqualWhole) {
    const std::vector<uint8_t> msg = Pattern(1000);
    const std::string whole = ReferenceSha1Hex(msg.data(), msg.size());
    for (const auto& split : kSplits) {
        CSHA1 sha;
        size_t pos = 0;
        for (size_t k = 0; pos < msg.size(); ++k) {
            // The lengths of a split are reused in turn and the last piece is cut to what remains.
            // For {128, 3}, seven rounds take 917 bytes and the final piece is 83 instead of 128.
            size_t n = std::min(split[k % split.size()], msg.size() - pos);
            sha.Update(msg.data() + pos, n);
            pos += n;
        }
        sha.Final();
        uint8_t d[20];
        sha.GetHash(d);
        EXPECT_EQ(ToHex(d, 20), whole) << "first piece " << split[0];
    }
}

TEST(CryptSha1, ResetAfterFinalHashesAgain) {
    CSHA1 sha;
    sha.Update(Bytes("junk"), 4);
    sha.Final();
    // Final ends a message, so the object must be reset before a new one. The digest of "abc"
    // below comes out right only if nothing of the first message remains.
    sha.Reset();
    sha.Update(Bytes("abc"), 3);
    sha.Final();
    uint8_t d[20];
    sha.GetHash(d);
    EXPECT_EQ(ToHex(d, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// --- MD5 -----------------------------------------------------------------------------------

TEST(CryptMd5, Rfc1321Suite) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The last two messages have 62 and 80 bytes. Md5Hex pads them with 58 and 40 bytes, and both
    // end at 128 bytes with the length field.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5Hex(Bytes(c.message), unsigned(c.message.size())), c.digest) << c.message;
        EXPECT_EQ(Md5Hex(Bytes(c.message), unsigned(c.message.size()), true), c.digest)
            << "wv " << c.message;
    }
}

TEST(CryptMd5, StoreDigestAddsNoPadding) {
    MD5Context ctx;
    MD5Init(&ctx);
    MD5StoreDigest(&ctx);
    // With no block compressed, the digest is just the starting state, each word stored least
    // significant byte first.
    EXPECT_EQ(ToHex(ctx.digest, 16), "0123456789abcdeffedcba9876543210");

    // 63 bytes complete no block; the 64th compresses it once, the same as one 64-byte update.
    const std::vector<uint8_t> msg = Pattern(64);
    // The same context goes on after its digest was stored, so storing must not disturb the
    // running state.
    MD5Update(&ctx, msg.data(), 63);
    MD5StoreDigest(&ctx);
    EXPECT_EQ(ToHex(ctx.digest, 16), "0123456789abcdeffedcba9876543210");
    MD5Update(&ctx, msg.data() + 63, 1);
    MD5StoreDigest(&ctx);
    const std::string afterOneBlock = ToHex(ctx.digest, 16);
    EXPECT_NE(afterOneBlock, "0123456789abcdeffedcba9876543210");

    MD5Context whole;
    MD5Init(&whole);
    MD5Update(&whole, msg.data(), 64);
    MD5StoreDigest(&whole);
    EXPECT_EQ(ToHex(whole.digest, 16), afterOneBlock);
}

TEST(CryptMd5, PiecesEqualWhole) {
    const std::vector<uint8_t> msg = Pattern(1000);
    MD5Context ref;
    MD5Init(&ref);
    MD5Update(&ref, msg.data(), unsigned(msg.size()));
    // Without padding the digest covers full blocks alone: 960 of the 1000 bytes, with the last 40
    // still waiting. That is enough here, since the pieces are treated the same way.
    MD5StoreDigest(&ref);
    for (const auto& split : kSplits) {
        MD5Context ctx;
        MD5Init(&ctx);
        size_t pos = 0;
        for (size_t k = 0; pos < msg.size(); ++k) {
            size_t n = std::min(split[k % split.size()], msg.size() - pos);
            MD5Update(&ctx, msg.data() + pos, unsigned(n));
            pos += n;
        }
        MD5StoreDigest(&ctx);
        EXPECT_EQ(ToHex(ctx.digest, 16), ToHex(ref.digest, 16)) << "first piece " << split[0];
        // The digest says nothing about the 40 bytes left over, so this field of the context is
        // compared as well.
        EXPECT_EQ(ctx.bits[0], ref.bits[0]);
    }
}

// --- RC4 -----------------------------------------------------------------------------------

TEST(CryptRc4, Rfc6229KeyStream) {
    struct Case {
        const char* key;
        unsigned offset;
        const char* stream;
    };
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
        {"0102030405060708090a0b0c0d0e0f10", 3072, "c05d88abd50357f935a63c59ee537623"},
        {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
        {"833222772a", 752, "e4f9f7e0066154bbd125b745569bc897"},
        {"833222772a", 4080, "6349d126a37afcba89794f9804914fdc"},
        {"1910833222772a01", 2048, "b1cfc17e9789eda07cc76f77c27a981c"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> key = FromHex(c.key);
        // The key stream is the encryption of zeros; take it in uneven pieces of 7 bytes so
        // that continuation from x and y is exercised on the way to the offset.
        std::vector<uint8_t> stream(c.offset + 16, 0);
        Rc4State state;
        prepare_key(key.data(), int(key.size()), &state);
        // The state carries the position in the key stream from call to call. For offset 0 the 16
        // bytes are taken as 7, 7 and 2, and the keyed state must not be prepared again in
        // between.
        for (size_t pos = 0; pos < stream.size(); pos += 7)
            bmldecode(stream.data() + pos, int(std::min<size_t>(7, stream.size() - pos)), &state);
        EXPECT_EQ(ToHex(stream.data() + c.offset, 16), c.stream) << c.key << " @" << c.offset;
    }
}

TEST(CryptRc4, PiecesEqualWholeAndRoundTrip) {
    const std::vector<uint8_t> key = FromHex("0102030405");
    std::vector<uint8_t> whole = Pattern(10);
    const std::vector<uint8_t> plain = whole;
    std::vector<uint8_t> pieces = whole;

    // Two separate states, so the divided run cannot profit from anything the whole run left
    // behind.
    Rc4State a, b;
    prepare_key(key.data(), 5, &a);
    bmldecode(whole.data(), 10, &a);
    prepare_key(key.data(), 5, &b);
    bmldecode(pieces.data(), 4, &b);
    bmldecode(pieces.data() + 4, 6, &b);
    EXPECT_EQ(whole, pieces);
    EXPECT_NE(whole, plain);

    // Applying the same key stream twice gives the plain bytes back, but the first pass has
    // advanced the state, so the key must be prepared again to return to the start of the stream.
    prepare_key(key.data(), 5, &a);
    bmldecode(whole.data(), 10, &a);
    EXPECT_EQ(whole, plain);
}

TEST(CryptRc4, EmptyKeyIsHarmless) {
    Rc4State state;
    // With length 0 the null key must not be read. The table then stays the identity, as no key
    // byte takes part in mixing it.
    prepare_key(nullptr, 0, &state);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(state.S[i], i);
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
}

// --- AES -----------------------------------------------------------------------------------

TEST(CryptAes, Fips197Vectors) {
    struct Case {
        int keyBits;
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        // Appendix B, then appendix C.1 to C.3.
        {128, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {192, "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    };
    ForEachEngine<AES>([&](bool) {
        for (const Case& c : cases) {
            const auto key = FromHex(c.key);
            const auto plain = FromHex(c.plain);
            uint8_t out[16], back[16], single[16];
            AES aes;
            aes.SetParameters(c.keyBits, 128);
            // The key size comes from SetParameters, since StartEncryption gets a bare pointer.
            // The key must therefore be at least keyBits / 8 bytes long.
            ASSERT_EQ(aes.StartEncryption(key.data()), kResultOk);
            ASSERT_EQ(aes.Encrypt(plain.data(), out, 1, AES::AesModeECB), kResultOk);
            EXPECT_EQ(ToHex(out, 16), c.cipher) << c.key;
            // The single-block call must give the same bytes as ECB over one block, using the key
            // set up above.
            aes.EncryptBlock(plain.data(), single);
            EXPECT_EQ(ToHex(single, 16), c.cipher) << c.key;
            // The same object is turned round for decryption. It needs this call with the key
            // before Decrypt or DecryptBlock.
            ASSERT_EQ(aes.StartDecryption(key.data()), kResultOk);
            ASSERT_EQ(aes.Decrypt(out, back, 1, AES::AesModeECB), kResultOk);
            EXPECT_EQ(ToHex(back, 16), c.plain) << c.key;
            aes.DecryptBlock(out, single);
            EXPECT_EQ(ToHex(single, 16), c.plain) << c.key;
        }
    });
}

// Many blocks in both modes and all key sizes: the library path and the tables give the same
// bytes, in another buffer and in place, and a new call restarts CBC from the zero vector.
TEST(CryptAes, EnginesAgreeOverManyBlocks) {
    // 32 bytes are enough for the largest key; the 128-bit and 192-bit runs need just the first 16
    // and 24.
    const std::vector<uint8_t> key = Pattern(32);
    const std::vector<uint8_t> plain = Pattern(16 * 1000);
    const unsigned long blocks = plain.size() / 16;
    for (int keyBits : {128, 192, 256}) {
        for (AES::BlockMode mode : {AES::AesModeECB, AES::AesModeCBC}) {
            std::vector<std::vector<uint8_t>> ciphers;
            ForEachEngine<AES>([&](bool) {
                AES aes;
                aes.SetParameters(keyBits, 128);
                std::vector<uint8_t> cipher(plain.size()), again(plain.size());
                ASSERT_EQ(aes.StartEncryption(key.data()), kResultOk);
                ASSERT_EQ(aes.Encrypt(plain.data(), cipher.data(), blocks, mode), kResultOk);
                ASSERT_EQ(aes.Encrypt(plain.data(), again.data(), blocks, mode), kResultOk);
                // Comparing inside EXPECT_TRUE keeps a failure message from printing two
                // 16,000-byte buffers.
                EXPECT_TRUE(cipher == again) << "a second call starts afresh";
                // Works on a copy because decryption overwrites its input, while the ciphertext
                // itself is needed for the comparison between engines.
                std::vector<uint8_t> inPlace(cipher);
                ASSERT_EQ(aes.StartDecryption(key.data()), kResultOk);
                ASSERT_EQ(aes.Decrypt(inPlace.data(), inPlace.data(), blocks, mode), kResultOk);
                EXPECT_TRUE(inPlace == plain) << keyBits << " mode " << mode;
                ciphers.push_back(cipher);
            });
            // A failed ASSERT in the lambda skips its push_back, so the count is checked before
            // both entries are indexed.
            ASSERT_EQ(ciphers.size(), 2u);
            EXPECT_TRUE(ciphers[0] == ciphers[1]) << keyBits << " mode " << mode;
        }
    }
}

// Package decryption runs AES over every chunk: on a processor with AES instructions it must
// go through libcrypto, which uses them.
TEST(CryptAes, UsesLibcryptoWhereProcessorHasAes) {
    // Checks one direction only: without the flag nothing is asserted about the default setting.
    if (CpuHasFlag("aes")) {
        EXPECT_TRUE(AES::HardwareAccelerated());
    }
    const bool was = AES::SetHardwareAcceleration(false);
    EXPECT_FALSE(AES::HardwareAccelerated());
    AES::SetHardwareAcceleration(was);
}

TEST(CryptAes, RoundsByKeyAndBlockSize) {
    struct Case {
        int keyBits, blockBits, nr;
    };
    // The round count is the larger of the key and block sizes in 32-bit words, plus 6: a 128-bit
    // key with a 192-bit block gives 6 + 6 = 12. The last two pairs are refused and report 0
    // rounds.
    const Case cases[] = {{128, 128, 10}, {192, 128, 12}, {256, 128, 14},
                          {128, 192, 12}, {192, 192, 12}, {128, 256, 14},
                          {256, 192, 14}, {128, 100, 0},  {64, 128, 0}};
    for (const Case& c : cases) {
        AES aes;
        aes.SetParameters(c.keyBits, c.blockBits);
        EXPECT_EQ(aes.GetNr(), c.nr) << c.keyBits << "/" << c.blockBits;
        EXPECT_EQ(aes.GetNb(), c.nr ? c.blockBits / 32 : 0);
        EXPECT_EQ(aes.GetNk(), c.nr ? c.keyBits / 32 : 0);
    }
}

TEST(CryptAes, RefusedParametersAndModes) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    uint8_t in[16] = {}, out[16];
    // The fill value shows whether a refused or empty call wrote to the output.
    std::memset(out, 0xAB, sizeof(out));
    AES aes;
    aes.SetParameters(128, 100);
    // Refused parameters are not reported by SetParameters here but by the calls that follow, and
    // this holds for encryption as well as for key setup.
    EXPECT_EQ(aes.StartEncryption(key.data()), kErrBadArgument);
    EXPECT_EQ(aes.Encrypt(in, out, 1, AES::AesModeECB), kErrBadArgument);
    EXPECT_EQ(out[0], 0xAB);

    aes.SetParameters(128, 128);
    ASSERT_EQ(aes.StartEncryption(key.data()), kResultOk);
    EXPECT_EQ(aes.Encrypt(in, out, 1, static_cast<AES::BlockMode>(7)), kErrBadArgument);
    EXPECT_EQ(aes.Decrypt(in, out, 1, static_cast<AES::BlockMode>(7)), kErrBadArgument);
    EXPECT_EQ(aes.Encrypt(in, out, 0, AES::AesModeECB), kResultOk);
    EXPECT_EQ(out[0], 0xAB) << "a count of 0 writes nothing";
}

TEST(CryptAes, CbcChainsFromZeroVector) {
    const auto key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto block = FromHex("3243f6a8885a308d313198a2e0370734");
    // Two equal blocks: ECB would encrypt them alike, so a difference between the two outputs can
    // come only from chaining.
    std::vector<uint8_t> plain(block);
    plain.insert(plain.end(), block.begin(), block.end());
    uint8_t cbc[32], ecb[16];
    AES aes;
    aes.SetParameters(128, 128);
    ASSERT_EQ(aes.StartEncryption(key.data()), kResultOk);
    ASSERT_EQ(aes.Encrypt(plain.data(), cbc, 2, AES::AesModeCBC), kResultOk);
    ASSERT_EQ(aes.Encrypt(plain.data(), ecb, 1, AES::AesModeECB), kResultOk);
    // XOR with a zero vector changes nothing, so the first CBC block equals the ECB result. The
    // second is mixed with the first ciphertext block and must differ.
    EXPECT_EQ(ToHex(cbc, 16), ToHex(ecb, 16));
    EXPECT_NE(ToHex(cbc, 16), ToHex(cbc + 16, 16));

    // Decrypting in place works as well as into another buffer.
    ASSERT_EQ(aes.StartDecryption(key.data()), kResultOk);
    // In place, the first ciphertext block is overwritten although the second still needs it for
    // chaining, so Decrypt has to keep what it needs of it.
    ASSERT_EQ(aes.Decrypt(cbc, cbc, 2, AES::AesModeCBC), kResultOk);
    EXPECT_EQ(std::vector<uint8_t>(cbc, cbc + 32), plain);
}

TEST(CryptAes, WideRijndaelBlocksRoundTrip) {
    const std::vector<uint8_t> key = Pattern(32);
    // Long enough for two of the largest blocks, 2 * 32 bytes. With 192-bit blocks the first 48
    // bytes are used.
    const std::vector<uint8_t> plain = Pattern(64);
    for (int blockBits : {192, 256}) {
        for (int keyBits : {128, 192, 256}) {
            const unsigned n = unsigned(blockBits / 8);
            std::vector<uint8_t> cipher(2 * n), back(2 * n);
            AES aes;
            aes.SetParameters(keyBits, blockBits);
            ASSERT_EQ(aes.StartEncryption(key.data()), kResultOk);
            ASSERT_EQ(aes.Encrypt(plain.data(), cipher.data(), 2, AES::AesModeCBC), kResultOk);
            EXPECT_NE(0, std::memcmp(cipher.data(), plain.data(), n));
            ASSERT_EQ(aes.StartDecryption(key.data()), kResultOk);
            ASSERT_EQ(aes.Decrypt(cipher.data(), back.data(), 2, AES::AesModeCBC), kResultOk);
            EXPECT_EQ(0, std::memcmp(back.data(), plain.data(), 2 * n))
                << keyBits << "/" << blockBits;
        }
    }
}

TEST(CryptAes, FirstUseFromManyThreadsAgrees) {
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    // Sized before the threads start and not resized afterwards, so each thread can write its own
    // element without a lock.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own object, leaving just what AES objects may share to be set up
            // concurrently.
            AES aes;
            aes.SetParameters(128, 128);
            uint8_t out[16];
            // A failure in a thread leaves its string empty, and the comparison after the join
            // then reports it on the main thread.
            if (aes.StartEncryption(key.data()) == kResultOk &&
                aes.Encrypt(plain.data(), out, 1, AES::AesModeECB) == kResultOk)
                results[t] = ToHex(out, 16);
        });
    // Joining makes the threads' writes visible here, so the results may be read only after this
    // loop.
    for (auto& th : threads)
        th.join();
    for (const auto& r : results)
        EXPECT_EQ(r, "69c4e0d86a7b0430d8cdb78070b4c55a");
}

} // namespace test_crypt
