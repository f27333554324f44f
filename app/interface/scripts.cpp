/*
 * Lists the scripts of one category in a folder and points the builder panel at a script.
 * GetScriptsOfType asks the library for a stored list under a key made from folder and category,
 * and only when there is none does it have Fill read the folder's property sheets. ShowInIDE
 * writes the path into the saved builder state and then hands it to the panels the IDE hook
 * enumerates.
 */
#include "app/interface/scripts.h"

#include "quib/hooks.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/object_of.h"
#include "strova/data/arguments.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/file_library.h"
#include "strova/file/key_map.h"
#include "strova/file/path.h"
#include "strova/file/property_set.h"
#include "strova/file/property_sheet_formats.h"

namespace Tessaline
{
namespace
{
using Strova::u32;
constexpr Strova::Key kBuilder{"Builder"};
// One key for both places: the path in the stored state and the text object given to a live panel.
constexpr Strova::Key kPath{"path"};
using WideText = Strova::ObjectOf<Strova::Array<wchar_t>>;
using Strova::File::PropertySheet::TextObject;

// A missing text hashes as the empty one.
Strova::Key TextKey(const Strova::Data::Dynamic& node, Strova::Key key)
{
    const TextObject* text = Strova::File::PropertySheet::Format::FindText(node, key);
    return text ? Strova::Key(std::string_view(text->GetValue().GetData(), text->GetValue().GetSize())) : Strova::Key();
}

// One character per byte.
Strova::Array<wchar_t> Widen(const TextObject* text)
{
    Strova::Array<wchar_t> wide;
    // The step through u8 stops sign extension: byte 0xE9 becomes character 0xE9, where a signed
    // char would widen to a negative value.
    if (text)
        for (const char c : text->GetValue().GetView()) wide.Push(wchar_t(Strova::u8(c)));
    return wide;
}

// Each txt sheet stands for a script of the same name: "lead.txt" gives the name "lead" and a path
// ending in "lead.c". Whether that script exists is not checked. The file name is appended
// directly, so the folder must end with its separator.
void Fill(Strova::Array<ScriptInfo>& list, const Strova::Array<wchar_t>& folder, Strova::Key category)
{
    const Strova::File::Directory listing(folder.GetView(), false);
    for (u32 i = 0; i < listing.files.GetSize(); ++i)
    {
        const Strova::Array<wchar_t>& file = listing.files.GetKey(i);
        if (!Strova::File::CheckExtension(file.GetView(), Strova::ArrayViewOfType<const wchar_t>(L"txt"))) continue;
        Strova::Array<wchar_t> path(folder);
        path.Push(file.GetView());
        const Strova::Array<Strova::u8> bytes = Strova::File::Open(path.GetView());
        Strova::Data::Dynamic sheet;
        // A sheet with errors is used as far as it was read.
        Strova::File::PropertySheet::kStringFormat->OnUnpack(bytes.GetView(), sheet, Strova::File::ErrorHandler());
        if (TextKey(sheet, Strova::Key("category")) != category) continue;
        ScriptInfo info;
        const Strova::Data::Dynamic::Entries& entries = sheet.GetEntries();
        for (u32 e = 0; e < entries.GetSize(); ++e)
        {
            // The type index is compared before the cast, because a sheet's entries also include
            // plain values such as the category text.
            if (entries.GetKey(e).GetTypeIndex() != Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>()) continue;
            const auto& child = static_cast<const Strova::Data::Dynamic&>(*entries.GetValue(e));
            const TextObject* type = Strova::File::PropertySheet::Format::FindText(child, Strova::Key("type"));
            if (!type || type->GetValue().GetView() != Strova::ArrayViewOfType<const char>("Entry")) continue;
            const Strova::Key id = TextKey(child, Strova::Key("id"));
            // An entry without a text is still listed, with an empty one.
            info.texts.Retrieve(id) = Widen(Strova::File::PropertySheet::Format::FindText(child, Strova::Key("text")));
        }
        info.path = Strova::File::CorrectExtension(path.GetView(), Strova::ArrayViewOfType<const wchar_t>(L"c"));
        info.name = Strova::Array<wchar_t>(Strova::File::RemoveExtension(file.GetView()));
        list.Push(std::move(info));
    }
}
} // namespace

// Multiplies by 33 and adds, wrapping at 32 bits. For the folder "a", h becomes 5381 * 33 + 97 =
// 177670; the category is then mixed in the same way, so each category of a folder has its own
// list.
Strova::Key ScriptListKey(Strova::ArrayViewOfType<const wchar_t> folder, Strova::Key category)
{
    u32 h = 5381;
    for (const wchar_t c : folder) h = h * 33 + u32(c);
    return Strova::Key(h * 33 + category.value);
}

// A stored list is returned as it is, without reading the folder again, so later changes on disk
// do not show in it. Without a library every call reads the folder.
Strova::Reference<ScriptList> GetScriptsOfType(const Strova::Array<wchar_t>& folder, Strova::Key category)
{
    Quib::Library* library = Quib::global;
    const Strova::Address address(ScriptList::GetTypeIndex(), ScriptListKey(folder.GetView(), category));
    Strova::Object* found = nullptr;
    if (library) library->OnQueryObject(address, found);
    // The address carries ScriptList's type index, which is what the cast relies on.
    if (found) return Strova::Reference<ScriptList>(static_cast<ScriptList*>(found));
    Strova::Reference<ScriptList> list(new (*Strova::Detail::kStandardAllocator) ScriptList());
    // Stored before it is filled; the library and the caller refer to the same object, so the
    // entries added next appear in both.
    if (library) library->OnStoreObject(address, Strova::Reference<Strova::Object>(list.GetObject()));
    Fill(list->GetValue(), folder, category);
    return list;
}

void ShowInIDE(const Strova::Array<wchar_t>& path)
{
    Quib::Library* library = Quib::Library::Get();
    if (!library) return;
    Strova::File::PropertySet& settings = library->GetSettings();
    Strova::File::PropertySet state(*Strova::File::ibinary);
    const Strova::ArrayViewOfType<const Strova::u8> stored = Quib::Detail::GetSetting(settings, kBuilderState);
    // The saved state is decoded first and only the path replaced, so the panel's other settings
    // survive. With nothing saved, the state starts empty.
    if (!stored.Empty())
    {
        Strova::Data::Decoder decoder(stored);
        state.Decode(decoder);
    }
    // The panel reads UTF-16 code units: a character above U+FFFF takes a surrogate pair.
    const Strova::Array<Strova::u8> units = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(path);
    Quib::Detail::StoreSetting(state, kPath, units.GetView());
    Strova::Array<Strova::u8> bytes;
    {
        // The block ends the encoder's life before the bytes are read below, so anything it writes
        // on closing is included.
        Strova::Data::Encoder encoder(bytes);
        state.Encode(encoder);
    }
    Quib::Detail::StoreSetting(settings, kBuilderState, bytes.GetView());

    // The hook may be unset; the path is then only in the settings.
    if (auto* enumerate = Quib::GetIdeHooks().enumeratePanels)
        enumerate(Quib::IdeHooks::PanelVisitor(
            [&](Strova::Key key, Strova::Data::Dynamic& panel)
            {
                if (key != kBuilder) return;
                Strova::Reference<Strova::Object> text(new (*Strova::Detail::kStandardAllocator) WideText(path));
                panel.OnStoreObject(Strova::Address(WideText::GetTypeIndex(), kPath), std::move(text));
            }));
}
} // namespace Tessaline
