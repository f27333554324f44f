/*
 * Replaces an engine's groups with those described by an XML document. ImportXML checks and
 * unpacks the whole text into a tree before it touches the component, then makes one group for
 * each Group element, sets its attributes and passes each child element to the handler registered
 * for its tag. The handlers for zones, parameters, effects and modulation read their values
 * through the small attribute helpers, which supply a default when an attribute is absent. The
 * handler and parameter tables live in the module's store, are filled on first use and serve later
 * imports too.
 */
#include "orisca/xml_import.h"

#include "orisca/engine_impl.h"
#include "strova/core/convert.h"
#include "strova/file/key_map.h"
#include "strova/file/xml.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace OriscaX
{
namespace
{
using Strova::Data::Dynamic;
using Strova::File::PropertySheet::TextObject;
using CView = Strova::ArrayViewOfType<const char>;

using Strova::Detail::Heap;
constexpr Strova::Key kKeymap{"keymap"};

// The length goes along with the pointer, so the text needs no terminating zero.
Strova::Key TextKey(const Strova::Array<char>& text) { return Strova::Key(std::string_view(text.GetData(), text.GetSize())); }

u32 DynamicIndex() { return Strova::Data::Detail::TypeIndexOf<Dynamic>(); }

// The child elements in document order.
template <class F> void ForEachChild(const Dynamic& node, F&& f)
{
    const Dynamic::Entries& entries = node.GetEntries();
    // Entries are ordered by type index and then by key, so the lower bounds of this type and of
    // the next one enclose the child elements and leave the text attributes out.
    const u32 end = entries.LowerBound(Strova::Address(DynamicIndex() + 1, Strova::Key(0u)));
    for (u32 i = entries.LowerBound(Strova::Address(DynamicIndex(), Strova::Key(0u))); i < end; ++i)
        if (const Strova::Object* child = entries.GetValue(i).GetObject(); child && child->IsKindOf(Dynamic::kObjectType))
            f(static_cast<const Dynamic&>(*child));
}

// Null means the attribute is absent, which callers tell apart from an empty text. The pointer
// leads into the node, so it is good only while the document lives.
const Strova::Array<char>* Attribute(const Dynamic& node, Strova::Key key)
{
    const TextObject* text = Strova::File::PropertySheet::Format::FindText(node, key);
    return text ? &text->GetValue() : nullptr;
}
// The default stands in only for a missing attribute; a text that is present is converted whatever
// it holds.
s32 Int(const Dynamic& node, Strova::Key key, s32 absent)
{
    const Strova::Array<char>* t = Attribute(node, key);
    return t ? Strova::ToInt(t->GetView()) : absent;
}
float Real(const Dynamic& node, Strova::Key key, float absent)
{
    const Strova::Array<char>* t = Attribute(node, key);
    return t ? Strova::ToFloat(t->GetView()) : absent;
}
// Only the two letters "on" are true. "On", "1", "true" and an empty text are all false, even
// where the default for an absent attribute is true.
bool Switch(const Dynamic& node, Strova::Key key, bool absent)
{
    const Strova::Array<char>* t = Attribute(node, key);
    return t ? t->GetSize() == 2 && std::memcmp(t->GetData(), "on", 2) == 0 : absent;
}
Strova::Key NameKey(const Dynamic& node, Strova::Key key)
{
    const Strova::Array<char>* t = Attribute(node, key);
    return t ? TextKey(*t) : Strova::Key();
}

// The table object under (its type, 5381) in the module's own store, made when absent.
template <class T> T& Table(Zove::Core::Access& access)
{
    const Strova::Address address(T::GetTypeIndex(), Strova::Key());
    Strova::Object* found = nullptr;
    access.module->OnQueryObject(address, found);
    // The kind is checked before the cast, so an object of another kind at this address is
    // replaced by a new table rather than misread.
    if (found && found->IsKindOf(T::kObjectType)) return static_cast<T&>(*found);
    T* made = new (Heap()) T();
    // The store takes over the new table, so the reference returned here stays good after the call
    // and the next import finds the same object.
    access.module->OnStoreObject(address, Strova::Reference<Strova::Object>(made));
    return *made;
}

void ImportZones(Zove::Core::Access&, SamplerV3::Group& group, const Dynamic& element)
{
    ForEachChild(element, [&group](const Dynamic& z) {
        const Strova::Array<char>* path = Attribute(z, "path");
        // A missing path selects the engine's null sample, so the zone is still made and keeps its
        // other attributes.
        Strova::Reference<DSP::Sample, false> sample(const_cast<DSP::Sample*>(
            path ? &DSP::Sample::Retrieve(Strova::ToWString(*path)) : &Tessaline::Engine::GetNullSampler().GetSample()));
        SamplerV3::Zone& zone = AddZone(group, *sample);
        // Named so that it lives to the end of the lambda and spans the setters below.
        const auto edit = zone.Begin();
        SetRootKey(zone, Int(z, "root", 60));
        // Start and range count only as a pair; with one of them missing the zone keeps the range
        // it was created with. The defaults passed to Int are therefore never used here, and the
        // same goes for velocity.
        if (Attribute(z, "key-start") && Attribute(z, "key-range"))
            SetKeyRange(zone, Int(z, "key-start", 0), Int(z, "key-range", 128));
        if (Attribute(z, "vel-start") && Attribute(z, "vel-range"))
            SetVelRange(zone, Int(z, "vel-start", 0), Int(z, "vel-range", 128));
        const s32 start = Int(z, "start", 0);
        const SamplerV3::FrameRange loop{Int(z, "loop-start", 0), Int(z, "loop-range", 0)};
        // The zone cannot take them before its file is there: they wait, and a save keeps them.
        // Without a range the trim runs to the end of the file, whose length is not known yet
        // (the stand-in's would leave one frame).
        if (SamplerV3::WaitsForFile(*sample))
        {
            // INT32_MAX stands for an open end: once a file of 1000 frames is found, a start of
            // 300 resolves to a trim of 300 and 700.
            StorePendingRange(zone.properties, SamplerV3::kMissingTrim, start, Int(z, "range", INT32_MAX));
            // Stored when either loop attribute is given, the other counting as 0; with neither,
            // no loop waits for the file.
            if (Attribute(z, "loop-start") || Attribute(z, "loop-range"))
                StorePendingRange(zone.properties, SamplerV3::kMissingLoop, loop.start, loop.length);
        }
        // Without a range the trim runs from its start to the end: the whole file's length
        // from a later start would run past the end, and the clamp would move the start to 0.
        const s32 frames = s32(std::min<u32>(sample->GetFrameCount(), u32(INT32_MAX)));
        // In a file of 1000 frames a start of 300 gives 700. A start of 5000 or -1 gives 1000, so
        // the length never comes out negative and the subtraction cannot overflow on a large
        // negative start.
        const s32 toEnd = start >= 0 && start < frames ? frames - start : frames;
        zone.SetTrim(SamplerV3::FrameRange{start, Int(z, "range", toEnd)});
        zone.SetFadeOut(Real(z, "fade", 0.0f));
        zone.EnableLoop(Switch(z, "loop", false));
        zone.SetLoopMode(Switch(z, "loop-flip", false), Switch(z, "loop-release", false));
        // Comes after the trim because the zone fits the loop into it: with a trim of {100, 300}
        // and no loop attributes, {0, 0} ends up as {100, 1}.
        zone.SetLoop(loop);
        zone.SetLoopXFade(Real(z, "loop-fade", 0.0f));
        SetFloatProperty(zone, kZonePitch, Real(z, "tune", 0.0f));
        SetFloatProperty(zone, kZoneAmp, Real(z, "amp", 1.0f));
        SetFloatProperty(zone, kZonePan, Real(z, "pan", 0.0f));
    });
}

// Each child's tag is looked up in the table for a parameter key, the key is searched in the
// group's parameter set for its index, and the child's text is converted to that parameter's type.
// An unknown tag or a parameter the group lacks skips that child only.
void ImportParams(Zove::Core::Access& access, SamplerV3::Group& group, const Dynamic& element)
{
    XML::ParamTable& table = Table<XML::ParamTable>(access);
    // The table outlives the import, so this runs for the first Params element and is skipped from
    // then on.
    if (table.GetValue().Empty())
    {
        XML::RegisterParamIDs(table, SamplerV3::kMainParamIDs);
        XML::RegisterParamIDs(table, SamplerV3::kAmpEnvParamIDs);
        for (u32 n = 0; n < 3; ++n)
        {
            XML::RegisterParamIDs(table, SamplerV3::kModEnvParamIDs[n]);
            // Inserted directly because RegisterParamIDs accepts only arrays of exactly six keys.
            for (const Strova::Key key : SamplerV3::kLfoParamIDs[n])
                table.GetValue().Insert(key.value, Strova::Tuple<Strova::Key, Strova::Key>(Strova::Key(), key));
        }
    }
    const Zove::Param::Allocation& set = group.parameters->GetStorage();
    ForEachChild(element, [&](const Dynamic& p) {
        const Strova::Array<char>& tag = Strova::File::XML::GetTag(p);
        const auto* entry = table.GetValue().SearchValue(TextKey(tag).value);
        if (!entry) return;
        // The second half of the tuple holds the parameter's key; the first is filled with a
        // default key.
        const Strova::Key key = entry->template Get<1>();
        // Keys and properties share one index, so the position found here also picks the type and
        // limits below. Reaching the count means the key is not in this group.
        u32 index = 0;
        while (index < set.GetCount() && set.keys[index] != key)
            ++index;
        if (index >= set.GetCount()) return;
        // The first text in key order: the tag sorts among the attributes under "type".
        const Dynamic::Entries& entries = p.GetEntries();
        // The attribute's name is not looked at, so v="0.125" works like value="0.125". With
        // several attributes the lowest key wins, not the one written first, and with none the tag
        // itself is converted.
        const u32 i = entries.LowerBound(Strova::Address(TextObject::GetTypeIndex(), Strova::Key(0u)));
        // The lower bound can be the end of the entries or an entry of a later type, and neither
        // is a text.
        if (i >= entries.GetSize() || entries.GetKey(i).GetTypeIndex() != TextObject::GetTypeIndex()) return;
        const Strova::Object* first = entries.GetValue(i).GetObject();
        if (!first || !first->IsKindOf(TextObject::kObjectType)) return;
        const CView text = static_cast<const TextObject*>(first)->GetValue().GetView();
        // Type 0 is read as a real number and any other type as a whole number.
        const DSP::Integral32 value = set.GetProperties(index).GetType() == 0 ? DSP::Integral32(Strova::ToFloat(text))
                                                                              : DSP::Integral32(Strova::ToInt(text));
        // Admitted applies the parameter's own limits before the value is set, so a Gain of 7 is
        // stored as the maximum.
        set.SetValueMT(index, Zove::Param::Admitted(set.GetProperties(index), value));
    });
}

// Settings are replaced, not added to: a second FX element in the same group overwrites the switch
// and slots of the first.
void ImportFX(Zove::Core::Access&, SamplerV3::Group& group, const Dynamic& element)
{
    Zove::VoiceFX::Component& fx = *group.voiceFx;
    fx.Enable(Switch(element, "enabled", true));
    Strova::Array<Zove::VoiceFX::Slot> slots;
    ForEachChild(element, [&slots](const Dynamic& e) {
        slots.Push(Zove::VoiceFX::Slot{TextKey(Strova::File::XML::GetTag(e)),
                                       u8(Switch(e, "enabled", true) ? 1 : 0), 0});
    });
    // The slots are collected first because their number has to be set before any can be filled.
    // The loop runs to the count the component reports, so slots it does not accept are left out.
    fx.SetNumSlot(slots.GetSize());
    for (u32 i = 0; i < fx.GetNumSlot(); ++i)
        fx.SetSlot(i, slots[i]);
}

void ImportModulation(Zove::Core::Access&, SamplerV3::Group& group, const Dynamic& element)
{
    ForEachChild(element, [&group](const Dynamic& c) {
        // Connections are appended, so several Modulation elements in one group add up. The names
        // are turned into keys without checking that such a source or destination exists.
        group.matrix->AddConnection(Zove::Matrix::Connection{u8(Switch(c, "enabled", true) ? 1 : 0), NameKey(c, "src"),
                                                             NameKey(c, "dest"), Real(c, "value", 0.0f)});
    });
}

} // namespace

// The array reference fixes the length, so a list with more or fewer than six keys does not
// compile. Each key's value serves as the lookup and leads back to the key.
void XML::RegisterParamIDs(ParamTable& table, const Strova::Key (&ids)[6])
{
    for (const Strova::Key key : ids)
        table.GetValue().Insert(key.value, Strova::Tuple<Strova::Key, Strova::Key>(Strova::Key(), key));
}

// Returns false with the component untouched when the text is refused. Once the groups are cleared
// there is no failing exit, and unknown elements below are skipped without affecting the result.
bool ImportXML(Zove::Core::Access& access, Strova::File::InStream& stream)
{
    // Puts the stream back where it was on every way out, so the caller can offer the same stream
    // to another reader after a refusal.
    Strova::File::InStreamScope scope(stream);
    // Seven is the length of "<Orisca"; a shorter stream cannot match and is refused before
    // anything is read.
    if (stream.remaining < 7) return false;
    const Strova::Array<u8> bytes = stream.ReadAll();
    // The size is tested again because it is the bytes read, not the announced count, that memcmp
    // goes through. The match is at byte 0, so a byte order mark or an XML declaration in front is
    // refused.
    if (bytes.GetSize() < 7 || std::memcmp(bytes.GetData(), "<Orisca", 7) != 0) return false;
    Strova::Reference<Dynamic, false> document(new (Heap()) Dynamic());
    Strova::File::kXML->OnReset(*document);
    // A damaged document is refused whole rather than imported in part.
    if (!Strova::File::kXML->OnUnpack(bytes.GetView(), *document, Strova::File::ErrorHandler())) return false;

    auto& engine = static_cast<EngineImpl&>(*access.module);
    SamplerV3::ComponentImpl& component = *engine.component;
    // Must stay below the checks above, since the old groups are gone from here on.
    SamplerV3::ClearGroups(component);
    // The document's first element; the reader's table of names sits among the elements
    // under its own key and stands in only when there is no element.
    const Dynamic* root = nullptr;
    const Dynamic* names = nullptr;
    const Dynamic::Entries& entries = document->GetEntries();
    for (u32 i = entries.LowerBound(Strova::Address(DynamicIndex(), Strova::Key(0u))); i < entries.GetSize() && !root; ++i)
    {
        // Entries are sorted by type, so the first one of another type ends the elements.
        if (entries.GetKey(i).GetTypeIndex() != DynamicIndex()) break;
        const Strova::Object* d = entries.GetValue(i).GetObject();
        if (!d || !d->IsKindOf(Dynamic::kObjectType)) continue;
        (entries.GetKey(i).GetKey() == kKeymap ? names : root) = static_cast<const Dynamic*>(d);
    }
    if (!root) root = names ? names : document.Get();
    // Cut to 16 bits, so 65600 becomes 64; a missing attribute gives 32.
    component.SetPolyphony(u16(Int(*root, "polyphony", 32)));
    ForEachChild(*root, [&](const Dynamic& g) {
        const Strova::Array<char>& tag = Strova::File::XML::GetTag(g);
        // The tag must be exactly "Group"; other children of the root are passed over.
        if (tag.GetSize() != 5 || std::memcmp(tag.GetData(), "Group", 5) != 0) return;
        XML::HandlerTable& handlers = Table<XML::HandlerTable>(access);
        if (handlers.GetValue().Empty())
        {
            handlers.GetValue().Insert(Strova::Key("Zones").value, &ImportZones);
            handlers.GetValue().Insert(Strova::Key("Params").value, &ImportParams);
            handlers.GetValue().Insert(Strova::Key("FX").value, &ImportFX);
            handlers.GetValue().Insert(Strova::Key("Modulation").value, &ImportModulation);
        }
        SamplerV3::Group& group = SamplerV3::Group::Create(component);
        if (const Strova::Array<char>* label = Attribute(g, "label"))
            SamplerV3::SetLabel(group, Strova::ToWString(*label).GetView());
        // The numbers are cut to 16 bits before SetVoiceGroups limits the cycle, so a cycle of 20
        // is stored as 8, but 65537 as 1.
        SetVoiceGroups(group, u16(Int(g, "choke", 0)), u16(Int(g, "cycle", 0)));
        // Set only when the attribute is there, so a group without one keeps the output it was
        // created with. The number is cut to 8 bits.
        if (Attribute(g, "output")) group.SetOutput(u8(Int(g, "output", 0)));
        EnableSustain(group, Switch(g, "sustain", true));
        group.EnableAmpEnv(Switch(g, "amp-env", true));
        // A negative count turns into a very large unsigned number, which SetUnison brings down to
        // 8, while 0 becomes 1.
        SetUnison(group, unsigned(Int(g, "unison", 1)));
        EnableMono(group, Switch(g, "mono", false));
        // Runs after the attributes, in document order. A tag may repeat, and each Zones element
        // adds its zones to the same group; a tag without a handler is ignored.
        ForEachChild(g, [&](const Dynamic& child) {
            if (const XML::Handler* h = handlers.GetValue().SearchValue(TextKey(Strova::File::XML::GetTag(child)).value))
                (*h)(access, group, child);
        });
    });
    // Called once, after the last group is complete, and not reached by a refused document.
    engine.ResetProperties();
    return true;
}
} // namespace OriscaX
