// The singleton's sheet follows the scale stored for the views' class when it is rebuilt.
#include "app/ui/styles.h"
#include "app/ui/tests/widgets_world.h"
#include "app/views/tests/library_world.h"
#include "app/views/vesk_styles.h"
#include "engine/class.h"
#include "quib/kit/graphics_prefs.h"
#include "quib/settings.h"
#include "strova/system/base/build_kind.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::VeskStyles;

class VeskScale : public LibraryWorld
{
};

// Writes the float's four raw bytes into the library's settings, under the key made from the
// views' class's scale ID and the application type. A sheet that is already built is left alone,
// so a caller sees the new value only after a rebuild.
void StoreScale(float scale)
{
    u8 bytes[4];
    std::memcpy(bytes, &scale, 4);
    Quib::Detail::StoreSetting(
        Quib::Library::Get()->GetSettings(),
        Quib::Detail::ScaleKey(Tessaline::StyleSheetScaleID(Tessaline::Engine::kVeskClass),
                               System::kApplicationType),
        ArrayViewOfType<const u8>(bytes, 4));
}

TEST_F(VeskScale, RebuildTakesTheScaleThenInForce)
{
    Reference<Quib::Library> library = OpenLibrary();
    StoreScale(1.5f);
    Reference<VeskStyles> styles(&VeskStyles::Aquire());
    // Both test scales, 1.5 and 1.25, are exact in binary, so the round trip through bytes can be
    // compared with EXPECT_EQ.
    EXPECT_EQ(styles->sheet->scale, 1.5f);
    StoreScale(1.25f);
    EXPECT_EQ(Reference<VeskStyles>(&VeskStyles::Aquire())->sheet->scale, 1.5f) << "while held, the built one";
    // The temporary reference above ended with its statement, so this drops the last one and the
    // next Aquire has to build again.
    styles = nullptr;
    ASSERT_FALSE(VeskStyles::IsAwake());
    styles = &VeskStyles::Aquire();
    EXPECT_EQ(styles->sheet->scale, 1.25f);
    styles = nullptr;
}
} // namespace
} // namespace ViewsTest
