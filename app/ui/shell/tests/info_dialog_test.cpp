// The "Info" page: the build rows, the "Configure" pop-up only over a stored feature set, its
// menu of named features and the toggles it stores.
#include "app/ui/shell/info_dialog.h"

#include "app/utilities.h"
#include "app/ui/shell/beta_features.h"
#include "quib/dates.h"
#include "quib/kit/tests/instance_fixture.h"
#include "strova/system/osx/osx_app.h"
#include "quib/settings.h"
#include "strova/core/library.h"
#include "strova/glx/menu.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Strova;
using KitTest::Make;

// The tests build the "Info" page inside a preferences dialog, write raw bytes into the library's
// settings and read the page back through its child objects. Features and their names are two
// separate stored settings, and the parsed feature set is cached outside the page. A test
// therefore stores bytes, which drops the cache, then rebuilds the page, and only then looks at
// rows or opens the menu. Menu options are pressed by sending them mouse messages, and the result
// is checked in the stored bytes.
std::wstring TextOf(const RAZ::Object& object)
{
    const Array<wchar_t>& text = RAZ::GetText(object);
    return std::wstring(text.GetData(), text.GetSize());
}

// Walks depth first and puts a parent before its children; the starting object itself is not
// added. The menu tests index options in this order.
void Collect(const RAZ::Core::Object& object, std::vector<const RAZ::Object*>& out)
{
    for (const RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
    {
        out.push_back(static_cast<const RAZ::Object*>(c));
        Collect(*c, out);
    }
}

// Little-endian bytes, as the stored sets hold them: U32(0x10) is 10 00 00 00. The brace list
// keeps the zero bytes, which a C string would end at.
std::string U32(u32 v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

class InfoPage : public KitTest::InstanceTest
{
protected:
    InfoPage() : InstanceTest("shellinfo") {}
    void SetUp() override
    {
        InstanceTest::SetUp();
        // The cached set outlives a single test, so it is dropped before the page is made and
        // again in TearDown.
        Tessaline::DropFeatures();
        owner = Reference<RAZ::Object, false>(Make<RAZ::Object>().Get());
        dialog = Reference<Quib::PrefsDialog, false>(Make<Quib::PrefsDialog>(*owner, *instance).Get());
        // The dialog owns the page; this plain pointer is valid only until TearDown releases the
        // dialog.
        page = &Tessaline::CreateInfoDialog(*dialog);
    }
    void TearDown() override
    {
        // A toggled feature restarts the editors on the next clock tick: it runs here, before the
        // application object that would run it may go.
        System::OSX::App::Acquire().GetSignal(System::kNotificationClock).Notify();
        // Released before the owner it was constructed on.
        dialog = nullptr;
        owner = nullptr;
        Tessaline::DropFeatures();
        InstanceTest::TearDown();
    }
    File::PropertySet& Settings() { return instance->GetLibrary().GetSettings(); }
    // Replaces the setting's bytes and drops the cache, so the next query parses the new bytes.
    // The page itself changes only after Rebuild.
    void Store(u32 key, const std::string& bytes)
    {
        Quib::Detail::StoreSetting(Settings(), Key(key),
                                   ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(bytes.data()),
                                                             static_cast<u32>(bytes.size())));
        Tessaline::DropFeatures();
    }
    std::string Stored(u32 key)
    {
        ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(Settings(), Key(key));
        return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
    }
    void Rebuild()
    {
        page->Update();
        RAZ::Detail::UpdateNow(*page);
    }
    // Each row's key and value.
    std::vector<std::pair<std::wstring, std::wstring>> Rows()
    {
        std::vector<std::pair<std::wstring, std::wstring>> rows;
        // Children of the form's body that are not rows are skipped, so the result holds just key
        // and value pairs in display order.
        for (const RAZ::Core::Object* c = page->buildForm.body->GetFirstChild(); c; c = c->GetNextSibling())
            if (auto* row = dynamic_cast<const Quib::InfoRow*>(c)) rows.emplace_back(TextOf(*row->label), TextOf(*row->editor));
        return rows;
    }
    // Null is a valid answer here: it means the page shows no pop-up.
    const RAZ::Object* Configure()
    {
        for (const RAZ::Core::Object* c = page->featuresForm.body->GetFirstChild(); c; c = c->GetNextSibling())
            if (dynamic_cast<const Quib::Popup*>(c)) return static_cast<const RAZ::Object*>(c);
        return nullptr;
    }
    // The options of the page's menu: text and check mark.
    std::vector<std::pair<std::wstring, bool>> OpenMenu(Reference<RAZ::Menu>& menu)
    {
        menu = RAZ::Menu::Create();
        Data::Dynamic arguments;
        // The pop-up is opened without a window: an empty menu travels in the event's arguments,
        // and the handler of the open event fills it.
        arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                                Reference<Strova::Object>(menu.Get()));
        const RAZ::Object* configure = Configure();
        EXPECT_TRUE(configure);
        // A gtest ASSERT cannot be used in a function that returns a value, so a missing pop-up is
        // recorded above and ends the call here.
        if (!configure) return {};
        EXPECT_TRUE(RAZ::Event::Emit(const_cast<RAZ::Object&>(*configure), RAZ::Keys::kMenuOpen, std::move(arguments)));
        std::vector<const RAZ::Object*> all;
        Collect(*menu, all);
        // Kept in step with the returned list, so options[i] is the object behind entry i. The
        // pointers are not owning and last only as long as the caller holds the menu.
        options.clear();
        std::vector<std::pair<std::wstring, bool>> out;
        for (const RAZ::Object* o : all)
            if (dynamic_cast<const RAZ::Button*>(o) && !TextOf(*o).empty())
            {
                out.emplace_back(TextOf(*o), o->CheckState(RAZ::Object::kSelected));
                options.push_back(const_cast<RAZ::Object*>(o));
            }
        return out;
    }

    Reference<RAZ::Object, false> owner;
    Reference<Quib::PrefsDialog, false> dialog;
    Tessaline::InfoDialog* page = nullptr;
    std::vector<RAZ::Object*> options;
};

