#pragma once
#include "engine/param_address.h"
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"

namespace ZoveVM
{
// The script's reference to one module parameter, as the network bindings hand it out.
class Parameter : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    Parameter();
    explicit Parameter(const Tessaline::Engine::ParamRef& parameter);

    Tessaline::Engine::ParamRef reference;
    // The same Properties again, read by scripts as the member "properties".
    Strova::Reference<Zove::Param::Properties, false> properties;
};
} // namespace ZoveVM

namespace Tessaline::Engine
{
// Sets a list of parameters from a table of normalised values: one value per parameter for
// each slot of a line or a grid of columns by rows. Recall takes one slot, Morph blends the
// neighbouring slots. Made by program and view scripts; Recall and Morph run on the thread of
// the script that calls them (the audio thread for processor scripts): they allocate nothing,
// take no lock and write through SetValueMT. Immutable once made; the values may change
// under it while the other domain writes the table.
class ParameterMorpher : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    ParameterMorpher(Strova::s32 columns, Strova::s32 rows, Strova::s32 slots);
    ~ParameterMorpher() override;

    // Dimensions with a product of at least 2 and each a power of two (their bit patterns
    // have at most one bit) give a line (rows < 2) or a grid; others the null morpher. A
    // table that does not hold parameters x slots floats leaves the morpher without
    // parameters. The result is retained for the caller.
    static ParameterMorpher* Create(Strova::s32 columns, Strova::s32 rows, const Strova::Object* const* parameters,
                                    Strova::u32 parameterCount, Strova::Object& source, const float* values,
                                    Strova::u32 valueCount);

    // Value (slot x P + parameter), slot from (min(x, columns), min(y, rows)).
    virtual void Recall(Strova::s32 x, Strova::s32 y) = 0;
    // Value (parameter x slots + slot), blended over x (and y on a grid).
    virtual void Morph(float x, float y) = 0;

    Strova::s32 columns;
    Strova::s32 rows;
    Strova::s32 slotCount;
    Strova::Array<ParamRef> parameters;
    Strova::Reference<Strova::Object> source;
    const float* values = nullptr;
    Strova::u32 valueCount = 0;

protected:
    void Set(const ParamRef& parameter, float normal) const;
    void RecallSlot(Strova::s32 x, Strova::s32 y);
};

// A morpher whose calls do nothing: for unacceptable dimensions, and the script's null value.
class ParameterMorpherNull final : public ParameterMorpher
{
public:
    ParameterMorpherNull() : ParameterMorpher(0, 0, 0) {}
    void Recall(Strova::s32, Strova::s32) override {}
    void Morph(float, float) override {}
};

template <bool kGrid> class ParameterMorpherImpl final : public ParameterMorpher
{
public:
    using ParameterMorpher::ParameterMorpher;
    void Recall(Strova::s32 x, Strova::s32 y) override { RecallSlot(x, y); }
    void Morph(float x, float y) override;
};
} // namespace Tessaline::Engine
