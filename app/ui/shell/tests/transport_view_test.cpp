/*
 * Drives a TransportView in a toolkit window against a hosted instance, checking both directions:
 * presses and edits going out to the transport, and transport state coming back into the widgets.
 * Click and SendTempo hand messages straight to the view's OnMessage, so a test sees whether the
 * view took the message as well as what it did. What the view shows through OnUpdate changes once
 * UpdateNow or Settle has run, so one of them stands between such a change and its check. The last
 * test needs no window: it checks that the style sheet has the blocks the widgets look up by name.
 */
#include "app/ui/shell/transport_view.h"
#include "app/ui/hints.h"
#include "app/ui/shell/tests/windowed_instance_fixture.h"
#include "app/ui/tests/product_sheet.h"
#include "engine/groups/transport.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/window.h"
#include "zove/ext_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using namespace Strova;
using Tessaline::TransportView;

class TransportViewTest : public ShellTest::WindowedInstanceFixture
{
protected:
    void SetUp() override
    {
        // The base comes first: it makes the instance whose transport and external input the view
        // takes by reference.
        WindowedInstanceFixture::SetUp();
        view = Reference<TransportView>(new (*Strova::Detail::kStandardAllocator)
                                            TransportView(instance->GetRoot().GetTransport(), instance->GetExtIn()));
        window->SetContent(*view);
        Settle();
    }
    void TearDown() override
    {
        // The view goes before the instance does: it holds references into the instance, and its
        // destructor still has to take its listener off the transport's signal.
        window->SetContent(Null());
        view = nullptr;
        WindowedInstanceFixture::TearDown();
    }
    Zove::ExtIn& ExtIn() { return instance->GetExtIn(); }
    // Runs the pending update and lets every enter and exit finish.
    void Settle()
    {
        // The count is fixed and nothing checks that the transitions are over, so a much longer
        // enter or exit would need more rounds.
        for (int i = 0; i < 80; ++i)
        {
            UpdateNow(*view);
            Tick();
        }
    }
    // Calls the view's handler directly, with no hit test, so it can also press a button that is
    // out of the window. The result is what OnMessage answered: true when the view took the press.
    bool Click(RAZ::Object& source)
    {
        RAZ::Event down(RAZ::Keys::kMouseDown);
        return view->OnMessage(source, down);
    }
    // What the field sends when its value is v (the test widens its range to reach any v).
    void SendTempo(float v)
    {
        // The field's own range of 1 to 999 would keep values such as 0 or 999.95 from reaching
        // OnMessage. The wide range stays on the field afterwards, so a test that needs the real
        // one must set it again.
        view->tempoField.SetRange(-10000.0f, 10000.0f, 0.0f);
        view->tempoField.SetValue(v);
        RAZ::Event transaction(RAZ::Keys::kTransaction);
        EXPECT_TRUE(view->OnMessage(view->tempoField, transaction));
    }
    // Both conditions count: a finished exit takes the group out of the view, and the play button
    // has a window only while its parents are in one.
    bool GroupShown() const { return &view->group.GetParent() == view.Get() && view->playButton.HasWindow(); }

    Reference<TransportView> view;
};

// The range is checked before the first SendTempo, which replaces it.
TEST_F(TransportViewTest, TempoFieldValuesReachTheTransportClampedAndInBeatsPerSecond)
{
    EXPECT_EQ(Get<0>(view->tempoField.GetRange()), 1.0f);
    EXPECT_EQ(Get<1>(view->tempoField.GetRange()), 999.0f);
    EXPECT_FLOAT_EQ(view->tempoField.GetDefault(), 120.0f);
    const Tessaline::HintEntry* hint = Tessaline::GetHint(view->tempoField);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(Tessaline::HintKey(*hint), Key("BPM"));
    EXPECT_FLOAT_EQ(view->tempoField.GetValue(), ExtIn().tempo * 60.0f) << "shows the transport's tempo";
    struct Case
    {
        float sent, bpm;
    };
    // 999.9, not the field's own 999, is the top; the bottom is 1.
    const Case cases[] = {{90.0f, 90.0f}, {0.25f, 1.0f}, {-5.0f, 1.0f}, {999.5f, 999.5f}, {999.95f, 999.9f}, {4000.0f, 999.9f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sent);
        SendTempo(c.sent);
        // The transport holds beats per second: 90 sent gives 1.5, while 999.95 is cut to 999.9
        // and gives 16.665.
        EXPECT_FLOAT_EQ(ExtIn().tempo, c.bpm / 60.0f);
    }
}