TEST_F(InfoPage, BuildRowsShowTheVersionTheBuildDateAndTheArchitecture)
{
    const u32 minutes = static_cast<u32>((Strova::kBuildTime - 1451606400u) / 60);
    const std::wstring date = TextOf(*Make<RAZ::Label>(Quib::TimestampToWString(minutes), 0));
    struct Case
    {
        u32 major, minor, build;
        const wchar_t* shown;
    };
    for (const Case& c : {Case{1, 9, 5, L"1.9.005"}, Case{1, 9, 1234, L"1.9.1234"}, Case{2, 1023, 0, L"2.1023.000"},
                          Case{255, 0, 16383, L"255.0.16383"}})
    {
        // Packs 8 bits of major, 10 of minor and 14 of build. Version 1.9.5 is 16777216 + 147456 +
        // 5 = 16924677. The cases reach the largest value of each field (255, 1023, 16383), and
        // show that the build is padded to three digits but not cut to them.
        page->version = c.major << 24 | c.minor << 14 | c.build;
        Rebuild();
        EXPECT_EQ(Rows(), (std::vector<std::pair<std::wstring, std::wstring>>{
                              {L"Version", c.shown}, {L"Date", date}, {L"Architecture", L"64bit"}}))
            << "rebuilt, never appended";
    }
    EXPECT_EQ(&page->buildForm.GetParent(), page);
    EXPECT_EQ(TextOf(*page->buildForm.header), L"Build");
    ASSERT_EQ(dialog->tabs.tabs.GetSize(), 1u);
    EXPECT_EQ(TextOf(*dialog->tabs.tabs[0].Get()), L"Info");
}

