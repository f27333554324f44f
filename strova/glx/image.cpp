/*
 * Decodes bitmap bytes into offscreen renderer canvases, shares those canvases by path through the
 * desktop's resource pool, and wraps a canvas with one retained graphic as an image. CreateImage
 * goes through RetrieveBitmap to the pool, whose create callback reads the stream and hands the
 * bytes to OpenBitmap. Bytes given by the caller take the same route, served by a locator attached
 * for the length of the call. Bytes that do not decode, or a renderer that gives no canvas, end in
 * the renderer's null canvas, so callers get a reference and not a null pointer.
 */
#include "strova/glx/image.h"

#include "strova/core/key.h"
#include "strova/data/dynamic.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/file/stream.h"
#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/renderer.h"

#include <map>
#include <utility>

namespace Strova::RAZ::Detail
{
namespace
{
constexpr System::Rect<float> kUnitSquare{0.0f, 0.0f, 1.0f, 1.0f};

System::Canvas& NullCanvas() { return System::NullCanvas::null.Get(); }

// The density and sampling of the latest call, for a path the pool has not seen yet.
u32 st_pixeldensity = 1;
bool st_antialias = true;

// What each pool entry was first retrieved with, by pool and item key, so that a reload
// makes the same canvas again whatever the latest call asked.
std::map<std::pair<const void*, u64>, std::pair<u32, bool>>& FirstRetrievals()
{
    // Function-local, so the map is built at the first call. Nothing here erases an entry, which
    // lets a late reload still find its values.
    static std::map<std::pair<const void*, u64>, std::pair<u32, bool>> first;
    return first;
}

u32 PathKey(ArrayViewOfType<const wchar_t> path)
{
    // Each step wraps in 32 bits. The one-letter path a (97) gives 5381 * 33 + 97 = 177670.
    u32 h = 5381;
    for (u32 i = 0; i < path.size; ++i)
        h = h * 33u + static_cast<u32>(path.data[i]);
    return h;
}

// Answers every open with the bytes it was made on.
class ImageLocator final : public File::FileSystem::Locator
{
public:
    explicit ImageLocator(BitmapBytes imageBytes) : Locator(Key("RAZ")), bytes(imageBytes) {}
    bool OnOpen(Array<wchar_t>&, File::InStream& stream, u64& time) const override
    {
        stream = File::ReadMemory(bytes);
        time = 0;
        return true;
    }
    BitmapBytes bytes;
};
} // namespace

// The size is 1 x 1 here, whereas an Image made from the null canvas alone is 0 x 0.
Image::Image() : Image(NullCanvas(), System::NullGraphic::null.Get(), Size(1.0f, 1.0f)) {}

Image::Image(System::Canvas& imageCanvas, System::Graphic& imageGraphic, const Size& imageSize)
    : canvas(&imageCanvas), graphic(&imageGraphic), size(imageSize)
{
    m_class = &kObjectType;
    Strova::Detail::Retain<Strova::Object>(graphic);
}

Image::Image(System::Canvas& imageCanvas) : canvas(&imageCanvas), graphic(nullptr)
{
    m_class = &kObjectType;
    // The renderer's null canvas calls itself 1 x 1; an image of it has no size.
    const System::Size<int> s = &imageCanvas == &NullCanvas() ? System::Size<int>{0, 0} : imageCanvas.GetSize();
    size = Size(static_cast<float>(s.width), static_cast<float>(s.height));
    const System::Rect<float> source{0.0f, 0.0f, size.width, size.height};
    graphic = &imageCanvas.CreateTextures(&source, &kUnitSquare, 1);
    Strova::Detail::Retain<Strova::Object>(graphic);
}

Image::~Image() { Strova::Detail::Release<Strova::Object>(graphic); }

System::Canvas& OpenBitmap(BitmapBytes bytes, u32 density, bool antialias)
{
    DecodedBitmap decoded = DecodeBitmap(bytes, density);
    const System::BitmapInfo& info = Get<0>(decoded);
    // The bytes are checked before a canvas is asked for, so bad input leaves no unused canvas
    // behind.
    if (info.width == 0 || !VerifyBitmap(info, Get<1>(decoded).GetView())) return NullCanvas();
    System::Renderer* renderer = Core::desktop ? Core::desktop->renderer : nullptr;
    if (!renderer) return NullCanvas();
    System::Canvas* canvas = renderer->CreateBitmap(true, antialias);
    if (!canvas) return NullCanvas();
    canvas->SetSize(System::Size<int>{info.width, info.height}, static_cast<int>(info.density));
    canvas->Write(info, Get<1>(decoded).GetView());
    return *canvas;
}

System::Canvas& RetrieveBitmap(const Array<wchar_t>& path, u32 density, bool antialias)
{
    st_pixeldensity = density;
    st_antialias = antialias;
    // Precondition: Core::desktop is set.
    File::ResourcePool& pool = Core::desktop->pool;
    File::FileSystem::Lock lock(pool.GetFileSystem());
    const u32 type = Data::Detail::TypeIndexOf<System::Canvas>();
    // Type index in the high half, path hash in the low: type 7 with hash 177670 gives (7 << 32) |
    // 177670.
    const std::pair<const void*, u64> key(&pool, (u64(type) << 32) | PathKey(path.GetView()));
    // emplace leaves an existing entry alone: after a first call with density 2, a later one with
    // density 1 still finds 2.
    FirstRetrievals().emplace(key, std::make_pair(density, antialias));
    // The key is captured by value because the pool may run this again after the call has
    // returned.
    const File::ResourcePool::CreateFn create = [key](const File::ResourcePool::Token&,
                                                      File::InStream& stream) -> Strova::Object& {
        const auto found = FirstRetrievals().find(key);
        const u32 d = found != FirstRetrievals().end() ? found->second.first : st_pixeldensity;
        const bool smooth = found != FirstRetrievals().end() ? found->second.second : st_antialias;
        const Array<u8> bytes = stream.ReadAll();
        return OpenBitmap(bytes.GetView(), d, smooth);
    };
    File::ResourcePool::Token& token = pool.RetrieveToken(lock, create, type, path.GetView(), BitmapBytes());
    Strova::Object* object = token.object.Get();
    if (!object || !object->IsKindOf(System::Canvas::kObjectType)) return NullCanvas();
    return *static_cast<System::Canvas*>(object);
}

Image& CreateImage(const Array<wchar_t>& path, u32 density)
{
    System::Canvas& canvas = RetrieveBitmap(path, density, true);
    return *new (*Strova::Detail::kStandardAllocator) Image(canvas);
}

Image& CreateImage(const Array<wchar_t>& path, BitmapBytes bytes, u32 density)
{
    File::FileSystem& fileSystem = Core::desktop->pool.GetFileSystem();
    File::FileSystem::Lock lock(fileSystem);
    // Locals are destroyed in reverse: the ScopedLocator goes first, then the locator's reference,
    // then the lock. RetrieveBitmap locks the same file system again inside, so the lock has to
    // nest.
    Reference<File::FileSystem::Locator> locator(new (*Strova::Detail::kStandardAllocator) ImageLocator(bytes));
    File::FileSystem::ScopedLocator attached(lock, *locator, true);
    return CreateImage(path, density);
}
} // namespace Strova::RAZ::Detail
