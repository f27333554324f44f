#pragma once
// The peer of the voice benchmark: FluidSynth playing the one-sample SoundFont the build writes
// (make_bench_sf2.py), set up as the sampler's loads are.
#include <fluidsynth.h>

#include <cstdio>
#include <cstdlib>

namespace VoiceBench
{
enum Load
{
    kPlain = 1,   // a mono loop through the default voice (its filter is the peer's extra cost)
    kMatched = 2, // low-pass voice effect with LFO to pitch and envelope to cutoff
    kSends = 3,   // both sends (reverb and chorus)
    kStereo = 4,  // a stereo pair per note
    kPacking = 5, // voices one to a block (the peer has no blocks: its plain voice)
    kDense = 6,   // 64 events a buffer
};

constexpr int kRate = 48000;
constexpr int kFrames = 256;
constexpr int kDenseEvents = 64;

// The (channel, key) of the i-th note: distinct pairs, keys within 12 semitones of 60.
inline int Channel(int i) { return (i / 25) % 64; }
inline int KeyOf(int i) { return 48 + i % 25; }

class FluidPeer
{
public:
    FluidPeer(Load load, int polyphony = 4096) : m_load(load)
    {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        m_settings = new_fluid_settings();
        fluid_settings_setnum(m_settings, "synth.sample-rate", kRate);
        fluid_settings_setint(m_settings, "synth.polyphony", polyphony);
        fluid_settings_setint(m_settings, "synth.cpu-cores", 1);
        fluid_settings_setint(m_settings, "synth.midi-channels", 64);
        const int effects = load == kSends ? 1 : 0;
        fluid_settings_setint(m_settings, "synth.reverb.active", effects);
        fluid_settings_setint(m_settings, "synth.chorus.active", effects);
        m_synth = new_fluid_synth(m_settings);
        const int font = fluid_synth_sfload(m_synth, TESSALINE_BENCH_SF2, 1);
        if (font == FLUID_FAILED)
        {
            std::fprintf(stderr, "cannot load %s\n", TESSALINE_BENCH_SF2);
            std::exit(1);
        }
        // Preset 1 is the stereo pair; channel 10 would otherwise be a drum channel.
        for (int c = 0; c < 64; ++c)
            fluid_synth_program_select(m_synth, c, font, 0, load == kStereo ? 1 : 0);
        fluid_synth_set_interp_method(m_synth, -1, FLUID_INTERP_4THORDER);
        if (load == kMatched)
            for (int c = 0; c < 64; ++c)
            {
                fluid_synth_set_gen(m_synth, c, GEN_VIBLFOTOPITCH, 50.0f);
                fluid_synth_set_gen(m_synth, c, GEN_MODENVTOFILTERFC, 2400.0f);
                // 8 kHz from the default 13500 cents (8.176 Hz x 2^(cents/1200)).
                fluid_synth_set_gen(m_synth, c, GEN_FILTERFC, 11920.0f - 13500.0f);
                // The modulation envelope ours has by default (attack and hold 39 ms, decay
                // 119 ms to nothing), so both filters rest at 8 kHz once it has passed; the
                // default (full and held) would keep this one wide open above 20 kHz.
                fluid_synth_set_gen(m_synth, c, GEN_MODENVATTACK, -5620.0f);
                fluid_synth_set_gen(m_synth, c, GEN_MODENVHOLD, -5620.0f);
                fluid_synth_set_gen(m_synth, c, GEN_MODENVDECAY, -3690.0f);
                fluid_synth_set_gen(m_synth, c, GEN_MODENVSUSTAIN, 1000.0f);
            }
    }
    ~FluidPeer()
    {
        delete_fluid_synth(m_synth);
        delete_fluid_settings(m_settings);
    }
    FluidPeer(const FluidPeer&) = delete;
    FluidPeer& operator=(const FluidPeer&) = delete;

    void NoteOn(int i, int velocity = 100) { fluid_synth_noteon(m_synth, Channel(i), KeyOf(i), velocity); }
    void NoteOff(int i) { fluid_synth_noteoff(m_synth, Channel(i), KeyOf(i)); }
    void Render()
    {
        if (m_load == kDense)
            for (int e = 0; e < kDenseEvents; ++e)
                fluid_synth_cc(m_synth, e % 64, 1, (m_tick + e) & 127);
        ++m_tick;
        fluid_synth_write_float(m_synth, kFrames, m_left, 0, 1, m_right, 0, 1);
    }
    // A stereo pair sounds as two voices.
    int GetVoices() const { return fluid_synth_get_active_voice_count(m_synth); }
    int VoicesPerNote() const { return m_load == kStereo ? 2 : 1; }
    const float* GetLeft() const { return m_left; }
    fluid_synth_t* GetSynth() { return m_synth; }

private:
    Load m_load;
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    int m_tick = 0;
    float m_left[kFrames] = {};
    float m_right[kFrames] = {};
};
} // namespace VoiceBench
