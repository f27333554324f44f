#pragma once
#include "dsp/integral32.h"
#include "zirv/engine.h"

// The live edits the editor drives while the mouse is held: one slice property, or the sample's trim. Create
// records the starting state, each SetValue applies a value from that state (values never accumulate), and
// releasing the object completes one undo step. Main thread, or the thread that owns the engine's network.
namespace Zirv
{
class Engine::SliceTransaction : public Engine::Transaction
{
public:
    enum Type : u32
    {
        kPosition = 0, // "Set Position": the start; the slice's end stays while it has a length of its own
        kLength = 1,   // "Set Length"
        kLoop = 2,     // "Set Loop": a is the loop start, b its length
        kShift = 3,    // "Set Shift": within a quarter of a second either way
        kFadeOut = 4,  // "Set Fade Out": a as float milliseconds, 1 to 1000
        kTail = 5,     // "Set Tail": a as float milliseconds, 1 to 1000
    };

    // The caller holds the only reference; releasing it closes the step.
    static Strova::Reference<SliceTransaction, false> Create(Sampler::Group& slice, Type type);

    virtual void SetValue(DSP::Integral32 a, DSP::Integral32 b) = 0;

protected:
    SliceTransaction(Engine& engine, WView name) : Transaction(engine, name) {}
};

class Engine::TrimTransaction : public Engine::Transaction
{
public:
    // "Edit Trim". In grid and split mode the slices are rebuilt at once and follow the grid of the new trim;
    // otherwise they keep their starts, and slices outside the trim go when the edit ends.
    static Strova::Reference<TrimTransaction, false> Create(Engine& engine);

    // The trim when the edit began: start, length.
    virtual Strova::Tuple<s32, s32> GetInitValue() const = 0;
    virtual void SetValue(int start, int length) = 0;

protected:
    explicit TrimTransaction(Engine& engine) : Transaction(engine, Strova::MakeView(L"Edit Trim")) {}
};
} // namespace Zirv
