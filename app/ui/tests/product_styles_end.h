#pragma once
// The product's styles, read for the kit's test world's library, end with that world (unless a
// test still holds them); the next test that asks reads them again for the next library.
#include "app/constants.h"
#include "app/ui/styles.h"
#include "quib/kit/tests/kit_world.h"

namespace WidgetsTest
{
inline const bool kProductStylesEndWithWorld = KitTest::World::EndWithWorld(
    []
    {
        if (!Tessaline::Styles::IsAwake()) return;
        Strova::Reference<Tessaline::Styles> last(&Tessaline::Styles::Aquire(Tessaline::kClass));
    });
} // namespace WidgetsTest
