/*
 * Checks the class records, tempo and gain arithmetic, value texts, parameter factories and
 * normalisers against worked numbers. Most text tests go both ways, from value to text and from
 * typed text to value, since a parameter's converter needs the two to agree. The normaliser tests
 * cover the mapping between a 0 to 1 position and a parameter's value, with most weight on integer
 * ranges whose limits a float cannot hold exactly.
 */
#include "engine/class.h"
#include "engine/normaliser.h"
#include "engine/utilities.h"
#include "engine/values.h"
#include "strova/core/convert.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Tessaline::Engine;
using DSP::Integral32;
using Strova::s32;

namespace
{
// W and the two S overloads convert between the engine's texts and standard strings, so that
// expectations compare by content.
WText W(const wchar_t* text) { return WText(Strova::MakeView(text)); }
std::wstring S(const WText& text) { return std::wstring(text.GetData(), text.GetSize()); }
std::wstring S(Strova::ArrayViewOfType<const wchar_t> text) { return std::wstring(text.data, text.size); }

std::wstring Volume(float v)
{
    WText text;
    VolumeToString(Integral32(v), text);
    return S(text);
}

std::wstring Speed(float v)
{
    WText text;
    SpeedToString(Integral32(v), text);
    return S(text);
}
} // namespace

TEST(Class, DefaultRootAndDerivedRecords)
{
    // Static because the constructors link the records into a global list: the list would point at
    // dead objects if they ended with the test.
    static Class null;
    static Class root(7, L"Product", "Group", kVersion, 2, L"tsgrp", "Kind");
    static Class mixer(root, L"Mixer", "Mixer", 1, 3, L"tsmix");

    EXPECT_EQ(null.classID, 5381u);
    EXPECT_EQ(S(null.name), L"Null");
    EXPECT_EQ(null.chunkVersion, 0u);
    EXPECT_TRUE(null.extension.Empty());
    EXPECT_TRUE(null.IsRoot());

    EXPECT_EQ(root.parent, &root);
    EXPECT_EQ(root.kind, Strova::Key("Kind"));
    EXPECT_EQ(root.product, 7u);
    EXPECT_EQ(mixer.parent, &root);
    // Neither kind nor product passes down from the root: mixer has "Standard" and 0 although its
    // parent has "Kind" and 7.
    EXPECT_EQ(mixer.kind, Strova::Key("Standard"));
    EXPECT_EQ(mixer.product, 0u);
    EXPECT_EQ(mixer.classID, 0x0DABFEAAu);
    EXPECT_TRUE(mixer.GetInitPreset().Empty());
    mixer.SetInitPreset(L"/init.tsmix");
    EXPECT_EQ(S(mixer.GetInitPreset()), L"/init.tsmix");

    // Appended in construction order; the last one ends the list.
    const Class* seen[3] = {};
    // The list also holds records made elsewhere, so the walk picks out these three and checks
    // only their order among themselves.
    int found = 0;
    for (Class* c = Class::GetFirst(); c; c = c->next)
        if (c == &null || c == &root || c == &mixer) seen[found++] = c;
    ASSERT_EQ(found, 3);
    EXPECT_EQ(seen[0], &null);
    EXPECT_EQ(seen[1], &root);
    EXPECT_EQ(seen[2], &mixer);
    EXPECT_EQ(null.next, &root);
    EXPECT_EQ(root.next, &mixer);
    // Holds only while mixer is the last record built, so no record may be constructed between
    // mixer and this line.
    EXPECT_EQ(mixer.next, nullptr);
}

TEST(Class, TheProductRootRecord)
{
    // Compares addresses: the two names must stand for one object, not for two equal records.
    EXPECT_EQ(&Tessaline::kClass, &kVeskClass);
    EXPECT_TRUE(kVeskClass.IsRoot());
    EXPECT_EQ(kVeskClass.classID, Strova::Key("Group"));
    EXPECT_EQ(kVeskClass.classVersion, kVersion);
    EXPECT_EQ(kVeskClass.chunkVersion, 2u);
    EXPECT_EQ(S(kVeskClass.extension), L"tsgrp");
}

