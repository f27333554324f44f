#pragma once
// A libavfilter graph run block by block over planar floats (stereo unless told): the peer of
// the effect benchmarks. Header only; the benchmark links libavfilter and libavutil.
extern "C"
{
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Testing
{
class AvFilterPeer
{
public:
    // filters: a filter chain in libavfilter's syntax with one input and `outputs` outputs,
    // e.g. "lowpass=f=1000" or "acrossover=split=500 2000"; `channels` planar channels in
    // libavfilter's default layout for that count.
    AvFilterPeer(const std::string& filters, int outputs = 1, int rate = 44100, int channels = 2)
        : m_rate(rate), m_channels(channels)
    {
        m_graph = avfilter_graph_alloc();
        m_graph->nb_threads = 1; // ours runs on one thread too
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        char name[64];
        av_channel_layout_describe(&layout, name, sizeof name);
        char args[200];
        std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=fltp:channel_layout=%s:time_base=1/%d", rate,
                      name, rate);
        Check(avfilter_graph_create_filter(&m_source, avfilter_get_by_name("abuffer"), "in", args, nullptr,
                                           m_graph));
        AVFilterInOut* ins = nullptr;
        AVFilterInOut* outs = nullptr;
        Check(avfilter_graph_parse2(m_graph, filters.c_str(), &ins, &outs));
        Check(avfilter_link(m_source, 0, ins->filter_ctx, static_cast<unsigned>(ins->pad_idx)));
        int n = 0;
        for (AVFilterInOut* o = outs; o; o = o->next, ++n)
        {
            const std::string name = "out" + std::to_string(n);
            AVFilterContext* sink =
                avfilter_graph_alloc_filter(m_graph, avfilter_get_by_name("abuffersink"), name.c_str());
            if (!sink) Fail("no sink");
            // Every output as planar floats, whatever the filter works in.
            const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_NONE};
            Check(av_opt_set_int_list(sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE,
                                      AV_OPT_SEARCH_CHILDREN));
            Check(avfilter_init_str(sink, nullptr));
            Check(avfilter_link(o->filter_ctx, static_cast<unsigned>(o->pad_idx), sink, 0));
            m_sinks.push_back(sink);
        }
        avfilter_inout_free(&ins);
        avfilter_inout_free(&outs);
        if (n != outputs) Fail("unexpected output count");
        Check(avfilter_graph_config(m_graph, nullptr));
        m_in = av_frame_alloc();
        m_out = av_frame_alloc();
    }
    ~AvFilterPeer()
    {
        av_frame_free(&m_in);
        av_frame_free(&m_out);
        avfilter_graph_free(&m_graph);
    }
    AvFilterPeer(const AvFilterPeer&) = delete;
    AvFilterPeer& operator=(const AvFilterPeer&) = delete;

    // One block in; each output's samples of left and right copied to out[2 k], out[2 k + 1]
    // (at most `frames` of them: a filter may hold samples back and hand them out later).
    void Process(const float* left, const float* right, int frames, float* const* out)
    {
        const float* in[] = {left, right};
        Process(in, frames, out);
    }
    // The same for every channel: channel c of output k goes to out[channels k + c].
    void Process(const float* const* in, int frames, float* const* out)
    {
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames);
        m_in->format = AV_SAMPLE_FMT_FLTP;
        m_in->sample_rate = m_rate;
        m_in->nb_samples = frames;
        av_channel_layout_default(&m_in->ch_layout, m_channels);
        m_in->pts = m_pts;
        m_pts += frames;
        Check(av_frame_get_buffer(m_in, 0));
        for (int c = 0; c < m_channels; ++c)
            std::memcpy(m_in->extended_data[c], in[c], bytes);
        Check(av_buffersrc_add_frame(m_source, m_in));
        for (std::size_t k = 0; k < m_sinks.size(); ++k)
        {
            std::size_t at = 0;
            while (av_buffersink_get_frame(m_sinks[k], m_out) >= 0)
            {
                std::size_t n = static_cast<std::size_t>(m_out->nb_samples);
                if (at + n > static_cast<std::size_t>(frames)) n = static_cast<std::size_t>(frames) - at;
                for (int c = 0; c < m_channels; ++c)
                    std::memcpy(out[m_channels * k + c] + at, m_out->extended_data[c], sizeof(float) * n);
                at += n;
                av_frame_unref(m_out);
            }
        }
    }

private:
    static void Fail(const char* what)
    {
        std::fprintf(stderr, "libavfilter: %s\n", what);
        std::abort();
    }
    static void Check(int status)
    {
        if (status < 0)
        {
            char text[128];
            av_strerror(status, text, sizeof text);
            Fail(text);
        }
    }

    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_source = nullptr;
    std::vector<AVFilterContext*> m_sinks;
    AVFrame* m_in = nullptr;
    AVFrame* m_out = nullptr;
    long long m_pts = 0;
    int m_rate;
    int m_channels;
};
} // namespace Testing
