#pragma once
// EXS instrument files: chunks found by their marker, read whole into zone records and sample
// paths before the engine changes. Private to this folder; main thread.
#include "strova/core/array.h"

namespace OriscaX::EXS
{
using Strova::s32;
using Strova::s8;
using Strova::u32;
using Strova::u8;

struct Zone
{
    u8 rootKey = 0;
    s32 start = 0;
    s32 length = 0;
    s32 lowKey = 0;
    s32 keyCount = 0;
    s32 lowVelocity = 0;
    s32 velocityCount = 0;
    bool loop = false;
    s32 loopStart = 0;
    s32 loopLength = 0;
    s32 loopCrossfade = 0;
    u32 sampleIndex = 0;
    s8 pan = 0;
};

struct Instrument
{
    Strova::Array<Zone> zones;
    Strova::Array<Strova::Array<wchar_t>> samples;
};

// Whether the file's bytes 16 to 19 hold the marker of either byte order.
bool IsEXS(Strova::ArrayViewOfType<const u8> file);
// The whole file's bytes. False, with nothing worth keeping, when the file is too short for
// its counts, a count is negative, a chunk runs out of data, a name has no end or a zone
// names a sample the file does not list.
bool Read(Strova::ArrayViewOfType<const u8> file, Instrument& instrument);
// Names are UTF-8 when they are valid UTF-8, else one character a byte.
Strova::Array<wchar_t> Widen(Strova::ArrayViewOfType<const char> text);
} // namespace OriscaX::EXS
