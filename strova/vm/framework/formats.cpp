/*
 * Converts property trees between the script's object types and the file library's, and lets
 * scripts pack and unpack them with a chosen format. Both directions share one walk, Convert,
 * driven by a table of converters picked by an item's class index; MakeTable fills it for one
 * direction, and nested trees re-enter Convert through TreeOut or TreeIn. Script calls arrive with
 * 16 bytes of arguments on top of the value stack and leave an 8-byte object pointer in their
 * place. BindFormats has to run before RegisterFormat, which looks up the type it registers.
 */
#include "strova/vm/framework/formats.h"

#include "strova/core/convert.h"
#include "strova/file/property_set.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/file/riff.h"
#include "strova/file/xml.h"
#include "strova/vm/context.h"
#include "strova/vm/executable.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/strings.h"
#include "strova/vm/string.h"

#include <cstring>

namespace Strova::FileVM
{
namespace
{
using namespace VM::Detail;
using VM::Context;
using VM::kGlobal;
using VM::MakeKey;

using Texts = Array<Array<char>>;
using Trees = Array<Reference<Data::Dynamic>>;
using ObjectArray = GenericDynamicArray<Object>;
using TextArray = GenericDynamicArray<VM::NonCircularObject>;
using WordArray = GenericDynamicArray<IntegralOfSize<4>>;

// The class index as it stands in the upper half of a tree entry's key.
template <class T> u32 IndexOf() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value); }
// Copies the bytes out, so the position on the stack need not be aligned for T.
template <class T> T Read(const u8* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// The script types a conversion makes its results of.
struct ScriptTypes
{
    const Type* dynamic = nullptr;
    const Type* trees = nullptr;  // Array<Dynamic>
    const Type* texts = nullptr;  // Array<String>
    const Type* scalars[4] = {};  // Array<UInt8>, Array<Int32>, Array<Key32>, Array<Float32>
};

// Searches by the hash of the full script name: "Int32" is looked up as "Array@Int32" in the
// global namespace. Users of the result test it for null, which stands for an array type that was
// not found.
const Type* ArrayOf(const Bindings& b, const char* element)
{
    Array<char> name("Array@");
    name.Push(MakeView(element));
    return b.SearchType(MakeKey(kGlobal, Djb2(std::string_view(name.GetData(), name.GetSize()))));
}

ScriptTypes TypesOf(const Bindings& b)
{
    ScriptTypes types;
    types.dynamic = b.SearchType(MakeKey(kGlobal, Djb2("Dynamic")));
    types.trees = ArrayOf(b, "Dynamic");
    types.texts = ArrayOf(b, "String");
    // The position in this list is the slot number given to AddScalars: 0 for UInt8 up to 3 for
    // Float32. The two must be changed together.
    const char* scalars[4] = {"UInt8", "Int32", "Key32", "Float32"};
    for (u32 i = 0; i < 4; ++i)
        types.scalars[i] = ArrayOf(b, scalars[i]);
    return types;
}

// One direction of the conversion: per class index of an item, what it becomes.
struct Converter
{
    u32 index;
    // Returns the new item and sets resultIndex to the class index it is to be stored under. A
    // null result leaves the item out of the target.
    Reference<Object> (*convert)(Object& item, const struct Table& table, u32& resultIndex);
};
struct Table
{
    Context* context;
    ScriptTypes types;
    // Stays empty when a basic script type is missing, and then a conversion leaves out every
    // item.
    Array<Converter> converters;
    // The script trees being written, outermost first: a tree met again on the way down is a
    // way back, which no format can hold, and is left out.
    mutable Array<const Object*> path;

    // Compares addresses, not contents, so a different tree with equal entries is no way back.
    bool OnPath(const Object& tree) const
    {
        for (const Object* on : path)
            if (on == &tree) return true;
        return false;
    }

    // The first match wins. Null means that the table has no rule for the class.
    const Converter* Find(u32 index) const
    {
        for (const Converter& converter : converters)
            if (converter.index == index) return &converter;
        return nullptr;
    }
};

// A new tree of what the table converts; other items are left out.
void Convert(const Table& table, const Data::Dynamic& source, Data::Dynamic& target)
{
    const Data::Dynamic::Entries& entries = source.GetEntries();
    for (u32 i = 0; i < entries.GetSize(); ++i)
    {
        Object* item = entries.GetValue(i).GetObject();
        // The upper 32 bits of an entry's key are the class index and the lower 32 the item's
        // name: 0x0000000500001234 is class 5, name 0x1234.
        const Converter* converter = table.Find(static_cast<u32>(entries.GetKey(i).value >> 32));
        if (!item || !converter) continue;
        u32 index = 0;
        Reference<Object> converted = converter->convert(*item, table, index);
        // TreeOut answers null for a way back, which ends the descent here.
        if (converted.IsNull()) continue;
        // The name is carried over unchanged, while the class half becomes the index the converter
        // set, since the item now has another type.
        target.OnStoreObject(Address(index, Key(static_cast<u32>(entries.GetKey(i).value))), std::move(converted));
    }
}

// The cast is unchecked: the object must be a String, which the callers take from the item's class
// index or from the array's element type.
Array<char> Narrow(const Object& text) { return ToCString(static_cast<const VM::String&>(text).GetText().GetView()); }

// Script to framework.
Reference<Object> TreeOut(Object& item, const Table& table, u32& index)
{
    index = IndexOf<Data::Dynamic>();
    // If a holds b and b holds a, writing a gives a with b inside, and that b lacks its entry for
    // a.
    if (table.OnPath(item)) return Reference<Object>();
    Reference<Data::Dynamic> tree(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    // On the path only during the descent. The same tree under two neighbouring entries is
    // therefore written twice and not mistaken for a way back.
    table.path.Push(&item);
    Convert(table, static_cast<Data::Dynamic&>(item), *tree);
    table.path.SetSize(table.path.GetSize() - 1);
    return Reference<Object>(tree.GetObject());
}
Reference<Object> TextOut(Object& item, const Table&, u32& index)
{
    index = IndexOf<ObjectOf<Array<char>>>();
    return Reference<Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<char>>(Narrow(item)));
}
Reference<Object> TreesOut(Object& item, const Table& table, u32& index)
{
    const ObjectArray& array = static_cast<const ObjectArray&>(item);
    auto* out = new (*Strova::Detail::kStandardAllocator) ObjectOf<Trees>();
    for (u32 i = 0; i < array.size; ++i)
    {
        // The elements are stored in a typed array and not under an address, so the class index
        // TreeOut sets has no use here.
        u32 ignored = 0;
        Object* element = array.start[i];
        Reference<Object> tree = element->IsKindOf(Data::Dynamic::kObjectType) ? TreeOut(*element, table, ignored)
                                                                                : Reference<Object>();
        // An element that is no tree, or a way back, keeps its place as an empty tree.
        if (tree.IsNull()) tree = Reference<Object>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        out->GetValue().Push(Reference<Data::Dynamic>(static_cast<Data::Dynamic*>(tree.GetObject())));
    }
    index = IndexOf<ObjectOf<Trees>>();
    return Reference<Object>(out);
}
Reference<Object> TextsOut(Object& item, const Table&, u32& index)
{
    const TextArray& array = static_cast<const TextArray&>(item);
    auto* out = new (*Strova::Detail::kStandardAllocator) ObjectOf<Texts>();
    for (u32 i = 0; i < array.size; ++i)
        out->GetValue().Push(Narrow(*array.start[i]));
    index = IndexOf<ObjectOf<Texts>>();
    return Reference<Object>(out);
}
// Hands on the same object instead of a copy, as single scalars have one class on both sides. A
// change made through one tree would show in the other.
template <class T> Reference<Object> Shared(Object& item, const Table&, u32& index)
{
    index = IndexOf<ObjectOf<T>>();
    return Reference<Object>(&item);
}
// Copies the elements as raw bytes, so T must have the size of A's elements: one byte for
// ByteArray, four for WordArray. Three Key32 values copy 12 bytes.
template <class T, class A> Reference<Object> ScalarsOut(Object& item, const Table&, u32& index)
{
    const A& array = static_cast<const A&>(item);
    auto* out = new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<T>>();
    out->GetValue().SetSizeForOverwrite(array.size);
    // An empty array may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (array.size) std::memcpy(static_cast<void*>(out->GetValue().GetData()), array.start, array.size * sizeof(T));
    index = IndexOf<ObjectOf<Array<T>>>();
    return Reference<Object>(out);
}

// Framework to script.
Reference<Object> TreeIn(Object& item, const Table& table, u32& index)
{
    index = table.types.dynamic->rttid;
    // Made by the script type's own create function with the context, unlike the trees of TreeOut,
    // which come from the standard allocator.
    Reference<Object> tree(table.types.dynamic->create(table.context, *table.types.dynamic));
    // The path is not consulted in this direction, so the tree coming in must not contain itself.
    Convert(table, static_cast<Data::Dynamic&>(item), static_cast<Data::Dynamic&>(*tree));
    return tree;
}
Reference<Object> TextIn(Object& item, const Table&, u32& index)
{
    index = IndexOf<VM::String>();
    return Reference<Object>(MakeString(ToWString(static_cast<ObjectOf<Array<char>>&>(item).GetValue().GetView()).GetView()));
}
// Gives TreeIn the shape ArrayIn expects of its kElement. The index is dropped because the array's
// type already fixes the element type.
Reference<Object> TreeElement(const Reference<Data::Dynamic>& tree, const Table& table)
{
    u32 ignored = 0;
    return TreeIn(*tree.GetObject(), table, ignored);
}
Reference<Object> TextElement(const Array<char>& text, const Table&)
{
    return Reference<Object>(MakeString(ToWString(text.GetView()).GetView()));
}
// A script array of a framework array's elements, each converted.
template <class A, class V, const Type* ScriptTypes::*kType, Reference<Object> (*kElement)(const V&, const Table&)>
Reference<Object> ArrayIn(Object& item, const Table& table, u32& index)
{
    const Array<V>& values = static_cast<ObjectOf<Array<V>>&>(item).GetValue();
    // kType picks the ScriptTypes field at compile time. It is not tested for null here, because
    // MakeTable adds these converters only once both types were found.
    const Type& type = *(table.types.*kType);
    index = type.rttid;
    A* out = A::CreateWithSize(table.context, type, values.GetSize());
    // Counts the array before the elements are made, so that it is owned during the nested
    // conversions.
    Reference<Object> held(out);
    for (u32 i = 0; i < values.GetSize(); ++i)
    {
        Reference<Object> element = kElement(values[i], table);
        A::StoreSlot(out->start[i], element.GetObject());
    }
    return held;
}
// The mirror of ScalarsOut with the same rule on sizes. kSlot must name the script array whose
// element is T, since the new array gets its type from there.
template <class T, class A, u32 kSlot> Reference<Object> ScalarsIn(Object& item, const Table& table, u32& index)
{
    const Array<T>& values = static_cast<ObjectOf<Array<T>>&>(item).GetValue();
    const Type& type = *table.types.scalars[kSlot];
    index = type.rttid;
    A* out = A::CreateWithSize(table.context, type, values.GetSize());
    if (values.GetSize()) std::memcpy(static_cast<void*>(out->start), values.GetData(), values.GetSize() * sizeof(T));
    return Reference<Object>(out);
}

template <class T, class A, u32 kSlot> void AddScalars(Table& table, bool out)
{
    const Type* arrayType = table.types.scalars[kSlot];
    // A single scalar is shared in either direction; only the array converters below differ. When
    // the script array type was not found, arrays of that scalar are left out while single values
    // still pass.
    table.converters.Push(Converter{IndexOf<ObjectOf<T>>(), &Shared<T>});
    if (out && arrayType) table.converters.Push(Converter{arrayType->rttid, &ScalarsOut<T, A>});
    if (!out && arrayType) table.converters.Push(Converter{IndexOf<ObjectOf<Array<T>>>(), &ScalarsIn<T, A, kSlot>});
}

Table MakeTable(Context& context, bool out)
{
    Table table{&context, TypesOf(context.GetExecutable().GetBindings()), {}, {}};
    // The array converters below use these types unchecked, so the table is returned empty if one
    // is missing, and the conversion then gives an empty tree.
    if (!table.types.dynamic || !table.types.trees || !table.types.texts) return table;
    if (out)
    {
        table.converters.Push(Converter{IndexOf<Data::Dynamic>(), &TreeOut});
        table.converters.Push(Converter{IndexOf<VM::String>(), &TextOut});
        table.converters.Push(Converter{table.types.trees->rttid, &TreesOut});
        table.converters.Push(Converter{table.types.texts->rttid, &TextsOut});
    }
    else
    {
        table.converters.Push(Converter{IndexOf<Data::Dynamic>(), &TreeIn});
        table.converters.Push(Converter{IndexOf<ObjectOf<Array<char>>>(), &TextIn});
        table.converters.Push(Converter{IndexOf<ObjectOf<Trees>>(), &ArrayIn<ObjectArray, Reference<Data::Dynamic>, &ScriptTypes::trees, &TreeElement>});
        table.converters.Push(Converter{IndexOf<ObjectOf<Texts>>(), &ArrayIn<TextArray, Array<char>, &ScriptTypes::texts, &TextElement>});
    }
    AddScalars<u8, ByteArray, 0>(table, out);
    AddScalars<s32, WordArray, 1>(table, out);
    AddScalars<Key, WordArray, 2>(table, out);
    AddScalars<float, WordArray, 3>(table, out);
    return table;
}

// A Format value without a pointer stands for the standard property sheet, so the callers need no
// test of their own.
const File::Format& FormatAt(const u8* at)
{
    const FormatRef ref = Read<FormatRef>(at);
    return ref.format ? *ref.format : *File::PropertySheet::kStandardFormat;
}

// (Format, Dynamic) -> Array<UInt8>
void EncodeFormat(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    // The format takes the lower 8 bytes and the object pointer the upper 8: on a stack of 48
    // bytes they stand at 32 and 40.
    const u32 base = stack.GetSize() - 16;
    const File::Format& format = FormatAt(stack.GetData() + base);
    Object* tree = Read<Object*>(stack.GetData() + base + 8);
    Data::Dynamic converted;
    const Table table = MakeTable(context, true);
    // Convert is called directly, not through TreeOut, so the root is put on the path by hand.
    // Otherwise a tree holding itself would be written one level too deep.
    table.path.Push(tree);
    Convert(table, static_cast<Data::Dynamic&>(*tree), converted);
    Array<u8> bytes;
    format.OnPack(converted, bytes);
    // The reference that came with the argument is given up only now, after the last use of the
    // tree.
    tree->ReleaseAtomic();
    Object* result = CreateArchive(context, function.result.type.Get(), bytes.GetView());
    // The stack holds a bare pointer, so the reference that goes with the result is counted by
    // hand.
    result->RetainAtomic();
    // The result takes the place of both arguments: a stack of 48 bytes shrinks to 40, with the
    // pointer at 32.
    stack.SetSizeForOverwrite(base + 8);
    std::memcpy(stack.GetData() + base, &result, 8);
}

// (Format, Array<UInt8>) -> Dynamic
void DecodeFormat(const ExternalFunction& function, Context& context)
{
    Array<u8>& stack = ValueStackOf(context);
    const u32 base = stack.GetSize() - 16;
    const File::Format& format = FormatAt(stack.GetData() + base);
    ByteArray& bytes = *Read<ByteArray*>(stack.GetData() + base + 8);
    Data::Dynamic read;
    format.OnReset(read);
    // Whatever the reader has put into the tree is passed on, also after an error; if it stored
    // nothing, the script gets an empty Dynamic. The byte array is released only after this call,
    // which reads from it.
    format.OnUnpack(DataVM::BytesOf(bytes), read, File::ErrorHandler());
    bytes.ReleasePlain();
    const Type& dynamic = *function.result.type.Get();
    Object* result = dynamic.create(&context, dynamic);
    Convert(MakeTable(context, false), read, static_cast<Data::Dynamic&>(*result));
    result->RetainAtomic();
    stack.SetSizeForOverwrite(base + 8);
    std::memcpy(stack.GetData() + base, &result, 8);
}

// The callers must expect null: without BindFormats there is no such type.
Type* FormatType(const Bindings& b) { return b.GetTypeByRTTID(IndexOf<FormatRef>()); }

void FormatConstant(VM::TBindings& environment, Type& type, u32 space, ArrayViewOfType<const char> name,
                    const File::Format* format)
{
    const FormatRef ref{format};
    environment.RegisterConstValue(type, space, name, &ref);
}
} // namespace

