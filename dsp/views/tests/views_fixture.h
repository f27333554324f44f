#pragma once
// The toolkit on the application fakes and the recording renderer, with a zooming viewport
// that holds the widget under test.
#include "dsp/sample.h"
#include "dsp/views/sample_display.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/viewport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace DspViewsTest
{
using namespace Strova;

class ViewsFixture : public RazTest::RazFixture
{
protected:
    void SetUp() override
    {
        RazTest::RazFixture::SetUp();
        // The real passes: the displays measure and align their content.
        RAZ::Detail::InstallLayoutPasses();
        RAZ::Detail::InstallRenderers();
        dspLibrary = DSP::AquireLibrary(*pool, nullptr);
    }
    void TearDown() override
    {
        viewport = nullptr;
        dspLibrary = nullptr;
        RazTest::RazFixture::TearDown();
    }
    static void SetShift(bool held) { System::OSX::App::Acquire().m_modifiers = held ? 1 : 0; }
    // Restores a display's view state as an editor would: offset and range in frames, the mode.
    static void DecodeView(DSP::SampleDisplay& display, float offset, float range, u8 mode)
    {
        u8 state[9];
        std::memcpy(state, &offset, 4);
        std::memcpy(state + 4, &range, 4);
        state[8] = mode;
        Data::Decoder d(state, 9u);
        display.Decode(d);
    }
    // Takes the markers and the display out of their trees and lets them go.
    template <class M> static void DropDisplay(Reference<M, false>& markers, Reference<DSP::SampleDisplay, false>& display)
    {
        markers->Detach();
        markers = nullptr;
        display->Detach();
        display = nullptr;
    }
    // Runs the pending update and layout of the object's branch.
    static void BringUpToDate(RAZ::Object& object)
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(object);
    }

    // A sample whose channel c holds f(c, frame).
    static Reference<DSP::Sample> MakeSample(float rate, u32 channels, u32 frames,
                                             const std::function<float(u32, u32)>& f, const wchar_t* path = L"made.wav")
    {
        Reference<DSP::Sample> s(new (*Strova::Detail::kStandardAllocator)
                                     DSP::Sample(Array<wchar_t>(ArrayViewOfType<const wchar_t>(path)), rate, channels, frames));
        for (u32 c = 0; c < channels; ++c)
            for (u32 i = 0; i < frames; ++i)
                s->GetChannel(c)[i] = f(c, i);
        return s;
    }

    // Puts the content into a zooming viewport (y inverted, as the sample display's) showing
    // range frames from offset in a view of the given pixels.
    RAZ::ViewCoordinates& Show(RAZ::Object& content, float width, float height)
    {
        viewport = Reference<RAZ::ViewPort>(new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(true, false, true));
        viewport->SetContent(content);
        content.size = RAZ::Size(width, height);
        return viewport->GetView();
    }

    Reference<RAZ::ViewPort> viewport;
    Reference<Strova::Object> dspLibrary;
};
} // namespace DspViewsTest
