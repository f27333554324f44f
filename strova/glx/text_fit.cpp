#include "strova/glx/text_fit.h"

#include "strova/file/path.h"

#include <cmath>

namespace Strova::RAZ::Detail
{
namespace
{
using WView = ArrayViewOfType<const wchar_t>;
const WView kPathPrefix(L".../");

float RoundToPoint(float v) { return static_cast<float>(static_cast<s32>(std::nearbyint(v))); }

void Replace(Array<wchar_t>& text, WView before, WView kept)
{
    Array<wchar_t> made;
    made.Reserve(before.GetSize() + kept.GetSize());
    made.Push(before);
    made.Push(kept);
    text.Swap(made);
}

// Cuts characters from one end until the rest and the ellipsis fit: the longest part that fits.
// Measuring each shorter part whole made a long word quadratic; the parts' widths are summed a
// character at a time instead (what our fonts measure), and the part found is measured whole
// with its neighbour, so a font whose widths are not such sums still gets the longest part.
template <bool kFromLeft> void Truncate(const Font& font, float limit, Array<wchar_t>& text)
{
    const WView all = text.GetView();
    if (font.GetTextWidth(all) <= limit) return;
    const float e = font.GetTextWidth(kEllipsis);
    const u32 size = all.GetSize();
    auto part = [&](u32 count) { return kFromLeft ? all.Sub(size - count, count) : all.Sub(0, count); };
    auto fits = [&](u32 count) { return font.GetTextWidth(part(count)) + e <= limit; };
    // The longest part whose summed width fits.
    u32 n = 0;
    float sum = 0.0f;
    while (n < size)
    {
        sum += font.GetTextWidth(kFromLeft ? all.Sub(size - n - 1, 1) : all.Sub(n, 1));
        if (sum + e > limit) break;
        ++n;
    }
    // Widths summed in another order may round apart by a hair: step to where the whole parts
    // fit and the next longer does not.
    while (n > 0 && !fits(n))
        --n;
    while (n < size && fits(n + 1))
        ++n;
    Array<wchar_t> made;
    made.Reserve(n + 3);
    if (kFromLeft) made.Push(kEllipsis);
    made.Push(part(n));
    if (!kFromLeft) made.Push(kEllipsis);
    text.Swap(made);
}
} // namespace

Point AlignText(const Font& font, const WView& text, const Size& box, Alignment alignment)
{
    const float w = font.GetTextWidth(text);
    const float h = font.GetHeightAndTail().template Get<0>();
    const Point f = kAlignOrigin[alignment];
    return Point(RoundToPoint((box.width - w) * f.x), RoundToPoint((box.height - h) * f.y + h));
}

void TruncateRight(const Font& font, float limit, Array<wchar_t>& text) { Truncate<false>(font, limit, text); }
void TruncateLeft(const Font& font, float limit, Array<wchar_t>& text) { Truncate<true>(font, limit, text); }

void TruncatePath(const Font& font, float limit, Array<wchar_t>& text)
{
    const WView all = text.GetView();
    if (font.GetTextWidth(all) <= limit) return;
    const float p = font.GetTextWidth(kPathPrefix);
    const wchar_t stroke = File::kStroke[0];
    WView tail = all;
    for (;;)
    {
        u32 slash = 0;
        while (slash < tail.GetSize() && tail[slash] != stroke)
            ++slash;
        if (slash == tail.GetSize()) break;
        tail = tail.Sub(slash + 1, tail.GetSize() - slash - 1);
        if (font.GetTextWidth(tail) + p <= limit)
        {
            Replace(text, kPathPrefix, tail);
            return;
        }
    }
    TruncateLeft(font, limit, text);
}

Array<Array<wchar_t>> WrapText(const Font& font, float& width, const WView& text)
{
    Array<Array<wchar_t>> lines;
    if (width <= 0.0f) return lines;
    const float s = font.GetTextWidth(WView(L" "));
    lines.Push(Array<wchar_t>());
    float r = 0.0f;
    float m = 0.0f;
    u32 i = 0;
    const u32 n = text.GetSize();
    for (;;)
    {
        u32 end = i;
        while (end < n && text[end] != L' ')
            ++end;
        const bool spaced = end < n;
        const WView word = text.Sub(i, end - i);
        if (!spaced && word.Empty()) break;
        i = spaced ? end + 1 : end;
        const float w = font.GetTextWidth(word);
        if (w + r <= width)
            r += w;
        else
        {
            Array<wchar_t>& current = lines.GetLast();
            if (!current.Empty()) current.Pop();
            lines.Push(Array<wchar_t>());
            m = std::max(m, r);
            r = w;
        }
        Array<wchar_t>& current = lines.GetLast();
        current.Push(word);
        if (spaced)
        {
            current.Push(L' ');
            r += s;
        }
        else
            m = std::max(m, r);
    }
    width = std::max(m, width);
    return lines;
}
} // namespace Strova::RAZ::Detail
