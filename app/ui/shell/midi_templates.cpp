// The assignment editor's MIDI templates: "midicc" files holding the whole MIDI table, and the
// template's path and edit count in the root module's property set.
#include "app/constants.h"
#include "app/ui/shell/assignment_editor_impl.h"
#include "app/ui/shell/registrations.h"
#include "quib/kit/notifications.h"
#include "strova/data/arguments.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace Tessaline
{
using namespace Strova;
using WText = AssignmentEditorImpl::WText;
using WView = ArrayViewOfType<const wchar_t>;

namespace
{
using Manager = Engine::AssignmentManager;

// Signature, a zero word and the plug-in identifier, four bytes each, as BuildTemplate writes
// them.
constexpr u32 kHeaderSize = 12;
// From the table's start: version, type, edit count, entry count.
constexpr u32 kTableHeaderSize = 9;
// The last of these bytes counts the four-byte items that follow, so an entry with 2 items takes
// 13 + 8 = 21 bytes.
constexpr u32 kEntryFixedSize = 13;

Address BytesAt(Key key) { return Address(File::ByteArray::GetTypeIndex(), key); }

// Gives null both when nothing is stored under the key and when the stored object is not a byte
// array.
File::ByteArray* FindBytes(const Data::Dynamic& set, Key key)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(BytesAt(key), found);
    return found && found->IsKindOf(File::ByteArray::kObjectType) ? static_cast<File::ByteArray*>(found) : nullptr;
}

void StoreBytes(Data::Dynamic& set, Key key, Array<u8>&& bytes)
{
    auto* value = new (*Strova::Detail::kStandardAllocator) File::ByteArray(std::move(bytes));
    set.OnStoreObject(BytesAt(key), Reference<Strova::Object>(value));
}

// Lowest byte first whatever the host's order: 01 02 00 00 gives 513. The caller must have checked
// that four bytes are there.
u32 ReadU32(const u8* at) { return u32(at[0]) | u32(at[1]) << 8 | u32(at[2]) << 16 | u32(at[3]) << 24; }

// The table with its entry count cut to the entries that are whole in the bytes.
Array<u8> WholeEntries(ArrayViewOfType<const u8> table)
{
    Array<u8> kept(table);
    if (table.size < kTableHeaderSize) return kept;
    const u32 count = u32(table[kTableHeaderSize - 2]) | u32(table[kTableHeaderSize - 1]) << 8;
    u32 at = kTableHeaderSize, whole = 0;
    // Take a count of 3 and 44 bytes: an entry without items ends at 22, one with a single item at
    // 39, and the third would need 52. The loop stops with whole at 2 and at on 39, the end of the
    // last whole entry.
    while (whole < count && at + kEntryFixedSize <= table.size)
    {
        const u32 end = at + kEntryFixedSize + 4u * table[at + kEntryFixedSize - 1];
        if (end > table.size) break;
        at = end;
        ++whole;
    }
    // Bytes after the last counted entry are kept here; only a cut table loses its tail.
    if (whole == count) return kept;
    Array<u8> cut(ArrayViewOfType<const u8>(table.data, at));
    // The count is rewritten low byte first to match the shortened bytes; the version, type and
    // edit count before it stay as they were.
    cut[kTableHeaderSize - 2] = static_cast<u8>(whole);
    cut[kTableHeaderSize - 1] = static_cast<u8>(whole >> 8);
    return cut;
}

WText Text(const wchar_t* text) { return WText(MakeView(text)); }

// The template path: 16-bit little-endian units.
WText StoredPath(const Data::Dynamic& set)
{
    WText wide;
    if (const File::ByteArray* path = FindBytes(set, AssignmentEditorImpl::kTemplatePathKey))
        Data::Detail::Packer<WText, true>::Unpack(path->GetValue().GetView(), wide);
    return wide;
}
} // namespace

// The file name without folder and extension, plus a suffix that depends on whether the MIDI
// table's edit count still equals the one stored with the template.
WText AssignmentEditorImpl::GetTemplateLabel() const
{
    const Data::Dynamic& set = GetRootModule().GetMetaData();
    const WText wide = StoredPath(set);
    if (wide.Empty()) return Text(L"New Template");
    WText name(File::RemoveExtension(Get<1>(File::SplitFilename(wide.GetView()))));
    // Starts from the current count, so a missing or too short stored count shows the template as
    // unedited.
    u32 stored = manager.GetEditCount(Manager::kMidi);
    if (const File::ByteArray* count = FindBytes(set, kTemplateCountKey); count && count->GetValue().GetSize() >= 4)
        stored = ReadU32(count->GetValue().GetData());
    // Tested for inequality, so a count below the stored one marks the template as edited too.
    for (wchar_t c : kEditedSuffix[manager.GetEditCount(Manager::kMidi) != stored ? 1 : 0])
        name.Push(c);
    return name;
}

void AssignmentEditorImpl::FillTemplateMenu(RAZ::Menu& menu)
{
    // Each handler captures its own copy of this reference and holds it as long as the handler
    // exists.
    Reference<RAZ::Object> self(this);
    auto row = [&menu, self](const wchar_t* text, void (AssignmentEditorImpl::*command)()) {
        RAZ::Object& item = menu.AddItem(MakeView(text), RAZ::Text::Clip(0));
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown,
                                 FnOfType<void()>([self, command] { (static_cast<AssignmentEditorImpl&>(*self).*command)(); }));
    };
    row(L"New", &AssignmentEditorImpl::ClearCCS);
    row(L"Open", &AssignmentEditorImpl::OpenCCS);
    row(L"Save", &AssignmentEditorImpl::SaveCCS);
}

