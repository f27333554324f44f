/*
 * Converts script arrays of strings and samples to native lists for drag and drop and back again,
 * and lets scripts create the product's widgets by name. For each payload one function turns the
 * script array into a native list, and a second rebuilds a script array from that list and puts it
 * in a message under the array type and the caller's key. Both rebuilding functions finish in
 * StoreArray. Static entries at the end pair the functions of each payload and tie widget names to
 * their makers.
 */
#include "app/script_widgets.h"

#include "dsp/sample_ref.h"
#include "strova/glx/widget_makers.h"
#include "strova/vm/context.h"
#include "strova/vm/framework/drag_handler.h"
#include "strova/vm/framework/widget_types.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/strings.h"
#include "strova/vm/string.h"

namespace TessalineVM
{
namespace
{
using Strova::Array;
using Strova::Key;
using Strova::Reference;
using Strova::VM::Context;
namespace VD = Strova::VM::Detail;
using PathList = Strova::ObjectOf<Array<Array<wchar_t>>>;
template <class Kind> using ScriptArray = VD::GenericDynamicArray<Kind>;

constexpr Key kSampleArray{"Array@Zove::Sample"};

// A new script array of the type, one element per object in order (each retained).
template <class Kind> Strova::Object* MakeArray(Context& context, const VD::Type& type, const Array<Strova::Object*>& items)
{
    ScriptArray<Kind>* array = ScriptArray<Kind>::CreateWithSize(&context, type, items.GetSize());
    for (Strova::u32 i = 0; i < items.GetSize(); ++i)
        ScriptArray<Kind>::StoreSlot(array->start[i], items[i]);
    return array;
}

void StoreArray(Context& context, const VD::Type& arrayType, const VD::Type& element, Key key, const Array<Strova::Object*>& items,
                Strova::Data::Dynamic& message)
{
    Strova::Object* made = nullptr;
    // The element type is known only at run time, so the dispatch hands back a tag for its storage
    // kind and the array template is chosen from that. For a kind that does not hold objects, made
    // stays null and the message is left untouched.
    VD::DispatchKind(element, [&](auto tag) {
        using Kind = typename decltype(tag)::Kind;
        if constexpr (VD::KindOf<Kind>::kIsObject) made = MakeArray<Kind>(context, arrayType, items);
    });
    if (made) message.OnStoreObject(Strova::Address(arrayType.rttid, key), Reference<Strova::Object>(made));
}

// Null slots and objects that are not samples are skipped, so the list can be shorter than the
// array: sample, null, sample gives two references.
template <class Kind> void CollectSamples(const ScriptArray<Kind>& array, Array<DSP::SampleRef>& refs)
{
    for (Strova::u32 i = 0; i < array.size; ++i)
        if (Strova::Object* item = array.At(i); item && item->Is<DSP::Sample>())
            refs.Push(DSP::SampleRef{Reference<const DSP::Sample>(static_cast<const DSP::Sample*>(item)), 0, 0xFFFFFFFFu});
}
} // namespace

// The result is a reference, so an object that is not a string array gives an empty list instead
// of null.
Strova::Object& OnDragArrayOfString(Strova::Object& array)
{
    using Texts = Strova::VM::DynamicArray<Strova::VM::String>;
    PathList* list = new (*Strova::Detail::kStandardAllocator) PathList();
    // The texts as they are, without a terminator: the window's file drags and drops read
    // each entry whole as a path.
    if (const Texts::Generic* texts = Texts::Of(array))
        for (Strova::u32 i = 0; i < Texts::GetSize(*texts); ++i)
            list->GetValue().Push(Array<wchar_t>(Texts::Get(*texts, i).GetText().GetView()));
    return *list;
}

void OnDragDragFiles(Context& context, Key key, Strova::Object& list, Strova::Data::Dynamic& message)
{
    const VD::Bindings& b = context.GetExecutable().GetBindings();
    const VD::Type* arrayType = b.GetTypeByRTTID(Strova::Data::Detail::TypeIndexOf<Strova::VM::DynamicArray<Strova::VM::String>>());
    if (!arrayType || !b.stringType || !list.Is<PathList>()) return;
    // The items are bare pointers, so this list keeps a reference to each new string until
    // StoreArray has placed them in the script array.
    Array<Reference<Strova::Object>> texts;
    Array<Strova::Object*> items;
    for (const Array<wchar_t>& path : static_cast<PathList&>(list).GetValue())
    {
        texts.Push(Reference<Strova::Object>(Strova::VM::Detail::MakeString(path.GetView())));
        items.Push(texts.GetLast().Get());
    }
    StoreArray(context, *arrayType, *b.stringType, key, items, message);
}

Strova::Object& OnDragArrayOfSamples(Strova::Object& array)
{
    DSP::SampleRefList* list = new (*Strova::Detail::kStandardAllocator) DSP::SampleRefList();
    // Elements are held by the circular or the plain kind, as the sample type was registered.
    if (const auto* circular = dynamic_cast<const ScriptArray<Strova::Object>*>(&array))
        CollectSamples(*circular, list->GetValue());
    else if (const auto* plain = dynamic_cast<const ScriptArray<Strova::VM::NonCircularObject>*>(&array))
        CollectSamples(*plain, list->GetValue());
    return *list;
}

void OnDragDragSamples(Context& context, Key key, Strova::Object& list, Strova::Data::Dynamic& message)
{
    const VD::Bindings& b = context.GetExecutable().GetBindings();
    const VD::Type* arrayType = nullptr;
    // The array type is found by the key of its name, the element type below by its native type
    // index. Both are needed: one describes the array, the other selects how its slots are stored.
    for (const auto& entry : b.GetTypeTable())
        if (entry.value->GetNameKey() == kSampleArray.value)
        {
            arrayType = entry.value;
            break;
        }
    const VD::Type* sample = b.GetTypeByRTTID(Strova::Data::Detail::TypeIndexOf<DSP::Sample>());
    if (!arrayType || !sample || !list.Is<DSP::SampleRefList>()) return;
    Array<Strova::Object*> items;
    // Only the sample pointer is carried over; the two numbers stored beside it in the reference
    // are dropped. The dragged list holds the samples while the array is built.
    for (const DSP::SampleRef& ref : static_cast<DSP::SampleRefList&>(list).GetValue())
        items.Push(const_cast<DSP::Sample*>(ref.sample.Get()));
    StoreArray(context, *arrayType, *sample, key, items, message);
}

namespace
{
using Strova::GLXVM::DragHandler;
const DragHandler kFiles(Key("Array@String"), PathList::GetTypeIndex(), &OnDragArrayOfString, &OnDragDragFiles);
// The key here is the one OnDragDragSamples searches the type table for, so both follow the same
// constant.
const DragHandler kSamples(kSampleArray, DSP::SampleRefList::GetTypeIndex(), &OnDragArrayOfSamples, &OnDragDragSamples);

// The product widgets: made by the maker their library installed, else a plain script-backed
// object, as for any name without a kind.
Strova::RAZ::Object& MakeInstalled(Context& context, Key name)
{
    if (Strova::RAZ::WidgetMaker make = Strova::RAZ::FindWidgetMaker(name)) return make(context);
    return Strova::GLXVM::CreateWidgetWithContext<Strova::GLXVM::Object>(context);
}
// The name is a template argument so that each widget gets its own function taking just the
// context, as the rows below need. It must refer to an object with static storage, such as the
// constants that follow.
template <const Key& kName> Strova::RAZ::Object& Create(Context& context) { return MakeInstalled(context, kName); }

constexpr Key kControl{"Tessaline::Control"};
constexpr Key kSampleDisplay{"Tessaline::SampleDisplay"};
constexpr Key kTableEditor{"Tessaline::TableEditor"};
constexpr Key kLfoEditor{"Tessaline::LfoEditor"};
constexpr Key kXyPad{"Tessaline::XyPad"};

// The LFO display is made plain; a cycle-tracking record among its properties links it to the
// context, whose end empties it.
Strova::RAZ::Object& CreateLfoEditor(Context& context)
{
    Strova::RAZ::Object& display = MakeInstalled(context, kLfoEditor);
    // Without an installed maker the display is the plain script-backed object, which gets no
    // record.
    if (!Strova::RAZ::FindWidgetMaker(kLfoEditor)) return display;
    using Record = Strova::ObjectOf<VD::Circular>;
    Reference<Strova::Object> record(new (*Strova::Detail::kStandardAllocator) Record(&context, display));
    // The display's own properties take over the reference, so the record stays held after this
    // function returns.
    display.OnStoreObject(Strova::Address(Record::GetTypeIndex(), Key(5381u)), std::move(record));
    return display;
}

using Strova::GLXVM::Type;
const Type kControlRow(kControl, &Create<kControl>);
const Type kSampleDisplayRow(kSampleDisplay, &Create<kSampleDisplay>);
const Type kTableEditorRow(kTableEditor, &Create<kTableEditor>);
const Type kLfoEditorRow(kLfoEditor, &CreateLfoEditor);
const Type kXyPadRow(kXyPad, &Create<kXyPad>);
} // namespace
} // namespace TessalineVM
