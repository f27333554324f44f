#pragma once
// A black toolkit window of the given points on Mesa, unsmoothed, on the real renderers and
// layout passes, with the sample library.
#include "dsp/sample.h"
#include "strova/glx/tests/mesa_fixture.h"

namespace DspViewsTest
{
class ViewsMesaFixture : public RazTest::MesaFixture
{
protected:
    ViewsMesaFixture(int w, int h) : width(w), height(h) {}
    void SetUp() override
    {
        SetUpUnsmoothed();
        if (HasFatalFailure()) return;
        Strova::RAZ::Detail::InstallRenderers();
        Strova::RAZ::Detail::InstallLayoutPasses();
        Open(width, height);
        window->SetBackgroundColour(Strova::RAZ::Colour(0, 0, 0, 1));
        // The first frame readies the renderer for graphics made outside a draw.
        Strova::RAZ::Core::desktop->OnClock(nullptr);
        dsp = DSP::AquireLibrary(*pool, nullptr);
    }
    void TearDown() override
    {
        dsp = nullptr;
        MesaFixture::TearDown();
    }
    const int width, height;
    Strova::Reference<Strova::Object> dsp;
};
} // namespace DspViewsTest
