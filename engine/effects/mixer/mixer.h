#pragma once
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"
#include "zove/param.h"

// The N-channel mixer: 1 to 16 stereo inputs, each with an on switch, a gain and a pan, summed
// into one stereo output with its own gain and pan. Main thread, apart from the meter block,
// which the audio thread writes and views read without a lock.
namespace Tessaline::Engine
{
class Mixer : public AudioMerger
{
public:
    static inline const Class& kClass = kMixerClass;
    static constexpr Strova::u32 kMaxInputs = 16;
    class Channel;

    struct Meter
    {
        float left = 0;
        float right = 0;
    };

    // A new mixer with one input (ID 1) and one output (ID 2), both at gain 0.708 (0 dB) and
    // centred, the input on. Main thread.
    static Mixer& Create(Zove::Core::Network& network);

    explicit Mixer(Zove::Core::Network& network);

    // Input channel `index`, or null past the last one.
    virtual Channel* GetChannel(Strova::u32 index) = 0;
    virtual Channel* GetOutputChannel(Strova::u32 index) = 0;
    virtual Zove::Param::Component& GetParameters() = 0;
    virtual const Zove::Param::Component& GetParameters() const = 0;
    // The next refresh builds a processor that measures (or stops measuring) peaks.
    virtual void EnablePeaks(bool on) = 0;

    // Peak magnitudes, decayed by 40 dB in 0.75 s. Written by the audio thread once per block
    // while peaks are on; read them with Strova::System::AtomicLoad (relaxed). Only the first 16 input
    // pairs and the first output pair are ever used.
    Meter inputMeters[32];
    Meter outputMeters[5];
};

// One input or output channel of a mixer: its name, its ID (which forms its parameter keys)
// and where its parameters sit in the mixer's set. Main thread.
class Mixer::Channel : public Strova::Object
{
public:
    enum ParamID : Strova::u32
    {
        kEnable = 0,
        kGain = 1,
        kPan = 2,
        kSlots = 7,
    };
    static constexpr Strova::u32 kNone = 0xFFFFFFFFu;

    Channel(Zove::Core::Access& access, bool isOutput, Strova::u16 id);

    // The position of the slot's parameter in the mixer's set, kNone when it has none.
    Strova::u32 GetParameterIndex(ParamID slot) const;
    Strova::u32 GetIndex() const { return index; }
    // The name, then one 32-bit value per slot (0 where the slot has no parameter).
    Strova::Array<Strova::u8> Copy() const;
    // What Copy made: the name and the values of the slots this channel has, written so the
    // audio thread picks them up. A blob too short for a name and seven values is ignored.
    void Paste(Strova::ArrayViewOfType<const Strova::u8> blob);

    Zove::Core::Access* access;
    bool isOutput;
    Strova::u32 index = 0;
    Strova::Array<wchar_t> name;
    Strova::u16 id;
    Strova::u8 reserved = 0;
    Strova::u32 paramIndex[kSlots];
};
} // namespace Tessaline::Engine
