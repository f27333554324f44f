/*
 * Polls up to five consecutive parameter words and turns them into stage times and filled
 * polygons. Connect points the display into the component's storage, OnClock compares those words
 * with a cached copy and recomputes the times and content width on a change, and OnRefresh builds
 * the graphic from the stored times and the live sustain level. While unbound, the display watches
 * its own cache with a count of zero, so the clock finds nothing to do.
 */
#include "app/ui/envelope_display.h"

#include "strova/glx/custom_drawable.h"
#include "strova/glx/desktop.h"
#include "strova/glx/geometry.h"
#include "strova/system/gl/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Tessaline
{
using namespace Strova;

namespace
{
// Values are 32-bit words that hold floats.
float Read(const void* p)
{
    float value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

using Outline = std::vector<RAZ::Point>;

// One point every 4 pixels plus 4, from 1 to 64.
u32 PointCount(float width, float pixel)
{
    // At a pixel size of 1, a width of 100 gives 25 + 4 = 29 points and a width of 400 gives 104,
    // cut to 64. A NaN, such as 0 / 0, is replaced first because converting it to an integer is
    // undefined.
    const float n = std::nearbyint(width / (4.0f * pixel)) + 4.0f;
    return static_cast<u32>(std::clamp(std::isnan(n) ? 64.0f : n, 1.0f, 64.0f));
}

void Segment(Outline& out, float x0, float y0, float w, float y1, float pixel, bool curved)
{
    const u32 n = PointCount(w, pixel);
    for (u32 i = 0; i < n; ++i)
    {
        // A single point would divide by zero, so it takes t = 0.
        const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        const float u = (1.0f - t) * (1.0f - t);
        // The curve falls with (1 - t)^4 towards y1: from 1 to 0 it is already down to 0.0625
        // halfway, where the straight form gives 0.5.
        const float y = curved ? u * u * (y0 - y1) + y1 : y0 + t * (y1 - y0);
        out.push_back(RAZ::Point(x0 + t * w, y));
    }
}

System::Graphic* Fill(const Outline& outline)
{
    RAZ::Detail::Points triangles;
    RAZ::Detail::AddPolygonFill(triangles, RAZ::Detail::PointView(outline.data(), static_cast<u32>(outline.size())));
    std::vector<System::Point<float>> points;
    points.reserve(triangles.GetSize());
    for (u32 i = 0; i < triangles.GetSize(); ++i)
        points.push_back({triangles[i].x, triangles[i].y});
    return &RAZ::Core::desktop->renderer->CreatePrimitives(
        System::kPrimitiveTriangles, ArrayViewOfType<const System::Point<float>>(points.data(), static_cast<u32>(points.size())),
        1, 1.0f);
}
} // namespace

float EnvelopeDisplay::StageTime(float value)
{
    // Squared twice for the fourth power: 0.5 gives 0.0625 x 10000 = 625, and 0.1 gives 1.
    const float squared = value * value;
    return squared * squared * 10000.0f;
}

EnvelopeDisplay::EnvelopeDisplay() : watched(cache) {}

EnvelopeDisplay::~EnvelopeDisplay() = default;

void EnvelopeDisplay::Connect(Zove::Param::Component& component, bool hasHold, bool sustainAndRelease, unsigned index)
{
    // With the index cut to 16 bits, index + count below cannot wrap around.
    index &= 0xFFFFu;
    const u32 count = sustainAndRelease ? 5u : 3u;
    const Zove::Param::Allocation& storage = component.GetStorage();
    if (index + count <= storage.GetCount())
    {
        // Holds the storage for as long as watched points into it.
        allocation = &storage;
        watched = &storage.values[index].bits;
        watchedCount = count;
        // Makes the first word differ from its cached copy whatever its value, so that the OnClock
        // call at the end computes the times at once.
        cache[0] = ~watched[0];
    }
    hasSustainAndRelease = sustainAndRelease;
    attack = &watched[0];
    // The hold slot is there even when it is not used: decay is read from the third word in either
    // case.
    hold = hasHold ? static_cast<const void*>(&watched[1]) : &kNull;
    decay = &watched[2];
    sustain = sustainAndRelease ? static_cast<const void*>(&watched[3]) : &kNull;
    release = sustainAndRelease ? static_cast<const void*>(&watched[4]) : &kNull;
    EnableOnClock(true);
    OnClock(0.0f);
}

void EnvelopeDisplay::Disconnect()
{
    watched = cache;
    watchedCount = 0;
    allocation = nullptr;
    attack = hold = decay = sustain = release = &kNull;
    attackTime = 0.0f;
    holdTime = 0.25f;
    decayTime = 0.25f;
    releaseTime = 0.5f;
    EnableOnClock(false);
    // The default times above plus 1, as in OnClock: 0 + 0.25 + 0.25 + 0.5 + 1 = 2.
    SetContentSize(2.0f);
}

void EnvelopeDisplay::OnClock(float)
{
    // Compares bits, not floats, so an unchanged NaN counts as unchanged. Sustain is among the
    // words compared: it adds no width, but a change still has to realign the display.
    if (watchedCount == 0 || std::memcmp(watched, cache, watchedCount * sizeof(u32)) == 0) return;
    std::memcpy(cache, watched, watchedCount * sizeof(u32));
    attackTime = StageTime(Read(attack));
    holdTime = StageTime(Read(hold));
    decayTime = StageTime(Read(decay));
    releaseTime = StageTime(Read(release));
    SetContentSize(attackTime + holdTime + decayTime + releaseTime + 1.0f);
    Realign();
}

Display::Content& EnvelopeDisplay::OnClone() const
{
    auto& copy = *new (*Strova::Detail::kStandardAllocator) EnvelopeDisplay();
    copy.allocation = allocation;
    // An unbound copy watches its own cache.
    copy.watched = watched == cache ? copy.cache : watched;
    copy.watchedCount = watchedCount;
    std::memcpy(copy.cache, cache, sizeof cache);
    copy.hasSustainAndRelease = hasSustainAndRelease;
    // Moves a pointer into this object's cache to the same slot of the copy's cache, so the copy
    // never points into its source. Pointers to storage or to kNull are kept.
    const auto own = [&](const void* p) -> const void* {
        const auto* word = static_cast<const u32*>(p);
        return word >= cache && word < cache + 5 ? copy.cache + (word - cache) : p;
    };
    copy.attack = own(attack);
    copy.hold = own(hold);
    copy.decay = own(decay);
    copy.sustain = own(sustain);
    copy.release = own(release);
    copy.attackTime = attackTime;
    copy.holdTime = holdTime;
    copy.decayTime = decayTime;
    copy.releaseTime = releaseTime;
    copy.EnableOnClock(watchedCount != 0);
    return copy;
}

// Stages lie end to end: times of 1, 2, 3 and 4 put the peak at 1 and end hold at 3, decay at 6
// and release at 10. Each part is a closed polygon of its own, with corners on the baseline where
// its curve does not end there.
System::Graphic& EnvelopeDisplay::OnRefresh(const RAZ::ViewPort::View& v)
{
    const float p = v.GetPixelSize().width;
    const float a = attackTime, h = holdTime, d = decayTime, r = releaseTime;
    const float s = Read(sustain);
    Outline attackHold;
    Segment(attackHold, 0.0f, 0.0f, a, 1.0f, p, false);
    // Without hold the attack already ends at this point, so it is not added twice.
    if (h != 0.0f) attackHold.push_back(RAZ::Point(a + h, 1.0f));
    attackHold.push_back(RAZ::Point(a + h, 0.0f));
    Outline decayPart{RAZ::Point(a + h, 0.0f)};
    System::Graphic* parts[3] = {Fill(attackHold), nullptr, nullptr};
    u32 count = 2;
    if (hasSustainAndRelease)
    {
        Segment(decayPart, a + h, 1.0f, d, s, p, true);
        decayPart.push_back(RAZ::Point(a + h + d, 0.0f));
        Outline releasePart;
        Segment(releasePart, a + h + d, s, r, 0.0f, p, true);
        releasePart.push_back(RAZ::Point(a + h + d, 0.0f));
        parts[1] = Fill(decayPart);
        parts[2] = Fill(releasePart);
        count = 3;
    }
    else
    {
        // With no sustain the decay runs down to 0 and ends on the baseline, so it needs no
        // closing corner.
        Segment(decayPart, a + h, 1.0f, d, 0.0f, p, true);
        parts[1] = Fill(decayPart);
    }
    return RAZ::Detail::CreateMultiGraphic(ArrayViewOfType<System::Graphic* const>(parts, count));
}
} // namespace Tessaline
