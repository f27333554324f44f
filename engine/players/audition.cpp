/*
 * Plays a region of a sample on top of, or in place of, the stereo signal passing through the
 * module, while the preview before it fades out. Start builds a fresh AuditionData, unlinks the
 * input from the output and starts the clock; OnConnect then passes that data and its routine to
 * the network, and OnProcess mixes the two players block by block. The threads share the Player
 * objects: the main thread raises stopping, while the audio thread moves level and position and
 * updates playing. OnClock polls both players and, once neither is active, restores the direct
 * link and installs idle data.
 */
#include "strova/system/base/atomic.h"
#include "engine/players/audition.h"

#include "dsp/exp2.h"
#include "quib/library.h"
#include "quib/settings.h"

#include <cmath>
#include <cstring>

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::u8;

namespace
{
using Strova::Detail::Heap;
const float kSilence[2] = {0.0f, 0.0f};

// Fields the audio thread writes and the main thread reads while it runs.
template <class T> T Load(const T& value) { return Strova::System::AtomicLoad(value, Strova::System::kRelaxed); }
// Relaxed order keeps each value whole but promises nothing between fields: a level and a position
// read together may belong to different frames.
template <class T> void Store(T& target, T value) { Strova::System::AtomicStore(target, value, Strova::System::kRelaxed); }

// About 0.19349106 × (2^(3.5 v) - 1): 0 at volume 0, 0.885 at 0.70805, 1.995 at 1.
float VolumeToGain(float volume)
{
    const float y = 3.5f * volume;
    // Splitting off the nearest integer keeps f within ±0.5, where the cubic is close to 2^f.
    // Volume 1 gives y = 3.5, k = 4, f = -0.5, so 0.707 × 16 = 11.31 and a gain of 1.995.
    const float k = std::nearbyint(y);
    const float f = y - k;
    return std::ldexp(((0.056f * f + 0.242f) * f + 0.693f) * f + 1.0f, static_cast<int>(k)) * 0.19349106f - 0.19349106f;
}
} // namespace

struct AuditionData : public Strova::Object
{
    Audition* audition = nullptr;
    Strova::Reference<Audition::Player, false> players[2];
    // Index of the newest player; the one fading out is at current ^ 1.
    u32 current = 0;
    // Null means idle. Install does not copy it, so Start has to set it each time.
    Zove::Core::Module::ProcessFunction routine = nullptr;
};

class Audition::Private
{
public:
    template <bool kSolo> static void OnProcess(unsigned int frames, TProcessInfo<false>& info);
    static void OnClock(void* audition);
    static AuditionData& Data(const Audition& audition) { return static_cast<AuditionData&>(*audition.m_data); }
    // The new object becomes the process data; the network hands it over at its next recompile.
    static AuditionData& Install(Audition& audition, AuditionData* from)
    {
        Strova::Reference<Strova::Object, false> data(new (Heap()) AuditionData());
        auto& fresh = static_cast<AuditionData&>(*data);
        fresh.audition = &audition;
        if (from)
        {
            // Old and new data point to the same players, so a stopping flag set through either
            // one reaches the player that is sounding now.
            fresh.players[0] = from->players[0];
            fresh.players[1] = from->players[1];
            fresh.current = from->current;
        }
        else
        {
            fresh.players[0] = new (Heap()) Player();
            fresh.players[1] = new (Heap()) Player();
        }
        audition.m_data = data;
        // Start goes on filling the returned object after this call, so the recompile must not run
        // OnConnect before Start has returned.
        audition.MarkRecompile();
        return fresh;
    }
};

// ---- players ----

Audition::Player::Player() : sample(nullptr), left(kSilence), right(kSilence) {}

Audition::Player::Player(float output, const DSP::Sample& source, u32 start, u32 count)
    : sample(const_cast<DSP::Sample*>(&source)), outputRate(output), stopping(0), level(0.0f), frameCount(count), position(0.0), playing(1)
{
    // A sample without frames gives a player that is silent from the start.
    if (source.GetFrameCount() == 0 || source.GetChannelCount() == 0)
    {
        left = right = kSilence;
        frameCount = 1;
        position = 1.0;
    }
    else
    {
        left = source.GetChannel(0) + start;
        right = source.GetChannel(source.GetChannelCount() > 1 ? 1 : 0) + start;
    }
    // Taken after the branch above, which turns an empty region's count of 0 into 1 and so keeps
    // this division finite.
    inverseCount = 1.0f / static_cast<float>(frameCount);
    SetOutputRate(output);
}

