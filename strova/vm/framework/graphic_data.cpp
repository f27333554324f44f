/*
 * Exposes the toolkit's data objects to scripts: text, bitmaps, images, grids, blocks of floats
 * and ranged values. BindData registers the types with their create functions and null objects,
 * then the functions on them, each through a binder that suits its C++ form. Bitmap loading takes
 * a longer path: the file globals' pointer is stored with the function, and at each call it helps
 * to resolve and check the path before the toolkit loads anything. A block can also lend its
 * floats to a script array, which then shares the storage.
 */
#include "strova/vm/framework/graphic_data.h"

#include "strova/core/object_of.h"
#include "strova/file/path.h"
#include "strova/glx/grid.h"
#include "strova/glx/image.h"
#include "strova/glx/object.h"
#include "strova/glx/resources.h"
#include "strova/glx/value.h"
#include "strova/system/gl/null_renderer.h"
#include "strova/vm/framework/confined_paths.h"
#include "strova/vm/framework/geometry.h"
#include "strova/vm/framework/system_globals.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/library/strings.h"
#include "strova/vm/string.h"
#include "strova/vm/unaligned.h"

#include <algorithm>

namespace Strova::GLXVM
{
using Block = ObjectOf<Array<float>>;
} // namespace Strova::GLXVM

namespace Strova::VM::Detail
{
// The default constructors of the script types.
template <> struct Ctr<RAZ::Text, true>
{
    static Object* Create(Context*, const Type&) { return new (*Strova::Detail::kStandardAllocator) RAZ::Text(); }
};
// Makes an image with no bitmap given; the "opCreate" for images is the way to make one from a
// bitmap.
template <> struct Ctr<RAZ::Detail::Image, true>
{
    static Object* Create(Context*, const Type&) { return new (*Strova::Detail::kStandardAllocator) RAZ::Detail::Image(); }
};
template <> struct Ctr<RAZ::Grid, true>
{
    // The flag is the axis, so a default grid equals one created with axis 0.
    static Object* Create(Context*, const Type&) { return new (*Strova::Detail::kStandardAllocator) RAZ::Grid(false); }
};
template <> struct Ctr<GLXVM::Block, true>
{
    static Object* Create(Context*, const Type&) { return new (*Strova::Detail::kStandardAllocator) GLXVM::Block(); }
};
template <> struct Ctr<RAZ::Value, true>
{
    static Object* Create(Context*, const Type&) { return new (*Strova::Detail::kStandardAllocator) RAZ::Value(); }
};
} // namespace Strova::VM::Detail

namespace Strova::GLXVM
{
namespace
{
using namespace VM::Detail;
using VM::Context;
using VM::String;
using TextArray = GenericDynamicArray<VM::NonCircularObject>;
using FloatArray = GenericDynamicArray<IntegralOfSize<4>>;
using WView = ArrayViewOfType<const wchar_t>;

template <class T> u32 IndexOf() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value); }

// Rows of the Text.
RAZ::Text* NewText() { return new (*Strova::Detail::kStandardAllocator) RAZ::Text(); }
RAZ::Text* CreateText(String& text)
{
    RAZ::Text* result = NewText();
    result->SetValue(text.GetText());
    return result;
}
// Joins the lines into one text, with a line end after each, the last one included. "a" and "b"
// become a, line end, b, line end; an empty array gives an empty text.
RAZ::Text* CreateTextFromArray(TextArray& lines)
{
    Array<wchar_t> joined;
    for (u32 i = 0; i < lines.size; ++i)
    {
        // An item that is not a string adds no characters but still gets its line end, so later
        // lines keep their numbers.
        if (const Array<wchar_t>* line = VM::CastString(*lines.start[i])) joined.Push(line->GetView());
        joined.Push(static_cast<wchar_t>(File::kEOL[0]));
    }
    RAZ::Text* result = NewText();
    result->SetValue(joined);
    return result;
}
void SetValue(RAZ::Text& self, String& text) { self.SetValue(text.GetText()); }
// Makes a new string from the current characters; later changes to the text don't go through it.
String* GetValue(RAZ::Text& self) { return MakeString(self.value.GetView()); }