TEST_F(InfoPage, ConfigureListsNamedFeaturesInKeyOrderAndTogglesStoreTheSet)
{
    Rebuild();
    EXPECT_EQ(Configure(), nullptr) << "no stored set, no pop-up";
    ASSERT_EQ(page->featuresForm.body->GetNumChildren(), 1u);
    EXPECT_EQ(TextOf(*static_cast<RAZ::Object*>(page->featuresForm.body->GetFirstChild())), L"Check for Beta Features");

    // Three features, the middle one without a name; names stored out of key order.
    const u32 a = 0x10, b = 0x20, unnamed = 0x30;
    // A count, then five bytes for each feature: its key and a flag byte. Here that is 4 + 3 * 5 =
    // 19 bytes.
    Store(Tessaline::kFeaturesKey, U32(3) + U32(a) + '\1' + U32(b) + '\0' + U32(unnamed) + '\1');
    // A count, then for each name its key, a 16-bit length and the characters. The explicit sizes
    // 5 and 3 are needed because the length's high byte is zero and would end the literal early.
    Store(Tessaline::kFeatureNamesKey, U32(2) + U32(b) + std::string("\x03\0Bee", 5) + U32(a) + std::string("\x01\0A", 3));
    Rebuild();
    ASSERT_NE(Configure(), nullptr);
    EXPECT_EQ(TextOf(*Configure()), L"Configure");

    Reference<RAZ::Menu> menu;
    EXPECT_EQ(OpenMenu(menu), (std::vector<std::pair<std::wstring, bool>>{{L"A", true}, {L"Bee", false}}))
        << "the unnamed feature is not listed";

    RAZ::MouseDownMsg press;
    // Option 1 is "Bee", whose flag goes from 0 to 1 while the other bytes stay as they were.
    options[1]->Send(press, *options[1]);
    EXPECT_EQ(Stored(Tessaline::kFeaturesKey), U32(3) + U32(a) + '\1' + U32(b) + '\1' + U32(unnamed) + '\1');
    EXPECT_TRUE(Tessaline::CheckFeature(Key(b))) << "the cached set was dropped";
    // The menu is still the one opened before the first press, so this toggle must start from the
    // newly stored set, or Bee's flag would be lost.
    options[0]->Send(press, *options[0]);
    EXPECT_EQ(Stored(Tessaline::kFeaturesKey), U32(3) + U32(a) + '\0' + U32(b) + '\1' + U32(unnamed) + '\1')
        << "the unnamed feature keeps its flag";

    // A feature gone from the set does nothing when its option is pressed.
    Store(Tessaline::kFeaturesKey, U32(1) + U32(unnamed) + '\0');
    const std::string before = Stored(Tessaline::kFeaturesKey);
    // The option is for feature 0x10, and the set now holds only 0x30, so the stored bytes must
    // not change.
    options[0]->Send(press, *options[0]);
    EXPECT_EQ(Stored(Tessaline::kFeaturesKey), before);
}

// "Check for Beta Features" takes a left press; a right press is not the button's and goes on
// to the menus.
TEST_F(InfoPage, OnlyALeftPressIsTakenByCheckForBetaFeatures)
{
    Rebuild();
    RAZ::Object& check = *static_cast<RAZ::Object*>(page->featuresForm.body->GetFirstChild());
    ASSERT_EQ(TextOf(check), L"Check for Beta Features");
    // The first argument marks the right button. Send returns whether the object took the message.
    RAZ::MouseDownMsg right(true, false), left(false, false);
    EXPECT_FALSE(check.Send(right, check));
    EXPECT_TRUE(check.Send(left, check)) << "no window: the press is taken and nothing is shown";
}

TEST_F(InfoPage, NamesPastTheirBytesEndTheList)
{
    // The count says three, but the second name claims 9 characters with only 5 left. Reading
    // stops there and keeps the one whole entry, key 7.
    Store(Tessaline::kFeatureNamesKey, U32(3) + U32(7) + std::string("\x02\0ok", 4) + U32(8) + std::string("\x09\0short", 7));
    const auto names = Tessaline::Detail::ReadFeatureNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, 7u);
    EXPECT_EQ(std::wstring(names[0].second.GetData(), names[0].second.GetSize()), L"ok");
}
} // namespace
