// The slot menu in a toolkit window on Mesa under Xvfb: a right click with xdotool opens it
// for a module, its entries are read back from the toolkit's tree, and a click on the freeze
// entry at its place on screen reaches the freeze dialog's service.
#include "app/interface/tests/model_support.h"
#include "app/views/view_functions.h"
// The services the fake fills, before it.
#include "app/views/slot_menu_services.h"
#include "testing/fake_slot_menu_services.h"

#include "strova/glx/menu.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/vm/compiler/ide_client.h"

#include <cmath>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
using namespace ModelTest;
using namespace Strova::RAZ;
namespace RAZ = Strova::RAZ;
using Strova::Detail::Heap;

// A frame-less object that opens the module's slot menu on a right click.
class Slot : public RAZ::Object
{
public:
    // Takes only a mouse-down whose right-button argument is true; a message without that argument
    // counts as false and is left unhandled. The pointers below are dereferenced unchecked, so the
    // test sets all four before it sends a click.
    bool OnMessage(RAZ::Object&, Msg& message) override
    {
        if (message.key != Keys::kMouseDown || !ReadArgument<bool>(message, Keys::kRmb, false)) return false;
        // The menu has to exist before it can be filled, and keeping the reference lets the test
        // walk its entries later.
        menu = OpenContextMenu(*style);
        Tessaline::PopulateSlotMenu(*root, *group, *module, *menu);
        return true;
    }
    const Style* style = nullptr;
    Tessaline::RootView* root = nullptr;
    Tessaline::iGroup* group = nullptr;
    Tessaline::Engine::Module* module = nullptr;
    Strova::Reference<Menu> menu;
};

class SlotMenuX11 : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        // A fatal assertion in the call above returns only from that call, so the failure has to
        // be checked here to stop the rest of the set-up.
        if (HasFatalFailure()) return;
        texts[L"m.txt"] = kSheet;
        RazTest::MemoryLocator::Serve(*files, texts);
        // The 5 is the length of "m.txt" without its terminator; the name has to match the key put
        // into the map above.
        sheet = &Strova::RAZ::Detail::RetrieveStyleSheet(*pool, Strova::ArrayViewOfType<const wchar_t>(L"m.txt", 5), 1.0f,
                                                         Strova::IDE::Client::GetNull());
        OpenShown(300, 400);
    }
    // Runs even when the set-up stopped early, hence the null checks on the slot and the files.
    // The menu and the slot go before the window that shows them.
    void TearDown() override
    {
        CloseContextMenu();
        if (slot.Get()) slot->Detach();
        slot = nullptr;
        CloseShown();
        if (files.Get())
        {
            Strova::File::FileSystem::Lock lock(*files);
            pool->Flush(lock);
        }
        MesaFixture::TearDown();
    }

    // Entries 120 x 20 and separators 120 x 4, so that each has its place on screen.
    static constexpr const char* kSheet = "Menu: { animate: false; item: { size: 120, 20; }; separator: { size: 120, 4; }; "
                                          "folder: { size: 120, 20; }; option: { size: 120, 20; }; };\n";
    std::map<std::wstring, std::string> texts;
    Strova::RAZ::StyleSheet* sheet = nullptr;
    Testing::FakeSlotMenuServices services;
    Rig rig;
    // Built from the rig, so it must stay declared after it: members are initialised in
    // declaration order.
    Group& group = rig.NewGroup(1, 0, 1, 1);
    // Only the address of these bytes is used, as a root view pointer that is not null; no such
    // object lives here, so nothing on the tested path may read through it.
    alignas(8) char token[8] = {};
    Strova::Reference<Slot> slot;
};

TEST_F(SlotMenuX11, ARightClickOpensTheMenuAndTheFreezeEntryOpensTheDialog)
{
    Tessaline::Engine::Module& instrument = rig.Node(group, "inst", "e", "ss");
    services.modes[&instrument] = {{1, true}};
    slot = Strova::Reference<Slot>(new (Heap()) Slot());
    slot->style = sheet->QueryChildByID(Strova::Key("Menu"), nullptr);
    ASSERT_NE(slot->style, nullptr);
    slot->root = reinterpret_cast<Tessaline::RootView*>(token);
    slot->group = &Tessaline::iStructure::Aquire(rig.network)->AquireInterface(group);
    slot->module = &instrument;
    slot->SetParent(*window->container);
    slot->SetAlignment(kPositioningAbsolute, kOrientationNear, kOrientationNear);
    // Placed at the window's near corner, the 80 x 40 slot has its centre at 40, 20, where the
    // pointer goes next.
    SetBounds(*slot, Strova::Key("test"), Size(80, 40), Size(80, 40));
    ASSERT_TRUE(Until([&] { return slot->size.width == 80.0f; }));

    // Two positions a pixel apart make sure the pointer really moves, even if it already rested on
    // the target.
    Do({"mousemove", "--window", WindowId(), "40", "21"});
    Do({"mousemove", "--window", WindowId(), "40", "20"});
    ASSERT_TRUE(Until([&] { return window->GetMousePosition() == Point(40.0f, 20.0f); }));
    usleep(450000); // past the double-click interval
    Do({"click", "3"});
    // The reference stays null until the slot has handled the click, so it is tested before the
    // menu is asked anything.
    ASSERT_TRUE(Until([&] { return slot->menu.Get() && slot->menu->IsOpen(); }));

    // Hides the fixture's map of the same name within this test.
    std::vector<std::string> texts;
    RAZ::Object* freeze = nullptr;
    for (Core::Object* c = slot->menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        auto& entry = static_cast<RAZ::Object&>(*c);
        std::string text;
        for (wchar_t w : GetText(entry).GetView()) text += static_cast<char>(w);
        // An entry without text, such as a separator, is recorded as "-", so the list below checks
        // the grouping as well as the order.
        texts.push_back(text.empty() ? "-" : text);
        if (text == "Instrument Freeze") freeze = &entry;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"-", "Instrument Freeze", "-", "Encapsulate", "Add Mixer", "Insert Before",
                                               "Insert After", "Replace", "-", "Remove", "-", "Copy", "Paste",
                                               "Duplicate"}));
    ASSERT_NE(freeze, nullptr);
    // The entry has no usable place until layout gives it a height.
    ASSERT_TRUE(Until([&] { return GetAbsRect(*freeze).size.height > 0.0f; }));
    const Rect at = GetAbsRect(*freeze);
    // Aims at the entry's centre: one of 120 x 20 with its origin at 40, 30 would be clicked at
    // 100, 40.
    const std::string x = std::to_string(std::lround(at.origin.x + at.size.width / 2));
    const std::string y = std::to_string(std::lround(at.origin.y + at.size.height / 2));
    Do({"mousemove", "--window", WindowId(), x, y});
    usleep(450000);
    Do({"click", "1"});
    ASSERT_TRUE(Until([&] { return services.calls.size() == 2; }));
    using Call = std::pair<std::string, const Tessaline::Engine::Module*>;
    // The order counts: the purge, which carries no module, comes before the dialog is shown for
    // the instrument.
    EXPECT_EQ(services.calls, (std::vector<Call>{{"purge", nullptr}, {"show 1", &instrument}}));
}
} // namespace
