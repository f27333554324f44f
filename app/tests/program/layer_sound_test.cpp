// A layered project in the program's own engine, played on its MIDI input: a key split over two
// Orisca engines of the same sine, the upper layer an octave up, mixed by a crossfade into the
// root's output. A note sounds on the layer whose range holds it, at that layer's pitch, and
// the crossfade's point and curve give each layer the level of its shaped weight, again after the
// program restarts on the session it kept.
#include "engine/groups/crossfade.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/key_split.h"
#include "engine/utilities.h"
#include "instrument.h"
#include "sound_rig.h"
#include "strova/core/convert.h"
#include "zove/event_stream.h"
#include "zove/stream.h"

#include <gtest/gtest.h>

#include <cmath>

namespace SoundTest
{
namespace
{
namespace Engine = Tessaline::Engine;
using LayerSound = Rig;

constexpr float kRate = 48000;
// Layer 0 takes keys 0..59 as they are, layer 1 keys 60..127 an octave up.
constexpr int kSplit = 60, kUp = 12;

struct Layers
{
    Engine::KeySplit* split = nullptr;
    Engine::Xfade* fade = nullptr;
};

// The root's events into the key split, layer i into engine i, engine i into the crossfade's
// channel i, the crossfade into the root's output.
Layers Build(Tessaline::Instance& instance, const std::string& sfz)
{
    Layers made;
    Engine::Root& root = instance.GetRoot();
    Zove::Network& network = instance.GetNetwork();
    const Strova::ObjectClass& events = Zove::EventStream::kObjectType;
    const Strova::ObjectClass& stereo = Zove::StereoStream::kObjectType;
    const auto rootIn = Engine::CollectPins(root, true, events);
    const auto rootOut = Engine::CollectPins(root, false, stereo);
    EXPECT_FALSE(rootIn.Empty());
    EXPECT_FALSE(rootOut.Empty());
    if (rootIn.Empty() || rootOut.Empty()) return made;
    root.RemoveDestinations(*rootIn[0]);
    root.RemoveSource(*rootOut[0]);

    auto* split = static_cast<Engine::KeySplit*>(Engine::CreateModule(network, Engine::KeySplit::kClass.classID));
    auto* fade = static_cast<Engine::Xfade*>(Engine::CreateModule(network, Engine::Xfade::kClass.classID));
    EXPECT_TRUE(split && fade);
    if (!split || !fade) return made;
    root.AddModule(*split);
    root.AddModule(*fade);
    split->AddLayer();
    Engine::KeySplit::Layer low = split->GetLayer(0), high = split->GetLayer(1);
    low.keyCount = kSplit;
    high.lowKey = kSplit;
    high.keyCount = 128 - kSplit;
    high.transpose = kUp;
    split->SetLayer(0, low);
    split->SetLayer(1, high);
    EXPECT_TRUE(root.AddDestination(*rootIn[0], *Engine::CollectPins(*split, true, events)[0]));
    const auto layers = Engine::CollectPins(*split, false, events);
    const auto channels = Engine::CollectPins(*fade, true, stereo);
    EXPECT_EQ(layers.GetSize(), 2u);
    EXPECT_EQ(channels.GetSize(), 2u);
    if (layers.GetSize() != 2 || channels.GetSize() != 2) return made;
    for (Strova::u32 i = 0; i < 2; ++i)
    {
        Strova::Reference<Engine::Module, false> engine(Engine::CreateModule(network, Strova::Key("Orisca")));
        EXPECT_FALSE(engine.IsNull());
        if (engine.IsNull()) return made;
        engine->Initalise(Strova::ToWString(Strova::ArrayViewOfType<const char>(sfz.c_str())).GetView());
        root.AddModule(*engine);
        EXPECT_TRUE(root.AddDestination(*layers[i], *Engine::CollectPins(*engine, true, events)[0]));
        EXPECT_TRUE(root.AddDestination(*Engine::CollectPins(*engine, false, stereo)[0], *channels[i]));
    }
    EXPECT_TRUE(root.AddDestination(*Engine::CollectPins(*fade, false, stereo)[0], *rootOut[0]));
    made.split = split;
    made.fade = fade;
    return made;
}

// The RMS of the left side over whole blocks [from, to) of the frames.
double Rms(const Frames& frames, Strova::u32 from, Strova::u32 to)
{
    double sum = 0;
    Strova::u32 count = 0;
    for (std::size_t i = std::size_t(from) * 1024; i < std::size_t(to) * 1024 && i < frames.size(); i += 2, ++count)
        sum += double(frames[i]) * frames[i];
    return count ? std::sqrt(sum / count) : 0;
}

// Before a note the point has had time to settle (well past the 100 ms of its glide); the note
// is held for a second and its level read from its second half.
constexpr Strova::u32 kSettle = 48, kHeld = Strova::u32(kRate / 512) + 1, kTail = 2 * kHeld;

class Layered : public LayerSound
{
protected:
    // Plays `note` with the crossfade at (x, curve): the whole take, from the settled point on.
    Frames Take(int note, float x, float curve) { return Take(note, [&] {
            fade->GetParameters().GetStorage().SetValueMT(0, x);
            auto record = fade->CreateTransaction();
            fade->SetCurve(*record, curve);
        }); }
    // Plays `note` after `set` (which may leave the crossfade as it is).
    template <class Set> Frames Take(int note, Set set)
    {
        set();
        // The curve reaches the audio thread with the recompile the UI clock runs.
        Tick(4);
        Run(kSettle);
        Frames frames = Run(8);
        Send({0x90, Strova::u8(note), 100});
        Frames held = Run(kHeld);
        frames.insert(frames.end(), held.begin(), held.end());
        Send({0x80, Strova::u8(note), 0});
        Frames tail = Run(kTail);
        frames.insert(frames.end(), tail.begin(), tail.end());
        return frames;
    }
    double Level(const Frames& frames) { return Rms(frames, 8 + kHeld / 2, 8 + kHeld); }

