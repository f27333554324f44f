/*
 * Refills the parameter rows only when something they depend on has changed: OnUpdate compares a
 * hash of the search text, the favourites switch and the address of the parameter set with those
 * of the last build. Typing, presses and decoding change the text or the database and then call
 * Update, so the refill stays in one place. While a filter is on, shown maps rows to parameter
 * indices; both row creation and the reveal of an edited parameter go through it.
 */
#include "app/module_views/plugin/plugin_parameters.h"

#include "app/module_views/plugin/plugin_records.h"
#include "app/module_views/plugin/plugin_styles.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/module_views/view_styles.h"
#include "app/ui/control.h"
#include "app/ui/presses.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"


namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
using PluginStyles::Child;

// A rolling hash that stands in for the text in OnUpdate's comparison, so no copy of the last text
// is kept. "ab" gives (5381 * 33 + 97) * 33 + 98 = 5863208, and empty text gives 5381, which
// differs from the initial lastSearchKey of 0.
u32 TextKey(WView text)
{
    u32 h = 5381;
    for (wchar_t c : text) h = h * 33 + static_cast<u32>(c);
    return h;
}
} // namespace

PluginParameters::PluginParameters(PluginViewImpl& owner)
    : view(owner),
      clear(new (*Strova::Detail::kStandardAllocator) RAZ::Button()),
      search(new (*Strova::Detail::kStandardAllocator) RAZ::TextEdit(false)),
      favourites(new (*Strova::Detail::kStandardAllocator) RAZ::Button()),
      list(new (*Strova::Detail::kStandardAllocator) RAZ::ScrollerType<RAZ::Vector>())
{
    editListener = [this](Zove::Param::Notification n, unsigned int index) { OnEditParameter(n, index); };
    // The search box gets its style first because the clear button and the text field derive
    // theirs from searchBox.GetStyle().
    searchBox.SetStyle(Child(Child(PluginStyles::Product(&Styles::lirrow, "Content"), "Results"), "QuickSearch"));
    clear->SetStyle(Child(searchBox.GetStyle(), "Clear"));
    search->SetStyle(Child(searchBox.GetStyle(), "Text"));
    favourites->SetStyle(Child(Child(ModuleViewStyle(Key("PluginBrowser")), "Header"), "Favourites"));
    list->SetStyle(Child(ModuleViewStyle(Key("Vst")), "List"));
    list->GetContent().SetSelectionMode(RAZ::AbstractList::Mode(1));
    RAZ::SkipExit(*clear, false);

    SetAxis(true, false, false, false);
    topRow.SetAxis(false, false, false, true);
    topRow.SetAlignment(0, 0, 3);
    topRow.SetParent(*this);
    searchBox.SetAlignment(0, 0, 3);
    searchBox.SetParent(*this);
    list->SetAlignment(0, 3, 3);
    list->SetParent(*this);
    clear->SetAlignment(0, 0, 3);
    clear->SetParent(searchBox);
    search->SetAlignment(0, 3, 3);
    search->SetParent(searchBox);
    favourites->SetAlignment(0, 0, 3);
    favourites->SetParent(searchBox);
}

PluginParameters::~PluginParameters() = default;

// Takes the first component that is a parameter component; null when the plug-in has none, in
// which case OnUpdate leaves the panel as it is.
Zove::Param::Component* PluginParameters::FindComponent() const
{
    for (Zove::Component& component : view.plugin.GetComponents())
        if (auto* parameters = dynamic_cast<Zove::Param::Component*>(&component)) return parameters;
    return nullptr;
}

Strova::Array<wchar_t> PluginParameters::GetSearchText() const { return RAZ::GetText(search->GetContent()); }

void PluginParameters::SetSearchText(WView text)
{
    RAZ::SetText(search->GetContent(), Strova::Array<wchar_t>(text));
    search->Update();
    Update();
}

Strova::Array<u16> PluginParameters::GetFavourites() const
{
    return PluginRecords::ReadFavourites(
        Engine::PluginRecord::GetField(view.database->GetProperties(view.GetPluginID()), PluginRecords::kFavouritesKey));
}

bool PluginParameters::GetFavouritesOnly() const
{
    const auto flag =
        Engine::PluginRecord::GetField(view.database->GetProperties(view.GetPluginID()), PluginRecords::kFavouritesOnlyKey);
    return !flag.Empty() && flag[0] != 0;
}

