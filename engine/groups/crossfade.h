#pragma once
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"
#include "strova/data/type_v4.h"
#include "zove/param.h"
#include "zove/stream.h"

namespace Tessaline::Engine
{
// Blends 2 to 16 stereo inputs (its channels) into one stereo output. "X" and "Y" place a
// point on a grid of the channels; the output interpolates between the point's neighbours,
// the weights shaped by the curve. The point glides on the audio thread and, once settled,
// the block is mixed with fixed gains. Edits on the main thread; the routine on the audio
// thread reads only its process data, the parameter view and the glide state.
class Xfade : public AudioMerger
{
public:
    static inline const Class& kClass = kXfadeClass;
    static constexpr Strova::u32 kMaxChannels = 16;
    static constexpr Strova::Key kX{"X"};
    static constexpr Strova::Key kY{"Y"};
    using F4 = Strova::Vec::F4;
    class Component;
    class ProcessData;

    explicit Xfade(Zove::Core::Network& network);
    ~Xfade() override;
    static Module& Create(Zove::Core::Network& network);

    // "Add Channel": a stereo input; nothing (no record) at 16 channels.
    Zove::Core::Pin* AddChannel() override;
    // "Remove Channel": not below two channels.
    void RemoveChannel(Strova::u32 index) override;
    Strova::u32 GetNumChannels() const override;
    void ReorderChannels(const Strova::u32*, Strova::u32) override {}
    // The input pin of a channel, or null.
    Zove::Core::Pin* GetChannelPin(Strova::u32 index);

    // An open "SetCurve" edit; SetCurve stores into it.
    Strova::Reference<Zove::Component::Record, false> CreateTransaction();
    void SetCurve(Zove::Component::Record& record, float value);
    float GetCurve() const;
    // Entries are columns (low half) by rows (high half).
    const Strova::Array<Strova::u64>& GetGrids() const;
    Strova::u64 GetCurrentGrid() const;
    // "Select Grid": the index is kept within the list.
    void SelectGrid(Strova::u32 index);

    Component& GetComponent() const { return *m_component; }
    Zove::Param::Component& GetParameters() const { return *m_parameters; }
    void OnSetMainThread() override {}
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;

    // The glide of the point: X and Y in lanes 0 and 1. Written by the audio thread after
    // construction; the rate and coefficient also where network variables are set.
    F4 rate{1.0f};
    F4 threshold{0.0001f};
    F4 time{100.0f};
    F4 coefficient;
    F4 target;
    F4 current;
    // Frames of the current glide step already mixed, kept across calls.
    Strova::u32 phase = 0;
    Strova::Reference<Zove::Param::Component::View, false> view;

    void UpdateCoefficient();

private:
    Component* m_component;
    Zove::Param::Component* m_parameters;
    Zove::PinOf<Zove::StereoStream>* m_output;
};

class Xfade::Component : public EngineComponent
{
public:
    explicit Component(Zove::Core::Access& access);

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    WText GetClassName() const override { return WText(); }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;

    // Rebuilds the grid list from the pins and requests a recompile.
    void UpdateChannels();
    // The grids of n channels: columns from n halving while rows double.
    static Strova::Array<Strova::u64> MakeGrids(Strova::u32 channels);

    template <bool kFirst, bool kRows, bool kSmoothing> static void OnProcess(ProcessInfo& info);

    Strova::u8 channels = 0;
    Strova::u8 selected = 0;
    float curve = 1.0f;
    Strova::Array<Strova::u64> grids;

private:
    Xfade& Owner() const { return static_cast<Xfade&>(GetModule()); }
};

// The selected grid, the curve, and the settled mix: up to four (channel, gain) pairs.
class Xfade::ProcessData : public Strova::Object
{
public:
    Strova::u32 columns = 1;
    Strova::u32 rows = 1;
    F4 curve;
    Strova::u32 sources[4] = {0, 0, 0, 0};
    float gains[4] = {0, 0, 0, 0};
};
} // namespace Tessaline::Engine
