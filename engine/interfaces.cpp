/*
 * Gives callers a drum map, bypass, pattern list and sampler that do nothing, for use where a
 * module has none of its own. One object of each kind lives as long as the program, and its
 * setters ignore what they are given, so the objects can be shared freely. The getters return
 * those objects, and their addresses are also published during static initialisation as the null
 * instances of their interface types.
 */
#include "engine/interfaces.h"

namespace Tessaline::Engine
{
namespace
{
class NullDrumMap final : public iDrumMap
{
public:
    // Low byte 0x00 is the first key and high byte 0xFF the count: 255 keys, 0 to 254.
    Strova::u16 GetKeyRange() const override { return 0xFF00; }
    void SetFocus(Strova::Key) override {}
    Strova::Key GetFocus() const override { return Strova::Key(); }
    Strova::Array<Element> GetElements() const override { return {}; }
};

class NullBypass final : public iBypass
{
public:
    void Enable(bool) override {}
    bool Enabled() const override { return true; }
};

class NullPatterns final : public iPatterns
{
public:
    Strova::u32 GetNumItem() const override { return 0; }
    // The list is empty, yet an index still gives a valid reference, to the shared null object.
    Strova::Object& operator[](Strova::u32) override { return Strova::Detail::gNullObject; }
    void Add() override {}
    void Remove(Strova::u32) override {}
    void Reorder(Strova::u32, Strova::u32) override {}
    void EnableSongMode(bool) override {}
    bool SongModeEnabled() const override { return false; }
    void SetCurrent(Strova::u32) override {}
    Strova::u32 GetCurrent() const override { return 0; }
    Strova::u32 GetLength(Strova::u32) const override { return 0; }
};

class NullSampler final : public iSampler
{
public:
    void GetRegions(Regions&) const override {}
    void SetRegions(const Regions&) override {}
    // The sample library's null sample once it runs, else one of its own.
    const DSP::Sample& GetSample() const override
    {
        // Built on the first call, so it does not depend on the order of static initialisation.
        static const DSP::Sample empty(Strova::Array<wchar_t>(), 44100.0f, 1, 1);
        const DSP::Sample* null = Strova::Detail::NullInstance<DSP::Sample>::instance;
        return null ? *null : empty;
    }
    void SetSample(const DSP::Sample&) override {}
};

NullDrumMap g_nulldrummap;
NullBypass g_nullBypass;
NullPatterns g_nullPatterns;
NullSampler g_nullSampler;

// Runs after the four objects above, which are defined earlier in the same source file.
[[maybe_unused]] const bool g_nullsPublished = []
{
    Strova::Detail::NullInstance<iDrumMap>::instance = &g_nulldrummap;
    Strova::Detail::NullInstance<iBypass>::instance = &g_nullBypass;
    Strova::Detail::NullInstance<iPatterns>::instance = &g_nullPatterns;
    Strova::Detail::NullInstance<iSampler>::instance = &g_nullSampler;
    return true;
}();
} // namespace

iDrumMap& GetNullDrumMap() { return g_nulldrummap; }
iBypass& GetNullBypass() { return g_nullBypass; }
iPatterns& GetNullPatterns() { return g_nullPatterns; }
iSampler& GetNullSampler() { return g_nullSampler; }

bool IsEdited(const DSP::Sample&) { return false; }
} // namespace Tessaline::Engine

namespace Zove
{
void ConnectConsole(Module&) {}
} // namespace Zove
