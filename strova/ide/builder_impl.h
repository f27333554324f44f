#pragma once
// The Builder panel of the console: the files of every IDE client, each shown in the text view
// (or, for "txt" and "xml" files, in the property view), remembered from run to run.
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/core/weak_reference.h"
#include "strova/file/property_set.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/scroller.h"
#include "strova/ide/property_editor.h"
#include "strova/ide/text_editor.h"
#include "strova/vm/compiler/ide_client.h"

#include <vector>

namespace Strova::Data
{
class Dynamic;
}
namespace Strova::RAZ
{
class StyleSheet;
}

namespace Strova::IDE
{
class Builder : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    // The settings record of the panel's state, the path property and the content query.
    static constexpr Key kStateKey{1471002965u};
    static constexpr Key kPathKey{"path"};
    static constexpr Key kContentQuery{637974825u};
    static constexpr Key kTypes{"types"}, kEditor{"editor"}, kTrack{"track"};
    using Choices = Sequence<Key, Key>;
    using ContentAnswer = Tuple<Array<wchar_t>, Array<u8>>;

    // A view of the panel; the base class is the null view.
    class Interface : public RAZ::Object
    {
    public:
        static const ObjectClass kObjectType;
        Interface();
        virtual Key GetType() const { return Key(); }
        virtual void PopulateClientArea(RAZ::Object&) {}
        virtual void SetContent(const Array<wchar_t>&, Array<u8>&&) {}
        virtual Array<u8> GetContent() const { return {}; }
        virtual void SetError(const ErrorRecord*) {}
        virtual void Activate() {}
    };
    struct Private;

    // The caller retains the panel.
    static Reference<RAZ::Object> Create(Data::Dynamic& settings, const RAZ::StyleSheet& sheet);

    Builder(Data::Dynamic& settings, const RAZ::StyleSheet& sheet);
    ~Builder() override;

    void OnClock(float) override;
    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void OnSetStyle(const RAZ::Style&) override {}
    void OnStoreObject(Address address, Reference<Strova::Object>&& object) override;
    void OnGetProperty2(Address address, void* value) override;

    bool Open(const Array<wchar_t>& path, bool activate);
    Interface& AquireEditor(const Array<wchar_t>& path, Key type);
    void Cycle(bool backwards);
    void ToggleView();
    // Copies: a client's enumeration may hand out passing strings.
    static std::vector<Array<wchar_t>> GetFiles(const Global& registry);
    static const ErrorRecord* GetError(const Global& registry, const Array<wchar_t>& path);

    // The saved state's bytes in the settings store; empty when there are none.
    static ArrayViewOfType<const u8> FindState(const Data::Dynamic& settings);
    // The saved state's bytes into the set and its "types" into the choices; a short or broken
    // record keeps what was read whole.
    static void ReadState(ArrayViewOfType<const u8> bytes, File::PropertySet& state, Choices& choices);
    // The "types" entry: a 32-bit count, then hash and type per choice.
    static Array<u8> EncodeChoices(const Choices& choices);
    // The "path" entry unpacked; empty without one.
    static Array<wchar_t> ReadPath(const Data::Dynamic& state);
    // The hash of a path over its 32-bit characters.
    static Key HashPath(ArrayViewOfType<const wchar_t> path);

    Data::Dynamic& settings;
    SignalListener<> reloadListener;
    // A style sheet reads itself again without a reload pass of the registry: the panel hears
    // of the change from the pool, so that the error it shows follows the file.
    File::ResourcePool::Listener fileListener;
    File::PropertySet state;
    Reference<Client> client;
    const RAZ::StyleSheet& sheet;
    Reference<RAZ::Object> bar;
    Reference<RAZ::Object> fileLabel;
    RAZ::PopupBehaviour* popup = nullptr;
    Reference<RAZ::Object> clientArea;
    Reference<RAZ::Button> toggle;
    Reference<Interface> nullView;
    Sequence<Key, Reference<Interface>> views;
    Interface* current = nullptr;
    Array<wchar_t> currentPath;
    u64 fileTime = 0;
    Choices choices;
    // The focus when the file menu was opened from the keyboard.
    Strova::Detail::WeakReference<RAZ::Object> focusBeforeMenu;

    // The file menu: a section per client group, an entry per file of the group.
    void FillMenu(RAZ::Menu& menu);
    // The files of the clients that name a group, by group and then by path, each with the
    // error its objects report.
    using Groups = Sequence<Array<wchar_t>, Sequence<Array<wchar_t>, const ErrorRecord*>>;
    Groups GroupFiles() const;

private:
    void ShowToggle(bool shown);
    void StorePath(const Array<wchar_t>& path);
    Array<wchar_t> SavedPath() const;
};

