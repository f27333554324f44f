/*
 * Builds and tears down the library singleton, which holds the shared FFT setup, the bin table,
 * the cache path and the null objects, and looks up property values within their ranges.
 * AquireLibrary constructs it in static storage. GetLibrary, GetCachePath and the null player then
 * reach into that storage directly, so a reference must be held for as long as they are used. The
 * null player binds functions that render silence, so its owner can call the bindings without a
 * special case.
 */
#include "drenn/drenn.h"

#include "strova/core/convert.h"
#include "strova/core/the.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"

#include <algorithm>

namespace Drenn
{
Strova::Debug::Namespace log("Drenn", Strova::Debug::kOutputAll);

namespace
{
const PropertyDef g_properties[11] = {kBlockSize, kHopSize, kHorizontalAverage, kVerticalAverageWidth, kThreshold,
                                      kSnap,      kMonoFill, kFill,             kFillDiv,              kEnhance,
                                      kReference};

using TheLibrary = Strova::Detail::The<Library>;

void NullSetPosition(Player&, double) {}
double NullGetPosition(const Player&) { return 0.0; }
bool NullRenderMono(Player&, u32 count, float* out)
{
    std::fill(out, out + count, 0.0f);
    return false;
}
bool NullRenderStereo(Player&, u32 count, float* left, float* right)
{
    std::fill(left, left + count, 0.0f);
    std::fill(right, right + count, 0.0f);
    return false;
}
} // namespace

Strova::Array<wchar_t> GetThresholdDisplay(u32 index)
{
    // An index above 6 is read as 6, so 9 gives the text of 4.0; without the limit it would read
    // past the seven values.
    return Strova::ToWString(kThresholds[std::min<u32>(index, 6)], 2);
}

Plan::Plan() : fft(size), window(fft, true) {}

Analysis& NullPlayer::GetSample() const { return Detail::GetLibrary().nullAnalysis; }

void NullPlayer::Bind(Bindings& bindings)
{
    bindings.SetPosition = &NullSetPosition;
    bindings.GetPosition = &NullGetPosition;
    bindings.RenderMono = &NullRenderMono;
    bindings.RenderStereo = &NullRenderStereo;
}

Library::Library()
{
    cachePath = Strova::System::GetPath(Strova::System::kPathCaches);
    cachePath.Push(Strova::ArrayViewOfType<const wchar_t>(L"Drenn"));
    cachePath.Push(Strova::File::kStroke);

    binIndices.SetSize(512);
    // Entry 3 holds 12, 13, 14 and 15; the 512 entries together cover 0 to 2047.
    for (u32 j = 0; j < 512; ++j)
    {
        const float b = static_cast<float>(4 * j);
        binIndices[j] = {{b, b + 1.0f, b + 2.0f, b + 3.0f}};
    }
    binIndexView = {binIndices.GetData(), binIndices.GetSize()};

    Strova::Detail::NullInstance<Analysis>::instance = &nullAnalysis;
    Strova::Detail::NullInstance<Player>::instance = &nullPlayer;

    // A folder that cannot be made only means the cache files fail to save.
    Strova::System::CreateDirectory(cachePath.GetView());
}

Library::~Library()
{
    // Queued analyses go first, while the members their workers may still be using, such as the
    // plan and the cache path, exist.
    CollectAnalyses();
    Strova::Detail::NullInstance<Analysis>::instance = nullptr;
    Strova::Detail::NullInstance<Player>::instance = nullptr;
}

Strova::Object* AquireLibrary() { return &TheLibrary::Acquire(); }

const Strova::Array<wchar_t>& GetCachePath() { return Detail::GetLibrary().cachePath; }

namespace Detail
{
Library& GetLibrary() { return *std::launder(reinterpret_cast<TheLibrary*>(TheLibrary::Statics::st_bytes)); }

bool IsLibraryAwake() { return TheLibrary::IsAwake(); }

Strova::ArrayViewOfType<const PropertyDef> GetPropertyDefs() { return {g_properties, 11}; }

s32 GetProperty(const Properties& properties, const PropertyDef& definition)
{
    // Only a listed value is limited: a HopSize of 1000 gives 512, an absent one gives the default
    // of 128.
    const DSP::Integral32* value = properties.SearchValue(definition.key);
    if (!value) return definition.defaultValue;
    return std::clamp(value->AsInt(), definition.minimum, definition.maximum);
}
} // namespace Detail
} // namespace Drenn
