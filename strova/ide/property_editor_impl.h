#pragma once
// The property editor's implementation, shared by its files; nothing outside them includes it.
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/scroller.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/tree.h"
#include "strova/ide/property_editor.h"

namespace Strova::IDE::Detail
{
class PropertyEditorImpl final : public PropertyEditor
{
public:
    using Dynamic = Data::Dynamic;
    using Type = Interface::Type;
    using Children = Interface::Children;
    using Node = RAZ::Tree::Node;

    static constexpr Key kOpenKey{0x64593884u};
    static constexpr Key kLeafState{"leaf"};
    static constexpr Key kTypeLabelID{"type"};
    static constexpr Key kCopyKey{"Copy"};
    static constexpr Key kSplitKey{"Split"};

    // Short narrow and long wide name of each type.
    struct TypeName
    {
        ArrayViewOfType<const char> shortName;
        ArrayViewOfType<const wchar_t> longName;
    };
    static const TypeName kTypeNames[Interface::kNumTypes];

    // A node reference that does not retain the node and falls back when the node goes.
    class WeakHandle final : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        class Token;

        WeakHandle(Key key, Dynamic& fallback);
        ~WeakHandle() override;
        void Set(Dynamic& fallback, Dynamic& target);
        Dynamic& Get() const { return *m_target; }
        bool FellBack() const { return m_target == m_fallback; }

    private:
        friend class Token;
        Key m_key;
        Dynamic* m_fallback;
        Dynamic* m_target;
    };

    // One row of the value list: the key and the value's text.
    class Attribute final : public RAZ::Object
    {
    public:
        explicit Attribute(PropertyEditorImpl& editor);
        void OnSetStyle(const RAZ::Style& style) override;
        static ArrayViewOfType<const char> GetKey(const RAZ::Object& row);
        static Type GetType(const RAZ::Object& row);
        void Store(Type type, const Array<char>& name);

        PropertyEditorImpl* editor;
        Reference<RAZ::Label> key;
        Reference<RAZ::Label> value;
    };

    class Dialog;

    // Marks the editor for update when it ends, holding the root meanwhile.
    struct ModificationScope
    {
        explicit ModificationScope(PropertyEditorImpl& editor);
        ~ModificationScope();
        ModificationScope(const ModificationScope&) = delete;
        ModificationScope& operator=(const ModificationScope&) = delete;

        PropertyEditorImpl& editor;
        const Interface& adapter;
        Reference<Dynamic> root;
    };

    // One undo step: the whole tree as the adapter encodes it, before and after.
    struct Transaction
    {
        explicit Transaction(PropertyEditorImpl& editor);
        ~Transaction();

        ModificationScope scope;
        Array<u8> before;
        Array<u8> after;
    };

    PropertyEditorImpl(bool nodeEditing, bool propertyEditing);
    ~PropertyEditorImpl() override;

    void Clear() override;
    void SetData(const Interface& adapter, Dynamic& root) override;
    Dynamic& GetData() override { return m_root->Get(); }
    bool SetFocus(Dynamic& node) override;
    Dynamic& GetFocus() override { return m_focus->Get(); }
    void Open(Dynamic& node) override;
    void Close(Dynamic& node) override;
    bool IsOpen(const Dynamic& node) override;
    void Encode(Data::Encoder& encoder) const override;
    void Decode(Data::Decoder& decoder) override;

    void OnUndo(Data::Decoder& record) override;
    void OnRedo(Data::Decoder& record) override;
    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void OnClock(float) override {}

    const Interface& GetAdapter() const { return *m_adapter; }
    // The internal focus: true when it changed.
    bool FocusNode(Dynamic& node);
    // Direct parent first, the root last; empty for the root and for nodes not in the tree.
    Array<Dynamic*> GetParents(Dynamic& node);
    Dynamic* GetParent(Dynamic& node);
    void OnNotification(Interface::Notification notification);

    void RefreshBranch(Dynamic& node, Node& widget);
    void RefreshNode(const Children& children, Node& widget);
    void PopulateNode(const Children& children, Node& widget);
    void AppendNodes(const Children& children, u32 from, Node& widget);
    void SetCaptions(Node& widget, Dynamic& node);
    void Associate(RAZ::Object& widget, Dynamic& node);
    // The node a tree widget stands for; null when it has none or it went.
    Dynamic* NodeOf(const RAZ::Object& widget) const;
    Node* FindWidget(Dynamic& node);
    void RebuildRows();

