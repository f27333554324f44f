/*
 * Applies a modifier digest to a target digest, with a separate compiled function for each of the
 * 256 flag combinations. InstallModifySteps has Fill write the functions into
 * CStyleImpl::st_modifysteps, where the index is the flag byte itself, so choosing a combination
 * takes one table lookup. The modifier is only read; the target changes and, where needed, has its
 * render state refreshed last.
 */
#include "strova/glx/cstyle.h"

#include <algorithm>
#include <utility>

namespace Strova::RAZ::Detail
{
namespace
{
// A comparison with a value that is not a number is false, so both helpers then return their first
// argument.
float Larger(float a, float b) { return a < b ? b : a; }
float Smaller(float a, float b) { return b < a ? b : a; }

// One combination step: the flags say which of the modifier's values apply, in a fixed order.
template <u32 kFlags> void ApplyModifyBy(CStyle& target, const CStyle& modifier)
{
    if constexpr (kFlags & 0x01)
    {
        target.zindex = modifier.zindex;
        target.properties |= CStyle::kPropZIndex;
    }
    if constexpr (kFlags & 0x02)
    {
        target.margin = modifier.margin;
        target.properties |= CStyle::kPropMargin;
    }
    if constexpr (kFlags & 0x04)
    {
        target.padding = modifier.padding;
        target.properties |= CStyle::kPropPadding;
        target.layoutBits |= CStyle::kLayoutPadded;
    }
    if constexpr (kFlags & 0x08)
    {
        target.min = Size(Larger(target.min.width, modifier.min.width), Larger(target.min.height, modifier.min.height));
        target.properties |= CStyle::kPropMin;
    }
    if constexpr (kFlags & 0x10)
    {
        target.max = Size(Smaller(target.max.width, modifier.max.width), Smaller(target.max.height, modifier.max.height));
        target.properties |= CStyle::kPropMax;
        target.layoutBits |= CStyle::kLayoutBounded;
    }
    if constexpr (kFlags & 0x20)
    {
        const float p = modifier.opacity * target.opacity;
        // For example 0.5 times 0.5 gives 0.25 and sets the property, while 2 times 0.5 gives 1
        // and clears it.
        if (p >= 1.0f)
        {
            target.opacity = 1.0f;
            target.properties &= static_cast<u16>(~CStyle::kPropOpacity);
        }
        else
        {
            // A product that is not a number gives 0.
            target.opacity = p > 0.0f ? p : 0.0f;
            target.properties |= CStyle::kPropOpacity;
        }
    }
    if constexpr (kFlags & 0x40)
    {
        const float q = modifier.scale * target.scale;
        if (q == 1.0f || q != q)
        {
            target.scale = 1.0f;
            target.properties &= static_cast<u16>(~CStyle::kPropScale);
            // The bounded bit is shared with the maximum size, so it goes only when no maximum is
            // set. The 0x10 step runs earlier, so a maximum added in this same call is already
            // seen here.
            if (!(target.properties & CStyle::kPropMax)) target.layoutBits &= static_cast<u8>(~CStyle::kLayoutBounded);
        }
        else
        {
            // A zero or negative product is raised to 0.0001, so the scale never reaches zero.
            target.scale = Larger(q, 1e-4f);
            target.properties |= CStyle::kPropScale;
            target.layoutBits |= CStyle::kLayoutBounded;
        }
    }
    if constexpr (kFlags & 0x80)
    {
        target.render = std::max(target.render, modifier.render);
        target.renderPad = Margin(Larger(target.renderPad.left, modifier.renderPad.left),
                                  Larger(target.renderPad.top, modifier.renderPad.top),
                                  Larger(target.renderPad.right, modifier.renderPad.right),
                                  Larger(target.renderPad.bottom, modifier.renderPad.bottom));
    }
    // After the opacity, scale or render steps the refresh is unconditional; after the others it
    // runs only for a target already marked stale. Flag value 0 leaves even a stale target alone.
    if constexpr ((kFlags & 0xE0) != 0)
        target.UpdateRenderEnable();
    else if constexpr (kFlags != 0)
    {
        if (target.renderEnableStale) target.UpdateRenderEnable();
    }
}

// Without replace, a slot that is already filled keeps its function.
template <std::size_t... I> void Fill(bool replace, std::index_sequence<I...>)
{
    ((CStyleImpl::st_modifysteps[I] = (replace || !CStyleImpl::st_modifysteps[I]) ? &ApplyModifyBy<I>
                                                                                   : CStyleImpl::st_modifysteps[I]),
     ...);
}
} // namespace

void InstallModifySteps(bool replace) { Fill(replace, std::make_index_sequence<256>()); }
} // namespace Strova::RAZ::Detail
