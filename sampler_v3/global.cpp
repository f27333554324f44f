/*
 * Builds the tables a sampler class works from: parameter descriptions with their text
 * conversions, legacy key maps, undo handlers, modulation matrix sources and destinations, a
 * default step table and the engines' property lists. The Global constructor fills them in one
 * pass, and the record's config decides which optional matrix entries are registered. The
 * conversions come in pairs, one from value to text and one back, which have to stay inverses of
 * each other when either is changed. Descriptions are made before the matrix is filled, because
 * the pad sources take their names from them.
 */
#include "sampler_v3/global.h"

#include "engine/utilities.h"
#include "engine/values.h"
#include "engine/voice_fx/register.h"
#include "sampler_v3/group.h"
#include "sampler_v3/undo.h"
#include "strova/core/convert.h"
#include "strova/data/encoder.h"

#include <cmath>
#include <xmmintrin.h>


namespace SamplerV3
{
namespace
{
using Strova::Detail::Heap;
ConverterRef MakePair(Zove::Param::ToText to, Zove::Param::FromText from)
{
    return ConverterRef(new (Heap()) Zove::Param::Converter(std::move(to), std::move(from)));
}

// A value running from 0 to 1. Its display in other units comes wholly from the converter pair, so
// `def` is given on the 0 to 1 scale and not in milliseconds or hertz.
Properties Real(const wchar_t* name, float def, Zove::Param::Converter& pair, u8 flags = 3)
{
    return Properties(new (Heap()) Zove::Param::Properties(WText(name), 0.0f, 1.0f, 0.0f, def, pair, flags));
}

WText Text(const wchar_t* text) { return WText(Strova::MakeView(text)); }

// The number appears only when there are several of a kind: count 1 gives "LFO", count 3 with i =
// 1 gives "LFO 2". It is a single character, so i has to stay below 9.
WText Numbered(const wchar_t* base, u32 count, u32 i)
{
    WText name = Text(base);
    if (count >= 2)
    {
        name.Push(L' ');
        name.Push(static_cast<wchar_t>(L'1' + i));
    }
    return name;
}

// The fourth root through the reciprocal square root estimate and one Newton step.
float FourthRoot(float c)
{
    auto root = [](float x) -> float
    {
        // At 0 the estimate would be infinite and 0 times infinity is NaN, so zero and denormals
        // return 0 here. The negated comparison sends NaN and negative input the same way.
        if (!(x >= 1.17549435e-38f)) return 0.0f;
        const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
        // The Newton step refines r, about 1/sqrt(x), and the extra factor x turns the result into
        // sqrt(x).
        return 0.5f * x * r * (3.0f - x * r * r);
    };
    return root(root(c));
}

// Free-running LFO rate: 2^(7v - 3) Hz through the cubic fraction.
float LfoHertz(float v)
{
    const float x = 7.0f * v;
    // Rounding to the nearest integer keeps d within -0.5 to 0.5, where the cubic is close to 2^d.
    // For v = 0.5, x is 3.5 and a is 4 under the default rounding, so d = -0.5; the result is 2 *
    // 0.707, about 1.41 Hz.
    const float a = std::nearbyint(x);
    const float d = x - a;
    return std::ldexp(0.125f, static_cast<int>(a)) * (1.0f + d * (0.693f + d * (0.242f + d * 0.056f)));
}

// The order is part of the value mapping: DisplayLfoSpeed<true> picks an entry by its index and
// SetLfoSpeed<true> turns the index back into a value.
constexpr const wchar_t* kDivisions[8] = {L"4/1", L"2/1", L"1/1", L"1/2", L"1/4", L"1/8", L"1/16", L"1/32"};

// The template argument fixes the kind of source or destination at compile time; `argument` tells
// the members of one kind apart, such as LFO 0, 1 and 2.
template <GroupImpl::Source S> MatrixInitialiser Src(u32 argument) { return {&GroupImpl::OnInitMatrixSource<S>, argument}; }
template <GroupImpl::Dest D> MatrixInitialiser Dst(u32 argument) { return {&GroupImpl::OnInitMatrixDest<D>, argument}; }
} // namespace

// The fourth power gives short times most of the range: 0.25 is about 39 ms, 0.5 is 625 ms and 1
// is 10 seconds.
void Global::EnvTimeToString(DSP::Integral32 value, WText& out)
{
    const float v = value.AsFloat();
    out = Tessaline::Engine::MillisecondsToString((v * v) * (v * v) * 10000.0f);
}

DSP::Integral32 Global::StringToEnvTime(const WText& text)
{
    const float t = Tessaline::Engine::StringToMilliseconds(text);
    // Zero, negative and NaN times all become 0, since the comparison is negated.
    if (!(t > 0.0f)) return DSP::Integral32(0.0f);
    // Longer times are capped at 10 seconds, which keeps the result from passing 1. 625 ms becomes
    // 0.0625, whose fourth root is 0.5 again.
    return DSP::Integral32(FourthRoot(std::min(t, 10000.0f) * 0.0001f));
}

template <> void Global::DisplayLfoSpeed<false>(DSP::Integral32 value, WText& out)
{
    out = Strova::ToWString(LfoHertz(value.AsFloat()), 2);
    out.Push(Strova::MakeView(L" hz"));
}

template <> void Global::DisplayLfoSpeed<true>(DSP::Integral32 value, WText& out)
{
    const float v = value.AsFloat();
    // Truncation gives each of the first seven divisions one seventh of the range and leaves 1/32
    // for a value of 1 alone. 0.5 gives 3.5, so index 3, "1/2".
    const int i = std::clamp(static_cast<int>(7.0f * v), 0, 7);
    out = Text(kDivisions[i]);
}

// A typed rate reads back through the inverse of the display: hertz, or a division name.
template <> DSP::Integral32 Global::SetLfoSpeed<false>(const WText& text)
{
    const float hz = Strova::ToFloat(text.GetView());
    // The logarithm below needs a positive rate; anything else becomes the slowest setting.
    if (!(hz > 0.0f)) return DSP::Integral32(0.0f);
    // Solves hz = 2^(7v - 3) for v. 2 Hz gives (1 + 3) / 7, about 0.571; rates outside 0.125 to 16
    // Hz are clamped to the ends.
    const float v = (std::log2(hz) + 3.0f) / 7.0f;
    return DSP::Integral32(std::clamp(v, 0.0f, 1.0f));
}

template <> DSP::Integral32 Global::SetLfoSpeed<true>(const WText& text)
{
    // Only plain spaces are trimmed. Text of nothing but spaces ends up empty, matches no division
    // and returns 0.
    u32 start = 0, end = text.GetSize();
    while (start < end && text[start] == L' ')
        ++start;
    while (end > start && text[end - 1] == L' ')
        --end;
    const WView typed(text.GetData() + start, end - start);
    for (u32 i = 0; i < 8; ++i)
    {
        const WView name = Strova::MakeView(kDivisions[i]);
        // Equal lengths are required first because the comparison below reads as many characters
        // from `typed` as `name` holds.
        if (name.GetSize() != typed.GetSize()) continue;
        if (std::equal(name.begin(), name.end(), typed.begin()))
            // The middle of the division's seventh; the last is reached only at 1.
            return DSP::Integral32(i == 7 ? 1.0f : (static_cast<float>(i) + 0.5f) / 7.0f);
    }
    // Unknown text falls back to 0, which displays as 4/1.
    return DSP::Integral32(0.0f);
}

// Gives other source files access to Real, which is local to this one.
Properties RealDescription(const wchar_t* name, float def, Zove::Param::Converter& pair, u8 flags)
{
    return Real(name, def, pair, flags);
}

// The caller supplies the LFO conversions, while the envelope times are tied to Global's. The
// three pairs must exist before the descriptions below, which dereference them.
void SharedDescriptions::MakeSharedDescriptions(Zove::Param::ToText lfoRateToText, Zove::Param::FromText lfoRateFromText,
                                                Zove::Param::ToText lfoSyncToText, Zove::Param::FromText lfoSyncFromText)
{
    envelopeTimeText = MakePair(&Global::EnvTimeToString, &Global::StringToEnvTime);
    lfoRateText = MakePair(std::move(lfoRateToText), std::move(lfoRateFromText));
    lfoSyncText = MakePair(std::move(lfoSyncToText), std::move(lfoSyncFromText));

    Zove::Param::Converter& percent = Zove::kAsPercent;
    pitch = Tessaline::Engine::CreatePitchParam(36.0f);
    reverse = Properties(new (Heap()) Zove::Param::Properties(Text(L"Reverse"), false, 3));
    gain = Tessaline::Engine::CreateGainParam2(Strova::MakeView(L"Gain"), Tessaline::Engine::AmplitudeToNormal(1.0f));
    pan = Properties(new (Heap()) Zove::Param::Properties(Text(L"Pan"), -1.0f, 1.0f, 0.0f, 0.0f, percent, 3));
    // Both sends are built from the gain description, so `gain` has to be made first.
    send1 = Properties(new (Heap()) Zove::Param::Properties(*gain, Text(L"Send 1"), 2));
    send2 = Properties(new (Heap()) Zove::Param::Properties(*gain, Text(L"Send 2"), 2));
    padX = Real(L"X", 0.5f, percent);
    padY = Real(L"Y", 0.5f, percent);
    padZ = Real(L"Z", 0.125f, percent);
    ampAttack = Real(L"Attack", 0.0f, *envelopeTimeText);
    // Time defaults lie on the fourth-power scale: 0.25 shows as about 39 ms and 0.33 as about 119
    // ms.
    modAttack = Real(L"Attack", 0.25f, *envelopeTimeText);
    hold = Real(L"Hold", 0.0f, *envelopeTimeText);
    holdNoSustain = Real(L"Hold", 0.25f, *envelopeTimeText);
    decay = Real(L"Decay", 0.33f, *envelopeTimeText);
    ampSustain = Real(L"Sustain", 1.0f, percent);
    release = Real(L"Release", 0.33f, *envelopeTimeText);
    velocity = Real(L"Velocity", 0.5f, percent);
    modSustain = Real(L"Sustain", 0.0f, percent);
    lfoShape = Real(L"Shape", 0.5f, percent);
    lfoPhase = Real(L"Phase", 0.0f, percent);
    // With the conversions Global passes in, the default 0.5 reads about 1.41 Hz here and "1/2" on
    // the synced control.
    lfoSpeed = Real(L"Speed", 0.5f, *lfoRateText);
    lfoSyncSpeed = Real(L"Speed", 0.5f, *lfoSyncText);
    Strova::Array<WText> items;
    for (const wchar_t* item : {L"Half", L"Dot", L"One", L"Tripl", L"Dbl"})
        items.Push(Text(item));
    lfoMult = Properties(new (Heap()) Zove::Param::Properties(Text(L"Mult"), std::move(items), 2u, 3));
}

Global::Global(const Class& record) : classRecord(record), config(record.config), voiceFxMap(2, 4)
{
    // 1, 2. Conversion pairs and descriptions, in field order.
    MakeSharedDescriptions(&DisplayLfoSpeed<false>, &SetLfoSpeed<false>, &DisplayLfoSpeed<true>, &SetLfoSpeed<true>);
    Zove::Param::Converter& percent = Zove::kAsPercent;
    engineA = Real(L"A", 0.5f, percent, 0);
    engineB = Real(L"B", 0.5f, percent, 0);
    engineC = Real(L"C", 0.5f, percent, 0);

    // 4. Containers start empty; 5, 6: the legacy key maps.
    defaultTable = Strova::Reference<Strova::File::ByteArray, false>(new (Heap()) Strova::File::ByteArray());
    // The table number n sits in the upper 32 bits of the old key and from bit 16 up in the new
    // one, so n = 2 maps to 131073. The largest, n = 255, still fits 32 bits.
    for (u64 n = 0; n < 256; ++n)
        legacyTableKeys.Insert((n << 32) | 0xEF9708AFull, Strova::Key(static_cast<u32>(n * 65536 + 1)));
    // Apart from the first entry, these move the old unnumbered modulation envelope onto envelope
    // 1.
    const std::pair<const char*, Strova::Key> renames[7] = {
        {"AEnvHld", "AEnvHold"}, {"MEnvAtk", "MEnv1Atk"}, {"MEnvHold", "MEnv1Hld"}, {"MEnvDcy", "MEnv1Dcy"},
        {"MEnvSus", "MEnv1Sus"}, {"MEnvRel", "MEnv1Rel"}, {"MEnvVel", "MEnv1Vel"}};
    for (const auto& [from, to] : renames)
        legacyParamKeys.Insert(PackLetters(from), to);

    // 7. Undo dispatch.
    for (const auto& [key, handler] : UndoHandlerTable())
        undoHandlers.Insert(key, handler);

    // 8. Voice-effect types.
    Tessaline::Engine::RegisterVoiceFX(voiceFxMap);

    // 9. Matrix sources, in slot order; slots 8 to 10 stay the pad's even without it.
    using S = GroupImpl::Source;
    // Slots are fixed whatever the config: an absent source leaves its slot unused rather than
    // shifting later ones. Sources passed without an initialiser get no entry in
    // sourceInitialisers.
    auto source = [this](Strova::Key key, WText name, bool continuous, bool bipolar, u32 slot, const MatrixInitialiser* init)
    {
        matrixMap.RegisterSource(key, std::move(name), continuous, bipolar, SourceOffset(slot));
        if (init) sourceInitialisers.Insert(key, *init);
    };
    const MatrixInitialiser pb = Src<S::PB>(0), cc1 = Src<S::CC1>(0), at = Src<S::AT>(0);
    source(kSrcPB, Text(L"PitchBend"), true, true, 0, &pb);
    source(kSrcCC1, Text(L"CC1"), true, false, 1, &cc1);
    source(kSrcAT, Text(L"AfterTouch"), true, false, 2, &at);
    source(kSrcVelocity, Text(L"Velocity"), false, false, 3, nullptr);
    if (config.voiceSourceCount >= 1) source(kSrcPoly1, Text(L"Note"), false, true, 4, nullptr);
    if (config.voiceSourceCount >= 2) source(kSrcPoly2, Text(L"Unison"), false, true, 5, nullptr);
    const MatrixInitialiser rnd1 = Src<S::Random>(0), rnd2 = Src<S::Random>(1);
    if (config.randomSourceCount >= 1) source(kSrcRandom1, Text(L"Random 1"), false, true, 6, &rnd1);
    if (config.randomSourceCount >= 2) source(kSrcRandom2, Text(L"Random 2"), false, true, 7, &rnd2);
    if (config.xyPad)
    {
        const Properties* pads[3] = {&padX, &padY, &padZ};
        for (u32 i = 0; i < 3; ++i)
        {
            const MatrixInitialiser init = Src<S::XYZ>(i);
            source(kSrcXYZ[i], (*pads[i])->GetName(), true, false, 8 + i, &init);
        }
    }
    // Each numbered kind owns three slots, hence the limit of 3: a fourth envelope would land on
    // slot 14, the first LFO's.
    for (u32 i = 0; i < config.modEnvCount && i < 3; ++i)
    {
        const MatrixInitialiser init = Src<S::ModEnv>(i);
        source(kSrcModEnv[i], Numbered(L"Mod Env", config.modEnvCount, i), true, false, 11 + i, &init);
    }
    for (u32 i = 0; i < config.lfoCount && i < 3; ++i)
    {
        const MatrixInitialiser init = Src<S::Lfo>(i);
        source(kSrcLfo[i], Numbered(L"LFO", config.lfoCount, i), true, true, 14 + i, &init);
    }
    for (u32 i = 0; i < config.tableCount && i < 3; ++i)
    {
        const MatrixInitialiser init = Src<S::Table>(i);
        source(kSrcTable[i], Numbered(L"Table", config.tableCount, i), true, false, 17 + i, &init);
    }

    // 10. The default step table: 16 steps of the default pattern, step 1, retrigger on.
    {
        // The sequence and widths of these appends are the table's encoded layout. The step
        // positions run from 0 to 3.75 in quarters, so 16 steps span the 4.0 written above them.
        Strova::Data::Encoder encoder(*defaultTable);
        encoder.Append(u64(0));
        encoder.Append(4.0f);
        encoder.Append(u32(16));
        for (u32 i = 0; i < 16; ++i)
        {
            encoder.Append(static_cast<float>(i) * 0.25f);
            encoder.Append(kDefaultTableValues[i]);
        }
        encoder.Append(1.0f);
        encoder.Append(u8(1));
    }

    // 11. Matrix destinations.
    using D = GroupImpl::Dest;
    // Ranged destinations fill slots 0 to 18 and unranged ones 19 to 23, so the slot numbers do
    // not follow the order of registration.
    auto ranged = [this](Strova::Key key, WText name, bool continuous, float range, u32 slot, MatrixInitialiser init)
    {
        matrixMap.RegisterDest(key, std::move(name), continuous, range, DestOffset(slot));
        destInitialisers.Insert(key, init);
    };
    auto unranged = [this](Strova::Key key, WText name, bool continuous, u32 slot, MatrixInitialiser init)
    {
        matrixMap.RegisterDest(key, std::move(name), continuous, DestOffset(slot));
        destInitialisers.Insert(key, init);
    };
    ranged(kDstStart, Text(L"Start"), false, 1.0f, 0, Dst<D::Start>(0));
    unranged(kDstLoop, Text(L"Loop"), true, 19, Dst<D::Loop>(0));
    ranged(kDstPitch, Text(L"Pitch"), true, 36.0f, 1, Dst<D::Pitch>(0));
    unranged(kDstAmp, Text(L"Amp"), true, 20, Dst<D::Amp>(0));
    ranged(kDstPan, Text(L"Pan"), true, 1.0f, 10, Dst<D::Pan>(0));
    constexpr const wchar_t* kFxNames[8] = {L"FX1-A", L"FX1-B", L"FX2-A", L"FX2-B", L"FX3-A", L"FX3-B", L"FX4-A", L"FX4-B"};
    for (u32 i = 0; i < 8; ++i)
        ranged(kDstFX[i], Text(kFxNames[i]), true, 1.0f, 2 + i, Dst<D::FX>(0));
    ranged(kDstAmpEnvAtk, Text(L"Amp Atk"), false, 1.0f, 11, Dst<D::AmpAtk>(0));
    ranged(kDstAmpEnvDcy, Text(L"Amp Dcy"), false, 1.0f, 12, Dst<D::AmpDcy>(0));
    for (u32 i = 0; i < config.modEnvCount && i < 3; ++i)
    {
        // The digit is added even for a single envelope, giving "Mod1 Atk", unlike the LFO names
        // below. The decay name is copied before the attack suffix goes on.
        WText attack = Text(L"Mod"), decayName;
        attack.Push(static_cast<wchar_t>(L'1' + i));
        decayName = attack;
        attack.Push(Strova::MakeView(L" Atk"));
        decayName.Push(Strova::MakeView(L" Dcy"));
        ranged(kDstModEnvAtk[i], std::move(attack), false, 1.0f, 13 + i, Dst<D::ModAtk>(i));
        ranged(kDstModEnvDcy[i], std::move(decayName), false, 1.0f, 16 + i, Dst<D::ModDcy>(i));
    }
    for (u32 i = 0; i < config.lfoCount && i < 3; ++i)
    {
        WText name = Text(L"LFO");
        if (config.lfoCount >= 2) name.Push(static_cast<wchar_t>(L'1' + i));
        name.Push(Strova::MakeView(L" Amp"));
        unranged(kDstLfoAmp[i], std::move(name), true, 21 + i, Dst<D::LfoAmp>(i));
    }

    // 12. Time-stretch settings.
    drennPlayerSettings.Insert(Strova::Key("Stride"), DSP::Integral32(4));
    drennPlayerSettings.Insert(Strova::Key("ExpandMono"), DSP::Integral32(0));
    drennAnalysisSettings.Insert(Strova::Key("Loop"), DSP::Integral32(0));

    // 13. Engine property lists.
    {
        Strova::Array<WText> items;
        for (const wchar_t* item : {L"Draft", L"Standard", L"High"})
            items.Push(Text(item));
        drennProperties.Push(EngineProperty{
            Strova::Key("Quality"),
            Properties(new (Heap()) Zove::Param::Properties(Text(L"Qualty"), std::move(items), 1u, 3))});
    }
    granularProperties.Push(EngineProperty{Strova::Key("Jitter"), Real(L"Jitter", 0.0f, percent)});
    granularProperties.Push(EngineProperty{Strova::Key("Width"), Real(L"Width", 0.25f, percent)});
    granularProperties.Push(EngineProperty{
        Strova::Key("KeyTrack"), Properties(new (Heap()) Zove::Param::Properties(Text(L"KT"), true, 3))});
}

// The class record is held as const, so the cast is needed to pass on its `global` slot, together
// with this object's address.
Global::~Global() { ForgetShared(const_cast<Class&>(classRecord).global, this); }

// The mutex is a function-local static, constructed on the first call, even when threads race to
// make it. It is therefore usable during static initialisation, and all callers get the same lock.
std::mutex& Detail::SharedTablesLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace SamplerV3
