// A record editor in a real window under a private X server: text typed with xdotool into its
// first field, then Return, reaches the callback with the typed value.
#include "nimbrel/fuzz/fuzz_session.h"
#include "nimbrel/views/record_editor.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/utilities.h"

#include <optional>
#include <string>

namespace RecordEditorMesa
{
namespace
{
using namespace RazTest;

// The host is the window's content and the parent for the editor. It and the session are optional
// or null until set, so TearDown also copes with a SetUp that stopped early.
class RecordEditorMesaTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpInteractive();
        if (HasFatalFailure()) return;
        session.emplace();
    }
    void TearDown() override
    {
        // Takes the focus off the edit field first, then unlinks the host, closes the window and
        // finally drops the session, whose database the editor was opened on.
        if (Core::desktop) Core::desktop->SetFocus(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (host.Get()) host->Detach();
        host = Reference<RAZ::Object, false>();
        CloseShown();
        session.reset();
        MesaFixture::TearDown();
    }
    // Finds the row by its column key and returns the first text edit among its direct children.
    // Rows of columns edited by other controls have none, so the caller should name a text column.
    static RAZ::TextEdit& Field(Nimbrel::RecordEditor& editor, const char* column)
    {
        for (Nimbrel::RecordEditor::Item* row : editor.rows)
            if (row->GetKey() == Key(std::string_view(column)))
                for (RAZ::Core::Object* c = row->GetFirstChild(); c; c = c->GetNextSibling())
                    if (c->Is<RAZ::TextEdit>()) return static_cast<RAZ::TextEdit&>(*c);
        ADD_FAILURE() << "no field " << column;
        return *static_cast<RAZ::TextEdit*>(nullptr);
    }

    std::optional<FuzzSession> session;
    Reference<RAZ::Object, false> host;
};

TEST_F(RecordEditorMesaTest, ReturnSubmitsTheTypedText)
{
    OpenShown(500, 400);
    auto& native = *static_cast<System::OSX::Window&>(*platform).GetView().GetNative();
    ASSERT_TRUE(Wait([&] { return native.IsKeyWindow(); }));
    host = Reference<RAZ::Object, false>(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    RAZ::SetBounds(*host, Key("test"), RAZ::Size(500, 400), RAZ::Size(500, 400));
    window->SetContent(*host);
    Frame();
    Nimbrel::Database& database = *session->database;
    Array<Key> keys;
    // Every column is offered, in table order, which decides the order of the editor's rows.
    for (const Reference<Quib::Database::Column>& column : database.GetTable().GetColumns())
        keys.Push(column->GetKey());
    // Starts empty, so a submitted name can only come from the keyboard.
    Data::Dynamic values;
    std::vector<std::string> submitted;
    // The callback runs later, from the Return key, and writes to submitted by reference. A
    // submission without a Name field is stored as an empty string, so it still counts as one and
    // fails the comparison instead of hanging the wait.
    RAZ::Zone* zone = Nimbrel::ShowMetaDataEditor(*host, *Strova::Detail::NullInstance<RAZ::Style>::instance, database,
                                                  keys.GetView(), values,
                                                  [&](const Data::Dynamic& metadata)
                                                  {
                                                      const Array<u8>* name = Nimbrel::GetField(metadata, Key("Name"));
                                                      submitted.emplace_back(name ? std::string(name->begin(), name->end()) : "");
                                                  });
    ASSERT_NE(zone, nullptr);
    auto& editor = static_cast<Nimbrel::RecordEditor&>(*zone);
    // Holds the editor for the rest of the test, so that editor and name stay valid even if
    // submitting removes the zone from the host.
    Reference<RAZ::Object> keep(&editor);
    RAZ::TextEdit& name = Field(editor, "Name");
    // The field must be attached to the window before it can be given the focus.
    ASSERT_TRUE(Until([&] { return name.HasWindow(); }));

    // Name has to be the editor's own first field; the focus is then set explicitly on the field's
    // content, the part that receives text.
    ASSERT_EQ(editor.firstEdit, &name);
    name.GetContent().Focus();
    Frame();
    Do({"type", "--window", WindowId(), "abc"});
    // All three characters must have arrived before Return is sent, so a lost key shows up here
    // and not as a wrong submission.
    ASSERT_TRUE(Until([&] { return RAZ::GetText(name.GetContent()).GetSize() == 3; }));
    Do({"key", "--window", WindowId(), "Return"});
    ASSERT_TRUE(Until([&] { return !submitted.empty(); }));
    // Comparing the whole vector also demands that Return submitted exactly once by this point.
    EXPECT_EQ(submitted, (std::vector<std::string>{"abc"}));
}
} // namespace
} // namespace RecordEditorMesa