struct Builder::Private
{
    class FileList;
    class TextEditor;
    class PropertyEditor;
};

// The view while no file is chosen: the registered files, a row each (the file's name, its
// group at the right), by group; choosing a row opens its file.
class Builder::Private::FileList final : public Builder::Interface
{
public:
    explicit FileList(Builder& builder);
    ~FileList() override;

    // Rebuilds the rows when the files or their groups changed.
    void Show(const Groups& grouped);
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;

    RAZ::List& list() const { return scroller->GetContent(); }

    Builder* builder;
    Reference<RAZ::ScrollerType<RAZ::List>> scroller;
    // The path of each row, in row order, and the group before it.
    std::vector<Array<wchar_t>> paths;
    std::vector<Array<wchar_t>> groups;
};

// The text view: Save and Edit buttons, the editor in a scroller, the search bar and the error
// bar below it.
class Builder::Private::TextEditor final : public Builder::Interface
{
public:
    static constexpr Key kType{"text"};
    static constexpr Key kSearch{"Search"}, kError{"Error"};

    explicit TextEditor(Builder& builder);
    ~TextEditor() override;

    Key GetType() const override { return kType; }
    void PopulateClientArea(RAZ::Object& area) override;
    void SetContent(const Array<wchar_t>& path, Array<u8>&& content) override;
    Array<u8> GetContent() const override { return Array<u8>(editor().GetContent()); }
    void SetError(const ErrorRecord* error) override;
    void Activate() override;

    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    // While the error bar grows, the scroller shrinks: the error line is revealed again.
    void OnClock(float) override;

    void DoSearch(ArrayViewOfType<const wchar_t> needle);
    void OpenSearch();
    void CloseSearch();
    // The bar of the identifier among the view's children; null when there is none.
    RAZ::Object* FindBar(Key id) const;
    // The search position, -1 when none is stored.
    s64 GetSearchPosition() const;

    IDE::TextEditor& editor() const { return scroller->GetContent(); }

    Builder* builder;
    Reference<RAZ::Button> save;
    Reference<RAZ::Button> edit;
    Reference<RAZ::ScrollerType<IDE::TextEditor>> scroller;

private:
    RAZ::Object& ShowBar(Key id, ArrayViewOfType<const wchar_t> key, ArrayViewOfType<const wchar_t> value);
    void RemoveError();
    bool OnSearchMessage(RAZ::Object& field, RAZ::Msg& message);
};

// The property view of "txt" and "xml" files: their property-sheet tree, every edit stored as
// the resource's edited content; Reset, Open, Save, Track and Refresh.
class Builder::Private::PropertyEditor final : public Builder::Interface
{
public:
    static constexpr Key kType{"property"};
    static constexpr Key kParseError{"Error"};

    explicit PropertyEditor(Builder& builder);
    ~PropertyEditor() override;

    Key GetType() const override { return kType; }
    void PopulateClientArea(RAZ::Object& area) override;
    void SetContent(const Array<wchar_t>& path, Array<u8>&& content) override;
    Array<u8> GetContent() const override;
    void Activate() override;

    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;

    void OnNotification();
    void OnFocus(RAZ::Object& object);
    void OpenLink();
    // The row of the text's parse error; null while the text parses.
    RAZ::Object* FindErrorRow() const;

    Builder* builder;
    SignalListener<RAZ::Object&> focusListener;
    Reference<RAZ::Button> reset, open, save, track, refresh;
    Reference<RAZ::Object> bottomBar;
    SignalListener<> historyListener;
    Reference<Detail::PropertyEditor, false> editor;
    // Asks for the dialog's file when Open is clicked; tests answer in its place.
    FnOfType<Array<wchar_t>(Data::Dynamic& store, Key key, const Array<wchar_t>& name)> chooseFile;
    // Set while a new text is bound: binding is no edit of the developer's.
    bool binding = false;
};

namespace Detail
{
// The bar's key and value labels (an info item's first and second children).
RAZ::Object& InfoItemKey(RAZ::Object& item);
RAZ::Object& InfoItemValue(RAZ::Object& item);
// The 16-bit combination of a "KeyDown": the key code, Shift 0x2000, Control (Command on a
// Mac) 0x4000, Alt (Option) 0x8000.
u16 KeyCombination(const RAZ::Msg& message);
// The style's child, or the null style.
const RAZ::Style& ChildStyle(const RAZ::Style& style, Key key);
// The file the resource is linked to, or its own path when that names a file; empty for a
// name without a folder (an embedded resource): no folder of the user's holds that one.
Array<wchar_t> LocalFile(const Array<wchar_t>& resource);
} // namespace Detail
} // namespace Strova::IDE
