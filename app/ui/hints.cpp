/*
 * Reads hint sheets into sorted, indexed entries, ties entries to interface objects and shows the
 * one under the mouse in a pane. An object carries its sheet as a stored object and the entry's
 * key as its ID, so a lookup walks from the object under the mouse up through its parents until
 * one yields an entry. HintPane runs that lookup on mouse-over and settings notices, remembers the
 * entry and its sheet, and leaves the drawing to OnUpdate, which fills the pane or fades it out.
 */
#include "app/ui/hints.h"
#include "app/ui/styles.h"

#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/data/dynamic.h"
#include "strova/file/key_map.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/scenes.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "strova/vm/compiler/ide_client.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Tessaline
{
using namespace Strova;

const ObjectClass HintFile::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<HintFile>::value,
                                        "Tessaline::HintFile", Key("Tessaline::HintFile"));
const ObjectClass HintPane::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<HintPane>::value,
                                        "Tessaline::HintPane", Key("Tessaline::HintPane"));

namespace
{
constexpr Key kHintsSetting("hints");

// SetHint stores and SheetOf queries at this one address, so an object holds one sheet at a time.
Address SheetAddress() { return Address(Data::Detail::TypeIndexOf<HintFile>(), Key()); }

Array<wchar_t> Widen(ArrayViewOfType<const char> text)
{
    Array<wchar_t> wide;
    DecodeUTF8(text, wide);
    return wide;
}

const File::PropertySheet::TextObject* FindText(const Data::Dynamic& block, Key key)
{
    return File::PropertySheet::Format::FindText(block, key);
}

const ObjectOf<Array<Array<char>>>* FindList(const Data::Dynamic& block, Key key)
{
    Strova::Object* found = nullptr;
    block.OnQueryObject(Address(ObjectOf<Array<Array<char>>>::GetTypeIndex(), key), found);
    return static_cast<const ObjectOf<Array<Array<char>>>*>(found);
}

// "mandatory" anywhere in the text, in any letter case.
bool MentionsMandatory(ArrayViewOfType<const char> text)
{
    static constexpr char kWord[] = "mandatory";
    constexpr u32 n = sizeof kWord - 1;
    // Written as i + n rather than as size minus n, which would wrap around for texts shorter than
    // the word.
    for (u32 i = 0; i + n <= text.GetSize(); ++i)
    {
        u32 j = 0;
        while (j < n && Strova::Detail::kLowerCase[static_cast<u8>(text[i + j])] == static_cast<u8>(kWord[j])) ++j;
        if (j == n) return true;
    }
    return false;
}

// The body may be a list of lines or a single text. With neither, or with an empty list and no
// text, one empty line is pushed, so an entry always has a body line.
HintEntry ReadEntry(Key key, const Data::Dynamic& block)
{
    HintEntry entry;
    entry.Get<0>() = key;
    if (const auto* title = FindText(block, Key("title"))) entry.Get<1>() = Widen(title->GetValue().GetView());
    auto& body = entry.Get<2>();
    if (const auto* list = FindList(block, Key("body")))
        for (const Array<char>& line : list->GetValue()) body.Push(Widen(line.GetView()));
    if (body.Empty())
    {
        const auto* line = FindText(block, Key("body"));
        body.Push(line ? Widen(line->GetValue().GetView()) : Array<wchar_t>());
    }
    // Any text that is not empty makes the entry a step: "Mandatory step" sets both flags, "first"
    // sets kHintStep alone, and an empty text sets none.
    if (const auto* tutorial = FindText(block, Key("tutorial")); tutorial && !tutorial->GetValue().Empty())
        entry.Get<3>() = static_cast<u8>(kHintStep | (MentionsMandatory(tutorial->GetValue().GetView()) ? kHintMandatory : 0));
    return entry;
}

HintFile* SheetOf(const RAZ::Object& object)
{
    Strova::Object* sheet = nullptr;
    object.OnQueryObject(SheetAddress(), sheet);
    return sheet && sheet->Is<HintFile>() ? static_cast<HintFile*>(sheet) : nullptr;
}

// Null when there is no library, which each caller tests for.
File::PropertySet* Settings()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? &library->GetSettings() : nullptr;
}
} // namespace

