// View-state bytes into the sample display's Decode, then one update and layout on the
// recording renderer.
#include "dsp/views/sample_display.h"
#include "dsp/views/tests/display_world.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>

namespace
{
using namespace Strova;

struct Setup
{
    Setup()
    {
        dsp = DspViewsTest::StartDisplayWorld();
        for (u32 c = 0; c < 2; ++c)
        {
            samples[c] = new (*Strova::Detail::kStandardAllocator)
                DSP::Sample(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/fuzz/seed.wav")), 44100.0f, c + 1, 30000);
            for (u32 k = 0; k <= c; ++k)
                for (u32 i = 0; i < 30000; ++i) samples[c]->GetChannel(k)[i] = (i % 97) / 97.0f - 0.5f;
        }
    }
    Reference<Strova::Object> dsp;
    Reference<DSP::Sample> samples[2];
};
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Setup>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Setup& setup = Testing::Once<Setup>();
    // A display of its own for each input, so that a finding replays from its input alone; the
    // input's size picks the channel count.
    Reference<DSP::SampleDisplay> display(new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay());
    display->SetRect(RAZ::Rect(0.0f, 0.0f, 400.0f, 120.0f));
    display->GetView().SetViewSize(RAZ::Size(400.0f, 120.0f));
    Data::Decoder decoder(data, static_cast<u32>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
    display->Decode(decoder);
    display->SetSample(*setup.samples[size & 1], DSP::SampleDisplay::FrameWindow(0u, 0xFFFFFFFFu));
    display->Update();
    RAZ::Core::Context access;
    RAZ::Core::Object::BringUpToDate(*display);
    return 0;
}
