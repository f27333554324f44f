// The history pane over a real instance's network: entries newest first with the start last,
// undone steps disabled, choosing an entry undoes or redoes to it, the header's read-outs and
// clearing.
#include "app/ui/shell/history_view.h"

#include "app/ui/shell/tests/shell_instance.h"
#include "strova/glx/standard_messages.h"
#include "testing/user_locale.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <charconv>
#include <set>
#include <vector>

namespace ShellTest
{
namespace
{
using Tessaline::HistoryView;

// These tests drive the history pane by hand: edits, undo and redo go to the instance's network,
// and a clock tick followed by an update brings the pane in line with it. Rows run against time,
// so with n steps row 0 is the newest step and row n is "Init". The network's offset counts undone
// steps, which makes it the index of the selected row as well. Choosing a row changes the network
// at once, while the labels follow at the next Refresh.
struct History : InstanceFixture
{
    void SetUp() override
    {
        InstanceFixture::SetUp();
        // Drops whatever steps the base set-up recorded, so the tests can count from zero.
        network().Reset();
        view = KitTest::Make<HistoryView>(*instance);
        view->SetParent(*owner);
    }
    void TearDown() override
    {
        // The view goes first, because it was built on the instance and parented to the owner that
        // the base fixture tears down.
        view = nullptr;
        InstanceFixture::TearDown();
    }
    Zove::Network& network() { return instance->GetNetwork(); }
    // One named step on the root module: its state before and after.
    void Edit(const wchar_t* label)
    {
        Zove::Module& root = instance->GetRoot();
        // The record is declared after the step, so it is destroyed first, while the transaction
        // it refers to is still alive.
        Zove::Module::Transaction step(root, ArrayViewOfType<const wchar_t>(label));
        Zove::Internal::ModuleRecord record(step.GetModuleTransaction());
    }
    // One clock tick and the update it asked for.
    void Refresh()
    {
        view->OnClock(0.025f);
        RAZ::Detail::UpdateNow(*view);
    }
    struct Entry
    {
        std::string text;
        bool disabled;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> Entries()
    {
        std::vector<Entry> out;
        for (u32 i = 0; i < view->list.GetNumItem(); ++i)
        {
            // The rows are built directly through the list's item callback, with no window needed;
            // the reference keeps each one alive while its text and state are read.
            Reference<RAZ::Object> item(&view->OnCreateItem(i));
            out.push_back({TextOf(*item), item->CheckState(RAZ::Object::kDisabled)});
        }
        return out;
    }
    std::set<u32> Selected()
    {
        RAZ::AbstractList::Selection selection;
        view->list.OnGetSelection(selection);
        std::set<u32> out;
        for (const auto& e : selection)
            out.insert(e.key);
        return out;
    }

    Reference<HistoryView, false> view;
};

TEST_F(History, AnEmptyHistoryShowsInitSelected)
{
    Refresh();
    EXPECT_EQ(TextOf(view->countLabel), "0 items");
    EXPECT_EQ(TextOf(view->sizeLabel), "0.00 mb");
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"Init", false}}));
    EXPECT_EQ(Selected(), (std::set<u32>{0}));
}

// A host that set a German locale showed "0,01 mb" where every other number has a point.
TEST_F(History, TheSizeHasAPointUnderTheHostsLocale)
{
    const Testing::UserLocale host;
    for (const wchar_t* label : {L"Edit 1", L"Edit 2"})
        Edit(label);
    Refresh();
    // to_chars ignores the locale, so the expected text has a point whatever the host set. For
    // example, 10486 bytes divided by 1048576 gives "0.01".
    char model[32];
    const char* end =
        std::to_chars(model, model + sizeof model, double(network().GetByteSize()) / 1048576.0, std::chars_format::fixed, 2).ptr;
    EXPECT_EQ(TextOf(view->sizeLabel), std::string(model, size_t(end - model)) + " mb");
}

TEST_F(History, UndoneStepsAreDisabledAndChoosingAnEntryStepsToIt)
{
    Edit(L"Edit 1");
    Edit(L"Edit 2");
    Edit(L"Edit 3");
    ASSERT_EQ(network().GetNumItem(), 3);
    instance->Undo();
    instance->Undo();
    Refresh();
    EXPECT_EQ(TextOf(view->countLabel), "3 items");
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"Edit 3", true}, {"Edit 2", true}, {"Edit 1", false}, {"Init", false}}));
    // Two of three steps are undone, so the offset is 2 and row 2, "Edit 1", is the current state.
    EXPECT_EQ(Selected(), (std::set<u32>{2}));

    ASSERT_TRUE(view->list.Select(0));
    EXPECT_EQ(network().GetOffset(), 0u) << "both steps redone";
    Refresh();
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"Edit 3", false}, {"Edit 2", false}, {"Edit 1", false}, {"Init", false}}));
    EXPECT_EQ(Selected(), (std::set<u32>{0}));

    ASSERT_TRUE(view->list.Select(3));
    EXPECT_EQ(network().GetOffset(), 3u) << "Init undoes every step";
    // From offset 3 to row 1 is the redo direction: two steps are redone and one stays undone.
    ASSERT_TRUE(view->list.Select(1));
    EXPECT_EQ(network().GetOffset(), 1u);
}

TEST_F(History, TheClockRefreshesOnlyOnAChange)
{
    Refresh();
    Edit(L"Edit 1");
    // An update without a tick must leave the old count, since it is the tick that notices the
    // network's change.
    RAZ::Detail::UpdateNow(*view);
    EXPECT_EQ(TextOf(view->countLabel), "0 items") << "no tick yet";
    Refresh();
    EXPECT_EQ(TextOf(view->countLabel), "1 items");
    EXPECT_EQ(view->seenCount, network().changeCounter);
}

TEST_F(History, ClearLeavesOnlyInit)
{
    Edit(L"Edit 1");
    Edit(L"Edit 2");
    // Leaves one step undone, so clearing has to reset a nonzero offset and not just empty the
    // list.
    instance->Undo();
    Refresh();
    ASSERT_EQ(network().GetOffset(), 1u);
    RAZ::MouseDownMsg::Send(view->clear, *view, false, false);
    EXPECT_EQ(network().GetOffset(), 0u);
    Refresh();
    EXPECT_EQ(TextOf(view->countLabel), "0 items");
    EXPECT_EQ(Entries(), (std::vector<Entry>{{"Init", false}}));
    EXPECT_EQ(Selected(), (std::set<u32>{0}));
}
} // namespace
} // namespace ShellTest