    Engine::Xfade* fade = nullptr;
};

TEST_F(Layered, EachLayerSoundsAtItsPitchTheCrossfadeSetsItsLevelAndTheSessionKeepsBoth)
{
    const std::string sfz = WriteInstrument();
    Tessaline::Instance& instance = Launch();
    ChooseDevices(instance, "Test Out", kRate);
    const Layers layers = Build(instance, sfz);
    ASSERT_NE(layers.fade, nullptr);
    fade = layers.fade;
    Tick(4);

    // Alone on its channel, each layer plays its own range at its pitch and nothing else.
    const Frames lowAlone = Take(kSplit - 3, 0.0f, 1.0f);
    ExpectNote(lowAlone, kRate, kSplit - 3, 8, 8 + kHeld);
    const double low = Level(lowAlone);
    ASSERT_GT(low, 0.01);
    const Frames highAlone = Take(kSplit + 4, 1.0f, 1.0f);
    ExpectNote(highAlone, kRate, kSplit + 4 + kUp, 8, 8 + kHeld);
    const double high = Level(highAlone);
    ASSERT_GT(high, 0.01);
    // The settled point lies within 0.0001 of X: the other channel keeps a weight of about 2e-4.
    EXPECT_LT(Level(Take(kSplit + 4, 0.0f, 1.0f)), 1e-3 * high) << "the upper layer with channel 0 alone";
    EXPECT_LT(Level(Take(kSplit - 1, 1.0f, 1.0f)), 1e-3 * low) << "key 59 stays on the lower layer";
    // Key 60 is the upper layer's first.
    const Frames first = Take(kSplit, 1.0f, 1.0f);
    ExpectNote(first, kRate, kSplit + kUp, 8, 8 + kHeld);

    // Between the channels: w = (1 - x, x) shaped by w + k w (1 - w).
    struct Case
    {
        int note;
        float x, curve;
    };
    const Case cases[] = {
        {kSplit - 3, 0.5f, 1.0f}, {kSplit - 3, 0.5f, 0.0f}, {kSplit - 3, 0.25f, 1.0f},
        {kSplit + 4, 0.25f, 0.0f}, {kSplit + 4, 0.75f, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("note " + std::to_string(c.note) + " at x " + std::to_string(c.x) + ", curve " +
                     std::to_string(c.curve));
        const bool upper = c.note >= kSplit;
        const double w = upper ? c.x : 1.0 - c.x;
        const double shaped = w + c.curve * w * (1.0 - w);
        const double level = Level(Take(c.note, c.x, c.curve));
        EXPECT_NEAR(level / (upper ? high : low), shaped, 0.01);
    }

    // The session the program keeps at its end holds the layers and the crossfade as they were.
    Take(kSplit - 3, 0.25f, 0.5f);
    const Strova::u32 words[] = {layers.split->GetLayer(0).Word(), layers.split->GetLayer(1).Word()};
    Quit();
    Tessaline::Instance& again = Launch();
    Engine::KeySplit* split = nullptr;
    fade = nullptr;
    for (Zove::Core::Module& child : again.GetRoot().GetChildren())
    {
        if (auto* s = dynamic_cast<Engine::KeySplit*>(&child)) split = s;
        if (auto* f = dynamic_cast<Engine::Xfade*>(&child)) fade = f;
    }
    ASSERT_NE(split, nullptr);
    ASSERT_NE(fade, nullptr);
    ASSERT_EQ(split->GetNumLayer(), 2u);
    EXPECT_EQ(split->GetLayer(0).Word(), words[0]);
    EXPECT_EQ(split->GetLayer(1).Word(), words[1]);
    EXPECT_EQ(fade->GetCurve(), 0.5f);
    EXPECT_EQ(fade->GetParameters().GetStorage().GetValue(0).AsFloat(), 0.25f);
    // Upper layer at x 0.25, curve 0.5: 0.25 + 0.5 x 0.25 x 0.75.
    const Frames restored = Take(kSplit + 4, [] {});
    ExpectNote(restored, kRate, kSplit + 4 + kUp, 8, 8 + kHeld);
    EXPECT_NEAR(Level(restored) / high, 0.34375, 0.01);
    Quit();
}
} // namespace
} // namespace SoundTest