RAZ::Object& PluginParameters::CreateItem(u32 index, Zove::Param::Component& component)
{
    auto* control = new (*Strova::Detail::kStandardAllocator) Control();
    control->Connect(component, index);
    control->SetAxis(false, false, false, false);
    control->SetStyle(Child(ModuleViewStyle(Key("Vst")), "Control"));
    return *control;
}

void PluginParameters::OnUpdate()
{
    Zove::Param::Component* component = FindComponent();
    if (!component) return;
    const bool only = GetFavouritesOnly();
    RAZ::Select(*favourites, only);
    const Strova::Array<wchar_t> text = GetSearchText();
    const u32 key = TextKey(text.GetView());
    const Zove::Param::Allocation* set = &component->GetStorage();
    // A set never populated (the plug-in could not be loaded) still holds the null storage,
    // whose one stand-in parameter is no parameter of the plug-in's.
    const u32 count = set == Strova::Detail::NullInstance<Zove::Param::Allocation>::instance ? 0 : set->GetCount();
    // Comparing addresses notices a replaced set, and ToggleFavourite relies on it to force a
    // rebuild by clearing lastSet.
    if (key != lastSearchKey || u8(only) != lastFavouritesOnly || set != lastSet)
    {
        lastSearchKey = key;
        lastFavouritesOnly = u8(only);
        lastSet = set;
        editListener.Connect(component->signal);
        shown.Clear();
        RAZ::Vector& rows = list->GetContent();
        // Kept across the refill so that the list does not lose its scroll position; it is put
        // back once the new row count is set.
        const RAZ::Point offset = list->GetView().GetOffset();
        Zove::Param::Component* held = component;
        if (only || !text.Empty())
        {
            const Strova::Array<u16> marked = only ? GetFavourites() : Strova::Array<u16>();
            shown = PluginRecords::FilterParameters(count, only, marked.GetView(), text.GetView(),
                                                    [set](u32 i) { return set->GetProperties(i).GetName().GetView(); });
            // The callback reads shown when a row is made, so shown has to be filled before this.
            // With shown = {2, 7}, row 1 becomes the control of parameter 7.
            rows.SetCreateCallback([this, held](u32 row) -> RAZ::Object& { return CreateItem(shown[row], *held); });
            rows.SetNumItem(shown.GetSize());
        }
        else
        {
            rows.SetCreateCallback([this, held](u32 row) -> RAZ::Object& { return CreateItem(row, *held); });
            rows.SetNumItem(count);
        }
        list->GetView().SetOffset(offset);
    }
    const bool focused = RAZ::Core::desktop && Tessaline::IsFromField(RAZ::Core::desktop->GetFocus(), *search);
    if (focused || !text.Empty())
        RAZ::Enter(*clear, 3);
    else
        RAZ::Exit(*clear, false);
}

// Only notes the index and starts the clock, so several edits before the next tick end in one
// selection, that of the last parameter edited.
void PluginParameters::OnEditParameter(Zove::Param::Notification, u32 index)
{
    edited = index;
    EnableOnClock(true);
}

// Turns itself off first, which makes the clock a one-shot that the next edit starts again. An
// edited parameter that the filter hides has no row, and the selection then stays where it was.
void PluginParameters::OnClock(float)
{
    EnableOnClock(false);
    RAZ::Vector& rows = list->GetContent();
    u32 row = 0xFFFFFFFFu;
    // An empty shown means either no filter or a filter without matches. In the first case row and
    // parameter index are equal; in the second the list has zero rows, so the range check below
    // finds none.
    if (!shown.Empty())
    {
        for (u32 i = 0; i < shown.GetSize(); ++i)
            if (shown[i] == edited)
            {
                row = i;
                break;
            }
    }
    else if (edited < rows.GetNumItem())
        row = edited;
    if (row == 0xFFFFFFFFu) return;
    rows.Select(row);
    rows.OnReveal(row);
}

