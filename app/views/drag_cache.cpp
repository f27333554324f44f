#include "app/views/drag_cache.h"

#include "app/interface/import.h"
#include "app/ui/drag_manager.h"
#include "app/ui/shell/editor.h"
#include "app/views/module_from_sample.h"
#include "dsp/sample_ref.h"
#include "engine/module.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/window.h"
#include "zove/network.h"

#include <vector>

namespace Tessaline
{
DragCache::DragCache(Zove::Network& owner) : network(owner)
{
    m_start = [this](Strova::RAZ::Object& source) { OnDragStart(source); };
    m_end = [this](Strova::RAZ::Object& source) { OnDragEnd(source); };
    if (Strova::RAZ::Core::desktop)
    {
        Strova::RAZ::Core::desktop->ConnectOnDragStart(m_start);
        Strova::RAZ::Core::desktop->ConnectOnDragEnd(m_end);
    }
}

DragCache::~DragCache() = default;

void DragCache::OnDragStart(Strova::RAZ::Object& source)
{
    using Strova::RAZ::GetDragPayload;
    if (auto* paths = GetDragPayload<DragFilesPayload>(source))
    {
        if (paths->GetValue().Empty()) return;
        // Made before the user has dropped anything: a file that cannot be read is told once,
        // by the drop that opens it, not also here at the start of a drag that may go nowhere.
        // What waited for the user before, and what a module that was made says, stay.
        std::vector<Strova::Array<wchar_t>> waiting;
        const auto take = [this, &waiting]
        {
            for (Strova::Array<wchar_t> text = network.GetNextMessage(); !text.Empty(); text = network.GetNextMessage())
                waiting.push_back(std::move(text));
        };
        take();
        const std::size_t before = waiting.size();
        Strova::Reference<Engine::Module, false> made = CreateModule(network, paths->GetValue()[0].GetView());
        take();
        const bool ready = !made.IsNull() && made.Get();
        if (!ready) waiting.resize(before);
        for (const Strova::Array<wchar_t>& text : waiting)
            network.PostMessage(text.GetView());
        if (ready) m_module = made.Get();
        return;
    }
    if (auto* samples = GetDragPayload<DSP::SampleRefList>(source))
    {
        if (samples->GetValue().Empty() || samples->GetValue()[0].sample.IsNull()) return;
        m_module = &CreateModuleFromSample(network, *samples->GetValue()[0].sample);
        return;
    }
    if (auto* module = GetDragPayload<Engine::Module>(source)) m_module = module;
    // The plug-in pane hands its new module on under the network's own module class.
    else if (auto* made = GetDragPayload<Zove::Module>(source); made && dynamic_cast<Engine::Module*>(made))
        m_module = made;
}

void DragCache::OnDragEnd(Strova::RAZ::Object&) { Clear(); }

void DragCache::Clear() { m_module = Strova::Reference<Zove::Module>(); }

Engine::Module* DragCache::GetModule() const
{
    return m_module.IsNull() ? nullptr : static_cast<Engine::Module*>(m_module.Get());
}

Strova::Address DragCache::GetAddress()
{
    return Strova::Address(Strova::RunTimeTypeIndex<DragCache>::value, Strova::Key(""));
}

void DragCache::Publish() { network.GetRoot().OnStoreObject(GetAddress(), Strova::Reference<Strova::Object>(this)); }

void DragCache::Withdraw()
{
    Strova::Object* found = nullptr;
    network.GetRoot().OnQueryObject(GetAddress(), found);
    if (found == this) network.GetRoot().OnRemoveObject(GetAddress());
}

Engine::Module* GetDragModule(Zove::Network& network)
{
    Strova::Object* found = nullptr;
    network.GetRoot().OnQueryObject(DragCache::GetAddress(), found);
    auto* cache = dynamic_cast<DragCache*>(found);
    return cache ? cache->GetModule() : nullptr;
}

Engine::Module* GetDragModule(Strova::RAZ::Window& window)
{
    // The content of a patch's window is an editor of one of its modules.
    auto* editor = dynamic_cast<Editor*>(&window.GetContent());
    if (!editor) return nullptr;
    return GetDragModule(editor->GetModule().GetTopNetwork());
}
} // namespace Tessaline