HintFile::HintFile() { m_class = &kObjectType; }
HintFile::~HintFile() = default;

// Collects the named blocks, sorts them by key, keeps one per key and then builds the index. The
// new object goes to the caller, who has to take hold of it.
HintFile& HintFile::Parse(ArrayViewOfType<const u8> bytes)
{
    auto* file = new (*Strova::Detail::kStandardAllocator) HintFile();
    Data::Dynamic sheet;
    // A sheet with an error keeps the entries read before it.
    File::PropertySheet::kStringFormat->OnUnpack(bytes, sheet, File::ErrorHandler());
    // The reader keeps blocks in reading order with their names in "id" texts, beside its key
    // map; entries go by the key of the name, and of two blocks with one name the later wins.
    const u32 blockType = Data::Detail::TypeIndexOf<Data::Dynamic>();
    const Data::Dynamic::Entries& members = sheet.GetEntries();
    // The pointers lead into sheet, which lives until the function returns; ReadEntry converts the
    // texts into arrays of their own.
    std::vector<std::pair<Key, const Data::Dynamic*>> blocks;
    for (u32 m = 0; m < members.GetSize(); ++m)
    {
        if (members.GetKey(m).GetTypeIndex() != blockType || members.GetKey(m).GetKey() == Key("keymap")) continue;
        const auto& block = static_cast<const Data::Dynamic&>(*members.GetValue(m));
        const auto* name = FindText(block, Key("id"));
        // A block without an "id" text goes by the key it has in the sheet.
        blocks.emplace_back(name ? Key(std::string_view(name->GetValue().GetView())) : members.GetKey(m).GetKey(), &block);
    }
    // The sort has to be stable: blocks with one key stay in reading order, so the last of a run
    // is the later one. Blocks A, B, A, with A's key the lower, become A1, A3, B2, and the loop
    // below keeps A3 and B2.
    std::stable_sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.first.value < b.first.value; });
    for (size_t b = 0; b < blocks.size(); ++b)
        if (b + 1 == blocks.size() || blocks[b + 1].first != blocks[b].first)
            file->entries.Push(ReadEntry(blocks[b].first, *blocks[b].second));
    // The index points into the finished array.
    for (const HintEntry& entry : file->entries) file->index.Insert(HintKey(entry), &entry);
    return *file;
}

Strova::Object& HintFile::Open(const File::ResourcePool::Token&, File::InStream& stream)
{
    const Array<u8> bytes = stream.ReadAll();
    return Parse(bytes.GetView());
}

HintFile& HintFile::Retrieve(File::ResourcePool& pool, ArrayViewOfType<const wchar_t> path)
{
    // Open is the function given to the pool for this type index, and what it makes is a HintFile;
    // the cast at the end rests on that.
    static const File::ResourcePool::CreateFn open(&HintFile::Open);
    // Taken before the token is asked for, because RetrieveToken wants the lock as its proof.
    File::FileSystem::Lock lock(pool.GetFileSystem());
    File::ResourcePool::Token& token =
        pool.RetrieveToken(lock, open, Data::Detail::TypeIndexOf<HintFile>(), path, ArrayViewOfType<const u8>());
    return static_cast<HintFile&>(*token.object.GetObject());
}

// A library must exist when this is called, as its resource pool is used without a test.
HintFile& HintFile::Retrieve(ArrayViewOfType<const wchar_t> path)
{
    return Retrieve(Quib::Library::Get()->GetResources(), path);
}

const HintEntry* HintFile::Find(Key key) const
{
    const HintEntry* const* found = index.SearchValue(key);
    return found ? *found : nullptr;
}