// The user bytes of "RetrieveBitmap": the file bindings' globals, or null when there are none.
const SystemVM::Globals* GlobalsOf(const ExternalFunction& function)
{
    // The bytes hold a pointer and have no promised alignment, hence Load rather than a cast.
    // Fewer than 8 bytes read as no globals, and the stored pointer may itself be null.
    return function.userData.GetSize() >= 8 ? Load<const SystemVM::Globals*>(function.userData.GetData()) : nullptr;
}

// A confined reader reads embedded resources and files inside its content folder (the
// environment's or the context's); a relative path is taken below that folder, and what is
// checked is what the pool is handed.
bool ConfinedPath(const Context& context, const SystemVM::Globals* globals, const Array<wchar_t>& path, Array<wchar_t>& out)
{
    // Starts as the path given, so a path that needs no resolving is checked and loaded as it
    // stands.
    out = path;
    const ArrayViewOfType<const wchar_t> content = globals ? globals->content.GetView() : ArrayViewOfType<const wchar_t>();
    // A leading ':' or '/' marks a path that is not relative. An empty path is left alone too, and
    // the size test must come first so that path[0] is not read.
    if (path.GetSize() && path[0] != L':' && path[0] != L'/')
    {
        // The folder of the file globals goes first; the host's folder for this context is used
        // only when that one is empty or there are no globals.
        const ArrayViewOfType<const wchar_t> base = content.size ? content : VM::Detail::GetHostLink().contentFolder(&context);
        if (base.size) out = File::ResolveRelativePath(base, path.GetView());
    }
    // The check takes the resolved path, not the script's. The caller must load that same string,
    // or the answer would be about another file.
    return MayRead(&context, out.GetView(), content);
}

// Needs the function record for its user bytes and the context for the path check, so it is bound
// with Binder and not with FastBinder like its neighbours.
System::Canvas& RetrieveBitmap(const ExternalFunction& function, Context& context, String& path, s32 density, u8 smooth)
{
    Array<wchar_t> resolved;
    // A refused path is no script error: the caller gets the null canvas, which GetSize reports as
    // 0 x 0.
    if (!ConfinedPath(context, GlobalsOf(function), path.GetText(), resolved)) return System::NullCanvas::null.Get();
    // Clamped while still signed: -3 and 0 become 1 and 12 becomes 8. Cast first, -3 would turn
    // into a huge number and come out as 8.
    const u32 d = static_cast<u32>(std::clamp(density, 1, 8));
    return RAZ::Detail::RetrieveBitmap(resolved, d, smooth != 0);
}

// The null canvas calls itself 1 x 1, but holds no pixels: it measures as the toolkit's image of it does.
RAZ::Size GetSize(System::Canvas& self)
{
    // Recognised by address, since its own size would pass for a real bitmap's.
    if (&self == &System::NullCanvas::null.Get()) return RAZ::Size(0.0f, 0.0f);
    const System::Size<int>& s = self.GetSize();
    return RAZ::Size(static_cast<float>(s.width), static_cast<float>(s.height));
}

// Cuts a part out of a bitmap: one textured rectangle maps the part onto the unit square, and the
// image takes the part's size as its own, so it measures as the part and not as the whole bitmap.
RAZ::Detail::Image* CreateImage(System::Canvas& bitmap, const RAZ::Rect& part)
{
    static const System::Rect<float> kUnit{0.0f, 0.0f, 1.0f, 1.0f};
    const System::Rect<float> source{part.origin.x, part.origin.y, part.size.width, part.size.height};
    System::Graphic& graphic = bitmap.CreateTextures(&source, &kUnit, 1);
    return new (*Strova::Detail::kStandardAllocator) RAZ::Detail::Image(bitmap, graphic, part.size);
}

