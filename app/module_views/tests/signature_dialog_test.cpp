// The time signature dialog over a real event player: its three texts, each committed field
// rewriting the others, Return applying all three and Cancel none.
#include "app/module_views/event_player/event_player_view.h"
#include "app/module_views/event_player/signature_dialog.h"
#include "engine/players/tests/event_player_support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <string>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::SignatureDialogContent;

std::wstring Field(Quib::TextEditRow& row)
{
    const auto& text = RAZ::GetText(row.editor->GetContent());
    return std::wstring(text.GetData(), text.GetSize());
}
// The field's edit committing the text.
void Commit(SignatureDialogContent& content, Quib::TextEditRow& row, const wchar_t* text)
{
    RAZ::SetText(row.editor->GetContent(), Array<wchar_t>(MakeView(text)));
    RAZ::TransactionMsg message(RAZ::kTransactionEnd, 0u);
    content.OnMessage(*row.editor, message);
}

struct DialogRig
{
    DialogRig()
    {
        view = Reference<Tessaline::EventPlayerView>(new (*Strova::Detail::kStandardAllocator)
                                                         Tessaline::EventPlayerView(*rig.player));
        view->OnUpdate();
    }
    Reference<SignatureDialogContent> Open()
    {
        return Reference<SignatureDialogContent>(&Tessaline::ShowSignatureDialog(*view, host));
    }
    // The toolkit and the kit come up before any widget.
    struct Kit
    {
        Kit() { KitTest::Kit(); }
    } kit;
    PlayerTest::Rig rig;
    RAZ::Object host;
    Reference<Tessaline::EventPlayerView> view;
};

TEST(SignatureDialog, FieldsRewriteEachOtherAndReturnApplies)
{
    DialogRig r;
    Reference<SignatureDialogContent> dialog = r.Open();
    EXPECT_EQ(Field(*dialog->meter), L"4 / 4");
    EXPECT_EQ(Field(*dialog->unit), L"1/16");
    EXPECT_EQ(Field(*dialog->steps), L"16");

    Commit(*dialog, *dialog->meter, L"3/4");
    EXPECT_EQ(Field(*dialog->steps), L"12");
    Commit(*dialog, *dialog->meter, L"9/8"); // out of range: kept, shown normalised
    EXPECT_EQ(Field(*dialog->meter), L"3 / 4");
    Commit(*dialog, *dialog->unit, L"1/8T");
    EXPECT_EQ(Field(*dialog->unit), L"1/8 T");
    EXPECT_EQ(Field(*dialog->steps), L"9");
    Commit(*dialog, *dialog->steps, L"0");
    EXPECT_EQ(Field(*dialog->steps), L"1");
    Commit(*dialog, *dialog->steps, L"9");

    RAZ::KeyDownMsg enter(System::kKeyReturn, false, Flags<u8>{});
    EXPECT_TRUE(dialog->OnMessage(*dialog->steps->editor, enter));
    EXPECT_EQ(r.rig.player->GetGrid(), 128u);
    EXPECT_EQ(Get<0>(r.rig.player->GetSignature()), 3);
    EXPECT_EQ(Get<1>(r.rig.player->GetSignature()), 4);
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 1152u);
    EXPECT_EQ(r.view->edit.newEventLength, 128u);
}

// Typed as the keyboard does: the field itself takes Return, commits its text and only then
// does the dialog apply, on the next tick.
TEST(SignatureDialog, ReturnInAFieldCommitsTheTypedTextThenApplies)
{
    DialogRig r;
    Reference<SignatureDialogContent> dialog = r.Open();
    RAZ::Object& field = dialog->meter->editor->GetContent();
    RAZ::Event focus(RAZ::Keys::kFocus);
    field.Emit(focus);
    for (wchar_t c : std::wstring(L"3/4"))
    {
        RAZ::KeyCharacterMsg typed(c);
        field.Emit(typed);
    }
    ASSERT_EQ(Field(*dialog->meter), L"3/4");
    RAZ::KeyDownMsg enter(System::kKeyReturn, false, Flags<u8>{});
    field.Emit(enter);
    EXPECT_EQ(Field(*dialog->meter), L"3 / 4") << "committed, shown normalised";
    EXPECT_EQ(Field(*dialog->steps), L"12");
    EXPECT_EQ(Get<0>(r.rig.player->GetSignature()), 4) << "not before the next tick";
    dialog->OnClock(1.0f / 30.0f);
    EXPECT_EQ(Get<0>(r.rig.player->GetSignature()), 3);
    EXPECT_EQ(Get<1>(r.rig.player->GetSignature()), 4);
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 1152u);
}

TEST(SignatureDialog, CommandTOpensItOverTheView)
{
    DialogRig r;
    RAZ::KeyDownMsg key(System::KeyCode(63), false, Flags<u8>{u8(8)});
    EXPECT_TRUE(r.view->OnMessage(*r.view, key));
    // Opening changes nothing until the dialog applies.
    EXPECT_EQ(r.rig.player->GetGrid(), 96u);
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 1536u);
}

TEST(SignatureDialog, CancelChangesNothingAndHalfNotesCount)
{
    DialogRig r;
    Reference<SignatureDialogContent> dialog = r.Open();
    // A denominator the dialog accepts but the quarter arithmetic could not divide by.
    Commit(*dialog, *dialog->meter, L"2/2");
    EXPECT_EQ(Field(*dialog->meter), L"2 / 2");
    EXPECT_EQ(Field(*dialog->steps), L"16");
    Commit(*dialog, *dialog->meter, L"1/1");
    EXPECT_EQ(Field(*dialog->steps), L"16");
    dialog->Close();
    EXPECT_EQ(Get<0>(r.rig.player->GetSignature()), 4);
    EXPECT_EQ(r.rig.player->GetGrid(), 96u);
    EXPECT_EQ(r.rig.player->GetPattern(0).GetLength(), 1536u);
}
} // namespace
} // namespace ModuleViewsTest
