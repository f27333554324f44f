/*
 * Drives a list of parameters from a table of normalised floats that holds one value per parameter
 * and grid slot. Create picks a null, one-row or two-dimensional morpher from the grid's shape and
 * attaches the table only if its size fits. After that, Morph blends neighbouring slots and
 * RecallSlot takes a single one, both writing through Set. A morpher without a fitting table has
 * no parameters, so these calls return at once.
 */
#include "engine/groups/morpher.h"

#include "engine/values.h"

#include <cmath>

namespace ZoveVM
{
const Strova::ObjectClass Parameter::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Parameter>::value,
                                                 "Parameter", Strova::Key("Parameter"));

Parameter::Parameter() : properties(reference.properties) { m_class = &kObjectType; }
// properties reads the member reference, not the argument, so reference has to be initialised
// first.
Parameter::Parameter(const Tessaline::Engine::ParamRef& parameter) : reference(parameter), properties(reference.properties)
{
    m_class = &kObjectType;
}
} // namespace ZoveVM

namespace Tessaline::Engine
{
using Strova::s32;
using Strova::s64;
using Strova::u32;

const Strova::ObjectClass ParameterMorpher::kObjectType(&Strova::Object::kObjectType,
                                                        &Strova::RunTimeTypeIndex<ParameterMorpher>::value,
                                                        "ParameterMorpher", Strova::Key("ParameterMorpher"));

namespace
{
using Strova::Detail::Heap;

// Clears the lowest set bit and looks for others: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails.
// Zero passes too, and Create's test of the product turns it away.
bool OneBitAtMost(s32 v) { return (u32(v) & (u32(v) - 1u)) == 0; }

float Fraction(float p)
{
    float f = p - std::floor(p);
    if (f < 0) f += 1;
    return f;
}
} // namespace

ParameterMorpher::ParameterMorpher(s32 c, s32 r, s32 s)
    : columns(c), rows(r), slotCount(s), source(&Strova::Detail::gNullObject)
{
    m_class = &kObjectType;
}

ParameterMorpher::~ParameterMorpher() = default;

ParameterMorpher* ParameterMorpher::Create(s32 columns, s32 rows, const Strova::Object* const* list, u32 count,
                                           Strova::Object& table, const float* values, u32 valueCount)
{
    // Multiplied unsigned because signed overflow is undefined. 65536 * 65536 wraps to 0 and ends
    // in the null morpher.
    const s32 product = s32(u32(columns) * u32(rows));
    ParameterMorpher* morpher;
    if (product < 2 || !OneBitAtMost(columns) || !OneBitAtMost(rows))
        morpher = new (Heap()) ParameterMorpherNull();
    else if (rows >= 2)
        morpher = new (Heap()) ParameterMorpherImpl<true>(columns, rows, product);
    else
        morpher = new (Heap()) ParameterMorpherImpl<false>(columns, rows, product);
    // In 64 bits: a product that wraps to the table's size would let the calls read past it.
    if (s64(count) * s64(morpher->slotCount) == s64(valueCount))
    {
        for (u32 i = 0; i < count; ++i)
        {
            // An item that is not a Parameter still takes a place, as an empty reference, so the
            // later ones keep their position in the table. Set passes it over.
            const Strova::Object* item = list[i];
            if (item && item->IsKindOf(ZoveVM::Parameter::kObjectType))
                morpher->parameters.Push(static_cast<const ZoveVM::Parameter*>(item)->reference);
            else
                morpher->parameters.Push(ParamRef());
        }
        morpher->source = &table;
        // Keeps the pointer and copies nothing, so later writes to the table show in the next
        // call.
        morpher->values = values;
        morpher->valueCount = valueCount;
    }
    // Without any slot no table can match, so a null morpher keeps no parameters.
    if (!morpher->slotCount) morpher->parameters.Clear();
    morpher->RetainAtomic();
    return morpher;
}

// Conversion to the parameter's own range comes last, so Morph blends normalised values.
void ParameterMorpher::Set(const ParamRef& parameter, float normal) const
{
    // A parameter the script could not find shares the null storage with every other lookup.
    if (parameter.IsNull()) return;
    // The table is the script's to write: a value past 0..1 would leave the parameter's range.
    const DSP::Integral32 raw = parameter.GetNormaliser().NormalToValue(parameter.GetProperties(), HoldToUnit(normal));
    parameter.GetStorage().SetValueMT(parameter.GetIndex(), raw);
}

void ParameterMorpher::RecallSlot(s32 x, s32 y)
{
    // Without parameters there may be no table, so this returns before values is read.
    const u32 p = parameters.GetSize();
    if (!p) return;
    const s32 cx = x < columns ? x : columns;
    const s32 cy = y < rows ? y : rows;
    const u32 slot = (u32(cx) + u32(cy) * u32(columns)) & u32(slotCount - 1);
    for (u32 i = 0; i < p; ++i)
        Set(parameters[i], values[slot * p + i]);
}

template <> void ParameterMorpherImpl<false>::Morph(float x, float)
{
    const u32 p = parameters.GetSize();
    if (!p) return;
    // With 4 columns and x = 0.5, fx is 1.5: c is 1, t is 0.5, and the result lies halfway between
    // slots 1 and 2.
    const float fx = float(columns - 1) * HoldToUnit(x);
    const s32 c = s32(fx);
    const float t = Fraction(fx);
    const u32 mask = u32(slotCount - 1);
    const u32 s0 = u32(c) & mask;
    // At x = 1 the next slot wraps round to 0, but t is 0 there and gives it no weight. The mask
    // works as a modulo because slotCount is a power of two.
    const u32 s1 = u32(c + 1) & mask;
    for (u32 i = 0; i < p; ++i)
    {
        const float* v = values + i * u32(slotCount);
        Set(parameters[i], v[s0] + (v[s1] - v[s0]) * t);
    }
}

template <> void ParameterMorpherImpl<true>::Morph(float x, float y)
{
    const u32 p = parameters.GetSize();
    if (!p) return;
    const float fx = float(columns - 1) * HoldToUnit(x);
    const float fy = float(rows - 1) * HoldToUnit(y);
    const s32 cx = s32(fx);
    const s32 cy = s32(fy);
    const float tx = Fraction(fx);
    const float ty = Fraction(fy);
    const u32 m = u32(slotCount - 1);
    // With 4 columns, 2 rows and both inputs at 0.5, the corners are slots 1 and 2 in the first
    // row and 5 and 6 in the second, each weighing a quarter. At the far edges the wrapped
    // neighbours have weight 0.
    const u32 s00 = (u32(cy) * u32(columns) + u32(cx)) & m;
    const u32 s01 = (s00 + u32(columns)) & m;
    const u32 s10 = (s00 + 1) & m;
    const u32 s11 = (s01 + 1) & m;
    for (u32 i = 0; i < p; ++i)
    {
        const float* v = values + i * u32(slotCount);
        const float bottom = v[s00] * (1 - tx) + v[s10] * tx;
        const float top = v[s01] * (1 - tx) + v[s11] * tx;
        Set(parameters[i], bottom + (top - bottom) * ty);
    }
}

template class ParameterMorpherImpl<false>;
template class ParameterMorpherImpl<true>;
} // namespace Tessaline::Engine