// Holds static wrappers only. Inside this namespace the plain name means this struct, so the
// toolkit's grid is written RAZ::Grid.
struct Grid
{
    static RAZ::Grid* Create(u8 axis) { return new (*Strova::Detail::kStandardAllocator) RAZ::Grid(axis != 0); }
    static void SetUnit(RAZ::Grid& self, float unit, s32 decimals) { self.SetUnit(unit, static_cast<u32>(decimals)); }
};

// Counts are read modulo 65,536; the flag is not read.
Block* CreateBlock(s32 count, u8)
{
    Block* block = new (*Strova::Detail::kStandardAllocator) Block();
    Array<float>& values = block->GetValue();
    // Keeps the low 16 bits: 65,537 gives 1 value, 65,536 gives none and -1 gives 65,535.
    const u32 n = static_cast<u32>(count) & 0xFFFFu;
    values.SetSize(n);
    std::fill(values.begin(), values.end(), 0.0f);
    return block;
}

// The array becomes a view of the block's values; growing it later moves it to storage of its own.
void SetBlockAsData(FloatArray& array, Block& block)
{
    Array<float>& values = block.GetValue();
    // Kept so that it can be released once the new storage is in place.
    Object* previous = array.storage;
    if (values.GetSize() == 0)
    {
        // An empty block has no values to point at, so the array goes to the shared null storage,
        // which is retained like any other, and OnNullSlot sets the remaining fields.
        array.storage = &Strova::Detail::gNullObject;
        array.storage->RetainAtomic();
        previous->ReleaseAtomic();
        array.OnNullSlot();
        return;
    }
    // Retained before the old storage is released. If the array already views this block, the
    // other order could free it in between.
    block.RetainAtomic();
    array.storage = &block;
    previous->ReleaseAtomic();
    // The slots are 4 bytes wide, as the floats are, so the values are used where they lie: a
    // write through the array changes the block. The array's reference keeps the block alive.
    array.windowStart = array.start = reinterpret_cast<FloatArray::Slot*>(values.GetData());
    // The window covers the whole block, with no spare room beyond the last value.
    array.windowLength = array.size = values.GetSize();
    array.wrap = array.size;
}

// Scripts receive a u8, so the toolkit's bool is turned into 1 or 0.
u8 ValueSet(RAZ::Value& self, float value) { return self.Set(value) ? 1 : 0; }
u8 ValueSetNormalised(RAZ::Value& self, float position) { return self.SetNormalised(position) ? 1 : 0; }

// Null values of the types that have one; static, never freed.
RAZ::Text& NullText()
{
    static RAZ::Text s_null;
    return s_null;
}
RAZ::Grid& NullGrid()
{
    static RAZ::Grid s_null;
    return s_null;
}
Block& NullBlock()
{
    static Block s_null;
    return s_null;
}

// Registers an object type without fields. A null create function leaves scripts no default
// constructor; a null object is set only when one is given and the registration worked. The result
// may be null, which the caller must check.
Type* RegisterType(Bindings& b, const ObjectClass& record, u32 space, const char* name, CreateFunction create, Object* null)
{
    Array<Member> none;
    Type* type = b.RegisterObjectType(record, space, MakeView(name), true, false, create, {}, none);
    if (type && null) b.SetNullObject(*type, *null);
    return type;
}

// Measures where an image keeps its size by comparing two addresses in a real object, because
// offsetof is not guaranteed for classes that are not standard layout. The result follows the
// class if its fields move.
u32 SizeOffset()
{
    static const RAZ::Detail::Image probe;
    return static_cast<u32>(reinterpret_cast<const u8*>(&probe.size) - reinterpret_cast<const u8*>(&probe));
}

// Like its namesake for geometry, but it also serves methods, member functions and entries with
// user bytes.
struct Registrar
{
    Bindings& b;
    u32 space;