ByteArray* CreateArchive(Context& context, const Type* arrayType, const ArrayViewOfType<const u8>& bytes)
{
    return DataVM::CreateByteArray(&context, *arrayType, bytes);
}

void BindFormats(VM::TBindings& environment, const Type& dynamic)
{
    Bindings& b = environment;
    const u32 space = environment.RegisterNamespace(Array<char>("File"));
    const FormatRef standard{File::PropertySheet::kStandardFormat};
    Array<Member> none;
    Type* format = b.RegisterValueType(IndexOf<FormatRef>(), space, "Format",
                                       ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&standard), 8), none);
    // Without the type there is nothing the constants and functions below could be declared with.
    if (!format) return;
    const u64 arrayTemplate = MakeKey(kGlobal, Djb2("Array"));
    // Needs the Array template to be registered in the global namespace already.
    auto instantiate = [&](Type* element) {
        Type* const list[1] = {element};
        environment.InstantiateTemplateType(arrayTemplate, ArrayViewOfType<Type* const>(list, 1));
    };
    instantiate(const_cast<Type*>(&dynamic));
    const u32 keymap = Djb2("keymap");
    environment.RegisterConstValue(*b.key32Type, space, "kKeyMap", &keymap);
    FormatConstant(environment, *format, space, "kStandardPropertySheet", File::PropertySheet::kStandardFormat);
    FormatConstant(environment, *format, space, "kStringPropertySheet", File::PropertySheet::kStringFormat);
    FormatConstant(environment, *format, space, "kXML", File::kXML);
    FormatConstant(environment, *format, space, "kBinary", File::ibinary);
    FormatConstant(environment, *format, space, "kRIFF", File::kRIFF);
    // AddScalars finds these arrays by name and skips those it does not find, so a scalar type
    // added there needs its array type here too.
    instantiate(b.int32Type);
    instantiate(b.float32Type);
    instantiate(b.key32Type);
    Type* bytes = DataVM::GetByteArrayType(b);
    if (!bytes) return;
    Type* tree = const_cast<Type*>(&dynamic);
    // The order of the arguments is the stack layout EncodeFormat and DecodeFormat read: the
    // format at the base, the object 8 bytes above it.
    const Argument encode[2] = {ByValue(format), ByValue(tree)};
    const Argument decode[2] = {ByValue(format), ByValue(bytes)};
    b.RegisterFunction(false, EntryOf(&EncodeFormat), space, "EncodeFormat", ExternalFunction::kFixed, ByValue(bytes), encode);
    b.RegisterFunction(false, EntryOf(&DecodeFormat), space, "DecodeFormat", ExternalFunction::kFixed, ByValue(tree), decode);
}

// Does nothing if the Format type is not registered. The constant holds the format's address, not
// a copy of it.
void RegisterFormat(VM::TBindings& environment, const File::Format& format, Key space, ArrayViewOfType<const char> name)
{
    Bindings& b = environment;
    if (Type* type = FormatType(b)) FormatConstant(environment, *type, space.value, b.AquireStaticString(Array<char>(name)), &format);
}
} // namespace Strova::FileVM