TEST_F(TransportViewTest, ZeroIsNotSentAndTheFieldShowsTheTempoAgain)
{
    SendTempo(150.0f);
    ASSERT_FLOAT_EQ(ExtIn().tempo, 2.5f);
    // OnMessage sends nothing for 0 and asks for an update instead; that update writes 2.5 * 60 =
    // 150 over the 0 in the field.
    SendTempo(0.0f);
    EXPECT_FLOAT_EQ(ExtIn().tempo, 2.5f);
    UpdateNow(*view);
    EXPECT_FLOAT_EQ(view->tempoField.GetValue(), 150.0f);
}

// Typed into the field: text that reads as no tempo at all (ToFloat gives 0) leaves the tempo
// alone and the field shows it again, instead of the field's bottom end of 1 BPM.
TEST_F(TransportViewTest, TypedTextThatReadsAsZeroKeepsTheTempo)
{
    RAZ::DragEdit& field = view->tempoField;
    const auto shown = [&field]
    {
        UpdateNow(field);
        return std::wstring(field.text.value.GetData(), field.text.value.GetSize());
    };
    struct Case
    {
        const wchar_t* typed;
        float bpm;
        const wchar_t* shows;
    };
    // The first four read as 0, -0.0 included since it compares equal to 0, and keep 150. "0.25"
    // is a real number, so it passes the text converter and the field's range lifts it to 1.
    const Case cases[] = {{L"abc", 150.0f, L"150.0"}, {L"0", 150.0f, L"150.0"}, {L"", 150.0f, L"150.0"},
                          {L"-0.0", 150.0f, L"150.0"}, {L"90", 90.0f, L"90.0"}, {L"0.25", 1.0f, L"1.0"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "typed \"" << std::wstring(c.typed) << "\"");
        SendTempo(150.0f);
        // Puts back the range the constructor gave, which SendTempo has just widened; without it
        // "0.25" would stay 0.25 in the field.
        field.SetRange(1.0f, 999.0f, 0.0f);
        Settle();
        ASSERT_FLOAT_EQ(ExtIn().tempo, 2.5f);
        field.OnMouseClick(2);
        field.text.SetValue(Array<wchar_t>(ArrayViewOfType<const wchar_t>(c.typed)));
        for (RAZ::Transaction stage : {RAZ::kTransactionBegin, RAZ::kTransactionPerform, RAZ::kTransactionEnd})
            RAZ::TransactionMsg::Emit(field, stage, 0);
        EXPECT_FLOAT_EQ(ExtIn().tempo, c.bpm / 60.0f);
        Settle();
        EXPECT_FLOAT_EQ(field.GetValue(), c.bpm);
        EXPECT_EQ(shown(), c.shows);
    }
}

TEST_F(TransportViewTest, ExternalSyncWithdrawsRestartPlayAndTempoUntilTheSyncButtonTurnsItOff)
{
    ASSERT_TRUE(GroupShown());
    EXPECT_FALSE(view->tempoField.CheckState(RAZ::Object::kDisabled));
    // Any place other than 0 will do, so that the restart shows as a change.
    ExtIn().songPosition = 77;
    EXPECT_TRUE(Click(view->restartButton));
    EXPECT_EQ(ExtIn().songPosition, 0u);

    EXPECT_TRUE(Click(view->syncButton));
    ASSERT_TRUE(ExtIn().ExternalSyncEnabled());
    // The host's tempo, which the external input follows.
    ExtIn().tempo = 2.25f;
    // The tempo was written directly, with no notification, so the test asks for the update
    // itself. 2.25 * 60 is the 135 expected below.
    view->Update();
    Settle();
    EXPECT_FALSE(GroupShown()) << "restart and play have left";
    EXPECT_TRUE(view->tempoField.CheckState(RAZ::Object::kDisabled));
    EXPECT_FLOAT_EQ(view->tempoField.GetValue(), 135.0f) << "still showing the host's tempo";
    EXPECT_TRUE(view->syncButton.CheckState(RAZ::Object::kSelected));
    const u32 playing = ExtIn().playing;
    // The press is still taken, hence true; TogglePlay is what finds the button without a window
    // and leaves the transport as it is.
    EXPECT_TRUE(Click(view->playButton));
    EXPECT_EQ(ExtIn().playing, playing) << "play does nothing out of the window";

    EXPECT_TRUE(Click(view->syncButton));
    EXPECT_FALSE(ExtIn().ExternalSyncEnabled()) << "the opposite of the current state";
    view->Update();
    Settle();
    EXPECT_TRUE(GroupShown());
    EXPECT_EQ(view->GetFirstChild(), static_cast<RAZ::Core::Object*>(&view->group)) << "back in front of the tempo";
    EXPECT_FALSE(view->tempoField.CheckState(RAZ::Object::kDisabled));
    EXPECT_FALSE(view->syncButton.CheckState(RAZ::Object::kSelected));
}

