#include "app/module_views/plugin/plugin_control_panel.h"

#include "app/interface/structure.h"
#include "app/module_views/plugin/plugin_records.h"
#include "app/module_views/plugin/plugin_styles.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/module_views/view_styles.h"
#include "engine/plugins/plugin.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/selector.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key, Strova::u8, Strova::u16, Strova::u32;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using PluginStyles::Child;
// A tab look of the product sheet's "Header" group.
const RAZ::Style& TabStyle(const char* name) { return PluginStyles::Product(&Styles::header, name); }

PluginControlPanel::PluginControlPanel(PluginViewImpl& owner)
    : view(owner), parameters(new (*Strova::Detail::kStandardAllocator) PluginParameters(owner))
{
    chunkListener = [this](u32 code) { OnNotify(code); };
    chunkListener.Connect(view.plugin.GetMetaData().GetSignal());
    SetStyle(Child(ModuleViewStyle(Key("Vst")), "Browser"));
    keys = PluginRecords::PanelTabKeys(view.plugin.GetProcessor().IsSynth());
    for (u32 key : keys)
    {
        if (key == PluginRecords::kParametersKey.value)
            AddItem_(TabStyle("Params"), WView(), *parameters);
        else
        {
            Strova::Reference<RAZ::Object> page(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
            page->SetID(Key(key));
            AddItem_(TabStyle(key == PluginRecords::kPatchLibraryClass ? "Cloud" : "Files"), WView(), *page);
        }
    }
    pages->EnableClip(true);
    SelectTab(0);
    Restore();
}

PluginControlPanel::~PluginControlPanel() { Store(); }

void PluginControlPanel::OnUpdate() { parameters->Update(); }

u32 PluginControlPanel::GetTab() const { return pages->GetIndex(); }

void PluginControlPanel::SelectTab(u32 index)
{
    if (index < pages->GetNumItems()) pages->SetIndex(index);
}

u16 PluginControlPanel::OnEncode(Strova::Data::Encoder& encoder) const
{
    Strova::Array<Strova::Array<u8>> bodies;
    Strova::Array<PluginRecords::PanelRecord> records;
    for (u32 key : keys)
    {
        Strova::Array<u8> body;
        if (key == PluginRecords::kParametersKey.value)
        {
            Strova::Array<u8> own;
            Strova::Data::Encoder inner(own);
            const u16 version = parameters->OnEncode(inner);
            body = PluginRecords::FrameChunk(version, own.GetView());
        }
        bodies.Push(std::move(body));
    }
    for (u32 i = 0; i < keys.GetSize(); ++i) records.Push(PluginRecords::PanelRecord{keys[i], bodies[i].GetView()});
    const u32 tab = GetTab();
    const Strova::Array<u8> bytes = PluginRecords::EncodePanel(u8(tab < 256 ? tab : 0), records.GetView());
    encoder.Append(bytes.GetData(), bytes.GetSize());
    return PluginRecords::kControlPanelVersion;
}

bool PluginControlPanel::OnDecode(u16 version, Strova::Data::Decoder& decoder)
{
    if (version != PluginRecords::kControlPanelVersion) return false;
    const u32 size = decoder.GetRemaining();
    PluginRecords::PanelState state;
    if (!PluginRecords::DecodePanel(Strova::ArrayViewOfType<const u8>(decoder.Take(size), size), state)) return false;
    if (!keys.Empty())
        for (const PluginRecords::PanelRecord& record : state.records)
        {
            if (record.key != PluginRecords::kParametersKey.value) continue;
            PluginRecords::Chunk chunk;
            if (!PluginRecords::ReadChunk(record.body, chunk)) continue;
            Strova::Data::Decoder inner(chunk.body.data, chunk.body.size);
            parameters->OnDecode(chunk.version, inner);
        }
    SelectTab(state.tab);
    return true;
}

void PluginControlPanel::Store() const
{
    Strova::Array<u8> body;
    Strova::Data::Encoder encoder(body);
    const u16 version = OnEncode(encoder);
    const Strova::Array<u8> chunk = PluginRecords::FrameChunk(version, body.GetView());
    StoreBytes(view.plugin.GetMetaData(), PluginRecords::kControlPanelKey, chunk.GetView());
}

void PluginControlPanel::Restore()
{
    const Strova::Array<u8>* stored = QueryBytes(view.plugin.GetMetaData(), PluginRecords::kControlPanelKey);
    if (!stored)
    {
        OnReset();
        return;
    }
    PluginRecords::Chunk chunk;
    if (!PluginRecords::ReadChunk(stored->GetView(), chunk)) return;
    Strova::Data::Decoder decoder(chunk.body.data, chunk.body.size);
    OnDecode(chunk.version, decoder);
}

void PluginControlPanel::OnNotify(u32 code)
{
    if (code == kReset)
        OnReset();
    else if (code == kDecoded)
        Restore();
    else if (code == kEncoding)
        Store();
}
} // namespace Tessaline
