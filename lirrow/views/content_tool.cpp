#include "lirrow/views/content_tool.h"
#include "lirrow/library.h"
#include "nimbrel/cloud.h"
#include "nimbrel/column_data.h"
#include "nimbrel/metadata.h"
#include "quib/kit/notifications.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/data/codec.h"
#include "strova/data/hex.h"
#include "strova/file/xml.h"
#include "strova/glx/desktop.h"
#include "strova/glx/message.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"

#include <cstring>

namespace Tessaline::Lirrow
{
using namespace Strova;
using WText = Array<wchar_t>;
using WView = ArrayViewOfType<const wchar_t>;

const ObjectClass Admin::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Admin>::value,
                                     "Tessaline::Lirrow::Admin", Key("Tessaline::Lirrow::Admin"));
Admin* Admin::st_self = nullptr;

const Admin::ResourcesPanel::Resource Admin::ResourcesPanel::kResourceIDs[5] = {
    {L"CoverArt", 0}, {L"Background", 0}, {L"Summary", 1}, {L"Description", 1}, {L"Specs", 1}};

namespace
{
constexpr Key kPanel{"Panel"};
constexpr Key kResults{"Results"};
constexpr Key kResources{"Resources"};
constexpr Key kProductColumn{"ProductID"};

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

const RAZ::Style& Child(const RAZ::Style& parent, const char* name)
{
    const RAZ::Style* found = parent.QueryChildByID(Key(std::string_view(name)), &NullStyle());
    return found ? *found : NullStyle();
}

// The style sheet's root as a style, or the null style when no desktop can load it.
RAZ::StyleSheet* LoadSheet()
{
    if (!RAZ::Core::desktop) return nullptr;
    return &RAZ::Detail::RetrieveStyleSheet(RAZ::Core::desktop->pool, WView(L"lirrow-editor.txt"), 1.0f,
                                            IDE::Client::GetNull());
}

u32 ReadWord(ArrayViewOfType<const u8> bytes)
{
    u32 value = 0;
    if (bytes.GetSize() >= 4) std::memcpy(&value, bytes.GetData(), 4);
    return value;
}

// The Quib library's settings, or null while no library lives.
Data::Dynamic* Store() { return Quib::global ? &Quib::global->GetSettings() : nullptr; }

void StoreBytes(Data::Dynamic& store, Key key, const Array<u8>& bytes)
{
    Quib::Detail::StoreSetting(store, key, bytes.GetView());
}
} // namespace

Admin::AbstractPanel::AbstractPanel(Admin& owner) : tool(owner) { SetAxis(true, false, false, false); }

template <class T> Admin::Property<T>::Property(Admin& tool, const WText& caption)
{
    key = new (*Strova::Detail::kStandardAllocator) RAZ::Label(WText(), 0);
    value = new (*Strova::Detail::kStandardAllocator) T();
    SetStyle(tool.GetPropertyStyle());
    key->SetStyle(tool.GetKeyStyle());
    value->SetStyle(tool.GetValueStyle());
    RAZ::SetText(*key, caption);
    key->SetAlignment(0, 0, 3);
    key->SetParent(*this);
    value->SetAlignment(0, 3, 3);
    value->SetParent(*this);
}
template class Admin::Property<RAZ::Button>;
template class Admin::Property<RAZ::Object>;

Admin::ContentPanel::ContentPanel(Admin& owner) : AbstractPanel(owner)
{
    source = new (*Strova::Detail::kStandardAllocator) Property<RAZ::Button>(owner, WText(L"Source"));
    RAZ::SetTextClip(*source->value, 3);
    source->SetAlignment(0, 0, 3);
    source->SetParent(*this);
}

void Admin::ContentPanel::OnRefresh()
{
    const u32 product = tool.GetCurrentProduct();
    RAZ::SetText(*source->value, product ? tool.GetLocal(product, Key("content"), WText()) : WText());
}

Admin::ResourcesPanel::ResourcesPanel(Admin& owner) : AbstractPanel(owner), selected(Key("CoverArt"))
{
    RAZ::Object& row = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    Reference<RAZ::Object> keepRow(&row);
    for (const Resource& resource : kResourceIDs)
    {
        const WText name(resource.name);
        RAZ::Button& button = *new (*Strova::Detail::kStandardAllocator) RAZ::Button(name);
        button.SetStyle(owner.GetTabStyle());
        button.SetAlignment(0, 0, 3);
        button.SetParent(row);
    }
    row.SetAlignment(0, 0, 3);
    row.SetParent(*this);
}

Admin::ResourcesPanel::~ResourcesPanel()
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(selected.value);
    encoder.Append(view);
    StoreBytes(tool.GetSettings(), kResources, bytes);
}

void Admin::ResourcesPanel::OnRefresh() {}