TEST(Utilities, BeatsAndTempo)
{
    // 88200 samples at 44100 Hz last 2 seconds, and 4 beats in 2 seconds are 120 a minute.
    EXPECT_DOUBLE_EQ(BeatsToBpm(44100, 88200, 4), 120.0);
    EXPECT_DOUBLE_EQ(BpmToBeats(44100, 88200, 120), 4.0);
    // 4 beats in 3 seconds are 80 a minute, so 4 is enough. In 3.5 seconds they would be about
    // 68.6, under the limit of 70.5, so the answer doubles to 8; 7 seconds double it once more.
    EXPECT_EQ(EstimateNumBeats(44100, 132300), 4.0);
    EXPECT_EQ(EstimateNumBeats(44100, 3.5 * 44100), 8.0);
    EXPECT_EQ(EstimateNumBeats(44100, 7 * 44100), 16.0);
}

TEST(Utilities, GainCurve)
{
    EXPECT_EQ(AmplitudeToNormal(0.0f), 0.0f);
    // Amplitude 1 falls slightly short of 0.75, so the two must not be compared as equal.
    EXPECT_NEAR(AmplitudeToNormal(1.0f), 0.74996f, 1e-5f);
    EXPECT_NEAR(NormalToAmplitude(1.0f), 1.9956f, 1e-4f);
    EXPECT_NEAR(NormalToAmplitude(AmplitudeToNormal(0.3f)), 0.3f, 1e-5f);
}

TEST(Values, VolumeTexts)
{
    EXPECT_EQ(Volume(0.0f), L"-inf dB");
    // 0.75 is an amplitude of about 1.0001, or 0.001 dB, which two places show as 0.00. Typing 0
    // dB leads to 0.74996 instead, hence the tolerance below.
    EXPECT_EQ(Volume(0.75f), L"0.00 dB");
    EXPECT_EQ(Volume(1.0f), L"6.00 dB");
    EXPECT_NEAR(StringToVolume(W(L"0 dB")).AsFloat(), 0.74996f, 1e-5f);
    EXPECT_NEAR(StringToVolume(W(L"6 dB")).AsFloat(), 1.0f, 1e-3f);
}

// A level typed past the top (+6 dB) is the top, for the factory's parameters and their
// copies; below the audible range it stays above silence.
TEST(Values, TypedVolumesAreHeldToTheRange)
{
    auto gain = CreateGainParam2(L"Gain", 0.75f);
    // Made from gain with a name of its own; it must hold typed levels just as gain does.
    Zove::Param::Properties send(*gain, W(L"Send 1"), 2);
    struct Case
    {
        const wchar_t* typed;
        float low, high;
    };
    // 6.5 dB works out at about 1.02 on the curve before it is held to 1. 6 dB lands near 0.9999,
    // so its lower bound leaves some room.
    const Case cases[] = {{L"12 dB", 1.0f, 1.0f}, {L"6.5 dB", 1.0f, 1.0f}, {L"1e30 dB", 1.0f, 1.0f},
                          {L"6 dB", 0.999f, 1.0f}, {L"-150 dB", 0.0f, 1e-6f}};
    for (const Zove::Param::Properties* p : {gain.Get(), &send})
        for (const Case& c : cases)
        {
            const float v = p->FromValueLabel(W(c.typed)).AsFloat();
            EXPECT_GE(v, c.low) << S(p->GetName()) << " " << c.typed;
            EXPECT_LE(v, c.high) << S(p->GetName()) << " " << c.typed;
        }
    // The label is made from the held value, so it shows the top of the range and not the level
    // that was typed.
    EXPECT_EQ(S(gain->GetValueLabel(gain->FromValueLabel(W(L"12 dB")))), L"6.00 dB");
}

TEST(Values, MinusInfinityReadsAsSilence)
{
    EXPECT_EQ(StringToVolume(W(L"-inf dB")).AsFloat(), 0.0f);
    // Leading spaces and the case of the letters make no difference.
    EXPECT_EQ(StringToVolume(W(L" -INF")).AsFloat(), 0.0f);
    // The text the converter writes for silence reads back as silence.
    EXPECT_EQ(StringToVolume(W(Volume(0.0f).c_str())).AsFloat(), 0.0f);
}

