/*
 * Supplies the common ground of the editor tests: an editor below an owner object that collects
 * the nodes named in its SelectNode and EditNode events, plus helpers that bind XML, read nodes
 * through the current adapter and send keys. Widgets follow the data when Refresh runs the
 * editor's update, so tests call it between a change and a look at the widgets. A second adapter
 * holds typed attributes in memory for tests that need exact bytes.
 */
#pragma once
#include "strova/core/object_of.h"
#include "strova/file/file_system.h"
#include "strova/file/property_set.h"
#include "strova/file/xml.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/ide/property_editor_impl.h"
#include "strova/system/osx/osx_app.h"

#include <string>
#include <vector>

namespace EditorTest
{
using namespace RazTest;
using Strova::IDE::Detail::PropertyEditor;
using Impl = Strova::IDE::Detail::PropertyEditorImpl;
using I = Strova::IDE::Detail::PropertyEditorInterface;
using Dynamic = Strova::Data::Dynamic;

// The view borrows the string's memory, so the string has to outlive it.
inline ArrayViewOfType<const u8> View(const std::string& text)
{
    return ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()));
}
inline std::string String(const Array<u8>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}
// Each wide character is narrowed to one char, so only plain ASCII text comes through unchanged.
inline std::string String(const Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }

// An editor in an owner widget that records what the editor tells its embedder.
struct EditorFixture : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        {
            // The environment's sheet is embedded in the library.
            File::FileSystem::Lock lock(*fileSystem);
            File::CreateResourceLocator()->Attach(lock, false);
        }
        owner = Reference<RAZ::Object, false>(Make().Get());
        // Returning true marks the event as handled. The recorded pointers own nothing.
        SetEventHandler(*owner, Key("SelectNode"), [this](RAZ::Object&, Msg& m) {
            selects.push_back(FindObjectArgument<Dynamic>(m, Key("node")));
            return true;
        });
        SetEventHandler(*owner, Key("EditNode"), [this](RAZ::Object&, Msg& m) {
            edits.push_back(FindObjectArgument<Dynamic>(m, Key("node")));
            return true;
        });
        MakeEditor(true, true);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, perhaps with modifiers still set, and they would
        // carry over into the next test.
        System::OSX::App::Acquire().m_modifiers = 0;
        // The editor goes first, then the documents it was bound to, and its parent last.
        editor = nullptr;
        documents.clear();
        owner = nullptr;
        AnimFixture::TearDown();
    }
    void MakeEditor(bool nodes, bool properties)
    {
        // The former editor is taken off the owner so that only the new one stays below it. Data
        // has to be bound again after this call.
        if (!editor.IsNull()) editor->Detach();
        editor = Reference<PropertyEditor, false>(PropertyEditor::Create(nodes, properties).Get());
        editor->SetParent(*owner);
    }
    Impl& impl() { return static_cast<Impl&>(*editor); }

    // An XML document bound to the editor; its document element is returned.
    Dynamic& BindXml(const std::string& xml)
    {
        Reference<Dynamic> root(new (*Strova::Detail::kStandardAllocator) Dynamic());
        EXPECT_TRUE(File::xmlimpl.OnUnpack(View(xml), *root, File::ErrorHandler())) << xml;
        // The root is kept until teardown, so the returned element stays valid after this function
        // ends. The text must have a document element.
        documents.push_back(root);
        editor->SetData(PropertyEditor::kXML, *root);
        Refresh();
        return *Children(*root)[0];
    }
    // Always packs as XML, whichever adapter is bound, so it suits documents from BindXml.
    std::string Packed()
    {
        Array<u8> bytes;
        EXPECT_TRUE(File::xmlimpl.OnPack(editor->GetData(), bytes));
        return String(bytes);
    }
    // The returned pointers do not keep the nodes alive; they hold only as long as the tree does.
    std::vector<Dynamic*> Children(Dynamic& node)
    {
        std::vector<Dynamic*> out;
        for (const Reference<Dynamic>& c : impl().GetAdapter().GetChildren(node)) out.push_back(c.Get());
        return out;
    }
    std::string Attribute(Dynamic& node, const std::string& name)
    {
        // An empty name may have a null data pointer, from which a std::string must not be built,
        // hence the "" in its place.
        for (const I::Attribute& a : impl().GetAdapter().GetAttributes(node))
            if (std::string(a.Get<1>().GetData() ? a.Get<1>().GetData() : "", a.Get<1>().GetSize()) == name)
                return String(a.Get<2>());
        // Tells a missing attribute from one with an empty value.
        return "<none>";
    }
    // The ids of a node's children, in order.
    std::string Ids(Dynamic& node)
    {
        std::string out;
        for (Dynamic* c : Children(node)) out += (out.empty() ? "" : " ") + Attribute(*c, "id");
        return out;
    }
    void Refresh() { impl().OnUpdate(); }
    // Sends a key press to the editor from the source (the tree when none).
    bool Press(System::KeyCode code, u8 modifiers, RAZ::Object* source = nullptr)
    {
        // The modifiers are set both on the application and in the message, so code that asks
        // either one sees the same keys. They are cleared again afterwards.
        System::OSX::App::Acquire().m_modifiers = modifiers;
        KeyDownMsg message(code, false, Flags<u8>(modifiers));
        const bool handled = impl().OnMessage(source ? *source : *impl().tree, message);
        System::OSX::App::Acquire().m_modifiers = 0;
        return handled;
    }

    Reference<RAZ::Object, false> owner;
    Reference<PropertyEditor, false> editor;
    std::vector<Reference<Dynamic>> documents;
    std::vector<Dynamic*> selects;
    std::vector<Dynamic*> edits;
};
} // namespace EditorTest

