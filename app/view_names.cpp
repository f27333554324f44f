/*
 * Labels a grid in bars and beats and offers that function to scripts. A static initialiser hands
 * BindViewNames to the engine, which gets DisplayTime bound through it only where the grid type is
 * already known.
 */
#include "app/view_names.h"

#include "engine/vm/product.h"
#include "strova/glx/grid.h"
#include "strova/vm/library/binders.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Tessaline
{
void DisplayTime(Strova::RAZ::Grid& grid, Strova::s32 n)
{
    // Never below 1, so the label function can divide by it. With n = 16 the unit is 4, and
    // position 37.5 gives x = 37, t = 9 and the label "3:2".
    const Strova::s32 unit = std::max(n, 4) / 4;
    grid.SetUnit(static_cast<float>(unit), Strova::RAZ::Grid::LabelFunction([unit](float position) {
                     // Positions far outside the integers saturate rather than overflow the conversion.
                     const double whole = std::trunc(static_cast<double>(position));
                     // NaN and infinities become 0; the limit of 9e18 lies just inside the range
                     // of long long.
                     const long long x = std::isfinite(whole) ? static_cast<long long>(std::clamp(whole, -9e18, 9e18)) : 0;
                     const long long t = x / unit;
                     const long long beat = (t % 4 + 4) % 4;
                     const std::wstring text = std::to_wstring(t / 4 + 1) + L":" + std::to_wstring(beat + 1);
                     return Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(text.data(), static_cast<Strova::u32>(text.size())));
                 }));
}

void BindViewNames(Strova::VM::TBindings& environment, Strova::u32 space)
{
    Strova::VM::Detail::Bindings& b = environment;
    Strova::VM::Detail::Type* grid =
        b.GetTypeByRTTID(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Strova::RAZ::Grid>::value));
    if (!grid) return;
    Strova::VM::Detail::BindFast<&DisplayTime>(b, "DisplayTime", space);
}

namespace
{
// The engine reaches the toolkit's names of a view through this seam.
const bool g_installed = (TessalineVM::InstallViewNames(&BindViewNames), true);
} // namespace
} // namespace Tessaline
