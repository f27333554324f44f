/*
 * Computes a low-frequency waveform from a few coefficients instead of a stored wave. SetShape
 * does the costly part, an exponential and a division, and leaves r, triangle and curve behind;
 * Lookup::Read then needs only simple arithmetic for each value. Encode and Decode carry shape,
 * phase and third, not the coefficients. A Lookup holds a reference to its LFO, so several lookups
 * can read one LFO while each keeps its own range and last value.
 */
#include "engine/vm/lfo.h"

#include "dsp/exp2.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

#include <bit>
#include <cmath>

namespace ZoveVM
{
using Strova::u32;
using Strova::u8;

const Strova::ObjectClass LFO::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<LFO>::value, "LFO",
                                           Strova::Key("LFO"));
const Strova::ObjectClass LFO::Lookup::kObjectType(&Strova::Object::kObjectType,
                                                   &Strova::RunTimeTypeIndex<LFO::Lookup>::value, "LFO::Lookup",
                                                   Strova::Key("LFO::Lookup"));

namespace
{
using Strova::Detail::Heap;

// 2^6.643935 is about 100: the steepest curve's c is about 101.
constexpr float kSteepness = std::bit_cast<float>(0x40D49B1Eu);

// 2^y through the tabled exponential: the integer part as a power of two, the fraction
// interpolated between the table's neighbouring entries.
float Exp2(float y)
{
    // Rounding to nearest leaves y - n within -0.5..0.5, so e stays in 0..1020 and w in 0..1. For
    // y = 2.5, n is 2, g is 510.5, e is 1020 and w is 1, which gives t[1021] times 4.
    const float n = std::nearbyint(y);
    const float g = (y - n) * 1021.0f;
    const int e = 510 + static_cast<int>(std::nearbyint(g));
    const float w = 510.5f - static_cast<float>(e) + g;
    const int i = e & 1023;
    const float* t = DSP::kExp2_32bit;
    const float v = t[i] + (t[(i + 1) & 1023] - t[i]) * w;
    return std::ldexp(v, static_cast<int>(n));
}
} // namespace

// curve is 0 until SetShape, so r does not shape the output yet, but Read divides by it and it
// must not be 0.
LFO::LFO() : r(std::bit_cast<float>(0x3EFFF000u)) { m_class = &kObjectType; }

void LFO::SetShape(float s)
{
    const float a = std::isnan(s) ? 0.0f : (s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s));
    const float b = 2.0f * a;
    const float y = std::max(b - 1.0f, 0.0f) * kSteepness;
    // Whatever c is, the curve peaks at 1: at q = 2r, Read gets 2r * c * (1 - 0.5), and r is 1/c.
    // Shape 0.5 gives c about 2, curve about 2 and triangle 0, a pure parabola; shape 0.25 mixes
    // half of each.
    const float c = Exp2(y) + 1.0f;
    r = 1.0f / c;
    triangle = 1.0f - std::min(b, 1.0f);
    curve = std::min(b, 1.0f) * c;
    shape = a;
    ++changes;
}

void LFO::SetPhase(float p)
{
    phase = std::isnan(p) ? -1.0f : (p < -1.0f ? -1.0f : (p > 1.0f ? 1.0f : p));
    ++changes;
}

void LFO::Encode(const Strova::VM::Detail::Type&, const Strova::Object& object, Strova::Data::Encoder& encoder)
{
    const LFO& lfo = static_cast<const LFO&>(object);
    encoder.Append(lfo.shape);
    encoder.Append(lfo.phase);
    encoder.Append(lfo.third);
}

Strova::Object* LFO::Decode(Strova::VM::Context*, const Strova::VM::Detail::Type&, Strova::Object& current,
                            Strova::Data::Decoder& decoder)
{
    const bool own = current.IsKindOf(kObjectType) && current.IsOnHeap();
    LFO* lfo = own ? static_cast<LFO*>(&current) : new (Heap()) LFO();
    // One check covers the three reads, so an LFO is not left half read.
    if (decoder.GetRemaining() < 12) return lfo;
    decoder.Read(lfo->shape);
    decoder.Read(lfo->phase);
    decoder.Read(lfo->third);
    return lfo;
}

Strova::Object* LFO::Create(Strova::VM::Context*, const Strova::VM::Detail::Type&) { return new (Heap()) LFO(); }

LFO::Lookup::Lookup(LFO& read, float o, float s) : lfo(&read), offset(o), scale(s) { m_class = &kObjectType; }

// With both at 0 each finite result is 0, equal to last, so Read reports no change until SetRange.
LFO::Lookup* LFO::Lookup::Create(LFO& lfo) { return new (Heap()) Lookup(lfo, 0.0f, 0.0f); }

Strova::Object* LFO::Lookup::CreateDefault(Strova::VM::Context*, const Strova::VM::Detail::Type&)
{
    return new (Heap()) Lookup(NullLFO(), 0.5f, 0.5f);
}

void LFO::Lookup::SetRange(float o, float s)
{
    offset = o;
    scale = s;
    // The next Read reports a change unless the newly mapped value is exactly 0.
    last = 0.0f;
}

u8 LFO::Lookup::Read(float x, float& value)
{
    const LFO& l = *lfo;
    // The 0.75 puts the rising zero at position 0: f is 0.75 and t is 4 * 0.25 - 1 = 0. At
    // position 0.25, f is 0 and t is at its peak of 1.
    const float p = x + 0.75f + l.phase;
    float f = p - std::floor(p);
    if (f < 0.0f) f += 1.0f;
    // A triangle in -1..1, 0 and rising at position 0 with phase 0.
    const float t = 4.0f * std::fabs(f - 0.5f) - 1.0f;
    const float d = 2.0f * l.r;
    const float q = std::min(std::max(-d, t), d);
    const float raw = q * l.curve * (1.0f - std::fabs(q) / (4.0f * l.r)) + t * l.triangle;
    value = raw * scale + offset;
    // A NaN on either side never counts as a change.
    if (!(value < last || value > last)) return 0;
    // A NaN does not get here, so the next finite value is compared with the last finite one
    // reported.
    last = value;
    return 1;
}

LFO& NullLFO()
{
    // Never freed by a release: it outlives every lookup that reads it.
    static LFO* null = [] {
        LFO* lfo = new (Heap()) LFO();
        lfo->RetainAtomic();
        return lfo;
    }();
    return *null;
}
} // namespace ZoveVM