Admin::Admin(iShop& shop, Reference<Nimbrel::DatabaseView> browser)
    : m_shop(&shop), m_propertyStyle(&NullStyle()), m_tabStyle(&NullStyle()), m_keyStyle(&NullStyle()),
      m_valueStyle(&NullStyle()), m_tagStyle(&NullStyle()), m_products(&shop.GetProducts()), m_items(&shop.GetItems())
{
    m_class = &kObjectType;
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    m_productsListener = [self](WView text) {
        if (text.Empty() && self.IsAlive()) self->Update();
    };
    m_productsListener.Connect(m_products->messages);
    RAZ::StyleSheet* sheet = LoadSheet();
    m_sheet = Reference<Strova::Object>(sheet);
    m_browser = browser.IsNull() ? Nimbrel::DatabaseView::Create(*m_products) : browser;
    m_tabs = new (*Strova::Detail::kStandardAllocator) RAZ::TabGroup();
    if (st_self) st_self->Detach();
    st_self = this;
    RAZ::SetFlag(*this, Key("resize-x"), true);
    RAZ::SetFlag(*this, Key("resize-y"), true);
    if (Data::Dynamic* store = Store())
        if (Quib::Detail::FindSetting(*store, kBuilderSettings))
        {
            Data::Decoder decoder(Quib::Detail::GetSetting(*store, kBuilderSettings));
            m_settings.Decode(decoder);
        }

    const RAZ::Style& tool = sheet ? Child(*sheet, "View") : NullStyle();
    const RAZ::Style& tabs = Child(tool, "Editor");
    const RAZ::Style& panel = Child(tabs, "Panel");
    SetStyle(tool);
    m_browser->SetStyle(Child(tool, "Database"));
    m_tabs->SetStyle(tabs);
    m_propertyStyle = &Child(panel, "Property");
    m_tabStyle = &Child(*m_propertyStyle, "Tab");
    m_keyStyle = &Child(*m_propertyStyle, "Key");
    m_valueStyle = &Child(*m_propertyStyle, "Value");
    m_tagStyle = &Child(*m_valueStyle, "Tag");

    Reference<ContentPanel> content(new (*Strova::Detail::kStandardAllocator) ContentPanel(*this));
    content->SetStyle(panel);
    m_tabs->AddItem_(*m_tabStyle, WView(L"Content"), *content);
    Reference<ResourcesPanel> resources(new (*Strova::Detail::kStandardAllocator) ResourcesPanel(*this));
    const ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(m_settings, kResources);
    if (stored.GetSize() >= 5)
    {
        resources->selected = Key(ReadWord(stored));
        resources->view = stored[4];
    }
    resources->SetStyle(panel);
    m_tabs->AddItem_(*m_tabStyle, WView(L"Resources"), *resources);

    const ArrayViewOfType<const u8> index = Quib::Detail::GetSetting(m_settings, kPanel);
    const u32 tab = index.Empty() ? 0u : index[0];
    if (tab < m_tabs->pages->GetNumItems()) m_tabs->pages->SetIndex(tab);
    if (Quib::Detail::FindSetting(m_settings, kResults))
    {
        Data::Decoder decoder(Quib::Detail::GetSetting(m_settings, kResults));
        m_browser->Decode(decoder);
    }
    RAZ::SetDelegate<Nimbrel::ItemEvent>(*m_browser, [self](RAZ::Object&, Nimbrel::ItemEvent& message) {
        if (!self.IsAlive()) return false;
        Reference<Admin> keep(static_cast<Admin*>(self.Get()));
        return keep->OnItemEvent(message.Arg1());
    });
    UpdateSelection();
    m_browser->SetAlignment(0, 0, 3);
    m_browser->SetParent(*this);
    m_tabs->SetAlignment(0, 3, 3);
    m_tabs->SetParent(*this);
}

Admin::~Admin()
{
    Array<u8> results;
    Data::Encoder encoder(results);
    m_browser->Encode(encoder);
    StoreBytes(m_settings, kResults, results);
    const u8 tab = static_cast<u8>(m_tabs->pages->GetIndex());
    Quib::Detail::StoreSetting(m_settings, kPanel, ArrayViewOfType<const u8>(&tab, 1));
    // The resources panel stores its selection as it goes.
    m_tabs->Clear();
    if (Data::Dynamic* store = Store())
    {
        Array<u8> bytes;
        Data::Encoder settings(bytes);
        m_settings.Encode(settings);
        StoreBytes(*store, kBuilderSettings, bytes);
    }
    if (st_self == this) st_self = nullptr;
}

Array<Admin::AbstractPanel*> Admin::GetPanels() const
{
    Array<AbstractPanel*> panels;
    for (u32 i = 0; i < m_tabs->pages->GetNumItems(); ++i)
    {
        RAZ::Object& page = m_tabs->pages->GetItem(i);
        if (auto* panel = dynamic_cast<AbstractPanel*>(&page)) panels.Push(panel);
    }
    return panels;
}

