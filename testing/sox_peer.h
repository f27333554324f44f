#pragma once
// A libsox effect run through its own flow function, one instance a channel: the peer of the
// effect benchmarks. Header only; the benchmark links libsox.
#include <sox.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Testing
{
// One libsox effect per channel, fed through its flow function.
class SoxPeer
{
public:
    SoxPeer(const char* name, std::vector<std::string> options, int channels, double rate)
    {
        static const bool started = sox_init() == SOX_SUCCESS;
        if (!started) std::abort();
        for (int c = 0; c < channels; ++c)
        {
            sox_effect_t* e = sox_create_effect(sox_find_effect(name));
            std::vector<char*> argv;
            for (std::string& o : options)
                argv.push_back(o.data());
            if (sox_effect_options(e, static_cast<int>(argv.size()), argv.data()) != SOX_SUCCESS) std::abort();
            e->in_signal.rate = e->out_signal.rate = rate;
            e->in_signal.channels = e->out_signal.channels = 1;
            e->in_signal.precision = e->out_signal.precision = 32;
            if (e->handler.start(e) != SOX_SUCCESS) std::abort();
            m_effects.push_back(e);
        }
    }
    ~SoxPeer()
    {
        for (sox_effect_t* e : m_effects)
        {
            e->handler.stop(e);
            sox_delete_effect(e);
        }
    }
    SoxPeer(const SoxPeer&) = delete;
    SoxPeer& operator=(const SoxPeer&) = delete;

    // Samples convert to and from sox's 32-bit integers as part of the peer's work.
    void Process(float* const* planes, int frames)
    {
        m_in.resize(frames);
        m_out.resize(frames);
        for (size_t c = 0; c < m_effects.size(); ++c)
        {
            for (int i = 0; i < frames; ++i)
                m_in[i] = static_cast<sox_sample_t>(planes[c][i] * 2147483647.0f);
            size_t isamp = frames, osamp = frames;
            m_effects[c]->handler.flow(m_effects[c], m_in.data(), m_out.data(), &isamp, &osamp);
            for (size_t i = 0; i < osamp; ++i)
                planes[c][i] = static_cast<float>(m_out[i]) * (1.0f / 2147483648.0f);
        }
    }

private:
    std::vector<sox_effect_t*> m_effects;
    std::vector<sox_sample_t> m_in, m_out;
};
} // namespace Testing