namespace EditorTest
{
// Attributes with their types, kept in a list of its own (the document adapters report text).
class TypedAdapter final : public I
{
public:
    struct Entry
    {
        Type type;
        std::string name;
        std::vector<u8> value;
    };
    Dynamic& GetNull() const override { return *Strova::Detail::NullInstance<Dynamic>::instance; }
    // The node is ignored: each node shows the same entries.
    Attributes GetAttributes(Dynamic&) const override
    {
        Attributes out;
        for (const Entry& e : entries)
            out.Push(Attribute(e.type, Array<char>(ArrayViewOfType<const char>(e.name.data(), static_cast<u32>(e.name.size()))),
                               Array<u8>(ArrayViewOfType<const u8>(e.value.data(), static_cast<u32>(e.value.size())))));
        return out;
    }
    void RemoveAttribute(Dynamic&, Type type, Name name) const override
    {
        // Type and name must both match, so one name can exist under two types. The loop ends
        // right after the erase, since the indices have shifted.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].type == type && entries[i].name == std::string(name.data, name.size))
            {
                entries.erase(entries.begin() + static_cast<long>(i));
                return;
            }
    }
    void SetAttribute(Dynamic&, Type type, Name name, Bytes value) const override
    {
        // Removing first prevents duplicates but moves a rewritten entry to the end: setting gain
        // in gain, blob gives blob, gain.
        RemoveAttribute(*Strova::Detail::NullInstance<Dynamic>::instance, type, name);
        entries.push_back({type, std::string(name.data, name.size), std::vector<u8>(value.begin(), value.end())});
    }
    mutable std::vector<Entry> entries;
};

// The editor's open dialog, or null; one whose overlay is leaving does not count.
inline Impl::Dialog* FindDialog(Impl& editor)
{
    // Dialogs sit two levels down: the editor's children are the overlays, and a dialog is a child
    // of its overlay.
    for (RAZ::Core::Object* c = editor.GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->id != RAZ::Detail::kClosingOverlay)
            for (RAZ::Core::Object* d = c->GetFirstChild(); d; d = d->GetNextSibling())
            if (auto* dialog = dynamic_cast<Impl::Dialog*>(d)) return dialog;
    return nullptr;
}

// Types into a field as its text input reports it: the text, then the end of the edit.
inline void Type(Impl::Dialog::Field& field, const wchar_t* text)
{
    SetText(field.input->GetContent(), Array<wchar_t>(ArrayViewOfType<const wchar_t>(text, wcslen(text))));
    // The field is left with its editing flag set; a test that needs the edit finished sends
    // kTransactionEnd itself.
    TransactionMsg begin(kTransactionBegin, 0);
    field.OnMessage(*field.input, begin);
}
} // namespace EditorTest