TEST(Values, TimeTexts)
{
    EXPECT_EQ(S(MillisecondsToString(1000.0f)), L"1000.0 ms");
    EXPECT_EQ(S(MillisecondsToString(1500.0f)), L"1.50 sec");
    EXPECT_EQ(S(MillisecondsToString(12.34f)), L"12.3 ms");
    EXPECT_EQ(StringToMilliseconds(W(L"2 SEC")), 2000.0f);
    // A unit without a number reads as 0.
    EXPECT_EQ(StringToMilliseconds(W(L"sec")), 0.0f);
    EXPECT_EQ(StringToMilliseconds(W(L"250 ms")), 250.0f);
}

TEST(Values, FrequencyTexts)
{
    EXPECT_EQ(S(FrequencyToString(440.0f, false)), L"440");
    EXPECT_EQ(S(FrequencyToString(440.0f, true)), L"440.0 Hz");
    EXPECT_EQ(S(FrequencyToString(1500.0f, false)), L"1.5k");
    EXPECT_EQ(S(FrequencyToString(1500.0f, true)), L"1.50 kHz");
    // The unit is chosen before rounding: 999.96 is below 1000, so it rounds to "1000" and does
    // not become "1.0k".
    EXPECT_EQ(S(FrequencyToString(999.96f, false)), L"1000");
    EXPECT_EQ(StringToFrequency(W(L"1.5k")), 1500.0f);
    EXPECT_EQ(StringToFrequency(W(L"2 kHz")), 2000.0f);
    EXPECT_EQ(StringToFrequency(W(L"440 Hz")), 440.0f);
    EXPECT_EQ(StringToFrequency(W(L"k")), 0.0f);
    // 440 Hz is 9 semitones above middle C.
    EXPECT_NEAR(StringToNormalisedFrequency(W(L"440"), 0.0f, 12.0f), 0.75f, 1e-5f);
}

TEST(Values, SpeedTexts)
{
    // The middle of the control is a factor of 2^0, the top 2^4 and the bottom 2^-4, which is 6.25
    // % and shows as 6.2 with one place.
    EXPECT_EQ(Speed(0.5f), L"100.0%");
    EXPECT_EQ(Speed(1.0f), L"1600.0%");
    EXPECT_EQ(Speed(0.0f), L"6.2%");
    auto speed = CreateSpeedParam();
    // The typed number is ignored: any text leads back to the middle, which is 100 %.
    EXPECT_EQ(speed->FromValueLabel(W(L"300%")).AsFloat(), 0.5f);
    EXPECT_EQ(speed->def.AsFloat(), 0.5f);
}

TEST(Values, Factories)
{
    auto pitch = CreatePitchParam(24.0f);
    EXPECT_EQ(S(pitch->GetName()), L"Pitch");
    EXPECT_EQ(pitch->min.AsFloat(), -24.0f);
    EXPECT_EQ(pitch->max.AsFloat(), 24.0f);
    EXPECT_EQ(pitch->step.AsFloat(), 1.0f);
    EXPECT_EQ(pitch->GetFlags(), 3);
    // The label keeps two places although the parameter moves in steps of 1.
    EXPECT_EQ(S(pitch->GetValueLabel(Integral32(3.5f))), L"3.50");
    EXPECT_EQ(pitch->FromValueLabel(W(L"-7")).AsFloat(), -7.0f);

    auto gain = CreateGainParam2(L"Volume", 0.75f);
    EXPECT_EQ(S(gain->GetName()), L"Volume");
    EXPECT_EQ(gain->def.AsFloat(), 0.75f);
    EXPECT_EQ(S(gain->GetValueLabel(Integral32(1.0f))), L"6.00 dB");
}

