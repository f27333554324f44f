#pragma once
#include "strova/core/reference.h"
#include "strova/vm/type.h"

namespace ZoveVM
{
// A low-frequency waveform: a shape that blends a triangle into a parabolic sine (0..0.5) and
// then steepens it towards a square (0.5..1), and a phase in cycles. Shared by every context
// as the one object; written and read field by field, no lock.
class LFO : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    // The triangle its coefficients describe, with the stored shape 0.5, until SetShape.
    LFO();

    // Held to 0..1 (NaN reads as 0); derives the curve's coefficients.
    void SetShape(float shape);
    float GetShape() const { return shape; }
    // Held to -1..1 (NaN reads as -1).
    void SetPhase(float phase);
    float GetPhase() const { return phase; }

    // Shape, phase and the third value as three f32.
    static void Encode(const Strova::VM::Detail::Type& type, const Strova::Object& object, Strova::Data::Encoder& encoder);
    // Reads the 12 bytes into the LFO; fewer leave it as it was and read nothing. A current
    // object that is no LFO of its own (a null object) is not written: a new LFO is.
    static Strova::Object* Decode(Strova::VM::Context* context, const Strova::VM::Detail::Type& type,
                                  Strova::Object& current, Strova::Data::Decoder& decoder);
    static Strova::Object* Create(Strova::VM::Context* context, const Strova::VM::Detail::Type& type);

    // Reads an LFO at a position and maps the result by offset and scale.
    class Lookup : public Strova::Object
    {
    public:
        static const Strova::ObjectClass kObjectType;

        Lookup(LFO& lfo, float offset, float scale);

        // The script constructor: offset and scale 0.
        static Lookup* Create(LFO& lfo);
        // `new` without arguments: the library's null LFO mapped into 0..1.
        static Strova::Object* CreateDefault(Strova::VM::Context* context, const Strova::VM::Detail::Type& type);

        void SetRange(float offset, float scale);
        // The value at the position (one cycle per 1.0); 1 when it differs from the last read.
        // Audio thread: no allocation, no table.
        Strova::u8 Read(float position, float& value);

        Strova::Reference<LFO> lfo;
        float offset;
        float scale;
        float last = 0.0f;
    };

    Strova::u32 changes = 0;
    float r;
    float triangle = 1.0f;
    float curve = 0.0f;
    float shape = 0.5f;
    float phase = 0.0f;
    // Kept with the LFO (its editor watches it); no operation here reads it.
    float third = 0.5f;
};

// The library's null LFO (what a lookup made without arguments reads).
LFO& NullLFO();
} // namespace ZoveVM
