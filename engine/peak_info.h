#pragma once
#include "engine/module.h"

#include <atomic>

namespace Tessaline::Engine
{
// What meter views read: the output's decaying peak per channel (lane 0 left, lane 1 right)
// and the samples left of the clip indication. The audio thread writes the peaks and counters
// while views read them: read each value with Strova::System::AtomicLoad, relaxed (display values, no lock).
struct PeakMeter
{
    alignas(16) float clipHold[4];
    alignas(16) float peak[4];
    alignas(16) float clipCounter[4];
};

class PeakInfo
{
public:
    virtual const PeakMeter* GetPeakInfo() const = 0;

protected:
    ~PeakInfo() = default;
};

// Meters a module's first stereo output for display. An optional component (component key
// "PeakInfo", instance 5381) that saves nothing; it runs after the module's other components.
class PeakInfoImpl : public EngineComponent, public PeakInfo
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kKey{"PeakInfo"};
    static constexpr float kDecayTime = 500.0f; // milliseconds to fall to -40 dB

    explicit PeakInfoImpl(Zove::Core::Access& access);

    void OnReset() override {}
    void OnDecode(Strova::u16, Strova::Data::Decoder&, bool) override {}
    Strova::u16 OnEncode(Strova::Data::Encoder&) const override { return 0; }
    void OnGetProperty2(Strova::Address address, void* value) override;

    const PeakMeter* GetPeakInfo() const override { return &m_meter; }
    WText GetClassName() const override { return WText(L"Peak Info"); }
    Strova::s32 GetPriority() const override { return 2147483647; }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;
    static void OnProcess(ProcessInfo& info);

    float GetDecay() const { return m_decay; }

private:
    PeakMeter m_meter{};
    float m_rate = 0.0f;
    float m_decay = 0.01f;
    // Audio thread only.
    float m_working[4] = {};
};

namespace Detail
{
Zove::Component* CreatePeakInfo(Zove::Core::Access& access);
} // namespace Detail
} // namespace Tessaline::Engine
