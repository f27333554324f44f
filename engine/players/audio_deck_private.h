#pragma once
#include "engine/players/audio_deck.h"

namespace Tessaline::Engine
{
// One pattern's playback, built on the main thread with the processor and then driven by the
// audio thread only.
class AudioDeck::Player : public Strova::Object
{
public:
    Player(float deckRate, Strova::u32 tickResolution, Pattern& pattern);

    virtual void SetTempo(double beatsPerSecond) = 0;
    virtual void SetSongPosition(Strova::u32 ticks) = 0;
    virtual double GetPosition() const = 0;
    virtual void SetMix(float amplitude, float pan) = 0;
    // Writes n frames.
    virtual void Render(Strova::u32 n, float* left, float* right) = 0;

    PatternRef pattern;
    double regionStart;
    double regionLength;
    double tickResolution;
    double beats;
    Strova::u32 lengthTicks;
    float amplitude;
    float pan;
};

// A plain pattern at its own speed, read by two heads of two lanes that crossfade on a jump.
class AudioPlayer final : public AudioDeck::Player
{
public:
    struct Lane
    {
        const float* data = nullptr; // null reads as silence
        Strova::u32 frames = 0;
        double position = 0.0;
        double increment = 0.0;
        float lower = 0.0f;
        float upper = 1.0f;
    };
    struct Head
    {
        float step = 1.0f;
        float multiplier = 0.05f;
        bool fadingIn = false;
        float gain = 0.0f;
    };

    AudioPlayer(float deckRate, Strova::u32 tickResolution, AudioDeck::Pattern& pattern);
    void SetTempo(double beatsPerSecond) override;
    void SetSongPosition(Strova::u32 ticks) override;
    double GetPosition() const override { return m_position; }
    void SetMix(float amplitude, float pan) override;
    void Render(Strova::u32 n, float* left, float* right) override;

    Lane lanes[4];
    Head heads[2];
    Strova::u32 active = 0;
    double framesPerTick = 0.0;
    double rateRatio = 1.0;
    float mixLeft = 1.0f;
    float mixRight = 1.0f;
    float fade40 = 1.0f;
    float multiplier40 = 0.05f;

private:
    double m_position = 0.0;
};

// A time-stretched pattern through a Drenn player, free-running or following the song tempo.
class DrennPlayer final : public AudioDeck::Player
{
public:
    DrennPlayer(float deckRate, Strova::u32 tickResolution, AudioDeck::Pattern& pattern, bool synced);
    ~DrennPlayer() override;
    void SetTempo(double beatsPerSecond) override;
    void SetSongPosition(Strova::u32 ticks) override;
    double GetPosition() const override;
    void SetMix(float amplitude, float pan) override;
    void Render(Strova::u32 n, float* left, float* right) override;

    Strova::Reference<Drenn::Player, false> player;
    Drenn::Player::Bindings bindings;
    bool synced;
    double window = 264.0; // half width
    double framesPerTick = 0.0;
    double speed = 1.0;
    double hop = 256.0;

private:
    void SetSpeed(double value);
};

class AudioDeck::Processor : public Strova::Object
{
public:
    explicit Processor(AudioDeck& deck);

    AudioDeck* deck;
    Strova::Array<Strova::Reference<Player, false>> players;
    Player* current = nullptr;
    // The player of the last clock event; none for a new processor. Audio thread.
    Player* last = nullptr;
    iComponent::ProcessFunction process = nullptr;
};

class AudioDeck::Private
{
public:
    template <bool kSong> static void OnProcess(iComponent::ProcessInfo& info);
    static void AquireAnalysis(Pattern& pattern);
    static void ClearAnalysis(Pattern& pattern);
    // The pattern's content becomes the sample; region and entries stay.
    static void Relocate(Pattern& pattern, const DSP::Sample& sample);
    static Strova::u32 GetSamplesPerTick(const AudioDeck& deck) { return deck.m_samplesPerTick; }
    static float GetLinearGain(const AudioDeck& deck) { return deck.m_linearGain; }
    static Strova::u32 CachedAnalyses();
};
} // namespace Tessaline::Engine