void PluginParameters::ToggleFavourite(u16 index)
{
    const PluginID id = view.GetPluginID();
    // 5381 and 0 are the values the two halves of MakePluginID keep for an empty file name, a zero
    // format and an identifier under four bytes. Such an id tells no plug-in apart, so nothing is
    // stored under it.
    if (PluginRecords::FirstKey(id) == 5381u && PluginRecords::SecondKey(id) == 0u) return;
    ModuleDatabase::Properties properties(view.database->GetProperties(id));
    Strova::Array<u16> marked = PluginRecords::ReadFavourites(Engine::PluginRecord::GetField(properties, PluginRecords::kFavouritesKey));
    PluginRecords::ToggleFavourite(marked, index);
    const Strova::Array<u8> bytes = PluginRecords::WriteFavourites(marked.GetView());
    Engine::PluginRecord::SetField(properties, PluginRecords::kFavouritesKey, bytes.GetView());
    view.database->SetProperties(id, properties);
    // The list was built for the old favourites.
    lastSet = nullptr;
    Update();
}

bool PluginParameters::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // The list's rows are this panel's to select.
    if (message.key == RAZ::Keys::kListSelect && &source == &list->GetContent()) return true;
    if (Tessaline::IsFromField(source, *search) && message.key == RAZ::Keys::kTransaction)
    {
        Update();
        return true;
    }
    if (RAZ::IsClick(message) && &source == clear.Get())
    {
        // The press focused the button; give the keys back to the field so typing goes on there.
        if (RAZ::Core::desktop) RAZ::Core::desktop->SetFocus(search->GetContent());
        SetSearchText(WView());
        return true;
    }
    if (RAZ::IsClick(message) && &source == favourites.Get())
    {
        const PluginID id = view.GetPluginID();
        ModuleDatabase::Properties properties(view.database->GetProperties(id));
        // The new state is the reverse of the stored flag, not of the button's look. After the
        // Update below, OnUpdate selects the button to match and rebuilds the rows, as the flag no
        // longer equals lastFavouritesOnly.
        const u8 flag = GetFavouritesOnly() ? 0 : 1;
        Engine::PluginRecord::SetField(properties, PluginRecords::kFavouritesOnlyKey, Strova::ArrayViewOfType<const u8>(&flag, 1));
        view.database->SetProperties(id, properties);
        Update();
        return true;
    }
    if (message.Is<ControlPopulateMenu>())
    {
        auto& populate = static_cast<ControlPopulateMenu&>(message);
        const u16 index = static_cast<u16>(populate.Arg1().GetIndex());
        RAZ::Menu& menu = populate.Arg2();
        const Strova::Array<u16> marked = GetFavourites();
        bool isFavourite = false;
        for (u16 m : marked) isFavourite = isFavourite || m == index;
        // The index is captured by value because the handler runs on a later press, when this
        // local is gone.
        RAZ::SetEventHandlerVoid(RAZ::AddMenuOption(menu, WView(L"Favourite"), isFavourite), RAZ::Keys::kMouseDown,
                                 [this, index] { ToggleFavourite(index); });
        menu.AddSeparator();
        return false;
    }
    return false;
}

// Conversion to Streamable* can shift the address to that base, so the pointer must be written as
// that type and not as a PluginParameters*.
void PluginParameters::OnGetProperty2(Strova::Address address, void* value)
{
    if (address.GetTypeIndex() == Strova::RunTimeTypeIndex<Streamable*>::value && address.GetKey() == Key())
    {
        *static_cast<Streamable**>(value) = this;
        return;
    }
    RAZ::Object::OnGetProperty2(address, value);
}

u16 PluginParameters::OnEncode(Strova::Data::Encoder& encoder) const
{
    const Strova::Array<u8> body = PluginRecords::EncodeSearchText(GetSearchText().GetView());
    encoder.Append(body.GetData(), body.GetSize());
    return PluginRecords::kParametersVersion;
}

// Refuses another version before reading, then takes all the bytes left as the body. If they do
// not decode, the search text on show is untouched, since only a success reaches SetSearchText.
bool PluginParameters::OnDecode(u16 version, Strova::Data::Decoder& decoder)
{
    if (version != PluginRecords::kParametersVersion) return false;
    Strova::Array<wchar_t> text = GetSearchText();
    const u32 size = decoder.GetRemaining();
    if (!PluginRecords::DecodeSearchText(Strova::ArrayViewOfType<const u8>(decoder.Take(size), size), text)) return false;
    SetSearchText(text.GetView());
    return true;
}
} // namespace Tessaline
