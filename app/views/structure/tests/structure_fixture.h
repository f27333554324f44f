#pragma once
// A product instance with its root view, the root group's editing interface and probes added
// to the root group, for the structure view's tests.
#include "app/interface/structure.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/root_view_impl.h"
#include "app/views/structure/structure_view.h"
#include "app/views/vesk_styles.h"
#include "engine/groups/root.h"
#include "engine/tests/support.h"
#include "strova/glx/menu.h"
#include "strova/glx/utilities.h"
#include "zove/network.h"

#include <map>
#include <string>
#include <vector>

namespace StructureTest
{
using namespace Strova;

// Each item's text with whether it takes the mouse, in menu order (sub-menus included).
inline void CollectItems(RAZ::Object& object, std::map<std::string, bool>& items, std::map<std::string, RAZ::Object*>& objects)
{
    const auto& text = RAZ::GetText(object);
    if (text.GetSize())
    {
        const std::string name = ShellTest::Narrow(text);
        items[name] = object.MouseEnabled().Get<0>();
        objects[name] = &object;
    }
    for (RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        CollectItems(*static_cast<RAZ::Object*>(c), items, objects);
    // A folder keeps its sub-menu in its store.
    const auto& entries = object.GetEntries();
    for (u32 i = 0; i < entries.GetSize(); ++i)
    {
        Strova::Object* held = entries.GetValue(i).Get();
        if (held && held != &object && held->Is<RAZ::Menu>()) CollectItems(*static_cast<RAZ::Menu*>(held), items, objects);
    }
}

class Fixture : public ShellTest::InstanceFixture
{
protected:
    void SetUp() override
    {
        InstanceFixture::SetUp();
        root = Reference<Tessaline::RootViewImpl, false>(
            static_cast<Tessaline::RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
        group = &root->structure->AquireInterface(instance->GetRoot());
    }
    void TearDown() override
    {
        view = nullptr;
        root = nullptr;
        probes.clear();
        InstanceFixture::TearDown();
    }
    Tessaline::Engine::Group& Engine() { return group->GetGroup(); }
    // A probe with one input and one output, added to the root group as "Add Module" does.
    EngineTest::Probe& AddProbe(bool stereo = true)
    {
        auto* probe = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
        probes.push_back(Reference<Tessaline::Engine::Module>(probe));
        probe->AddInput(stereo);
        probe->AddOutput(stereo);
        Engine().AddModule(*probe);
        return *probe;
    }
    // The view's content as the structure view's factory makes it: the view or its scroller.
    Reference<RAZ::Object> Create(u8 flags)
    {
        auto made = Tessaline::View::CreateStructure(*root, *group, *Tessaline::veskstyles->contentStructure, flags);
        auto* port = made->Is<RAZ::ViewPort>() ? static_cast<RAZ::ViewPort*>(made.Get()) : nullptr;
        view = Reference<Tessaline::StructureView>(
            static_cast<Tessaline::StructureView*>(port ? &port->GetContent() : made.Get()));
        return made;
    }
    // Announces a structural change and runs the view's update.
    void Rebuild()
    {
        view->OnNotify(Strova::Flags<u32>(Tessaline::kStructureChanged));
        view->OnUpdate();
    }

    // The label of the newest undo step.
    std::wstring LastStep()
    {
        Zove::Network& network = instance->GetNetwork();
        const auto label = network.GetHistoryDescription(*network.GetNewest()->GetPrev());
        return std::wstring(label.GetData(), label.GetSize());
    }

    Reference<Tessaline::RootViewImpl, false> root;
    Tessaline::iGroup* group = nullptr;
    Reference<Tessaline::StructureView> view;
    std::vector<Reference<Tessaline::Engine::Module>> probes;
};
} // namespace StructureTest
