// An Orisca drum kit moved into a group by the product's own ways: "Encapsulate" over the
// selection, a frame dragged onto a module of another group, and "Export Group" then "Import
// Group". Each must leave the kit's groups and zones as they were.
#include "app/interface/clipboard.h"
#include "app/interface/groups.h"
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/interface/tests/model_support.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/root.h"
#include "engine/interfaces.h"
#include "orisca/engine.h"
#include "orisca/group_edit.h"
#include "orisca/tests/support.h"
#include "quib/interface_slot.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Tessaline;
using Strova::u8;

Engine::Module& CreateOrisca(Zove::Network& network) { return *OriscaX::Engine::Create(network); }

// Each group's label and each zone's stored record (its sample's path, range and properties).
std::vector<std::string> Describe(const OriscaX::Engine& engine)
{
    std::vector<std::string> lines;
    for (const SamplerV3::Group& group : engine.GetComponent().groups)
    {
        std::string line;
        for (wchar_t c : SamplerV3::GetLabel(group)) line.push_back(char(c));
        for (const SamplerV3::Zone& zone : group.zones)
        {
            Strova::Array<u8> bytes;
            Strova::Data::Encoder encoder(bytes);
            zone.Encode(encoder);
            line += " |";
            for (u8 b : bytes) line += ' ' + std::to_string(b);
        }
        lines.push_back(line);
    }
    return lines;
}

// A root holding an Orisca kit of eight pads from key 36, one group a pad, each over a WAV file.
struct KitRig
{
    KitRig()
    {
        library = DSP::AquireLibrary(*rig.patch.patch.pool, &DSP::Sample::Create);
        Engine::AquireModuleFactory(rig.network).GetValue().Insert(OriscaX::Engine::kClass.classID.value, &CreateOrisca);
        kit = NewKit(*rig.root);
        const char* names[] = {"Kick", "Rim", "Snare", "Clap", "Hat", "Open", "Tom", "Crash"};
        Zove::Transaction edit(rig.network);
        for (int i = 0; i < 8; ++i)
        {
            const std::string file = std::string("kits/") + names[i] + ".wav";
            folder.Write(file, OriscaTest::Rig::WavBytes(100));
            auto& sample = const_cast<DSP::Sample&>(DSP::Sample::Retrieve(folder.Wide(file)));
            SamplerV3::Group& pad = SamplerV3::Group::Create(kit->GetComponent());
            SamplerV3::SetLabel(pad, Strova::MakeView(L"Pad"));
            OriscaX::SetKeyRange(OriscaX::AddZone(edit, pad, sample), 36 + i, 36 + i, 1);
        }
        before = Describe(*kit);
    }
    OriscaX::Engine* NewKit(Engine::Group& in)
    {
        Zove::Transaction edit(rig.network);
        const Strova::Reference<OriscaX::Engine, false> made(OriscaX::Engine::Create(rig.network));
        in.AddModule(*made);
        return made.Get();
    }
    iGroup& Interface(Engine::Group& group) { return iStructure::Aquire(rig.network)->AquireInterface(group); }
    // The only Orisca engine directly inside the group.
    static OriscaX::Engine* KitIn(Engine::Group& group)
    {
        OriscaX::Engine* found = nullptr;
        for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
            if (c->IsKindOf(OriscaX::Engine::kObjectType))
            {
                EXPECT_EQ(found, nullptr) << "one kit";
                found = static_cast<OriscaX::Engine*>(static_cast<Zove::Module*>(c));
            }
        return found;
    }
    void ExpectTheKit(Engine::Group& group)
    {
        OriscaX::Engine* moved = KitIn(group);
        ASSERT_NE(moved, nullptr);
        const std::vector<std::string> after = Describe(*moved);
        ASSERT_EQ(after.size(), 9u) << "the engine's first group and the eight pads";
        EXPECT_EQ(after, before);
        // The drum map the event player's lanes read is made again from the pads.
        moved->ForceActive(true);
        rig.network.Refresh();
        auto* map = Quib::FindInterface<Tessaline::Engine::iDrumMap>(*moved);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->GetElements().GetSize(), 8u);
        moved->ForceActive(false);
    }

    ModelTest::Rig rig;
    Testing::TempFolder folder;
    Strova::Reference<Strova::Object> library;
    OriscaX::Engine* kit = nullptr;
    std::vector<std::string> before;
};

TEST(OriscaGrouping, EncapsulatingTheKitKeepsItsPads)
{
    KitRig k;
    ASSERT_EQ(k.before.size(), 9u);
    iGroup& root = k.Interface(*k.rig.root);
    root.Select(*k.kit);
    const Strova::Reference<Engine::Group, false> made = Detail::Encapsulate(root);
    EXPECT_EQ(KitRig::KitIn(*k.rig.root), nullptr) << "the selected kit went";
    k.ExpectTheKit(*made);
}

// A frame dragged into another group: without Option a move, with it a copy. Dropped on the
// group's free area, a move leaves the kit where it was and a copy joins the group; dropped on a
// module's frame, the dragged kit itself replaces that module.
TEST(OriscaGrouping, DraggingTheKitsFrameIntoAnotherGroupKeepsItsPads)
{
    KitRig k;
    Engine::Group& other = k.rig.NewGroup(1, 0, 0, 2);
    iGroup& into = k.Interface(other);
    Add(into, *CloneForMoveOrCopy(k.rig.network, *k.kit, false), true);
    EXPECT_EQ(KitRig::KitIn(other), nullptr);
    k.ExpectTheKit(*k.rig.root);

    Add(into, *CloneForMoveOrCopy(k.rig.network, *k.kit, true), true);
    k.ExpectTheKit(other);
    k.ExpectTheKit(*k.rig.root);

    const Strova::Reference<OriscaX::Engine, false> target(KitRig::KitIn(other));
    const Strova::Reference<Engine::Module, false> dragged = CloneForMoveOrCopy(k.rig.network, *k.kit, false);
    Replace(into, *target, *dragged);
    EXPECT_NE(target->GetParent(), &other) << "the module dropped on went";
    EXPECT_EQ(KitRig::KitIn(other), k.kit) << "the dragged engine itself moved";
    k.ExpectTheKit(other);
}

// "Export Group" saves the root as a group file, "Import Group" opens one into the root.
TEST(OriscaGrouping, ExportingAndImportingTheGroupKeepsThePads)
{
    KitRig k;
    const Strova::Address mode(Strova::ObjectOf<bool>::GetTypeIndex(), Engine::Root::kImportExportGroup);
    k.rig.root->OnStoreObject(mode, Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                          Strova::ObjectOf<bool>(true)));
    Strova::Array<wchar_t> path = k.folder.Wide("kit.");
    path.Push(Engine::Group::kFileExtension);
    ASSERT_TRUE(k.rig.root->Save(path.GetView(), false));
    {
        Zove::Transaction edit(k.rig.network);
        k.rig.root->RemoveModule(*k.kit);
    }
    ASSERT_EQ(KitRig::KitIn(*k.rig.root), nullptr);
    ASSERT_TRUE(k.rig.root->Open(path.GetView()));
    k.rig.root->OnRemoveObject(mode);
    k.ExpectTheKit(*k.rig.root);
}
} // namespace
