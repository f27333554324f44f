#pragma once
#include "strova/glx/tests/anim_fixture.h"

namespace RazTest
{
// The animation fixture with one toolkit window on a null platform window, for widgets whose
// hit tests read the window's pointer.
struct WindowedFixture : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        platform = Reference<System::Window>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
    }
    void TearDown() override
    {
        window = nullptr;
        platform = nullptr;
        AnimFixture::TearDown();
    }

    Reference<System::Window> platform;
    Reference<RAZ::Window, false> window;
};
} // namespace RazTest
