#pragma once
// The kit's test world (the toolkit on the application fakes and the recording renderer, over
// a file system that serves the embedded items, once per process), which serves the product's
// sheet too, and the desktop clock stepped by hand.
#include "app/ui/tests/product_styles_end.h"
#include "quib/kit/tests/kit_world.h"

#include <string>

namespace WidgetsTest
{
using namespace Strova;
using KitTest::Make;
using KitTest::World;

// Steps the desktop clock, which runs the animations.
inline void Tick(float seconds) { RAZ::Core::desktop->clockSignal.Notify(seconds); }

inline std::string Narrow(ArrayViewOfType<const wchar_t> text)
{
    std::string s;
    for (u32 i = 0; i < text.size; ++i)
        if (text.data[i]) s.push_back(static_cast<char>(text.data[i]));
    return s;
}
} // namespace WidgetsTest