void Audition::Player::SetOutputRate(float output)
{
    outputRate = output;
    // Source frames per output frame: 48000 / 44100 = 1.0884. Position counts source frames, so a
    // new rate leaves the playing point where it is. The sample must not be null here.
    rate = double(sample->GetSampleRate()) / double(output);
    // The level falls to 5 % in 75 ms.
    const float frames = std::fmax(0.075f * output - 1.0f, 1.0f);
    // The constant is 1/ln 2, turning the natural log into a base-2 one. At 44100 Hz the fade has
    // 3306.5 frames, giving a factor of about 0.99909 per frame.
    fadeOutFactor = DSP::FastExp2(1.442695041f * std::log(0.05f) / frames);
}

bool Audition::Player::Active() const
{
    // A new player also has level 0 but is not stopping, so it counts as active before its first
    // block. From full level, the fade takes about 173 ms to reach 0.001.
    const bool silent = Strova::System::AtomicLoad(stopping, Strova::System::kRelaxed) && Load(level) <= 0.001f;
    return Strova::System::AtomicLoad(playing, Strova::System::kRelaxed) && !silent;
}

template <bool kSolo> void Audition::Private::OnProcess(unsigned int frames, TProcessInfo<false>& info)
{
    auto& data = *static_cast<AuditionData*>(info.processData);
    const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
    auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
    const float gain = VolumeToGain(data.audition->GetVolume());
    Player& current = *data.players[data.current];
    Player& previous = *data.players[data.current ^ 1];
    // Decided once per block, so that a previous player which has faded out costs nothing per
    // frame.
    const bool both = (Strova::System::AtomicLoad(previous.playing, Strova::System::kRelaxed) && !Strova::System::AtomicLoad(previous.stopping, Strova::System::kRelaxed)) || Load(previous.level) > 0.001f;

    auto play = [gain](Player& p, u32 i, float& left, float& right)
    {
        const bool stopping = Strova::System::AtomicLoad(p.stopping, Strova::System::kRelaxed) != 0;
        // The level moves before the end check below, so a stopped player goes on fading even when
        // its region has run out.
        float level = stopping ? p.level * p.fadeOutFactor : std::fmin(p.level + p.fadeInStep, 1.0f);
        Store(p.level, level);
        (void)i;
        // From the frame below, towards the next one within the region.
        const double q = p.position;
        const bool playing = q < static_cast<double>(p.frameCount);
        // Past the end j stays 0, which avoids converting a position that may not fit in 32 bits.
        const u32 j = playing ? static_cast<u32>(q) : 0;
        Strova::System::AtomicStore(p.playing, u8(playing), Strova::System::kRelaxed);
        if (!playing) return;
        // The last frame of the region is blended with itself, so nothing beyond the region is
        // read. With q = 1.25, j is 1 and the result is 75 % of frame 1 and 25 % of frame 2.
        const u32 next = j + 1 < p.frameCount ? j + 1 : j;
        const float f = static_cast<float>(q - static_cast<double>(j));
        Store(p.position, q + p.rate);
        const float g = level * gain;
        left += (p.left[j] + (p.left[next] - p.left[j]) * f) * g;
        right += (p.right[j] + (p.right[next] - p.right[j]) * f) * g;
    };
    for (u32 i = 0; i < frames; ++i)
    {
        float left = kSolo ? 0.0f : in.left[i];
        float right = kSolo ? 0.0f : in.right[i];
        play(current, i, left, right);
        if (both) play(previous, i, left, right);
        out.left[i] = left;
        out.right[i] = right;
    }
}

// ---- the module ----