    // Edits.
    static void Insert(PropertyEditorImpl& editor, Dynamic& node, Dynamic& target, bool after);
    static void RemoveNode(PropertyEditorImpl& editor, Dynamic& node);
    static void Move(PropertyEditorImpl& editor, Dynamic& node, bool bottom);
    static void DuplicateNode(PropertyEditorImpl& editor, Dynamic& node);
    static void CopyNode(PropertyEditorImpl& editor, Dynamic& node);
    static void PasteNode(PropertyEditorImpl& editor, Dynamic& node);
    static void BeginAddNode(PropertyEditorImpl& editor, Dynamic& parent);
    static void BeginAddProperty(PropertyEditorImpl& editor);
    static void BeginEditProperty(PropertyEditorImpl& editor, u32 row);
    static void RemoveSelectedProperties(PropertyEditorImpl& editor);
    static Dynamic* AddChild(PropertyEditorImpl& editor, Dynamic& parent);
    static Dynamic* GetNext(PropertyEditorImpl& editor, Dynamic& node);
    static Dynamic* GetPrev(PropertyEditorImpl& editor, Dynamic& node);

    // Whether the editor holds copied bytes.
    bool HasClipboard() const;
    Reference<RAZ::Menu> OpenNodeMenu(Node& widget);

    bool nodeEditing;
    bool propertyEditing;
    const RAZ::Style* editorStyle;
    const RAZ::Style* barStyle;
    const RAZ::Style* nodesStyle;
    const RAZ::Style* valuesStyle;
    const RAZ::Style* rowStyle;
    const RAZ::Style* buttonStyle;
    const RAZ::Style* menuStyle;

    Reference<Strova::Object> m_adapterHold;
    const Interface* m_adapter;
    Array<Reference<Strova::Object>> m_listeners;
    Reference<WeakHandle> m_root;
    Reference<WeakHandle> m_focus;

    Reference<RAZ::Object> toolbarFiller;
    Reference<RAZ::Object> propertyFiller;
    Reference<RAZ::Object> toolbar;
    Reference<RAZ::Button> rootButton;
    Reference<RAZ::Button> addNodeButton;
    Reference<RAZ::Button> addChildButton;
    Reference<RAZ::Button> removeNodeButton;
    Reference<RAZ::Tree> tree;
    Reference<RAZ::Object> propertyBar;
    Reference<RAZ::Button> addButton;
    Reference<RAZ::Button> removeButton;
    Reference<RAZ::ScrollerType<RAZ::List>> values;
    Reference<RAZ::Object> pane;
    u32 refreshDepth = 0;
    // Tree node widgets made so far: an update that only changes texts makes none.
    u32 madeNodeWidgets = 0;
};
} // namespace Strova::IDE::Detail

namespace Strova::IDE::Detail
{
// The modal dialog of the editor's adds and edits: labelled typed fields, "OK" and "Cancel".
class PropertyEditorImpl::Dialog final : public RAZ::Object
{
public:
    class Field final : public RAZ::Object
    {
    public:
        Field(PropertyEditorImpl& editor, ArrayViewOfType<const wchar_t> label, ArrayViewOfType<const u8> value,
              Type type, bool typeSelectable, bool multiLine);
        ~Field() override;

        void OnUpdate() override;
        bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
        void OnSetStyle(const RAZ::Style& style) override;
        // The typed text read into the value with the field's type.
        void ReadText();
        bool TypeSelectable() const;
        Array<wchar_t> GetInputText() const;

        PropertyEditorImpl* editor;
        Type type;
        Array<u8> value;
        Reference<RAZ::TextEdit> input;
        Reference<RAZ::Object> typeSelector;
        bool editing = false;
    };
    using Fields = Array<Field*>;
    using Completion = FnOfType<void(const Fields&)>;

    // The fields are fresh; the dialog attaches them. Replaces the editor's previous dialog.
    static Dialog& Create(PropertyEditorImpl& editor, RAZ::Object& returnFocus, const RAZ::Style& style,
                          ArrayViewOfType<const wchar_t> title, const Array<Reference<Field>>& fields,
                          const Completion& completion, u32 focusIndex);

    Dialog(PropertyEditorImpl& editor, RAZ::Object& returnFocus, const Fields& fields, const Completion& completion,
           u32 focusIndex);
    ~Dialog() override;

    void OnClock(float dt) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    bool OnDropExternal(const Strova::Object& data) override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void Submit(bool close);
    void CloseDialog();

    PropertyEditorImpl* editor;
    Strova::Detail::WeakReference<RAZ::Object> returnFocus;
    const RAZ::Style* fieldStyle;
    Fields fields;
    u32 focusIndex;
    Completion completion;
    Reference<RAZ::Object> bar;
    Reference<RAZ::Object> filler;
    Reference<RAZ::Button> ok;
    Reference<RAZ::Button> cancel;
};
} // namespace Strova::IDE::Detail