// Overwrites the object's ID, since GetHint takes the ID as the key into the sheet. The stored
// reference keeps the sheet alive with the object.
RAZ::Object& SetHint(RAZ::Object& object, HintFile& file, Key key)
{
    object.SetID(key);
    Reference<Strova::Object> held(&file);
    object.OnStoreObject(SheetAddress(), std::move(held));
    return object;
}

const HintEntry* GetHint(const RAZ::Object& object)
{
    const HintFile* sheet = SheetOf(object);
    return sheet ? sheet->Find(object.GetID()) : nullptr;
}

const RAZ::Object* FindHintedUpwards(const RAZ::Object& object)
{
    const RAZ::Object& none = *Strova::Detail::NullInstance<RAZ::Object>::instance;
    // The walk ends at the shared null object or at a null pointer. An object whose sheet has no
    // entry for its ID is passed over, and its parents are still tried.
    for (const RAZ::Object* o = &object; o && o != &none; o = &o->GetParent())
        if (GetHint(*o)) return o;
    return nullptr;
}

const HintEntry* FindHintUpwards(const RAZ::Object& object)
{
    const RAZ::Object* hinted = FindHintedUpwards(object);
    return hinted ? GetHint(*hinted) : nullptr;
}

Key GetUndoHintID(bool redo)
{
    // The table holds an undo and redo pair for each case: undo gives 0 and redo 1, or 2 and 3
    // where kPlatform is 1.
    return Detail::kUndoHintIDs[(redo ? 1 : 0) + (System::kPlatform == 1 ? 2 : 0)];
}

namespace Detail
{
// A name the sheet does not know gives the null style, so the result is always a usable reference.
const RAZ::Style& ProductStyle(Key name)
{
    const RAZ::Style& null = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    if (styles)
    {
        if (name == Key("Hints")) return *styles->hints;
        if (name == Key("Tutorial")) return *styles->tutorial;
        return *styles->sheet->QueryChildByID(name, &null);
    }
    // Before the first main view made the product's styles, the sheet is asked directly.
    static const wchar_t kSheet[] = L"tessaline-styles.txt";
    // Without a desktop there is no pool to read the sheet from.
    if (!RAZ::Core::desktop) return null;
    RAZ::StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(
        RAZ::Core::desktop->pool, ArrayViewOfType<const wchar_t>(kSheet, sizeof kSheet / sizeof *kSheet - 1), 1.0f,
        IDE::Client::GetNull());
    return *sheet.QueryChildByID(name, &null);
}

// Rebuilds the panel from nothing: the old children go, then come one title label and one label
// for each body line, each styled by the child of the panel's style named for its part.
void MakeHint(RAZ::Object& panel, const HintEntry& entry, float opacity)
{
    const RAZ::Style& style = panel.GetStyle();
    const RAZ::Style& null = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    panel.SetAxis(true, false, false, false);
    while (RAZ::Core::Object* child = panel.GetFirstChild()) child->Detach();
    auto add = [&](const Array<wchar_t>& text, Key part) {
        // The sheets name the Mac's keys; the label names this keyboard's.
        const Array<wchar_t> named = System::NameCommandKey(text.GetView());
        Reference<RAZ::Label> label(new (*Strova::Detail::kStandardAllocator) RAZ::Label(named.GetView(), 4));
        label->SetStyle(*style.QueryChildByID(part, &null));
        label->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        label->EnableMouse(false, false);
        label->SetParent(panel);
    };
    add(HintTitle(entry), Key("Title"));
    for (const Array<wchar_t>& line : HintBody(entry)) add(line, Key("Content"));
    panel.SetStyle(style);
    // A panel in a window fades from its present opacity, so going from one hint to the next at
    // 0.8 causes no flicker; one outside any window starts from 0.
    const float from = panel.HasWindow() ? RAZ::GetOpacity(panel, Key()) : 0.0f;
    // The enter fade is skipped because the next line plays a fade of its own.
    RAZ::SkipEnter(panel, RAZ::kEnterFade);
    RAZ::Play(panel, Key(), RAZ::CreateFade(panel, Key(), from, opacity, 0.5f, RAZ::kLinear));
}
} // namespace Detail

