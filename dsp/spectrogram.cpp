/*
 * Analyses one channel into a table of magnitude blocks on a background task, and answers
 * amplitude queries from whatever blocks are finished. The constructor sizes all storage before
 * the task starts, so the worker only fills blocks and advances a counter. Readers compare blocks
 * against that counter instead of taking a lock. The channel data is read in place, so the worker
 * must be stopped before that data goes away.
 */
#include "dsp/spectrogram.h"

#include "dsp/sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DSP
{
const Strova::ObjectClass Spectrogram::kObjectType(&Strova::ObjectOf<Strova::Signal<>>::kObjectType,
                                                   &Strova::RunTimeTypeIndex<Spectrogram>::value,
                                                   "DSP::Spectrogram", Strova::Key("DSP::Spectrogram"));

namespace Detail
{
NullSpectrogram g_null_spectrogram;

SpectrogramImplementation::SpectrogramImplementation(const Sample& sample, unsigned channel)
    : m_rate(sample.GetSampleRate()), m_data(sample.GetChannel(channel < Sample::kMaxChannels ? channel : 0)),
      m_frames(sample.GetFrameCount())
{
    // Too short for one window: the table stays empty and GetAmplitudes answers with zeros.
    if (m_frames < kFrameSize) return;
    // For example, 2,000,000 frames give 15609 steps at hop 128, over the limit, and 7804 at hop
    // 256.
    while ((m_frames - kFrameSize) / m_hop > kMaxFrames)
        m_hop *= 2;
    // Transforms never step further than their window, so no audio goes unanalysed.
    m_step = std::min(m_hop, kFrameSize);
    m_analysisFrames = (m_frames - kFrameSize) / m_hop;
    if (m_analysisFrames == 0) return;
    m_storage.SetSize(m_analysisFrames * kBins);
    std::memset(m_storage.GetData(), 0, sizeof(float) * m_storage.GetSize());
    m_table.SetSize(m_analysisFrames);
    for (Strova::u32 k = 0; k < m_analysisFrames; ++k)
        m_table[k] = m_storage.GetData() + std::size_t(k) * kBins;
    // Pads the table to cover the whole sample: 4096 frames at hop 128 have 16 analysis frames,
    // and 16 repeats of the last bring the table to 32 entries.
    while (std::size_t(m_table.GetSize()) * m_hop < m_frames)
    {
        m_table.Push(m_table.GetLast());
        ++m_repeats;
    }
    // Set before the task exists, since a worker that saw false would leave its loop at once.
    m_running.store(true);
    m_task =
        Strova::System::Task::Create([this](const Strova::System::Task::RunFlagStruct& run) { Analyse(run); },
                                     Strova::System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
}

SpectrogramImplementation::~SpectrogramImplementation() { Stop(); }

void SpectrogramImplementation::Stop()
{
    // The worker tests this flag once per analysis frame, so the wait lasts at most for the frame
    // in hand.
    m_running.store(false);
    // Joins the worker: it never reads the channel after this.
    m_task = Strova::Reference<Strova::System::Task>();
}

bool SpectrogramImplementation::OnReleaseData(void*)
{
    Stop();
    return true;
}

void SpectrogramImplementation::Analyse(const Strova::System::Task::RunFlagStruct& run)
{
    Strova::Array<FFT::Complex> bins(kFrameSize);
    // TimeToFrequency wants a 16-byte aligned frame; channel data is only float aligned.
    Strova::Array<float> frame(kFrameSize);
    const Strova::u32 transforms = m_hop / m_step;
    for (Strova::u32 k = 0; k < m_analysisFrames && run && m_running.load(std::memory_order_relaxed); ++k)
    {
        // A hop wider than the window keeps, per bin, the loudest of the transforms it spans.
        float* out = m_storage.GetData() + std::size_t(k) * kBins;
        // At hop 4096 the step is 2048, so two transforms, at offsets 0 and 2048, merge into one
        // block; up to hop 2048 there is just one.
        for (Strova::u32 j = 0; j < transforms; ++j)
        {
            std::memcpy(frame.GetData(), m_data + std::size_t(k) * m_hop + std::size_t(j) * m_step,
                        sizeof(float) * kFrameSize);
            FFT::TimeToFrequency(m_plan, m_window, frame.GetData(), bins.GetData());
            for (Strova::u32 b = 0; b < kBins; ++b)
                out[b] = j ? std::max(out[b], Strova::Get<0>(bins[b])) : Strova::Get<0>(bins[b]);
        }
        // Published only after the whole block is written; the release pairs with the acquire load
        // in GetAmplitudes, so a reader that counts this frame also sees its magnitudes.
        m_done.store(k + 1, std::memory_order_release);
    }
}

bool SpectrogramImplementation::IsReady() const { return !m_task->IsBusy(); }

void SpectrogramImplementation::GetAmplitudes(double time, const Strova::Array<float>& edges,
                                              Strova::Array<float>& output) const
{
    // Elements of output past the shorter of the two arrays are left untouched.
    const Strova::u32 bands = std::min(edges.GetSize(), output.GetSize());
    const Strova::u32 entries = m_table.GetSize();
    // Without a single analysis frame, or without a rate and time to place one, every band is silent.
    if (entries == 0 || !std::isfinite(time) || !std::isfinite(m_rate) || !(m_rate > 0.0f))
    {
        for (Strova::u32 i = 0; i < bands; ++i)
            output[i] = 0.0f;
        return;
    }
    // A block describes the middle of its window, hence the shift by 1024: at hop 128, time 1088
    // gives x = 0.5, halfway between entries 0 and 1.
    const double x = (time - kFrameSize / 2) / m_hop;
    const double whole = std::trunc(x);
    const float frac = static_cast<float>(x - whole);
    const double last = entries - 1;
    // Clamped while still double, as converting a negative or oversized value to u32 is undefined.
    // Past the end both entries are the last one, so frac has no effect.
    const Strova::u32 a = static_cast<Strova::u32>(std::clamp(whole, 0.0, last));
    const Strova::u32 b = static_cast<Strova::u32>(std::clamp(whole + 1.0, 0.0, last));
    const Strova::u32 done = m_done.load(std::memory_order_acquire);
    auto ready = [&](Strova::u32 entry)
    {
        const float* block = m_table[entry];
        // Readiness goes by the block, not the entry, because padded entries share the last block:
        // with 16 analysis frames, entry 20 points to block 15 and is ready once done reaches 16.
        return static_cast<Strova::u32>((block - m_storage.GetData()) / kBins) < done ? block : nullptr;
    };
    const float* first = ready(a);
    const float* second = ready(b);
    const float binsPerHz = static_cast<float>(kFrameSize) * (1.0f / m_rate);
    float previous = 0.0f;
    for (Strova::u32 i = 0; i < bands; ++i)
    {
        // Rounding outward gives narrow bands at least one bin and lets neighbours overlap. At
        // 44100 Hz, edges of 100 and 200 Hz read bins 0 to 5 and 4 to 10. Edges should ascend: one
        // far below its predecessor leaves no bins and yields zero.
        const float lowBin = std::floor(previous * binsPerHz), highBin = std::ceil(edges[i] * binsPerHz);
        // Bins past the last of the frame read as the last.
        const int lo = static_cast<int>(std::clamp(lowBin, 0.0f, float(kFrameSize - 1)));
        const int hi = static_cast<int>(std::clamp(highBin, 0.0f, float(kFrameSize - 1)));
        float level = 0.0f;
        for (int bin = lo; bin <= hi; ++bin)
        {
            // Only bins 0 to 1024 are stored, so bin 1025 reads 1023 and bin 2047 reads 1.
            const int mirrored = bin < int(kBins) ? bin : int(kFrameSize) - bin;
            const float from = first ? first[mirrored] : 0.0f, to = second ? second[mirrored] : 0.0f;
            level = std::max(level, from + (to - from) * frac);
        }
        output[i] = std::max(0.0f, level * 11.0f / 2048.0f);
        previous = edges[i];
    }
}
} // namespace Detail

const Spectrogram& Spectrogram::Aquire(const Sample& sample, unsigned channel)
{
    // The key is the channel number as passed, while the constructor turns an out-of-range number
    // into channel 0.
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<Spectrogram>(), Strova::Key(channel));
    Strova::Object* found = nullptr;
    sample.OnQueryObject(address, found);
    if (found) return *static_cast<const Spectrogram*>(found);
    auto* made = new (*Strova::Detail::kStandardAllocator) Detail::SpectrogramImplementation(sample, channel);
    Strova::Reference<Strova::Object> held(made);
    // The reference is moved into the store, so the returned object lives on through the store's
    // hold on it, not the caller's.
    const_cast<Sample&>(sample).OnStoreObject(address, std::move(held));
    return *made;
}
} // namespace DSP
