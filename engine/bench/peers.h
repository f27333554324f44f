/*
 * Puts two audio libraries behind the same in-place call, Process(planes, frames). The
 * constructors do the whole set-up and abort the process when a checked step fails. Process then
 * runs block after block on the same library objects, so filter state carries over between calls.
 * The destructors release those objects, and copying is deleted because a second owner would free
 * them again.
 */
#pragma once
// The peers of the effect benchmarks, run in process: a libavfilter graph of one audio filter
// over planar float channels, and one libsox effect per channel.
#ifndef __STDC_CONSTANT_MACROS
#define __STDC_CONSTANT_MACROS
#endif
// The libav headers have no C++ guards of their own; without this block their functions would get
// mangled names and fail to link.
extern "C"
{
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <sox.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Peers
{
// Any count other than 1, 2 or 4 gets the eight-channel layout. Lavfi copies one plane per channel
// it was given, so count and layout have to agree.
inline const char* LayoutName(int channels)
{
    switch (channels)
    {
    case 1: return "mono";
    case 2: return "stereo";
    case 4: return "quad";
    default: return "octagonal";
    }
}

// abuffer -> filter -> abuffersink over `channels` planar float channels.
class Lavfi
{
public:
    Lavfi(const char* filter, const char* options, int channels, int rate) : m_channels(channels)
    {
        m_graph = avfilter_graph_alloc();
        m_graph->nb_threads = 1; // ours runs on one thread too
        char args[256];
        std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=fltp:channel_layout=%s", rate, LayoutName(channels));
        Check(avfilter_graph_create_filter(&m_source, avfilter_get_by_name("abuffer"), "in", args, nullptr, m_graph));
        Check(avfilter_graph_create_filter(&m_filter, avfilter_get_by_name(filter), "fx", options, nullptr, m_graph));
        // Planar float out, whatever the filter works in (a conversion is then the peer's work).
        m_sink = avfilter_graph_alloc_filter(m_graph, avfilter_get_by_name("abuffersink"), "out");
        // The sink is allocated but not yet initialised, so its format list can still be set;
        // avfilter_init_str then has to come before the links and the graph's configuration.
        const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_NONE};
        Check(av_opt_set_int_list(m_sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN));
        Check(avfilter_init_str(m_sink, nullptr));
        Check(avfilter_link(m_source, 0, m_filter, 0));
        Check(avfilter_link(m_filter, 0, m_sink, 0));
        Check(avfilter_graph_config(m_graph, nullptr));
        m_in = av_frame_alloc();
        m_out = av_frame_alloc();
        m_rate = rate;
    }
    ~Lavfi()
    {
        av_frame_free(&m_in);
        av_frame_free(&m_out);
        avfilter_graph_free(&m_graph);
    }
    Lavfi(const Lavfi&) = delete;
    Lavfi& operator=(const Lavfi&) = delete;

    // One block of `frames` per channel, in place.
    void Process(float* const* planes, int frames)
    {
        // av_buffersrc_add_frame takes over the frame's buffer and resets the frame, so format,
        // rate, size and layout are filled in again for every block.
        m_in->format = AV_SAMPLE_FMT_FLTP;
        m_in->sample_rate = m_rate;
        m_in->nb_samples = frames;
        av_channel_layout_from_string(&m_in->ch_layout, LayoutName(m_channels));
        Check(av_frame_get_buffer(m_in, 0));
        for (int c = 0; c < m_channels; ++c)
            std::memcpy(m_in->extended_data[c], planes[c], sizeof(float) * frames);
        // Timestamps count samples: blocks of 1024 start at 0, 1024, 2048.
        m_in->pts = m_pts;
        m_pts += frames;
        Check(av_buffersrc_add_frame(m_source, m_in));
        int done = 0;
        while (av_buffersink_get_frame(m_sink, m_out) >= 0)
        {
            // The sink may return the block in pieces of other sizes. With frames = 1024 and
            // pieces of 1000 and 48, the second copy is cut to 24; if less arrives, the tail of
            // the plane keeps its input.
            const int n = m_out->nb_samples < frames - done ? m_out->nb_samples : frames - done;
            for (int c = 0; c < m_channels; ++c)
                std::memcpy(planes[c] + done, m_out->extended_data[c], sizeof(float) * n);
            done += n;
            av_frame_unref(m_out);
        }
    }

private:
    static void Check(int status)
    {
        if (status < 0)
        {
            std::fprintf(stderr, "libavfilter failed: %d\n", status);
            std::abort();
        }
    }

    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_source = nullptr;
    AVFilterContext* m_filter = nullptr;
    AVFilterContext* m_sink = nullptr;
    AVFrame* m_in = nullptr;
    AVFrame* m_out = nullptr;
    int m_channels;
    int m_rate = 44100;
    int64_t m_pts = 0;
};

// One libsox effect per channel, fed through its flow function.
class Sox
{
public:
    Sox(const char* name, std::vector<std::string> options, int channels, double rate)
    {
        static const bool started = sox_init() == SOX_SUCCESS;
        if (!started) std::abort();
        for (int c = 0; c < channels; ++c)
        {
            sox_effect_t* e = sox_create_effect(sox_find_effect(name));
            std::vector<char*> argv;
            // The pointers lead into the by-value options, which gives libsox writable text that
            // lives until the constructor returns.
            for (std::string& o : options)
                argv.push_back(o.data());
            if (sox_effect_options(e, static_cast<int>(argv.size()), argv.data()) != SOX_SUCCESS) std::abort();
            // The signal has to be set before start, which sizes the effect's state from it. One
            // channel each makes a sample count equal a frame count.
            e->in_signal.rate = e->out_signal.rate = rate;
            e->in_signal.channels = e->out_signal.channels = 1;
            e->in_signal.precision = e->out_signal.precision = 32;
            if (e->handler.start(e) != SOX_SUCCESS) std::abort();
            m_effects.push_back(e);
        }
    }
    ~Sox()
    {
        for (sox_effect_t* e : m_effects)
        {
            e->handler.stop(e);
            sox_delete_effect(e);
        }
    }
    Sox(const Sox&) = delete;
    Sox& operator=(const Sox&) = delete;

    // Samples convert to and from sox's 32-bit integers as part of the peer's work.
    void Process(float* const* planes, int frames)
    {
        m_in.resize(frames);
        m_out.resize(frames);
        for (size_t c = 0; c < m_effects.size(); ++c)
        {
            // As a float, 2147483647 rounds to 2147483648, so both directions use the same scale:
            // 0.5 becomes 1073741824 and scales back to 0.5.
            for (int i = 0; i < frames; ++i)
                m_in[i] = static_cast<sox_sample_t>(planes[c][i] * 2147483647.0f);
            // flow takes room and input size through these and overwrites them with what it used;
            // only the osamp samples it wrote are copied back.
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
} // namespace Peers