HintPane::HintPane()
{
    m_class = &kObjectType;
    EnableMouse(false, false);
    SetAxis(true, false, false, false);
    SetStyle(Detail::ProductStyle(Key("Hints")));
    // The pane starts invisible, and the first hint fades it in.
    RAZ::SetOpacity(*this, Key(), 0.0f);
    // Only the function is set here; OnUpdate connects the listener while hints are enabled.
    mouseOverListener = [this](RAZ::Object& over) { OnMouseOverEvent(over); };
    settingsListener = [this](u32 code) { OnUpdateHint(code); };
    if (File::PropertySet* settings = Settings())
    {
        // The present value is passed as the fallback, so a setting that was never stored leaves
        // it as it is.
        enabled = Quib::Detail::GetFlag(*settings, kHintsSetting, enabled);
        settingsListener.Connect(settings->GetSignal());
    }
    Update();
}

HintPane::~HintPane()
{
    mouseOverListener.Leave();
    settingsListener.Leave();
}

void HintPane::Enable(bool on)
{
    // Only stores the flag. The member enabled follows when the settings signal reaches
    // OnUpdateHint, so all panes listening to these settings change together.
    if (File::PropertySet* settings = Settings()) Quib::Detail::StoreFlag(*settings, kHintsSetting, on);
}

// A pane answers only for its own window. Null for any other makes Take clear the hint when the
// mouse goes to another window.
const RAZ::Object* HintPane::HintedUnder(RAZ::Object& over) const
{
    if (!HasWindow() || !over.HasWindow() || &over.GetWindow() != &GetWindow()) return nullptr;
    return FindHintedUpwards(over);
}

// Returns whether the shown entry changed. Entries are compared by address, so moving between
// children of one hinted object gives the same entry and does not start the fade again.
bool HintPane::Take(const RAZ::Object* hinted)
{
    const HintEntry* entry = hinted ? GetHint(*hinted) : nullptr;
    if (entry == current) return false;
    // Set before the sheet reference below is replaced, which may release the old sheet together
    // with the old entry.
    current = entry;
    // The entry lives in its sheet: hold the sheet while the entry is shown, even when the
    // hinted object goes first.
    currentSheet = Reference<HintFile, false>(hinted ? SheetOf(*hinted) : nullptr);
    return true;
}

void HintPane::OnMouseOverEvent(RAZ::Object& over)
{
    if (Take(HintedUnder(over))) Update();
}

void HintPane::OnUpdateHint(u32)
{
    if (File::PropertySet* settings = Settings()) enabled = Quib::Detail::GetFlag(*settings, kHintsSetting, enabled);
    // Looks up the object under the mouse afresh, since no mouse-over notices arrive while hints
    // are off and the remembered entry may be out of date.
    if (RAZ::Core::desktop) Take(HintedUnder(RAZ::Core::desktop->GetMouseOver()));
    // A closed editor's pane: every setting stored anywhere tells of itself, and a change marked
    // each time would draw the whole window again.
    UpdateFromNotice();
}

// Two cases reach the fade at the end: hints are off, or they are on with no entry under the
// mouse. Only the first disconnects the mouse-over listener; the second needs it to learn of the
// next hint.
void HintPane::OnUpdate()
{
    if (enabled)
    {
        if (RAZ::Core::desktop) RAZ::Core::desktop->ConnectOnMouseOver(mouseOverListener);
        if (current)
        {
            Detail::MakeHint(*this, *current, 0.8f);
            return;
        }
    }
    else
        mouseOverListener.Leave();
    // Fades from the present opacity to 0 and leaves the labels in place, so the old text stays
    // readable while it goes; MakeHint removes them when the next hint comes.
    RAZ::Play(*this, Key(), RAZ::CreateFade(*this, Key(), RAZ::GetOpacity(*this, Key()), 0.0f, 0.5f, RAZ::kLinear));
}
} // namespace Tessaline
