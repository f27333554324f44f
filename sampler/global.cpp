/*
 * Builds the tables that the engines of one class share: parameter descriptions, old-name lookups,
 * voice effects, modulation sources and destinations, and undo handlers. The constructor fills
 * them from the class's configuration, so a source the class lacks is not registered. Modulation
 * is set up in two passes that must agree: one registers each key with its name and slot, the
 * other ties keys to the group functions that initialise them. The class record holds the pointer
 * to the shared object, which Acquire goes through and the destructor gives up.
 */
#include "sampler/global.h"

#include "engine/utilities.h"
#include "engine/values.h"
#include "engine/voice_fx/register.h"
#include "sampler/group_impl.h"
#include "sampler/undo.h"
#include "strova/core/convert.h"

#include <algorithm>
#include <cmath>

namespace Sampler
{
namespace
{
using Strova::Detail::Heap;
WText Text(const wchar_t* text) { return WText(Strova::MakeView(text)); }

// Numbers a name only when there are several: with count 3 and i = 1, "LFO" becomes "LFO 2" spaced
// or "LFO2" unspaced, while count 1 leaves "LFO". One character is added, so i must stay below 9.
WText Numbered(const wchar_t* base, u32 count, u32 i, bool spaced)
{
    WText name = Text(base);
    if (count >= 2)
    {
        if (spaced) name.Push(L' ');
        name.Push(static_cast<wchar_t>(L'1' + i));
    }
    return name;
}
} // namespace

template <> void Global::DisplayLfoSpeed<false>(DSP::Integral32 value, WText& out)
{
    SamplerV3::Global::DisplayLfoSpeed<false>(value, out);
}

// Clamped: a value outside 0..1 would index past the eight division names.
template <> void Global::DisplayLfoSpeed<true>(DSP::Integral32 value, WText& out)
{
    const float v = value.AsFloat();
    // 1.7 becomes 1 and -0.2 becomes 0; a NaN fails the comparison and also becomes 0.
    SamplerV3::Global::DisplayLfoSpeed<true>(DSP::Integral32(v >= 0.0f ? std::min(v, 1.0f) : 0.0f), out);
}

// Typed LFO speeds are not read: the value is 0 whatever the text.
template <bool kSynced> DSP::Integral32 Global::SetLfoSpeed(const WText&) { return DSP::Integral32(0.0f); }
// The template's body is in this source file, so both forms are instantiated here for callers
// elsewhere.
template DSP::Integral32 Global::SetLfoSpeed<false>(const WText&);
template DSP::Integral32 Global::SetLfoSpeed<true>(const WText&);

Global::Global(Class& record) : classRecord(record), config(record.config), voiceFxMap(2, 4)
{
    MakeSharedDescriptions(&DisplayLfoSpeed<false>, &SetLfoSpeed<false>, &DisplayLfoSpeed<true>, &SetLfoSpeed<true>);
    engineX = SamplerV3::RealDescription(L"{X}", 0.5f, Zove::kAsPercent, 0);
    engineY = SamplerV3::RealDescription(L"{Y}", 0.5f, Zove::kAsPercent, 0);

    // The number sits in the upper 32 bits of the lookup value, above a fixed lower half. For n =
    // 3 the key found is 3 * 65536 + 1 = 196609.
    for (u64 n = 0; n < 256; ++n)
        legacyNumbered.Insert((n << 32) | 0xEF9708AFull, Strova::Key(static_cast<u32>(n * 65536 + 1)));
    const std::pair<const char*, Strova::Key> renames[7] = {
        {"AEnvHld", "AEnvHold"}, {"MEnvAtk", "MEnv1Atk"}, {"MEnvHold", "MEnv1Hld"}, {"MEnvDcy", "MEnv1Dcy"},
        {"MEnvSus", "MEnv1Sus"}, {"MEnvRel", "MEnv1Rel"}, {"MEnvVel", "MEnv1Vel"}};
    // Old names are looked up by their packed letters, so "MEnvAtk" leads to the key of
    // "MEnv1Atk".
    for (const auto& [from, to] : renames)
        legacyRenames.Insert(SamplerV3::PackLetters(from), to);

    Tessaline::Engine::RegisterVoiceFX(voiceFxMap);

    // Sources, in slot order; the slots of absent sources stay reserved.
    using SamplerV3::SourceOffset;
    using SamplerV3::DestOffset;
    // The two flags are continuous, then bipolar: PitchBend is both, Velocity is neither.
    auto source = [this](Strova::Key key, WText name, bool continuous, bool bipolar, u32 slot)
    { matrixMap.RegisterSource(key, std::move(name), continuous, bipolar, SourceOffset(slot)); };
    source(SamplerV3::kSrcPB, Text(L"PitchBend"), true, true, 0);
    source(SamplerV3::kSrcCC1, Text(L"CC1"), true, false, 1);
    source(SamplerV3::kSrcAT, Text(L"AfterTouch"), true, false, 2);
    source(SamplerV3::kSrcVelocity, Text(L"Velocity"), false, false, 3);
    // Slots do not close up: with one note source, slot 5 stays empty and Random 1 still takes
    // slot 6.
    if (config.noteSourceCount >= 1) source(SamplerV3::kSrcPoly1, Text(L"Note"), false, true, 4);
    if (config.noteSourceCount >= 2) source(SamplerV3::kSrcPoly2, Text(L"Unison"), false, true, 5);
    if (config.randomSourceCount >= 1) source(SamplerV3::kSrcRandom1, Text(L"Random 1"), false, true, 6);
    if (config.randomSourceCount >= 2) source(SamplerV3::kSrcRandom2, Text(L"Random 2"), false, true, 7);
    if (config.xyPad)
    {
        const Properties* pads[3] = {&padX, &padY, &padZ};
        for (u32 i = 0; i < 3; ++i)
            source(SamplerV3::kSrcXYZ[i], (*pads[i])->GetName(), true, false, 8 + i);
    }
    // The limit of 3 keeps each family inside its own slots. Mod envelopes use 11 to 13, and a
    // fourth would land on 14, the first LFO's slot.
    for (u32 i = 0; i < config.modEnvCount && i < 3; ++i)
        source(SamplerV3::kSrcModEnv[i], Numbered(L"Mod Env", config.modEnvCount, i, true), true, false, 11 + i);
    for (u32 i = 0; i < config.lfoCount && i < 3; ++i)
        source(SamplerV3::kSrcLfo[i], Numbered(L"LFO", config.lfoCount, i, true), true, true, 14 + i);
    for (u32 i = 0; i < config.tableCount && i < 3; ++i)
        source(SamplerV3::kSrcTable[i], Numbered(L"Table", config.tableCount, i, true), true, false, 17 + i);

    // Destinations come in two kinds with separate slot blocks: those with a range take 0 to 18,
    // those without one take 19 to 23. A new destination must not reuse a number from either
    // block.
    auto ranged = [this](Strova::Key key, WText name, bool continuous, float range, u32 slot)
    { matrixMap.RegisterDest(key, std::move(name), continuous, range, DestOffset(slot)); };
    auto scaling = [this](Strova::Key key, WText name, bool continuous, u32 slot)
    { matrixMap.RegisterDest(key, std::move(name), continuous, DestOffset(slot)); };
    ranged(SamplerV3::kDstStart, Text(L"Start"), false, 1.0f, 0);
    scaling(SamplerV3::kDstLoop, Text(L"Loop"), true, 19);
    // Pitch is the one destination here with a range other than 1.
    ranged(SamplerV3::kDstPitch, Text(L"Pitch"), true, 36.0f, 1);
    scaling(SamplerV3::kDstAmp, Text(L"Amp"), true, 20);
    ranged(SamplerV3::kDstPan, Text(L"Pan"), true, 1.0f, 10);
    constexpr const wchar_t* kFxNames[8] = {L"FX1-A", L"FX1-B", L"FX2-A", L"FX2-B", L"FX3-A", L"FX3-B", L"FX4-A", L"FX4-B"};
    // The eight effect destinations fill slots 2 to 9, so FX3-A, at i = 4, has slot 6; Pan follows
    // at 10.
    for (u32 i = 0; i < 8; ++i)
        ranged(SamplerV3::kDstFX[i], Text(kFxNames[i]), true, 1.0f, 2 + i);
    ranged(SamplerV3::kDstAmpEnvAtk, Text(L"Amp Atk"), false, 1.0f, 11);
    ranged(SamplerV3::kDstAmpEnvDcy, Text(L"Amp Dcy"), false, 1.0f, 12);
    for (u32 i = 0; i < config.modEnvCount && i < 3; ++i)
    {
        WText attack = Text(L"Mod");
        attack.Push(static_cast<wchar_t>(L'1' + i));
        // Copied before the suffix is added, so both names share the prefix. For i = 1 they are
        // "Mod2 Atk" in slot 14 and "Mod2 Dcy" in slot 17. The digit is there even with a single
        // envelope, unlike in the names made by Numbered.
        WText decayName = attack;
        attack.Push(Strova::MakeView(L" Atk"));
        decayName.Push(Strova::MakeView(L" Dcy"));
        ranged(SamplerV3::kDstModEnvAtk[i], std::move(attack), false, 1.0f, 13 + i);
        ranged(SamplerV3::kDstModEnvDcy[i], std::move(decayName), false, 1.0f, 16 + i);
    }
    for (u32 i = 0; i < config.lfoCount && i < 3; ++i)
    {
        // Gives "LFO2 Amp" for the second of several, or "LFO Amp" when there is only one.
        WText name = Numbered(L"LFO", config.lfoCount, i, false);
        name.Push(Strova::MakeView(L" Amp"));
        scaling(SamplerV3::kDstLfoAmp[i], std::move(name), true, 21 + i);
    }
    AddInitialisers();
    for (const auto& [key, handler] : UndoHandlerTable())
        undoHandlers.Insert(key, handler);
}

// Stores, for each key, a group function and the index to call it with, so one function serves a
// whole family: LFO 3 is the Lfo function with index 2. The counts are capped as in the
// constructor, and a source or destination added there needs its entry here if it has to be
// initialised. Velocity and the two note sources have none.
void Global::AddInitialisers()
{
    using S = GroupImpl::Source;
    using D = GroupImpl::Dest;
    auto source = [this](Strova::Key key, void (*f)(GroupImpl&, u32), u32 i) { sourceInitialisers.Insert(key, {f, i}); };
    auto dest = [this](Strova::Key key, void (*f)(GroupImpl&, u32), u32 i) { destInitialisers.Insert(key, {f, i}); };
    source(SamplerV3::kSrcPB, &GroupImpl::OnInitMatrixSource<S::PB>, 0);
    source(SamplerV3::kSrcCC1, &GroupImpl::OnInitMatrixSource<S::CC1>, 0);
    source(SamplerV3::kSrcAT, &GroupImpl::OnInitMatrixSource<S::AT>, 0);
    // Random sources stop at two, matching the two keys chosen between in the loop.
    for (u32 i = 0; i < std::min<u32>(config.randomSourceCount, 2); ++i)
        source(i == 0 ? SamplerV3::kSrcRandom1 : SamplerV3::kSrcRandom2, &GroupImpl::OnInitMatrixSource<S::Random>, i);
    if (config.xyPad)
        for (u32 i = 0; i < 3; ++i)
            source(SamplerV3::kSrcXYZ[i], &GroupImpl::OnInitMatrixSource<S::XYZ>, i);
    for (u32 i = 0; i < std::min<u32>(config.modEnvCount, 3); ++i)
        source(SamplerV3::kSrcModEnv[i], &GroupImpl::OnInitMatrixSource<S::ModEnv>, i);
    for (u32 i = 0; i < std::min<u32>(config.lfoCount, 3); ++i)
        source(SamplerV3::kSrcLfo[i], &GroupImpl::OnInitMatrixSource<S::Lfo>, i);
    for (u32 i = 0; i < std::min<u32>(config.tableCount, 3); ++i)
        source(SamplerV3::kSrcTable[i], &GroupImpl::OnInitMatrixSource<S::Table>, i);

    dest(SamplerV3::kDstStart, &GroupImpl::OnInitMatrixDest<D::Start>, 0);
    dest(SamplerV3::kDstLoop, &GroupImpl::OnInitMatrixDest<D::Loop>, 0);
    dest(SamplerV3::kDstPitch, &GroupImpl::OnInitMatrixDest<D::Pitch>, 0);
    dest(SamplerV3::kDstAmp, &GroupImpl::OnInitMatrixDest<D::Amp>, 0);
    dest(SamplerV3::kDstPan, &GroupImpl::OnInitMatrixDest<D::Pan>, 0);
    for (u32 i = 0; i < 8; ++i)
        dest(SamplerV3::kDstFX[i], &GroupImpl::OnInitMatrixDest<D::FX>, 0);
    dest(SamplerV3::kDstAmpEnvAtk, &GroupImpl::OnInitMatrixDest<D::AmpAtk>, 0);
    dest(SamplerV3::kDstAmpEnvDcy, &GroupImpl::OnInitMatrixDest<D::AmpDcy>, 0);
    for (u32 i = 0; i < std::min<u32>(config.modEnvCount, 3); ++i)
    {
        dest(SamplerV3::kDstModEnvAtk[i], &GroupImpl::OnInitMatrixDest<D::ModAtk>, i);
        dest(SamplerV3::kDstModEnvDcy[i], &GroupImpl::OnInitMatrixDest<D::ModDcy>, i);
    }
    for (u32 i = 0; i < std::min<u32>(config.lfoCount, 3); ++i)
        dest(SamplerV3::kDstLfoAmp[i], &GroupImpl::OnInitMatrixDest<D::LfoAmp>, i);
}

Global::~Global()
{
    // The record is read here through a reference, so the class must outlive its shared object.
    SamplerV3::ForgetShared(classRecord.global, this);
}

Strova::Reference<Global, false> Global::Acquire(Class& record)
{
    return SamplerV3::AcquireShared(record.global, record);
}

// The configuration is zeroed before configure runs, so that function need only set what differs,
// and a null one leaves everything at zero. The shared pointer starts null, as no Global exists
// until one is acquired.
Class::Class(u32 product, WView name, Strova::Key classKey, u32 classVersion, WView extension,
             void (*configure)(Config&), Strova::Key kind)
    : Tessaline::Engine::Class(product, name, classKey, classVersion, kChunkVersion, extension, kind), config{},
      global(nullptr)
{
    if (configure) configure(config);
}
} // namespace Sampler