void AssignmentEditorImpl::ClearCCS()
{
    const Manager::Table& table = manager.GetAssignments(Manager::kMidi);
    // The keys are copied out first so that no loop walks the table while Unassign changes it.
    std::vector<u32> keys;
    for (const auto& item : table)
        keys.push_back(item.key);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        manager.Unassign(Source(*key));
    Data::Dynamic& set = GetRootModule().GetMetaData();
    // Without a path the label falls back to "New Template"; the count goes too, so none is left
    // over from the old template.
    set.OnRemoveObject(BytesAt(kTemplatePathKey));
    set.OnRemoveObject(BytesAt(kTemplateCountKey));
    Update();
}

namespace
{
void StoreTemplate(Data::Dynamic& set, const WText& path, u32 count)
{
    // UTF-16 units: a character beyond U+FFFF takes a surrogate pair.
    StoreBytes(set, AssignmentEditorImpl::kTemplatePathKey, Data::Detail::Packer<WText, true>::Pack(path));
    // Four bytes, the least that GetTemplateLabel accepts as a stored count.
    Array<u8> edits;
    Data::Encoder counter(edits);
    counter.Append(count);
    StoreBytes(set, AssignmentEditorImpl::kTemplateCountKey, std::move(edits));
}

// The dialogs' one file type.
ArrayViewOfType<const Array<wchar_t>> TemplateTypes()
{
    // Static because the returned view only points at the array, which has to outlive this call.
    static const Array<wchar_t> types[1] = {Array<wchar_t>(MakeView(L"midicc"))};
    return ArrayViewOfType<const Array<wchar_t>>(types, 1);
}
} // namespace

// Returns false with the table and the stored template untouched when the header does not match.
// The size is tested first, which keeps the three ReadU32 calls inside the bytes.
bool AssignmentEditorImpl::LoadTemplate(ArrayViewOfType<const u8> bytes, const WText& path)
{
    if (bytes.size < kHeaderSize || ReadU32(bytes.data) != kTemplateSignature || ReadU32(bytes.data + 4) != 0 ||
        ReadU32(bytes.data + 8) != kPluginIdentifier)
        return false;
    // Cut before decoding, so the entry count the decoder meets never promises more entries than
    // the bytes hold.
    const Array<u8> table = WholeEntries(ArrayViewOfType<const u8>(bytes.data + kHeaderSize, bytes.size - kHeaderSize));
    Data::Decoder decoder(table.GetView());
    manager.Decode(Manager::kMidi, decoder);
    // The count is read after Decode, so it belongs to the table just loaded and the label starts
    // without the edited mark.
    StoreTemplate(GetRootModule().GetMetaData(), path, manager.GetEditCount(Manager::kMidi));
    Update();
    return true;
}

void AssignmentEditorImpl::OpenCCS()
{
    const WText current = StoredPath(GetRootModule().GetMetaData());
    // Only the folder of the current template is passed on, while SaveCCS passes the whole path.
    const WText folder(Get<0>(File::SplitFilename(current.GetView())));
    const WText chosen = RAZ::ShowFileDialog(false, Text(L"Open Template"),
                                             TemplateTypes(), folder);
    // An empty path means nothing was chosen; the current table and template stay.
    if (chosen.Empty()) return;
    const Array<u8> bytes = File::Open(chosen.GetView());
    LoadTemplate(bytes.GetView(), chosen);
}

Array<u8> AssignmentEditorImpl::BuildTemplate() const
{
    // Edits of this tick are published first: the file holds the table its count names.
    manager.OnClock();
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    // These three words must keep the order and values LoadTemplate checks, or saved files would
    // be refused on opening.
    encoder.Append(kTemplateSignature);
    encoder.Append(u32(0));
    encoder.Append(u32(kPluginIdentifier));
    manager.Encode(Manager::kMidi, encoder);
    return bytes;
}

void AssignmentEditorImpl::SaveCCS()
{
    Update();
    const WText current = StoredPath(GetRootModule().GetMetaData());
    const WText chosen = RAZ::ShowFileDialog(true, Text(L"Save Template"),
                                             TemplateTypes(), current);
    if (chosen.Empty()) return;
    // Done before writing, so the file on disk and the path stored for the label are the same.
    const WText path = File::CorrectExtension(chosen.GetView(), MakeView(L"midicc"));
    const Array<u8> bytes = BuildTemplate();
    // The label shows the template as saved only once the file is whole on disk.
    if (!File::Save(path.GetView(), bytes.GetView()))
    {
        WText text = Text(L"Could not save ");
        for (wchar_t c : path)
            text.Push(c);
        // Shown directly from here only when EmitNotification returns false.
        if (!Quib::EmitNotification(*this, text, Key())) Quib::ShowNotification(*this, text);
        // Leaves before StoreTemplate, so the earlier path and count remain in force.
        return;
    }
    // Read after BuildTemplate has run the manager's OnClock; a count taken earlier could miss
    // edits that are in the file, and the label would then show a fresh save as edited.
    StoreTemplate(GetRootModule().GetMetaData(), path, manager.GetEditCount(Manager::kMidi));
    Update();
}
} // namespace Tessaline