TEST_F(TransportViewTest, PlayTogglesAndItsSelectionFollowsTheTransportNotification)
{
    const bool was = ExtIn().playing != 0;
    // Two presses, there and back: from a stopped transport the first expects playing and the
    // second stopped, so the test ends in the state it began with.
    for (bool expected : {!was, was})
    {
        EXPECT_TRUE(Click(view->playButton));
        EXPECT_EQ(ExtIn().playing != 0, expected);
        // The test raises the signal by hand. The view's listener only requests an update, so the
        // selection changes when UpdateNow runs OnUpdate.
        ExtIn().transportSignal.Notify(expected, ExtIn().tempo);
        UpdateNow(*view);
        EXPECT_EQ(view->playButton.CheckState(RAZ::Object::kSelected), expected);
    }
    RAZ::Event other(RAZ::Keys::kMouseDown);
    EXPECT_FALSE(view->OnMessage(*view, other)) << "a press elsewhere is not the view's";
}

// A right press on restart, play or sync is not the view's: it goes on, and the transport
// keeps its place, its playing and its sync.
TEST_F(TransportViewTest, ARightPressOnAButtonGoesOnAndLeavesTheTransport)
{
    ExtIn().songPosition = 77;
    const u32 playing = ExtIn().playing;
    const bool sync = ExtIn().ExternalSyncEnabled();
    for (RAZ::Object* button :
         {static_cast<RAZ::Object*>(&view->restartButton), static_cast<RAZ::Object*>(&view->playButton),
          static_cast<RAZ::Object*>(&view->syncButton)})
    {
        RAZ::MouseDownMsg right(true, false);
        EXPECT_FALSE(view->OnMessage(*button, right));
        EXPECT_EQ(ExtIn().songPosition, 77u);
        EXPECT_EQ(ExtIn().playing, playing);
        EXPECT_EQ(ExtIn().ExternalSyncEnabled(), sync);
    }
}

TEST_F(TransportViewTest, TheClockShowsANewTempoInBeatsPerMinute)
{
    ExtIn().tempo = 1.75f;
    // Called directly, with no update in between: the clock alone must carry 1.75 * 60 = 105 into
    // the field.
    view->OnClock(0.025f);
    EXPECT_FLOAT_EQ(view->shownTempo, 1.75f);
    EXPECT_FLOAT_EQ(view->tempoField.GetValue(), 105.0f);
}
// The styles the strip and the audition bar (the browser footer's children) look up are
// blocks of the product sheet, which reads without errors.
TEST(ShellSheet, HoldsTheTransportAndAuditionStylesTheCodeNames)
{
    // The view falls back to the null style when a block is missing, which raises no error at run
    // time; this test is where a renamed or lost block shows up.
    Data::Dynamic sheet;
    EXPECT_EQ(WidgetTest::ReadProductSheet(sheet), 0);
    const auto child = &WidgetTest::SheetChild;
    const Data::Dynamic* transport = child(sheet, "Transport");
    // A missing parent ends the test here, since the lookups below dereference it.
    ASSERT_NE(transport, nullptr);
    for (const char* name : {"Restart", "Play", "Tempo", "EXT"})
        EXPECT_NE(child(*transport, name), nullptr) << name;
    const Data::Dynamic* browser = child(sheet, "Browser");
    ASSERT_NE(browser, nullptr);
    const Data::Dynamic* footer = child(*browser, "footer");
    ASSERT_NE(footer, nullptr);
    for (const char* name : {"cycle", "audition", "volume", "Add"})
        EXPECT_NE(child(*footer, name), nullptr) << name;
    const Data::Dynamic* audition = child(*footer, "audition");
    ASSERT_NE(audition, nullptr);
    EXPECT_NE(child(*audition, "progress"), nullptr);
}
} // namespace