TEST(Normaliser, RealAndDiscrete)
{
    Zove::Param::Properties real(W(L"R"), -10.0f, 10.0f, 0.0f, 0.0f, Zove::kAsReal, 0);
    const Detail::Normaliser& r = Detail::GetNormaliser(real.GetType());
    // A quarter of the way from -10 to 10 is -10 + 0.25 * 20 = -5. Back again, 5 lies 15 of 20
    // above the minimum, which is 0.75.
    EXPECT_EQ(r.NormalToValue(real, 0.25f).AsFloat(), -5.0f);
    EXPECT_EQ(r.ValueToNormal(real, Integral32(5.0f)), 0.75f);

    Zove::Param::Properties four(W(L"D"), 0, 4, 0, 0);
    const Detail::Normaliser& d = Detail::GetNormaliser(four.GetType());
    EXPECT_EQ(&d, &Detail::gDiscreteNormaliser);
    // 0.625 * 4 is 2.5, a tie that goes to the even 2; 0.7 * 4 is 2.8 and goes to 3.
    EXPECT_EQ(d.NormalToValue(four, 0.625f).AsInt(), 2);
    EXPECT_EQ(d.NormalToValue(four, 0.7f).AsInt(), 3);
    EXPECT_EQ(d.ValueToNormal(four, Integral32(3)), 0.75f);
    Zove::Param::Properties fromOne(W(L"D"), 1, 4, 1, 0);
    // The position scales the maximum alone and the minimum is not added, so position 0 gives 0
    // even in a range that starts at 1.
    EXPECT_EQ(d.NormalToValue(fromOne, 0.0f).AsInt(), 0);
}

TEST(Normaliser, DiscreteRangesNearTheIntegerLimits)
{
    // The nearest integer to float(maximum) * x; where that float lies past the 32-bit range the
    // ends of the range are the answer. 2^31 - 1 reads as the float 2^31.
    const Detail::Normaliser& d = Detail::gDiscreteNormaliser;
    // The lowest value is written as a subtraction because 2147483648 by itself does not fit a
    // 32-bit integer.
    constexpr s32 kMax = 2147483647, kMin = -2147483647 - 1;
    const struct
    {
        s32 maximum;
        float x;
        s32 value;
    } cases[] = {
        {kMax, 1.0f, kMax},
        {kMax, 0.0f, 0},
        {kMax, 0.5f, 1073741824},
        {kMax, 0.99999994f, 2147483520},        // 2^31 - 128: the float below 2^31
        {kMax, 1.5f, kMax},                      // past 1, not clamped before: saturates
        {kMax, -1.0f, kMin},
        {2147483600, 1.0f, 2147483600},          // reads as 2^31 too
        {2147483583, 1.0f, 2147483520},          // reads as 2^31 - 128: the float's value stands
        {16777217, 1.0f, 16777216},              // the float's value stands
        {kMin, 1.0f, kMin},
        {kMin, 0.25f, -536870912},
        {kMin, 2.0f, kMin},
        {kMin + 1, 1.0f, kMin},                  // reads as -2^31, which is in range
        {4, 0.625f, 2},
    };
    for (const auto& c : cases)
    {
        // A negative maximum serves as the minimum too, which keeps the range in order for the
        // rows that use kMin.
        Zove::Param::Properties range(W(L"D"), c.maximum < 0 ? c.maximum : 0, c.maximum, 0, 0);
        EXPECT_EQ(d.NormalToValue(range, c.x).AsInt(), c.value) << c.maximum << " x " << c.x;
    }
    // The top of the full range must survive the trip to a float and back, although the float lies
    // one past it.
    Zove::Param::Properties full(W(L"D"), kMin, kMax, 0, 0);
    EXPECT_EQ(d.NormalToValue(full, d.ValueToNormal(full, Integral32(kMax))).AsInt(), kMax);
    // Converting NaN to an integer is undefined in C++, so the normaliser has to give an answer of
    // its own, and that answer is 0.
    EXPECT_EQ(d.NormalToValue(full, std::numeric_limits<float>::quiet_NaN()).AsInt(), 0);
}

TEST(Normaliser, RangeOfOneValueIsZero)
{
    // With a single value there is no distance to divide by. The position must come out as 0 and
    // not as NaN, whether that value is 0, 3 or the only entry of a list.
    const Detail::Normaliser& d = Detail::gDiscreteNormaliser;
    Zove::Param::Properties zero(W(L"D"), 0, 0, 0, 0);
    Zove::Param::Properties three(W(L"D"), 3, 3, 3, 0);
    Zove::Param::Properties single(W(L"E"), Strova::Array<WText>{W(L"Only")}, 0, 0);
    EXPECT_EQ(d.ValueToNormal(zero, Integral32(0)), 0.0f);
    EXPECT_EQ(d.ValueToNormal(three, Integral32(3)), 0.0f);
    EXPECT_EQ(d.ValueToNormal(single, Integral32(0)), 0.0f);
}
