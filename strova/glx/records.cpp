/*
 * Defines the class record of Detail::Image and numbers the toolkit's types during static
 * initialisation. The constructor of one namespace-scope object, g_typeIndices, does the numbering
 * by calling Take for each type in turn, so the order of those calls is what matters here.
 */
#include "strova/core/flags.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/library.h"
#include "strova/glx/renderers.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/graphic.h"

namespace Strova::RAZ
{
// Takes the address of the type index, not its value, so the record can be built before the index
// has been assigned.
const ObjectClass Detail::Image::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Detail::Image>::value,
                                             "RAZ::Detail::Image", Key("RAZ::Detail::Image"));

namespace
{
template <class T> void Take() { Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value); }

// The toolkit's types take their run-time indices in one fixed order at start-up; types
// that another unit numbered first keep theirs.
struct TypeIndices
{
    // The calls run from top to bottom, so moving or inserting a line changes the order for the
    // types after it.
    TypeIndices()
    {
        using ImageSet = ObjectOf<Sequence<Key, Reference<const Detail::Image, true>, StandardCompare, false>>;
        Take<Detail::Font>();
        Take<ImageSet>();
        Take<Style>();
        Take<StyleSheet>();
        Take<Data::Dynamic>();
        Take<ObjectOf<Key>>();
        Take<ObjectOf<Array<Key>>>();
        Take<ObjectOf<Array<int>>>();
        Take<ObjectOf<Array<float>>>();
        Take<ObjectOf<Array<char>>>();
        Take<ObjectOf<Array<Array<char>>>>();
        Take<Detail::CStyle>();
        Take<ObjectOf<float>>();
        Take<ObjectOf<Size>>();
        Take<ObjectOf<Margin>>();
        // A plain type and its ObjectOf wrapper are different types with separate indices, so this
        // does not cover ObjectOf<int> further down.
        Take<int>();
        Take<ObjectOf<Colour>>();
        Take<ObjectOf<RAZ::Object*>>();
        Take<System::Canvas>();
        Take<System::Graphic>();
        Take<File::ResourcePool>();
        Take<ObjectOf<Array<u8>>>();
        Take<Detail::Image>();
        Take<RAZ::Object>();
        Take<Text>();
        Take<ObjectOf<Flags<u8>>>();
        Take<ObjectOf<bool>>();
        Take<ObjectOf<Core::ZIndexSet>>();
        Take<Core::Renderer>();
        Take<ObjectOf<Detail::ZOrderList>>();
        Take<Detail::CachedBitmap>();
        Take<Library::NullObject>();
        Take<ObjectOf<Sequence<int, Key, StandardCompare, false>>>();
        Take<ObjectOf<Sequence<Key, Reference<Detail::CStyle, true>, StandardCompare, false>>>();
        Take<ObjectOf<Point>>();
        Take<ObjectOf<wchar_t>>();
        Take<ObjectOf<System::KeyCode>>();
        Take<ObjectOf<u32>>();
        Take<ObjectOf<Core::Return>>();
        Take<ObjectOf<RAZ::Object::DelegateTable>>();
        Take<Strova::Object>();
        Take<Strova::Detail::WeakReference<RAZ::Object>>();
        Take<SignalListener<float>>();
        Take<ObjectOf<Detail::LayerProperties>>();
        Take<ObjectOf<int>>();
        Take<ObjectOf<Scale>>();
        Take<ObjectOf<u8>>();
        // Each argument list makes its own listener type, so the three SignalListener forms are
        // listed one by one.
        Take<SignalListener<>>();
        Take<SignalListener<RAZ::Object&>>();
        Take<RAZ::Window>();
    }
} g_typeIndices;
} // namespace
} // namespace Strova::RAZ
