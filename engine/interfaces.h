#pragma once
#include "dsp/sample.h"
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/data/dynamic.h"
#include "zove/component.h"
#include "zove/module.h"

namespace Tessaline::Engine
{
using WText = Strova::Array<wchar_t>;

// A drum map: keys with their group, name and parameters. Main thread.
class iDrumMap
{
public:
    struct Element
    {
        Strova::Key group;
        WText name;
        Strova::Reference<Zove::Component> component;
    };
    // First key in the low byte, key count in the high byte.
    virtual Strova::u16 GetKeyRange() const = 0;
    virtual void SetFocus(Strova::Key group) = 0;
    virtual Strova::Key GetFocus() const = 0;
    virtual Strova::Array<Element> GetElements() const = 0;

protected:
    ~iDrumMap() = default;
};

class iBypass
{
public:
    virtual void Enable(bool enable) = 0;
    virtual bool Enabled() const = 0;

protected:
    ~iBypass() = default;
};

// The pattern list of the event player and the audio deck. Lengths are in ticks.
class iPatterns
{
public:
    virtual Strova::u32 GetNumItem() const = 0;
    virtual Strova::Object& operator[](Strova::u32 index) = 0;
    virtual void Add() = 0;
    virtual void Remove(Strova::u32 index) = 0;
    virtual void Reorder(Strova::u32 from, Strova::u32 to) = 0;
    virtual void EnableSongMode(bool enable) = 0;
    virtual bool SongModeEnabled() const = 0;
    virtual void SetCurrent(Strova::u32 index) = 0;
    virtual Strova::u32 GetCurrent() const = 0;
    virtual Strova::u32 GetLength(Strova::u32 index) const = 0;

protected:
    ~iPatterns() = default;
};

// Sample regions as records, the form in which sample modules pass their samples on.
class iSampler
{
public:
    using Regions = Strova::Array<Strova::Reference<Strova::Data::Dynamic>>;
    virtual void GetRegions(Regions& regions) const = 0;
    virtual void SetRegions(const Regions& regions) = 0;
    virtual const DSP::Sample& GetSample() const = 0;
    virtual void SetSample(const DSP::Sample& sample) = 0;

protected:
    ~iSampler() = default;
};

// Stand-ins wherever a module has none of these, so callers need no tests. Any thread may
// read them; they hold nothing.
iDrumMap& GetNullDrumMap();
iBypass& GetNullBypass();
iPatterns& GetNullPatterns();
iSampler& GetNullSampler();

// Whether a sample was edited in this program: no sample is.
bool IsEdited(const DSP::Sample& sample);
} // namespace Tessaline::Engine

namespace Zove
{
// Called by the structure edits after adding, disconnecting or focusing a module; the
// product has no console to connect.
void ConnectConsole(Module& module);
} // namespace Zove
