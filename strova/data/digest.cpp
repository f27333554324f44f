/*
 * Computes SHA-1 and SHA-256 digests of a byte range held wholly in memory. Both functions hand
 * ForEachBlock a lambda that folds one 64-byte block into a local array of chaining words, so the
 * padding rules are written once and serve both. When the last padded block has been folded in,
 * those words are stored big-endian as the digest. No state outlives a call, and the only shared
 * data is a constant table.
 */
#include "strova/data/digest.h"

#include <cstring>

namespace Strova::Data
{
namespace
{
// Here and in Rotr, n must lie between 1 and 31: 0 would make the opposite shift 32 bits wide,
// which is undefined for a 32-bit value.
constexpr u32 Rotl(u32 x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr u32 Rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

// Builds the word from single bytes, so neither the host's byte order nor the alignment of p
// matters.
u32 LoadBig(const u8* p)
{
    return (static_cast<u32>(p[0]) << 24) | (static_cast<u32>(p[1]) << 16) | (static_cast<u32>(p[2]) << 8) |
           p[3];
}

void StoreBig(u8* p, u32 v)
{
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// Feeds whole 64-byte blocks of the message, then the padded tail with the bit length.
template <class Compress> void ForEachBlock(const ArrayViewOfType<const u8> bytes, Compress compress)
{
    u32 whole = bytes.size / 64u;
    for (u32 i = 0; i < whole; ++i)
        compress(bytes.data + 64u * i);
    u8 tail[128] = {};
    u32 rest = bytes.size % 64u;
    // An empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (rest) std::memcpy(tail, bytes.data + 64u * whole, rest);
    tail[rest] = 0x80;
    // The 0x80 marker and the 8 length bytes must fit after the rest. With 55 bytes left, the
    // marker sits at 55 and the length at 56 to 63; with 56 left, the length moves to 120 to 127
    // and a second block is needed.
    u32 tailSize = rest < 56 ? 64u : 128u;
    // Widened before multiplying, since a 32-bit product would wrap from 512 MiB upwards.
    u64 bits = static_cast<u64>(bytes.size) * 8u;
    // Big-endian: a 3-byte message has 24 bits, so tail[63] becomes 24 and the seven bytes before
    // it stay zero.
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = static_cast<u8>(bits >> (8 * i));
    compress(tail);
    if (tailSize == 128) compress(tail + 64);
}

constexpr u32 kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
} // namespace

Array<u8> SHA1(const ArrayViewOfType<const u8> bytes)
{
    u32 h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // Capturing h by reference carries the result of each block into the next, so blocks must
    // arrive in message order.
    ForEachBlock(bytes,
                 [&h](const u8* block)
                 {
                     u32 w[80];
                     for (int t = 0; t < 16; ++t)
                         w[t] = LoadBig(block + 4 * t);
                     for (int t = 16; t < 80; ++t)
                         w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
                     u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
                     for (int t = 0; t < 80; ++t)
                     {
                         u32 f, k;
                         if (t < 20)
                             f = (b & c) | (~b & d), k = 0x5A827999;
                         else if (t < 40)
                             f = b ^ c ^ d, k = 0x6ED9EBA1;
                         else if (t < 60)
                             f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
                         else
                             f = b ^ c ^ d, k = 0xCA62C1D6;
                         // Needs the old a and e, so it is computed before the words shift along.
                         u32 temp = Rotl(a, 5) + f + e + k + w[t];
                         e = d;
                         d = c;
                         c = Rotl(b, 30);
                         b = a;
                         a = temp;
                     }
                     // Sums wrap modulo 2^32, as the algorithm requires.
                     h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
                 });
    Array<u8> digest(20u);
    for (int i = 0; i < 5; ++i)
        StoreBig(digest.GetData() + 4 * i, h[i]);
    return digest;
}

Array<u8> SHA256(const ArrayViewOfType<const u8> bytes)
{
    u32 h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    ForEachBlock(bytes,
                 [&h](const u8* block)
                 {
                     u32 w[64];
                     for (int t = 0; t < 16; ++t)
                         w[t] = LoadBig(block + 4 * t);
                     for (int t = 16; t < 64; ++t)
                     {
                         // The last term is a plain shift, not a rotation: its low bits drop out.
                         u32 s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
                         u32 s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
                         w[t] = w[t - 16] + s0 + w[t - 7] + s1;
                     }
                     u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
                     for (int t = 0; t < 64; ++t)
                     {
                         u32 t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                                  kSha256K[t] + w[t];
                         u32 t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
                         hh = g;
                         g = f;
                         f = e;
                         // Must precede d = c, because it takes the old d.
                         e = d + t1;
                         d = c;
                         c = b;
                         b = a;
                         a = t1 + t2;
                     }
                     h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
                 });
    Array<u8> digest(32u);
    for (int i = 0; i < 8; ++i)
        StoreBig(digest.GetData() + 4 * i, h[i]);
    return digest;
}
} // namespace Strova::Data