    template <class F> void Add(F entry, bool fast, bool method, const char* name, u32 scope, Type* result,
                                std::initializer_list<Argument> arguments, ArrayViewOfType<const Argument> templ = {},
                                ArrayViewOfType<const u8> user = {})
    {
        Array<Argument> list;
        for (const Argument& a : arguments)
            list.Push(a);
        ExternalFunction* record = b.RegisterFunction(fast, EntryOf(entry), scope, MakeView(name), ExternalFunction::kFixed,
                                                      ByValue(result), list.GetView(), templ, user);
        // The lowest flag bit marks the entry as a method, called on its first argument.
        // Registration may give no record, so that is tested first.
        if (record && method) record->flags |= 1;
    }
    template <auto Fn> void Free(const char* name, u32 scope, Type* result, std::initializer_list<Argument> arguments,
                                 ArrayViewOfType<const Argument> templ = {})
    {
        Add(&FastBinder<Fn>::Call, true, false, name, scope, result, arguments, templ);
    }
    // For a free function whose first parameter is the object. The unnamed type is not read; the
    // object's type must be the first entry of the argument list.
    template <auto Fn> void Method(const char* name, Type*, Type* result, std::initializer_list<Argument> arguments)
    {
        Add(&FastBinder<Fn>::Call, true, true, name, space, result, arguments);
    }
    // For a real C++ member function, which needs MethodBinder. The object still comes first in
    // the argument list.
    template <auto Fn> void Member(const char* name, Type*, Type* result, std::initializer_list<Argument> arguments)
    {
        Add(&MethodBinder<Fn>::Call, true, true, name, space, result, arguments);
    }
};
} // namespace

