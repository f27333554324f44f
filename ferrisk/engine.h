#pragma once
#include "engine/interfaces.h"
#include "engine/module.h"
#include "ferrisk/cycle.h"
#include "ferrisk/modulator.h"
#include "ferrisk/parameters.h"
#include "strova/file/resources.h"
#include "zove/param.h"

namespace Ferrisk
{
class Engine;
struct ChordMemory;
struct Meter;

// What the granular module's editor and the other sample engines reach: sample, regions,
// parameters, gate mode and the loop. Main thread.
class API : public Tessaline::Engine::iSampler
{
public:
    using Parameter = Ferrisk::Parameter;
    struct Loop
    {
        double start;
        double length;
    };

    static Engine* Create(Zove::Core::Network& network);

    virtual Zove::Param::Component& GetParameters() = 0;
    // An undoable edit; a session keeps it.
    virtual void SetGateMode(bool on) = 0;
    virtual bool GetGateMode() const = 0;
    virtual Loop GetLoop() const = 0;

protected:
    ~API() = default;
};

// The granular module: grains of one sample, spaced by its own control clock.
class Engine : public Tessaline::Engine::Module, public API
{
public:
    static const Tessaline::Engine::Class kClass;
    // The module's colour, RGBA.
    static const float kColour[4];

    explicit Engine(Zove::Core::Network& network) : Module(network, kClass) {}

    virtual ModulatorSet& GetModulatorSet() = 0;
    virtual CycleSet& GetCycleSet() = 0;
    // Restarts the grain clock, the cycles and the chord step.
    virtual void Retrigger() = 0;
    virtual void ToggleFX(Parameter p) = 0;
    virtual bool FXEnabled(Parameter p) const = 0;
    // Editor polls: written by the audio thread, read without a lock.
    virtual Strova::u32 GetClockPosition() const = 0;
    virtual Strova::s32 GetPlayPosition() const = 0;
    virtual const ChordMemory& GetChordMemory() const = 0;
    virtual void GetGrainLevels(float (&out)[16]) const = 0;
    virtual const Meter& GetPeakInfo() const = 0;
    // The older granular presets' layouts; false when the data is not one.
    virtual bool ImportChunk_v100(Strova::Data::Decoder& decoder) = 0;
    virtual bool ImportChunk_v120(Strova::Data::Decoder& decoder) = 0;
    virtual bool ImportChunk_v130(Strova::Data::Decoder& decoder) = 0;
    virtual bool ImportChunk_v140(Strova::Data::Decoder& decoder, bool gate) = 0;
    virtual bool ImportChunk_v150(Strova::Data::Decoder& decoder, bool gate) = 0;
};

// Sets the class record's initial preset ("soft rain cloud.fvk"); start-up only.
bool SetFerriskInitPreset();
// That preset, embedded under its file name: the program's files end with the embedded items,
// so a new engine opens it wherever no factory library is installed.
extern Strova::Resources::Item kInitPreset;

// What the module needs of the product above it, installed at start-up: its colour, whether
// this program is the full product (gate mode's default) and the instance's "Session" set.
struct ProductServices
{
    // Null: the colour goes to the engines' shared store (Tessaline::SetColour).
    void (*setColour)(Tessaline::Engine::Module& module, const float (&rgba)[4]) = nullptr;
    bool isTessaline = true;
    // Writes one byte under the key into the module's entry (by its identifier) of the owning
    // instance's "Session" set, making entry and set when missing.
    void (*storeSessionByte)(Tessaline::Engine::Module& module, Strova::Key key, Strova::u8 value) = nullptr;
};
// Returns the services it replaces.
ProductServices InstallProductServices(const ProductServices& services);
const ProductServices& GetProductServices();
} // namespace Ferrisk