void Admin::OnUpdate()
{
    RAZ::Object::OnUpdate();
    for (AbstractPanel* panel : GetPanels())
    {
        panel->OnRefresh();
        panel->Update();
    }
}

void Admin::UpdateSelection()
{
    const Nimbrel::DatabaseView::Selection& selection = m_browser->GetSelection();
    if (selection.Empty()) return;
    const Quib::Database::Table::Results& results = m_browser->GetQuery().GetResults();
    const u32 position = selection.GetKey(0);
    if (!results.table || position >= results.rows.GetSize()) return;
    const Quib::Database::Table& table = *results.table;
    const Quib::Database::Column* productID = Nimbrel::GetColumnByID(table, kProductColumn);
    if (!productID) return;
    const u32 row = results.rows[position];
    m_currentRecord = table.GetColumns().Empty() ? 0u : ReadWord(table.GetField(row, *table.GetColumns()[0]));
    const u32 product = ReadWord(table.GetField(row, *productID));
    if (product == m_currentProduct) return;
    m_currentProduct = product;
    Update();
}

bool Admin::OnItemEvent(u32 type)
{
    if (type == Nimbrel::DatabaseView::kSelected) UpdateSelection();
    return true;
}

WText Admin::GetLocal(u32 product, Key key, const WText& fallback) const
{
    const File::ByteArray* found = Quib::Detail::FindSetting(m_settings, Key(LocalKey(product, key)));
    if (!found) return fallback;
    const ArrayViewOfType<const u8> bytes = found->GetValue().GetView();
    WText text;
    text.SetSize(bytes.GetSize() / 2);
    text.SetSize(Data::Detail::ReadText16(bytes.GetData(), text.GetData(), bytes.GetSize() / 2));
    return text;
}

void Admin::SetLocal(u32 product, Key key, const WText& text)
{
    // Characters above U+FFFF as surrogate pairs, so that they read back whole.
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    u32 units = 0;
    const u32 count = Data::Detail::CharactersIn16(text.GetData(), text.GetSize(), 0xFFFFFFFFu, units);
    Data::Detail::WriteUnits16(encoder, text.GetData(), count, units);
    StoreBytes(m_settings, Key(LocalKey(product, key)), bytes);
    Update();
}

void Admin::MakeProductPayload(ArrayViewOfType<const char> name, Data::Dynamic& payload)
{
    Quib::Detail::StoreSetting(payload, Key("Name"),
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(name.GetData()), name.GetSize()));
    const u32 volume = Djb2(std::string_view(name.GetData(), name.GetSize()));
    const u8 bytes[4] = {u8(volume), u8(volume >> 8), u8(volume >> 16), u8(volume >> 24)};
    const Array<char> hex = Data::BytesToHex(ArrayViewOfType<const u8>(bytes, 4), false);
    Quib::Detail::StoreSetting(payload, Key("Volume"),
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(hex.GetData()), hex.GetSize()));
}

bool Admin::CreateRequest(Key request, Data::Dynamic& payload)
{
    const Data::Dynamic& properties = File::XML::GetChildByTag(m_products->GetSchema(), CView("Properties"));
    const CView code = Nimbrel::GetAttribute(properties, kSchemaCode);
    if (code.GetSize() != 2) return false;
    const u32 db = m_products->GetClassKey().value;
    const u8 dbBytes[4] = {u8(db), u8(db >> 8), u8(db >> 16), u8(db >> 24)};
    Quib::Detail::StoreSetting(payload, Key("db"), ArrayViewOfType<const u8>(dbBytes, 4));
    Quib::Detail::StoreSetting(payload, kSchemaCode,
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(code.GetData()), 2));
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    m_request = velmo::Custom(
        request, payload,
        [self](Data::Dynamic& reply) {
            RAZ::Core::Context access;
            if (self.IsAlive()) static_cast<Admin*>(self.Get())->OnReply(reply);
        },
        [self] {
            RAZ::Core::Context access;
            if (self.IsAlive()) static_cast<Admin*>(self.Get())->OnRequestFailed();
        });
    return true;
}

void Admin::OnReply(Data::Dynamic& reply)
{
    const ArrayViewOfType<const u8> message = Quib::Detail::GetSetting(reply, Key("msg"));
    const ArrayViewOfType<const u8> status = Quib::Detail::GetSetting(reply, Key("status"));
    WText text(status.GetSize() && status[0] ? L"" : L"Fail: ");
    WText wide;
    DecodeUTF8(CView(reinterpret_cast<const char*>(message.GetData()), message.GetSize()), wide);
    text.Push(wide.GetView());
    Quib::ShowNotification(*this, text);
    m_items->Synchronise();
}

void Admin::OnRequestFailed() { Quib::ShowNotification(*this, WText(Nimbrel::Cloud::kNoConnection)); }

Reference<RAZ::Object> iShop::CreateBuilder()
{
    return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) Admin(*this));
}
} // namespace Tessaline::Lirrow