Audition::Audition(Zove::Core::Network& network)
    : Zove::Module(network, kClassKey),
      m_inputPin(*new (Heap()) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), true)),
      m_outputPin(*new (Heap()) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), false))
{
    m_class = &kObjectType;
    Private::Install(*this, nullptr);
    if (Quib::Library* library = Quib::Library::Get())
    {
        const auto stored = Quib::Detail::GetSetting(library->GetSettings(), kVolumeSetting);
        // Starts out of range, so a setting that is absent or too short fails the check below and
        // the default volume stays.
        float volume = -1.0f;
        if (stored.GetSize() >= 4) std::memcpy(&volume, stored.GetData(), 4);
        // Only what the knob can set: a damaged file must not make the preview blast or NaN.
        if (volume >= 0.0f && volume <= 1.0f) m_volume = volume;
    }
    m_inputPin.AddDestination(GetOwnAccess(), m_outputPin);
}

Audition::~Audition()
{
    if (Quib::Library* library = Quib::Library::Get())
    {
        const float volume = GetVolume();
        Quib::Detail::StoreSetting(library->GetSettings(), kVolumeSetting,
                                   Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&volume), 4));
    }
    // The clock holds a raw pointer to this object, so it has to stop before the object goes away.
    m_clock.Stop();
}

bool Audition::Start(const DSP::Sample& sample, bool solo, const Region& region)
{
    if (sample.GetSampleRate() == 1.0f) return false;
    AuditionData& data = Private::Install(*this, &Private::Data(*this));
    // Must come before the index flips, while current still names the player to fade out.
    Strova::System::AtomicStore(data.players[data.current]->stopping, u8(1), Strova::System::kRelaxed);
    data.current ^= 1;
    const u32 frames = sample.GetFrameCount();
    u32 count = Strova::Get<1>(region) ? Strova::Get<1>(region) : 1;
    // Count is limited first, so frames - count cannot wrap. For 1000 frames, region (900, 300)
    // keeps its length and moves its start back to 700.
    if (count > frames) count = frames;
    u32 start = Strova::Get<0>(region);
    if (start > frames - count) start = frames - count;
    // Replaces the older of the two players in the new data; if that one was still fading, its
    // tail is cut.
    data.players[data.current] = new (Heap()) Player(m_outputRate, sample, start, count);
    data.routine = solo ? &Private::OnProcess<true> : &Private::OnProcess<false>;
    // From here the routine supplies the output, adding the input itself unless solo is set.
    m_outputPin.RemoveSource(GetOwnAccess());
    m_clock.Start_(this, &Private::OnClock);
    return true;
}

void Audition::Stop()
{
    // Sets flags and nothing else: the audio thread does the fade, and OnClock returns the module
    // to idle afterwards.
    AuditionData& data = Private::Data(*this);
    for (auto& player : data.players)
        Strova::System::AtomicStore(player->stopping, u8(1), Strova::System::kRelaxed);
}

bool Audition::Playing() const
{
    const AuditionData& data = Private::Data(*this);
    return data.players[data.current]->Active();
}

float Audition::GetProgress() const
{
    const AuditionData& data = Private::Data(*this);
    const Player& player = *data.players[data.current];
    return static_cast<float>(Load(player.position) * player.inverseCount);
}

bool Audition::IsIdle() const { return Private::Data(*this).routine == nullptr; }

void Audition::Private::OnClock(void* context)
{
    Audition& audition = *static_cast<Audition*>(context);
    const AuditionData& data = Data(audition);
    // Playing looks at the current player alone, but going idle must also wait for the tail of the
    // previous one.
    if (data.players[0]->Active() || data.players[1]->Active()) return;
    audition.m_inputPin.AddDestination(audition.GetOwnAccess(), audition.m_outputPin);
    audition.m_clock.Stop();
    // Replaces m_data, so the data reference above must not be used after this.
    Install(audition, nullptr);
}

void Audition::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    if (key != Zove::kSampleRate) return;
    // Kept for later previews too, since Start passes it to each new Player.
    m_outputRate = value.AsFloat();
    // The network holds the audio thread off while it sets a variable, so the players that
    // sound now can be retuned in place.
    for (auto& player : Private::Data(*this).players)
        if (!player->sample.IsNull()) player->SetOutputRate(m_outputRate);
}

void Audition::OnConnect(Strova::Flags<u8>, TProcessInfo<true>& info)
{
    AuditionData& data = Private::Data(*this);
    info.processData = &data;
    info.processFunction = data.routine;
}
} // namespace Tessaline::Engine
