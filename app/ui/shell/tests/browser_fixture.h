/*
 * Gives each test a FileBrowser built on a live instance, with its mounts and files under the
 * test's control. SetUp installs an empty fake mount table before it builds the browser, and
 * TearDown releases the browser before it takes that table away. Tests write folders and files
 * through the temporary tree and read the outcome back as plain strings and indexes. They act on
 * the browser by setting the list's selection directly or by handing a message to its directory.
 */
#pragma once
// A file browser of a live instance on the desktop (recording renderer, product styles), over
// a temporary folder and a mount table the test writes.
#include "app/constants.h"
#include "app/tests/app_support.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/shell/tests/fake_audition_bar.h"
#include "app/ui/styles.h"
#include "app/ui/tests/widgets_world.h"
#include "platform/volumes/volumes.h"
#include "strova/glx/standard_messages.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ShellTest
{
using namespace Strova;
using Tessaline::FileBrowser;
using Tessaline::WText;
using Tessaline::WView;

inline std::string Narrow(Strova::ArrayViewOfType<const wchar_t> text) { return WidgetsTest::Narrow(text); }

class BrowserFixture : public AppTest::Fixture
{
protected:
    void SetUp() override
    {
        AppTest::Fixture::SetUp();
        WidgetsTest::World::Get();
        Tessaline::Styles::Aquire(Tessaline::kClass);
        MountOnly({});
        instance = &Create(AddHost());
        browser = Reference<FileBrowser>(new (*Strova::Detail::kStandardAllocator) FileBrowser(*instance, *hints));
        // Holds the value that bars.last has at this moment; a bar recorded later does not change
        // it.
        bar = bars.last;
    }
    void TearDown() override
    {
        // The browser goes first, while the mount table and the base fixture still stand. The
        // environment is then reset because it points at a member of this fixture.
        browser = Reference<FileBrowser>();
        Platform::Volumes::SetEnvironment(nullptr);
        AppTest::Fixture::TearDown();
    }

    // The mount table holds just these mount points.
    void MountOnly(const std::vector<std::string>& points)
    {
        // Each call replaces the whole table, so an empty list means no mounts at all.
        mounts.mountInfo.clear();
        int id = 40;
        // One mountinfo line per point with its own id: "/media/a" alone gives "40 1 8:1 /
        // /media/a rw shared:1 - ext4 /dev/sda1 rw". Spaces separate the fields, so a point
        // containing one must come already escaped as \040.
        for (const std::string& point : points)
            mounts.mountInfo += std::to_string(id++) + " 1 8:1 / " + point + " rw shared:1 - ext4 /dev/sda1 rw\n";
        Platform::Volumes::SetEnvironment(&mounts);
    }

    // A folder of the temporary tree, with its stroke.
    WText Dir(const std::string& name)
    {
        // Makes missing parents too and accepts a folder that exists, so nested names and repeated
        // calls are fine.
        std::filesystem::create_directories(files.Native(name));
        return AppTest::Wide(files.Native(name) + "/");
    }
    void Touch(const std::string& name, const std::string& bytes = "x") { files.Write(name, bytes); }
    bool Has(const std::string& name) const { return std::filesystem::exists(files.Native(name)); }

    std::vector<std::string> Names() const
    {
        // Keeps the directory's item order and marks folders: a folder "a" and a file "b.txt" read
        // as "a/" and "b.txt".
        std::vector<std::string> names;
        for (const FileBrowser::Item& item : browser->GetDirectory().GetItems())
            names.push_back(Narrow(item.name.GetView()) + (item.folder ? "/" : ""));
        return names;
    }
    std::vector<std::string> Crumbs() const
    {
        std::vector<std::string> names;
        for (const FileBrowser::DirState& entry : browser->GetBreadcrumb())
            names.push_back(Narrow(entry.name.GetView()));
        return names;
    }
    std::vector<u32> Selected() const
    {
        RAZ::AbstractList::Selection selection;
        browser->GetDirectory().GetList().OnGetSelection(selection);
        std::vector<u32> out;
        for (const auto& entry : selection)
            out.push_back(entry.key);
        return out;
    }
    void SelectOnly(std::initializer_list<u32> indexes)
    {
        RAZ::Vector& list = browser->GetDirectory().GetList();
        // Clearing first makes the given indexes the whole selection; an empty list leaves nothing
        // selected.
        list.SelectNone();
        for (u32 i : indexes)
        {
            list.selectFlags |= 0x40;
            list.Select(i);
        }
        list.selectFlags = 0x80;
    }
    // A message sent to the directory list as if from its list.
    bool Tell(RAZ::Msg& message)
    {
        FileBrowser::Directory& directory = browser->GetDirectory();
        // Calls the directory's handler directly with the list as the sender, and returns that
        // handler's own answer.
        return directory.OnMessage(directory.GetList(), message);
    }

    FakeAuditionBars bars;
    // The volumes layer is given this object's address, so it must stay in place until TearDown
    // resets the environment.
    Platform::Volumes::Fake mounts;
    Testing::TempFolder files{"browser"};
    Tessaline::Instance* instance = nullptr;
    // Declared before the browser, which is constructed from it, so that it is destroyed after it.
    Reference<Tessaline::HintFile> hints{new (*Strova::Detail::kStandardAllocator) Tessaline::HintFile()};
    Reference<FileBrowser> browser;
    FakeAuditionBar* bar = nullptr;
};
} // namespace ShellTest