// Must follow the binding of the value types, as "Rect" is looked up here and the size type is
// passed in, and of the geometry, as the "Colour" object form is made on the way.
void BindData(VM::TBindings& environment, u32 space, Type* size)
{
    Bindings& b = environment;
    Type* rect = b.GetTypeByRTTID(IndexOf<RAZ::Rect>());
    if (!size || !rect) return;

    Type* text = RegisterType(b, RAZ::Text::kObjectType, space, "Text", &Ctr<RAZ::Text, true>::Create, &NullText());
    // Has no create function: scripts get a bitmap from "RetrieveBitmap".
    Type* bitmap = RegisterType(b, System::Canvas::kObjectType, space, "Bitmap", nullptr, &System::NullCanvas::null.Get());
    Array<VM::Detail::Member> members(1);
    members[0].nameKey = Djb2("size");
    members[0].variable.type = TypeReference(size);
    // Exposes the image's size as a field read straight from the object, so no getter is
    // registered for it.
    members[0].variable.location = Variable::MakeLocation(Variable::kMember, static_cast<s16>(SizeOffset()));
    // Registered directly because RegisterType takes no fields. No null object is set for it here.
    Type* image = b.RegisterObjectType(RAZ::Detail::Image::kObjectType, space, "Image", true, false,
                                       &Ctr<RAZ::Detail::Image, true>::Create, {}, members);
    BindColourObjectForm(environment);
    Type* grid = RegisterType(b, RAZ::Grid::kObjectType, space, "Grid", &Ctr<RAZ::Grid, true>::Create, &NullGrid());
    Type* const f32[1] = {b.float32Type};
    Type* floats = environment.InstantiateTemplateType(VM::MakeKey(VM::kGlobal, Djb2("Array")), ArrayViewOfType<Type* const>(f32, 1));
    Type* block = RegisterType(b, Block::kObjectType, space, "Block", &Ctr<Block, true>::Create, &NullBlock());
    // Uses the toolkit's own null value, where text, grid and block have one made in this code.
    Type* value = RegisterType(b, RAZ::Value::kObjectType, space, "Value", &Ctr<RAZ::Value, true>::Create, RAZ::kNullGLXValue);
    Type* const stringArgument[1] = {b.stringType};
    Type* texts = environment.InstantiateTemplateType(VM::MakeKey(VM::kGlobal, Djb2("Array")),
                                                      ArrayViewOfType<Type* const>(stringArgument, 1));
    // One check for all the types, since the functions below refer to them. On failure the types
    // made so far stay registered but have no functions.
    if (!text || !bitmap || !image || !grid || !floats || !block || !value || !texts) return;

    // The file bindings' globals, when there are any, tell "RetrieveBitmap" the content folder.
    Object* stored = nullptr;
    // When nothing is found, stored stays null and eight zero-valued pointer bytes are still
    // passed on; the path check then falls back to the host's folder.
    b.OnQueryObject(Address(IndexOf<SystemVM::Globals>(), Key(5381u)), stored);
    u8 user[8];
    Store<const Object*>(user, stored);

    Registrar r{b, space};
    Type* u8t = b.uint8Type;
    Type* s32t = b.int32Type;
    Type* f = b.float32Type;
    Type* none = b.voidType;
    // Each "opCreate" below is global and names the type it makes through one of these template
    // arguments.
    const Argument textResult[1] = {ByValue(text)}, imageResult[1] = {ByValue(image)}, gridResult[1] = {ByValue(grid)},
                   blockResult[1] = {ByValue(block)};
    r.Free<&CreateText>("opCreate", VM::kGlobal, text, {ByValue(b.stringType)}, textResult);
    r.Free<&CreateTextFromArray>("opCreate", VM::kGlobal, text, {ByValue(texts)}, textResult);
    r.Method<&SetValue>("SetValue", text, none, {ByValue(text), ByValue(b.stringType)});
    r.Method<&GetValue>("GetValue", text, b.stringType, {ByValue(text)});
    // The one entry that is not fast and that carries user bytes: it hands over the globals'
    // pointer found above.
    r.Add(&Binder<&RetrieveBitmap>::Call, false, false, "RetrieveBitmap", space, bitmap,
          {ByValue(b.stringType), ByValue(s32t), ByValue(u8t)}, {}, ArrayViewOfType<const u8>(user, 8));
    r.Method<&GetSize>("GetSize", bitmap, size, {ByValue(bitmap)});
    r.Free<&CreateImage>("opCreate", VM::kGlobal, image, {ByValue(bitmap), ByReference(rect)}, imageResult);
    r.Free<&Grid::Create>("opCreate", VM::kGlobal, grid, {ByValue(u8t)}, gridResult);
    r.Method<&Grid::SetUnit>("SetUnit", grid, none, {ByValue(grid), ByValue(f), ByValue(s32t)});
    r.Free<&CreateBlock>("opCreate", VM::kGlobal, block, {ByValue(s32t), ByValue(u8t)}, blockResult);
    // A free function of the namespace, not a method of the array, so the array to change is its
    // first argument.
    r.Free<&SetBlockAsData>("SetData", space, none, {ByValue(floats), ByValue(block)});
    r.Member<&RAZ::Value::SetRange>("SetRange", value, none, {ByValue(value), ByValue(f), ByValue(f)});
    r.Member<&RAZ::Value::SetOrigin>("SetOrigin", value, none, {ByValue(value), ByValue(f)});
    r.Member<&RAZ::Value::GetOrigin>("GetOrigin", value, f, {ByValue(value)});
    r.Member<&RAZ::Value::GetNormalisedOrigin>("GetNormalisedOrigin", value, f, {ByValue(value)});
    // "Set" and "SetNormalised" go through the wrappers for their bool result; the other functions
    // of the value are bound directly as members.
    r.Method<&ValueSet>("Set", value, u8t, {ByValue(value), ByValue(f)});
    r.Member<&RAZ::Value::Get>("Get", value, f, {ByValue(value)});
    r.Method<&ValueSetNormalised>("SetNormalised", value, u8t, {ByValue(value), ByValue(f)});
    r.Member<&RAZ::Value::GetNormalised>("GetNormalised", value, f, {ByValue(value)});
}
} // namespace Strova::GLXVM
