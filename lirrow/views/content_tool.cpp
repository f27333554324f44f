/*
 * Implements the tool for managing a shop's products: a database browser picks the product, and
 * two tabs act on it. The content panel scans the product's local source folder on a worker, shows
 * the files, and on request prepares them and adds them to the item database. The resources panel
 * compares a local file with the server's copy of each resource and moves data between the two.
 * Selecting another product or changing a local setting updates the tool, which refreshes and
 * updates its panels. Folder and file choices are kept per product in the tool's settings, read by
 * the constructor and written back by the destructor after the panels are gone. Results of a
 * worker reach the panel through a shared job that the clock picks up once the task has ended.
 */
#include "lirrow/views/content_tool.h"
#include "lirrow/library.h"
#include "app/ui/shell/file_browser.h"
#include "lirrow/views/markup.h"
#include "quib/kit/css.h"
#include "strova/glx/viewport.h"
#include "strova/glx/menu.h"
#include "nimbrel/cloud.h"
#include "nimbrel/column_data.h"
#include "nimbrel/metadata.h"
#include "quib/kit/graphics.h"
#include "quib/kit/notifications.h"
#include "quib/kit/wizard.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/data/codec.h"
#include "strova/data/checksum.h"
#include "strova/data/hex.h"
#include "strova/file/file_library.h"
#include "strova/file/path.h"
#include "strova/core/text.h"
#include "strova/system/files/file.h"
#include "strova/file/xml.h"
#include "strova/glx/desktop.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/file_dialogs.h"
#include "strova/system/files/system_info.h"
#include "strova/system/files/file_system.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/system/osx/keys.h"

#include <cstring>
#include <string>

namespace Tessaline::Lirrow
{
using namespace Strova;
using WText = Array<wchar_t>;
using WView = ArrayViewOfType<const wchar_t>;

const ObjectClass Admin::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Admin>::value,
                                     "Tessaline::Lirrow::Admin", Key("Tessaline::Lirrow::Admin"));
// The latest tool built. A new one detaches its predecessor and takes the place; the destructor
// clears it just when it still points to itself.
Admin* Admin::st_self = nullptr;

// Type 1 is an image and 0 is text. Each name is at once the button's caption and, through Key,
// the name of the setting and of the database chunk, so renaming one loses access to what was
// stored under it. The order is that of the buttons, which OnUpdate matches by position.
const Admin::ResourcesPanel::Resource Admin::ResourcesPanel::kResourceIDs[5] = {
    {L"CoverArt", 1}, {L"Background", 1}, {L"Summary", 0}, {L"Description", 0}, {L"Specs", 0}};

namespace
{
constexpr Key kPanel{"Panel"};
constexpr Key kResults{"Results"};
constexpr Key kResources{"Resources"};
constexpr Key kProductColumn{"ProductID"};
constexpr Key kLameSetting{"LAME"};

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// A missing child gives the null style, not a null pointer, so lookups can be chained without a
// check at each step.
const RAZ::Style& Child(const RAZ::Style& parent, const char* name)
{
    const RAZ::Style* found = parent.QueryChildByID(Key(std::string_view(name)), &NullStyle());
    return found ? *found : NullStyle();
}

// The style sheet's root as a style, or the null style when no desktop can load it.
RAZ::StyleSheet* LoadSheet()
{
    if (!RAZ::Core::desktop) return nullptr;
    return &RAZ::Detail::RetrieveStyleSheet(RAZ::Core::desktop->pool, WView(L"lirrow-editor.txt"), 1.0f,
                                            IDE::Client::GetNull());
}

// Fields of fewer than four bytes read as 0, which the panels take as no product. The copy through
// memcpy allows for unaligned record data.
u32 ReadWord(ArrayViewOfType<const u8> bytes)
{
    u32 value = 0;
    if (bytes.GetSize() >= 4) std::memcpy(&value, bytes.GetData(), 4);
    return value;
}

// The Quib library's settings, or null while no library lives.
Data::Dynamic* Store() { return Quib::global ? &Quib::global->GetSettings() : nullptr; }

// Keeps the low byte of each character, which is enough for the plain ASCII names in kResourceIDs.
std::string Narrow(WView text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += char(c);
    return narrow;
}

// A missing or unreadable file reads as empty.
Array<u8> ReadWhole(WView path)
{
    Reference<System::File> file = System::File::CreateRead(path, false);
    if (!file->Status()) return Array<u8>();
    // No larger than the file utilities read whole: a size past 32 bits would wrap to a few
    // bytes of the file, shown and uploaded as if they were all of it.
    const u64 size = file->GetSize();
    if (size >= 0x80000000ull) return Array<u8>();
    Array<u8> bytes;
    bytes.SetSize(u32(size));
    // A short read counts as unreadable too, so no caller shows or uploads part of a file.
    if (!bytes.Empty() && file->Read(bytes.GetData(), bytes.GetSize()) != bytes.GetSize()) return Array<u8>();
    return bytes;
}

void StoreBytes(Data::Dynamic& store, Key key, const Array<u8>& bytes)
{
    Quib::Detail::StoreSetting(store, key, bytes.GetView());
}
} // namespace

Admin::AbstractPanel::AbstractPanel(Admin& owner) : tool(owner) { SetAxis(true, false, false, false); }

// A caption and a value side by side as one row. The styles come from the tool, so the tool must
// have looked them up before it builds a panel.
template <class T> Admin::Property<T>::Property(Admin& tool, const WText& caption)
{
    key = new (*Strova::Detail::kStandardAllocator) RAZ::Label(WText(), 0);
    value = new (*Strova::Detail::kStandardAllocator) T();
    SetStyle(tool.GetPropertyStyle());
    key->SetStyle(tool.GetKeyStyle());
    value->SetStyle(tool.GetValueStyle());
    RAZ::SetText(*key, caption);
    key->SetAlignment(0, 0, 3);
    key->SetParent(*this);
    value->SetAlignment(0, 3, 3);
    value->SetParent(*this);
}
// The constructor's body is in this source file, so the two forms in use are instantiated here for
// the linker.
template class Admin::Property<RAZ::Button>;
template class Admin::Property<RAZ::Object>;

// Shared by the panel and the worker's function, so it lives as long as either needs it. The panel
// fills the inputs before the task starts, the worker writes the results, and the panel reads
// those after the task has ended; just the two atomics are used while it runs.
struct Admin::ContentPanel::Job
{
    WText folder;
    Types types;
    CollectData data;
    // A preparation's input and result.
    bool preparing = false;
    u32 product = 0;
    WText encoder;
    Array<WText> files;
    PublishData prepared;
    // Set by the worker as its last act, and not at all by a run that was stopped. OnClock uses it
    // to tell a whole result from a partial one.
    std::atomic<bool> complete{false};
    // Written by the worker, read by the clock.
    std::atomic<float> progress{0.0f};
};

Admin::ContentPanel::ContentPanel(Admin& owner) : AbstractPanel(owner)
{
    source = new (*Strova::Detail::kStandardAllocator) Property<RAZ::Button>(owner, WText(L"Source"));
    RAZ::SetTextClip(*source->value, 3);
    source->SetAlignment(0, 0, 3);
    source->SetParent(*this);
    // The handlers hold a weak reference, so they neither keep the panel alive nor call into one
    // that is gone.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    RAZ::SetEventHandler(*source->value, RAZ::Keys::kMouseDown, [self](RAZ::Object&, RAZ::Msg& message) {
        if (self.IsAlive())
            static_cast<ContentPanel*>(self.Get())->ChooseSource(RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false));
        return true;
    });
    // The files between the source and their summary, taking the height the rows leave.
    list = new (*Strova::Detail::kStandardAllocator) RAZ::ScrollerType<RAZ::Vector>();
    list->GetContent().SetCreateCallback([self](u32 index) -> RAZ::Object& {
        return static_cast<ContentPanel*>(self.Get())->OnCreateItem(index);
    });
    list->SetAlignment(0, 3, 3);
    list->SetParent(*this);
    summary = new (*Strova::Detail::kStandardAllocator) Property<RAZ::Object>(owner, WText(L"Content Summary"));
    summary->SetAlignment(0, 0, 3);
    summary->SetParent(*this);
    footer = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    publish = new (*Strova::Detail::kStandardAllocator) RAZ::Button();
    publish->SetStyle(owner.GetTabStyle());
    publish->SetAlignment(0, 3, 3);
    publish->SetParent(*footer);
    footer->SetAlignment(0, 0, 3);
    footer->SetParent(*this);
}

// The left button picks a folder and the right one forgets it. Both ways lead to a new scan, even
// when the dialog was cancelled.
void Admin::ContentPanel::ChooseSource(bool rightButton)
{
    const u32 product = tool.GetCurrentProduct();
    if (product == 0) return;
    const Key key(LocalKey(product, Key("content")));
    if (rightButton)
    {
        Quib::Detail::RemoveSetting(tool.GetSettings(), key);
        // Removing a setting doesn't update the tool by itself; SetLocal in the other branch does.
        tool.Update();
    }
    else
    {
        WText start = tool.GetLocal(product, Key("content"), WText());
        if (start.Empty()) start = System::GetPath(System::kPathDesktop);
        const WText chosen = RAZ::ShowFolderDialog(WText(L"Select Source Folder"), start);
        // CollectFilesBG appends names straight to this path, so it has to be stored with its
        // closing separator.
        if (!chosen.Empty()) tool.SetLocal(product, Key("content"), File::CorrectDirectory(chosen.GetView()));
    }
    // No product has the number 0, so OnUpdate finds a difference and starts a collection.
    collected = 0;
    Update();
}

// Looks at the first path alone and takes it when it is a folder. Other drops are used up without
// any effect; just an empty list is passed on as unhandled.
bool Admin::ContentPanel::OnDropExternal(ArrayViewOfType<const WText> paths)
{
    if (paths.Empty()) return false;
    const u32 product = tool.GetCurrentProduct();
    if (product != 0 && System::IsFolder(paths[0].GetView()))
    {
        tool.SetLocal(product, Key("content"), File::CorrectDirectory(paths[0].GetView()));
        collected = 0;
    }
    return true;
}

void Admin::ContentPanel::OnSetStyle(const RAZ::Style& style)
{
    AbstractPanel::OnSetStyle(style);
    list->SetStyle(Child(style, "List"));
    footer->SetStyle(Child(style, "Footer"));
}

RAZ::Object& Admin::ContentPanel::OnCreateItem(u32 index)
{
    // The list can ask for more rows than there are files: StartPreparation moves the files away
    // while the list keeps its old count until the next OnUpdate. Such rows become empty labels.
    const WView path = index < data.files.GetSize() ? data.files[index].GetView() : WView();
    Quib::Graphics::Aquire();
    return *new (*Strova::Detail::kStandardAllocator) Quib::StyledType<RAZ::Label, 7u>(Quib::graphics, path, 0);
}

void Admin::ResourcesPanel::OnSetStyle(const RAZ::Style& style)
{
    AbstractPanel::OnSetStyle(style);
    const RAZ::Style& footer = Child(style, "Footer");
    types->SetStyle(tool.GetPropertyStyle());
    bar->SetStyle(footer);
    localButton->SetStyle(Child(footer, "Local"));
    serverButton->SetStyle(Child(footer, "Cloud"));
    match->SetStyle(Child(footer, "Match"));
}

Admin::ContentPanel::~ContentPanel()
{
    // The worker touches only its job, which it shares; still, it ends before the panel.
    if (!m_worker.IsNull())
    {
        // Terminate asks the task to stop and Wait blocks until it has. Both kinds of work look at
        // the run flag between files, so closing the panel can take as long as preparing one file.
        m_worker->Terminate();
        m_worker->Wait();
    }
}

// The tool's updates don't invalidate the scanned list; a new scan comes from a change of product
// or of folder.
void Admin::ContentPanel::OnRefresh() {}

// Walks the tree depth first, with the files of subfolders ahead of the folder's own. False means
// the run was stopped, and the data is then incomplete; the caller leaves the job unfinished so
// that it gets discarded.
bool Admin::ContentPanel::CollectFilesBG(const System::Task::RunFlagStruct& run, WView folder, const Types& types,
                                         CollectData& data)
{
    if (!run) return false;
    const File::Directory listing(folder, true);
    for (const auto& entry : listing.folders)
    {
        WText inner(folder);
        inner.Push(entry.key.GetView());
        if (!CollectFilesBG(run, inner.GetView(), types, data)) return false;
    }
    for (const auto& entry : listing.files)
    {
        if (!run) return false;
        // Just the extensions listed by the product schema count; with no types listed, nothing is
        // collected.
        if (types.Search(WText(File::GetExtension(entry.key.GetView()))) < 0) continue;
        WText path(folder);
        path.Push(entry.key.GetView());
        data.total += System::File::CreateRead(path.GetView(), false)->GetSize();
        data.files.Push(std::move(path));
    }
    return bool(run);
}

// 3 files of 1,310,720 bytes together read "3 files, 1.25 mb", a megabyte being 1,048,576 bytes.
WText Admin::ContentPanel::Summary(u32 files, u64 bytes)
{
    // With a point whatever locale the host set, as every other number the product shows.
    WText text = ToWString(files);
    text.Push(WView(L" files, "));
    text.Push(ToWString(double(bytes) / 1048576.0, 2).GetView());
    text.Push(WView(L" mb"));
    return text;
}

// Busy lasts beyond the end of the task, until OnClock has taken the result and released the
// worker. A new job therefore can't replace one whose result is still waiting.
bool Admin::ContentPanel::IsBusy() const { return !m_worker.IsNull(); }

// False when other work is under way. OnUpdate then leaves the collected product as it was, and
// the Update at the end of OnClock tries again.
bool Admin::ContentPanel::StartCollection(u32 product)
{
    if (IsBusy()) return false;
    auto job = std::make_shared<Job>();
    job->folder = tool.GetLocal(product, Key("content"), WText());
    const Data::Dynamic& properties = File::XML::GetChildByTag(tool.GetProducts().GetSchema(), CView("Properties"));
    Array<CView> names;
    // The types are separated by semicolons; an empty part, as in "a;;b", adds no type.
    Explode(Nimbrel::GetAttribute(properties, Key("types")), ';', names);
    for (const CView& name : names)
    {
        WText wide;
        DecodeUTF8(name, wide);
        if (!wide.Empty()) job->types.Retrieve(wide);
    }
    m_job = job;
    // The function captures the job and no panel, so the worker never reaches into the user
    // interface. An empty folder path finishes as a success with no files, which lets OnClock
    // replace the previous product's list with an empty one.
    m_worker = System::Task::Create(
        [job](const System::Task::RunFlagStruct& run) {
            // No folder lists nothing.
            if (job->folder.Empty() || CollectFilesBG(run, job->folder.GetView(), job->types, job->data))
                job->complete = true;
        },
        System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
    // The clock is what notices the end of the task; without it the result would never be picked
    // up.
    EnableOnClock(true);
    return true;
}

// The path is stored as 16-bit units, low byte first: the bytes 2F 00 give "/". An odd byte at the
// end is ignored.
WText Admin::ContentPanel::EncoderPath()
{
    WText path;
    if (!Quib::global) return path;
    const ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(Quib::global->GetSettings(), kLameSetting);
    for (u32 i = 0; i + 1 < bytes.size; i += 2)
        path.Push(wchar_t(bytes[i] | bytes[i + 1] << 8));
    return path;
}

// Asks for the encoder when no path is stored, when the file is gone, or when Shift is held, which
// is the way to choose another one. Cancelling stores an empty path, so the question returns next
// time; the preparation goes ahead without previews or encoded samples.
void Admin::ContentPanel::PublishProduct(u32 product)
{
    if (IsBusy()) return;
    WText encoder = EncoderPath();
    if (encoder.Empty() || !System::Exists(encoder.GetView()) || (System::GetModifierKeys() & System::kModifierShift))
    {
        // Debian's lame has no extension, so the dialog lists every file.
        encoder = RAZ::ShowFileDialog(false, WText(L"Where is LAME?"), {}, WText());
        if (Quib::global)
        {
            Array<u8> bytes;
            // Low byte first, the order in which EncoderPath puts the units together.
            for (wchar_t c : encoder)
            {
                bytes.Push(u8(c & 0xFF));
                bytes.Push(u8(c >> 8 & 0xFF));
            }
            Quib::Detail::StoreSetting(Quib::global->GetSettings(), kLameSetting, bytes.GetView());
        }
    }
    StartPreparation(product, encoder);
}

bool Admin::ContentPanel::StartPreparation(u32 product, const WText& encoder)
{
    if (IsBusy()) return false;
    auto job = std::make_shared<Job>();
    job->preparing = true;
    job->product = product;
    job->encoder = encoder;
    // The files move into the job, so the panel's list is empty from here on. The collected
    // product stays the same, so no scan refills the list after publishing until the product or
    // the source changes.
    job->files = std::move(data.files);
    data.files = Array<WText>();
    data.total = 0;
    m_job = job;
    // A copy for the worker, which then doesn't depend on the panel's member while it runs.
    Preparation::OpenModuleFn open = modules;
    m_worker = System::Task::Create(
        [job, open](const System::Task::RunFlagStruct& run) {
            if (PrepareContentBG(run, job->progress, job->product, job->encoder, job->files.GetView(), job->prepared, open))
                job->complete = true;
        },
        System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
    EnableOnClock(true);
    return true;
}

// Exactly 0 gives the waiting text. A collection never writes its progress and so shows that text
// throughout; a preparation at 0.125 shows "Encoding 12.5%".
WText Admin::ContentPanel::ProgressText(float progress)
{
    const float clamped = progress < 0.0f ? 0.0f : progress > 1.0f ? 1.0f : progress;
    if (clamped == 0.0f) return WText(L"Please wait...");
    WText text(L"Encoding ");
    text.Push(ToWString(double(clamped) * 100.0, 1).GetView());
    text.Push(L'%');
    return text;
}

// Shows the overlay while the task runs and, once it has ended, takes the result over on this
// thread. The databases and the controls are therefore touched here and not by the worker.
void Admin::ContentPanel::OnClock(float)
{
    if (m_worker.IsNull()) return;
    if (m_worker->IsBusy())
    {
        Quib::Graphics::Aquire();
        Quib::ShowProgressOverlay(*this, ProgressText(m_job ? m_job->progress.load() : 0.0f),
                                  Quib::graphics[Quib::Graphics::kBusy], Quib::kOverlayID);
        return;
    }
    Quib::DiscardOverlay(*this, Quib::kOverlayID);
    // Released before Publish and Update, because IsBusy goes by this reference and would make the
    // Update refuse a new collection.
    m_worker = Reference<System::Task>();
    std::shared_ptr<Job> job = std::move(m_job);
    // Must come before the Update below, which can start a collection that turns the clock on
    // again.
    EnableOnClock(false);
    // A job that was stopped is dropped here, and the panel keeps the data it had.
    if (job && job->complete)
    {
        if (job->preparing)
            Publish(job->prepared);
        else
            data = std::move(job->data);
    }
    Update();
}

// Builds the chunks the database stores for one item. The metadata is always among them; Volume is
// derived from the product's name, as in MakeProductPayload, so an item and its product carry the
// same value.
Nimbrel::Database::Chunks Admin::ContentPanel::ItemChunks(const PublishData::Item& item, CView product, bool known)
{
    File::PropertySet metadata;
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Product"), Array<char>(product), false);
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Volume"), Admin::VolumeText(product), false);
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), item.name, false);
    Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Key("FileType"), item.fileType, false);
    Nimbrel::SetMetaData(metadata, Nimbrel::UInt64, Key("Hash"), item.hash, false);
    Nimbrel::Database::Chunks chunks;
    chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(metadata));
    // For a hash the database already holds, the content and the preview are not sent again.
    if (!known)
    {
        chunks.Insert(kContent, item.content);
        chunks.Insert(kPreview, item.preview);
    }
    return chunks;
}

// Checks each item against the table in two independent ways: an equal hash decides whether the
// content travels, an equal name decides between updating a record and adding one. The scan runs
// through every row because the hash may turn up after the name has been found.
void Admin::ContentPanel::Publish(const PublishData& prepared)
{
    Array<char> product;
    EncodeUTF8(tool.GetProductName(prepared.productID).GetView(), product);
    Nimbrel::Database& items = tool.GetItems();
    const Quib::Database::Table& table = items.GetTable();
    const Quib::Database::Column* hashColumn = Nimbrel::GetColumnByID(table, Key("Hash"));
    const Quib::Database::Column* nameColumn = Nimbrel::GetColumnByID(table, Key("Name"));
    for (const PublishData::Item& item : prepared.items)
    {
        bool known = false;
        s32 sameName = -1;
        for (u32 row = 0; row < table.GetRecordCount(); ++row)
        {
            if (hashColumn)
            {
                const ArrayViewOfType<const u8> field = table.GetField(row, *hashColumn);
                u64 hash = 0;
                // A field shorter than eight bytes stays out of the comparison, so an absent hash
                // isn't mistaken for a hash of 0.
                if (field.GetSize() >= 8) std::memcpy(&hash, field.GetData(), 8);
                known = known || (field.GetSize() >= 8 && hash == item.hash);
            }
            // The first row with the name wins, and later ones are not looked at.
            if (nameColumn && sameName < 0)
            {
                // The offset is computed in 64 bits, since row times record size can exceed 32.
                // The cast further down serves the record type's parameter; the record is just
                // read.
                const u8* data = table.GetRecords().GetData() + u64(row) * table.GetRecordSize();
                const ArrayViewOfType<const u8> text =
                    Nimbrel::GetRecordBlock(Nimbrel::ConstRecord(table, const_cast<u8*>(data), true), *nameColumn);
                // The sizes are compared first so that memcmp stays inside both texts. The
                // comparison is by bytes, so "Kick" and "kick" are two names.
                if (text.GetSize() == item.name.GetSize() &&
                    std::memcmp(text.GetData(), item.name.GetData(), text.GetSize()) == 0)
                    sameName = s32(row);
            }
        }
        const Nimbrel::Database::Chunks chunks = ItemChunks(item, product.GetView(), known);
        if (sameName >= 0)
            items.UpdateItem(table.GetColumns().Empty() ? 0u : ReadWord(table.GetField(u32(sameName), *table.GetColumns()[0])),
                             chunks);
        else
            items.AddItem(chunks);
    }
}

// Shows the state of the current product and starts a scan if its files haven't been collected.
// Until that scan ends, the summary and the list show the data held before.
void Admin::ContentPanel::OnUpdate()
{
    AbstractPanel::OnUpdate();
    const u32 product = tool.GetCurrentProduct();
    if (product == 0)
    {
        RAZ::SetText(*source->value, WText());
        RAZ::SetText(*summary->value, WText());
        RAZ::SetText(*publish, WText(L"No Product"));
        publish->SetState(RAZ::Object::kDisabled, 0);
        list->GetContent().SetNumItem(0);
        return;
    }
    RAZ::SetText(*source->value, tool.GetLocal(product, Key("content"), WText()));
    // The product is noted just when the scan really began; a refusal because of running work
    // leaves the difference in place for the next update.
    if (product != collected && StartCollection(product)) collected = product;
    RAZ::SetText(*summary->value, Summary(data.files.GetSize(), data.total));
    list->GetContent().SetNumItem(data.files.GetSize());
    WText caption(L"Add to ");
    caption.Push(tool.GetProductName(product).GetView());
    RAZ::SetText(*publish, caption);
    publish->ClearState(RAZ::Object::kDisabled);
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    // The handler keeps the product of this update, the one named in the button's caption, so a
    // click publishes to the product the user reads there.
    RAZ::SetEventHandler(*publish, RAZ::Keys::kMouseDown, [self, product](RAZ::Object&, RAZ::Msg&) {
        if (self.IsAlive()) static_cast<ContentPanel*>(self.Get())->PublishProduct(product);
        return true;
    });
}

// The fetched value joins the resource's key in the upper 32 bits and the product in the lower. It
// starts with product 0, which no shown product has, so the first OnUpdate with a product asks the
// shop.
Admin::ResourcesPanel::ResourcesPanel(Admin& owner)
    : AbstractPanel(owner), selected(Key("CoverArt")), fetched(u64(Key("CoverArt").value) << 32)
{
    types = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    for (const Resource& resource : kResourceIDs)
    {
        const WText name(resource.name);
        RAZ::Button& button = *new (*Strova::Detail::kStandardAllocator) RAZ::Button(name);
        button.SetStyle(owner.GetTabStyle());
        button.SetAlignment(0, 0, 3);
        button.SetParent(*types);
    }
    types->SetAlignment(0, 0, 3);
    types->SetParent(*this);
    source = new (*Strova::Detail::kStandardAllocator) Property<RAZ::Button>(owner, WText(L"Source"));
    source->SetAlignment(0, 0, 3);
    source->SetParent(*this);
    body = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    body->SetAlignment(0, 3, 3);
    body->SetParent(*this);
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    // The right button opens the menu and a double click the file dialog. Without a product the
    // click is reported as unhandled.
    RAZ::SetEventHandler(*body, RAZ::Keys::kMouseDown, [self](RAZ::Object&, RAZ::Msg& message) {
        if (!self.IsAlive()) return true;
        auto& panel = static_cast<ResourcesPanel&>(*self.Get());
        if (panel.tool.GetCurrentProduct() == 0) return false;
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
            panel.OpenMenu();
        else if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kDbl, false))
            panel.OpenResource();
        return true;
    });
    RAZ::SetEventHandler(*this, RAZ::Keys::kKeyDown, [self](RAZ::Object&, RAZ::Msg& message) {
        if (!self.IsAlive()) return false;
        auto& panel = static_cast<ResourcesPanel&>(*self.Get());
        if (panel.tool.GetCurrentProduct() == 0 ||
            RAZ::ReadArgument<System::KeyCode>(message, RAZ::Keys::kKeycode, System::kKeyNone) != System::KeyCode(5))
            return false;
        // Read the files again now: F5 is asked for when they changed outside.
        panel.OnUpdate();
        return true;
    });
    bar = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    localButton = new (*Strova::Detail::kStandardAllocator) RAZ::Button();
    serverButton = new (*Strova::Detail::kStandardAllocator) RAZ::Button();
    match = new (*Strova::Detail::kStandardAllocator) RAZ::Button();
    for (RAZ::Object* item : {localButton.Get(), serverButton.Get(), match.Get()})
    {
        item->SetAlignment(0, 3, 3);
        item->SetParent(*bar);
    }
    bar->SetAlignment(0, 0, 3);
    bar->SetParent(*this);
}

// Writes the resource's key and then the view; Admin's constructor reads the key from the first
// four bytes and the view from the fifth, so a change of layout concerns both. The tool must still
// be alive here, as its settings receive the bytes.
Admin::ResourcesPanel::~ResourcesPanel()
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(selected.value);
    encoder.Append(view);
    StoreBytes(tool.GetSettings(), kResources, bytes);
}

// A pair with product 0 matches no shown product, so the next OnUpdate requests the resource
// again.
void Admin::ResourcesPanel::OnRefresh() { fetched = u64(Key().value) << 32; }

Array<WText> Admin::ResourcesPanel::GetFileExtensionsForType(u32 type)
{
    Array<WText> extensions;
    if (type == 1)
    {
        extensions.Push(WText(L"jpg"));
        extensions.Push(WText(L"png"));
    }
    else
        extensions.Push(WText(L"txt"));
    return extensions;
}

// The selection may come from stored settings. A key that isn't in the table counts as an image.
u32 Admin::ResourcesPanel::GetSelectedType() const
{
    for (const Resource& resource : kResourceIDs)
        if (Key(std::string_view(Narrow(WView(resource.name)))) == selected) return resource.type;
    return 1;
}

// Gives the checksum in hexadecimal and the size. The checksum's bytes are passed low byte first:
// 0x12345678 goes in as 78 56 34 12, so the text doesn't read like the number itself.
WText Admin::ResourcesPanel::VersionText(ArrayViewOfType<const u8> bytes)
{
    if (bytes.Empty()) return WText(L"Not found");
    const u32 sum = Data::CalculateChecksum32(bytes);
    const u8 sumBytes[4] = {u8(sum), u8(sum >> 8), u8(sum >> 16), u8(sum >> 24)};
    const Array<char> hex = Data::BytesToHex(ArrayViewOfType<const u8>(sumBytes, 4), false);
    WText text;
    DecodeUTF8(hex.GetView(), text);
    text.Push(WView(L" ("));
    text.Push(ToWString(double(bytes.GetSize()) / 1048576.0, 2).GetView());
    text.Push(WView(L"mb)"));
    return text;
}

// Images are told apart by the first four bytes of the PNG signature; everything else, including
// data shorter than that, is named jpg. Text resources don't look at the data.
const wchar_t* Admin::ResourcesPanel::SaveExtension(u32 type, ArrayViewOfType<const u8> bytes)
{
    if (type != 1) return L"txt";
    static const u8 kPng[4] = {0x89, 0x50, 0x4E, 0x47};
    return bytes.GetSize() >= 4 && std::memcmp(bytes.GetData(), kPng, 4) == 0 ? L"png" : L"jpg";
}

// An accepted file becomes the local version of the resource it was dropped on. Otherwise the
// notice lists what is accepted, for an image "Invalid file type (*.jpg, *.png supported)".
bool Admin::ResourcesPanel::OnDropExternal(Key resource, u32 type, WView path)
{
    const u32 product = tool.GetCurrentProduct();
    if (product == 0) return true;
    const WView extension = File::GetExtension(path);
    const Array<WText> accepted = GetFileExtensionsForType(type);
    for (const WText& candidate : accepted)
        if (candidate.GetView() == extension)
        {
            // The resource and the local view are selected as well, so the panel shows what was
            // just dropped.
            selected = resource;
            view = 0;
            tool.SetLocal(product, resource, WText(path));
            Update();
            return true;
        }
    WText text(L"Invalid file type (");
    for (u32 i = 0; i < accepted.GetSize(); ++i)
    {
        if (i) text.Push(WView(L", "));
        text.Push(WView(L"*."));
        text.Push(accepted[i].GetView());
    }
    text.Push(WView(L" supported)"));
    Quib::EmitNotification(*this, text, Key());
    return true;
}

bool Admin::ResourcesPanel::UploadResource()
{
    const u32 product = tool.GetCurrentProduct();
    if (product == 0) return false;
    const WText local = tool.GetLocal(product, selected, WText());
    if (local.Empty()) return false;
    // Read from disk again and not taken from localData, so the upload has the file's present
    // content.
    const Array<u8> bytes = ReadWhole(local.GetView());
    // An empty chunk is what DeleteOnServer sends, so an empty or unreadable file must not get as
    // far as the update.
    if (bytes.Empty()) return false;
    // A synchronising database drops the update without a word: that is no upload.
    Nimbrel::Database& products = tool.GetProducts();
    if (products.IsBusy()) return false;
    Nimbrel::Database::Chunks chunks;
    chunks.Insert(selected, bytes);
    products.UpdateItem(tool.GetCurrentRecord(), chunks);
    return true;
}

// Writes the server's bytes held since the last OnUpdate to a file the user names. Data of four
// bytes or fewer ends it before the dialog opens.
bool Admin::ResourcesPanel::SaveLocal()
{
    if (serverData.GetSize() <= 4) return false;
    const WText extension(SaveExtension(GetSelectedType(), serverData.GetView()));
    const WText path = RAZ::ShowFileDialog(tool.GetSettings(), Key("Location"), true, WText(L"Save Resource"),
                                           ArrayViewOfType<const WText>(&extension, 1), WText());
    if (path.Empty() || !File::Save(path.GetView(), serverData.GetView())) return false;
    // The saved file becomes the product's local version, and the view changes to it.
    if (const u32 product = tool.GetCurrentProduct())
    {
        tool.SetLocal(product, selected, path);
        view = 0;
        Update();
    }
    return true;
}

// Brings the tabs, both versions, the match mark and the preview up to date. Both files are read
// anew each time, which is why a plain call is enough to notice a change made by another program.
void Admin::ResourcesPanel::OnUpdate()
{
    AbstractPanel::OnUpdate();
    RAZ::Select(view == 0 ? *localButton : *serverButton, true);
    RAZ::Select(view == 0 ? *serverButton : *localButton, false);
    RAZ::SelectBranch(*types, false);
    u32 at = 0;
    // The buttons were created from the resource table in its order, so position and table entry
    // belong together.
    for (RAZ::Core::Object* button = types->GetFirstChild(); button && at < 5; button = button->GetNextSibling(), ++at)
        if (Key(std::string_view(Narrow(WView(kResourceIDs[at].name)))) == selected)
            RAZ::Select(static_cast<RAZ::Object&>(*button), true);
    const u32 product = tool.GetCurrentProduct();
    if (product == 0)
    {
        localData.Clear();
        serverData.Clear();
        return;
    }
    const WText local = tool.GetLocal(product, selected, WText());
    const WText server = tool.GetProducts().GetChunkPath(tool.GetCurrentRecord(), selected);
    // For product 7 the lower half is 7 and the upper half is the resource's key, so a change of
    // either one makes a new pair.
    const u64 pair = (u64(selected.value) << 32) | product;
    if (pair != fetched)
    {
        // Noted before the request is made. Its callbacks update the panel again, and without this
        // each of those updates would send another request.
        fetched = pair;
        RAZ::SetText(*source->value, local);
        Strova::Detail::WeakReference<RAZ::Object> self(*this);
        auto again = [self] {
            if (self.IsAlive()) self->Update();
        };
        requests = tool.GetShop().GetResource(product, selected, again, again);
    }
    localData = local.Empty() ? Array<u8>() : ReadWhole(local.GetView());
    serverData = ReadWhole(server.GetView());
    RAZ::SetText(*localButton, VersionText(localData.GetView()));
    RAZ::SetText(*serverButton, VersionText(serverData.GetView()));
    // Equal size and equal checksum count as the same version. This also holds when both are
    // empty.
    RAZ::Select(*match, localData.GetSize() == serverData.GetSize() &&
                            Data::CalculateChecksum32(localData.GetView()) == Data::CalculateChecksum32(serverData.GetView()));
    // The preview of the version shown: an image, or the markup in a view port.
    const WText& shown = view == 0 ? local : server;
    Reference<RAZ::Object> preview(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // The preview takes no mouse input, so clicks on it are left to the body, which has the
    // handler for the menu and the dialog.
    preview->EnableMouse(false, false);
    if (!shown.Empty())
    {
        if (GetSelectedType() == 1)
        {
            // The image is stored on the object under its type before the style is set, so it is
            // there when the style is applied.
            Reference<RAZ::Detail::Image> image(&CreateImage(shown, 2));
            preview->OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Detail::Image>(), Key()),
                                   Reference<Strova::Object>(image.Get()));
            preview->SetStyle(Child(GetStyle(), "ImagePreview"));
        }
        else
        {
            preview->SetStyle(Child(tool.GetStyle(), "Markup"));
            const Array<u8> markup = view == 0 ? localData : serverData;
            ParseMarkup(markup.GetView(), *preview);
            Quib::Graphics::Aquire();
            Reference<RAZ::Object> port(new (*Strova::Detail::kStandardAllocator)
                                            Quib::StyledType<RAZ::ViewPort, 0u>(Quib::graphics, false, false, true));
            port->EnableMouse(false, false);
            // The port receives the markup as its content before the variable moves on to the
            // port; the other order would drop the markup's reference first.
            static_cast<RAZ::ViewPort&>(*port).SetContent(*preview);
            preview = port;
        }
    }
    // The empty one too: the body holds one preview that covers it.
    preview->SetAlignment(1, 3, 3);
    // The loop asks for the first child anew each time, because detaching changes the list it
    // would otherwise walk.
    while (RAZ::Core::Object* old = body->GetFirstChild())
        old->Detach();
    preview->SetParent(*body);
}

// The entries depend on the view: local files can be uploaded, server data saved. The two that
// discard something appear only with Shift held.
Array<Admin::ResourcesPanel::MenuEntry> Admin::ResourcesPanel::GetMenuEntries(bool shift) const
{
    Array<MenuEntry> entries;
    entries.Push({L"Open", true});
    if (view == 0)
    {
        entries.Push({L"Upload", !localData.Empty()});
        if (shift) entries.Push({L"Forget Local", true});
    }
    else
    {
        entries.Push({L"Save Local", !serverData.Empty()});
        if (shift) entries.Push({L"Delete on Server", true});
    }
    return entries;
}

// Recognises entries by their text, so a caption changed in GetMenuEntries has to be changed here
// as well. An unknown text does nothing.
void Admin::ResourcesPanel::RunMenuEntry(WView text)
{
    if (text == WView(L"Open")) OpenResource();
    else if (text == WView(L"Upload")) UploadResource();
    else if (text == WView(L"Forget Local")) ForgetLocal();
    else if (text == WView(L"Save Local")) SaveLocal();
    else if (text == WView(L"Delete on Server")) DeleteOnServer();
}

void Admin::ResourcesPanel::OpenMenu()
{
    Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
    if (menu.IsNull()) return;
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    for (const MenuEntry& entry : GetMenuEntries(System::GetModifierKeys() & System::kModifierShift))
    {
        RAZ::Object& item = menu->AddItem(WView(entry.text), 0);
        if (!entry.enabled) item.SetState(RAZ::Object::kDisabled, 0);
        // The entries vanish when the loop ends, but their texts are string literals, so the
        // handler may keep the pointer.
        const wchar_t* text = entry.text;
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [self, text] {
            if (self.IsAlive()) static_cast<ResourcesPanel&>(*self.Get()).RunMenuEntry(WView(text));
        });
    }
}

bool Admin::ResourcesPanel::OpenResource()
{
    const WText path = RAZ::ShowFileDialog(tool.GetSettings(), Key("Location"), false, WText(L"Open Resource"),
                                           GetFileExtensionsForType(GetSelectedType()).GetView(), WText());
    // Read after the dialog has closed, so the file goes to the product that is current then.
    const u32 product = tool.GetCurrentProduct();
    if (path.Empty() || product == 0) return false;
    tool.SetLocal(product, selected, path);
    view = 0;
    Update();
    return true;
}

void Admin::ResourcesPanel::ForgetLocal()
{
    const u32 product = tool.GetCurrentProduct();
    if (product == 0) return;
    // Stores an empty text and doesn't remove the setting; OnUpdate treats that as no local file.
    // The file itself stays on disk.
    tool.SetLocal(product, selected, WText());
    view = 0;
    Update();
}

void Admin::ResourcesPanel::DeleteOnServer()
{
    Nimbrel::Database::Chunks chunks;
    // An empty chunk under the resource's key stands for the deletion; the other chunks of the
    // record are not part of the update.
    chunks.Insert(selected, Array<u8>());
    tool.GetProducts().UpdateItem(tool.GetCurrentRecord(), chunks);
}

// The order matters: the earlier tool is detached, the settings are read, the styles are looked
// up, and then the panels are built, which need both. The stored selection is applied at the end.
Admin::Admin(iShop& shop, Reference<Nimbrel::DatabaseView> browser)
    : m_shop(&shop), m_propertyStyle(&NullStyle()), m_tabStyle(&NullStyle()), m_keyStyle(&NullStyle()),
      m_valueStyle(&NullStyle()), m_tagStyle(&NullStyle()), m_products(&shop.GetProducts()), m_items(&shop.GetItems())
{
    m_class = &kObjectType;
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    // Updates just for an empty message; those with text pass by without effect.
    m_productsListener = [self](WView text) {
        if (text.Empty() && self.IsAlive()) self->Update();
    };
    m_productsListener.Connect(m_products->messages);
    RAZ::StyleSheet* sheet = LoadSheet();
    m_sheet = Reference<Strova::Object>(sheet);
    m_browser = browser.IsNull() ? Nimbrel::DatabaseView::Create(*m_products) : browser;
    m_tabs = new (*Strova::Detail::kStandardAllocator) RAZ::TabGroup();
    // Comes before the settings are read: if detaching ends the earlier tool, its destructor
    // writes its state to the same store, and this tool then starts from it.
    if (st_self) st_self->Detach();
    st_self = this;
    RAZ::SetFlag(*this, Key("resize-x"), true);
    RAZ::SetFlag(*this, Key("resize-y"), true);
    if (Data::Dynamic* store = Store())
        if (Quib::Detail::FindSetting(*store, kBuilderSettings))
        {
            Data::Decoder decoder(Quib::Detail::GetSetting(*store, kBuilderSettings));
            m_settings.Decode(decoder);
        }

    const RAZ::Style& tool = sheet ? Child(*sheet, "View") : NullStyle();
    const RAZ::Style& tabs = Child(tool, "Editor");
    const RAZ::Style& panel = Child(tabs, "Panel");
    SetStyle(tool);
    m_browser->SetStyle(Child(tool, "Database"));
    m_tabs->SetStyle(tabs);
    // From here on the null styles set by the initialisers are replaced. The rows of both panels
    // read these pointers while they are constructed, so the lookups can't move below.
    m_propertyStyle = &Child(panel, "Property");
    m_tabStyle = &Child(*m_propertyStyle, "Tab");
    m_keyStyle = &Child(*m_propertyStyle, "Key");
    m_valueStyle = &Child(*m_propertyStyle, "Value");
    m_tagStyle = &Child(*m_valueStyle, "Tag");

    Reference<ContentPanel> content(new (*Strova::Detail::kStandardAllocator) ContentPanel(*this));
    content->SetStyle(panel);
    m_tabs->AddItem_(*m_tabStyle, WView(L"Content"), *content);
    Reference<ResourcesPanel> resources(new (*Strova::Detail::kStandardAllocator) ResourcesPanel(*this));
    const ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(m_settings, kResources);
    // Four bytes of key and one of view. Anything shorter counts as not stored and leaves the
    // panel's defaults.
    if (stored.GetSize() >= 5)
    {
        resources->selected = Key(ReadWord(stored));
        resources->view = stored[4];
    }
    resources->SetStyle(panel);
    m_tabs->AddItem_(*m_tabStyle, WView(L"Resources"), *resources);

    const ArrayViewOfType<const u8> index = Quib::Detail::GetSetting(m_settings, kPanel);
    // An index without a tab counts as none stored: the first tab, never a tool without a page.
    const u32 tab = index.Empty() ? 0u : index[0];
    m_tabs->pages->SetIndex(tab < m_tabs->pages->GetNumItems() ? tab : 0u);
    if (Quib::Detail::FindSetting(m_settings, kResults))
    {
        Data::Decoder decoder(Quib::Detail::GetSetting(m_settings, kResults));
        m_browser->Decode(decoder);
    }
    RAZ::SetDelegate<Nimbrel::ItemEvent>(*m_browser, [self](RAZ::Object&, Nimbrel::ItemEvent& message) {
        if (!self.IsAlive()) return false;
        // A strong reference for the duration of the call, so the tool survives even if handling
        // the event lets go of it elsewhere.
        Reference<Admin> keep(static_cast<Admin*>(self.Get()));
        return keep->OnItemEvent(message.Arg1());
    });
    RAZ::SetDelegate<Nimbrel::PopulateMenu>(*m_browser, [self](RAZ::Object&, Nimbrel::PopulateMenu& message) {
        if (!self.IsAlive()) return false;
        Strova::Detail::WeakReference<RAZ::Object> tool(self);
        RAZ::SetEventHandlerVoid(message.Arg1().AddItem(WView(L"Add Product"), RAZ::Text::Clip(0)), RAZ::Keys::kMouseDown,
                                 [tool] {
                                     if (tool.IsAlive()) static_cast<Admin*>(tool.Get())->ShowAddProduct();
                                 });
        // The other listeners add their entries too.
        return false;
    });
    // The browser's state was decoded before the delegate was attached, so a restored selection
    // has to be read explicitly.
    UpdateSelection();
    m_browser->SetAlignment(0, 0, 3);
    m_browser->SetParent(*this);
    m_tabs->SetAlignment(0, 3, 3);
    m_tabs->SetParent(*this);
}

// Collects the state from the parts while they still exist: first the browser's, then the tab's
// index, which is gone once the tabs are cleared.
Admin::~Admin()
{
    Array<u8> results;
    Data::Encoder encoder(results);
    m_browser->Encode(encoder);
    StoreBytes(m_settings, kResults, results);
    const u8 tab = static_cast<u8>(m_tabs->pages->GetIndex());
    Quib::Detail::StoreSetting(m_settings, kPanel, ArrayViewOfType<const u8>(&tab, 1));
    // The resources panel stores its selection as it goes.
    m_tabs->Clear();
    // The settings are encoded after the tabs are cleared, because the resources panel writes its
    // selection into them in its destructor. Without a living library nothing is kept.
    if (Data::Dynamic* store = Store())
    {
        Array<u8> bytes;
        Data::Encoder settings(bytes);
        m_settings.Encode(settings);
        StoreBytes(*store, kBuilderSettings, bytes);
    }
    if (st_self == this) st_self = nullptr;
}

// Pages that are not panels of this tool are passed over.
Array<Admin::AbstractPanel*> Admin::GetPanels() const
{
    Array<AbstractPanel*> panels;
    for (u32 i = 0; i < m_tabs->pages->GetNumItems(); ++i)
    {
        RAZ::Object& page = m_tabs->pages->GetItem(i);
        if (auto* panel = dynamic_cast<AbstractPanel*>(&page)) panels.Push(panel);
    }
    return panels;
}

// OnRefresh comes before Update for each panel, so the resources panel has forgotten its last
// request by the time it updates and asks the shop again.
void Admin::OnUpdate()
{
    RAZ::Object::OnUpdate();
    for (AbstractPanel* panel : GetPanels())
    {
        panel->OnRefresh();
        panel->Update();
    }
}

// Turns the browser's first selected entry into the current record and product. An empty or
// outdated selection changes nothing, so the panels keep the product they had.
void Admin::UpdateSelection()
{
    const Nimbrel::DatabaseView::Selection& selection = m_browser->GetSelection();
    if (selection.Empty()) return;
    const Quib::Database::Table::Results& results = m_browser->GetQuery().GetResults();
    const u32 position = selection.GetKey(0);
    if (!results.table || position >= results.rows.GetSize()) return;
    const Quib::Database::Table& table = *results.table;
    const Quib::Database::Column* productID = Nimbrel::GetColumnByID(table, kProductColumn);
    if (!productID) return;
    // The selection counts positions in the query's result, not rows of the table: with result
    // rows 5, 9 and 14, position 2 means row 14.
    const u32 row = results.rows[position];
    // Set before the comparison below, since another record may carry the same product and uploads
    // go to the record.
    m_currentRecord = table.GetColumns().Empty() ? 0u : ReadWord(table.GetField(row, *table.GetColumns()[0]));
    const u32 product = ReadWord(table.GetField(row, *productID));
    if (product == m_currentProduct) return;
    m_currentProduct = product;
    Update();
}

bool Admin::OnItemEvent(u32 type)
{
    if (type == Nimbrel::DatabaseView::kSelected) UpdateSelection();
    return true;
}

// The fallback is for a setting that doesn't exist. One stored as empty, as ForgetLocal leaves it,
// comes back as empty text.
WText Admin::GetLocal(u32 product, Key key, const WText& fallback) const
{
    const File::ByteArray* found = Quib::Detail::FindSetting(m_settings, Key(LocalKey(product, key)));
    if (!found) return fallback;
    const ArrayViewOfType<const u8> bytes = found->GetValue().GetView();
    WText text;
    // Sized for one character per unit, the most there can be, and then cut to the number really
    // read. Where wchar_t has 32 bits, a surrogate pair fills two units but gives one character,
    // so four bytes first reserve 2 and end as 1.
    text.SetSize(bytes.GetSize() / 2);
    text.SetSize(Data::Detail::ReadText16(bytes.GetData(), text.GetData(), bytes.GetSize() / 2));
    return text;
}

// Stores the text in the 16-bit form GetLocal reads and updates the whole tool, so callers needn't
// do that themselves.
void Admin::SetLocal(u32 product, Key key, const WText& text)
{
    // Characters above U+FFFF as surrogate pairs, so that they read back whole.
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    u32 units = 0;
    const u32 count = Data::Detail::CharactersIn16(text.GetData(), text.GetSize(), 0xFFFFFFFFu, units);
    Data::Detail::WriteUnits16(encoder, text.GetData(), count, units);
    StoreBytes(m_settings, Key(LocalKey(product, key)), bytes);
    Update();
}

// Hashes the name to 32 bits and writes the four bytes, low byte first, as eight hexadecimal
// digits. The name's bytes alone decide the result, so callers must pass the same UTF-8 text to
// get the same volume.
Array<char> Admin::VolumeText(ArrayViewOfType<const char> name)
{
    const u32 volume = Djb2(std::string_view(name.GetData(), name.GetSize()));
    const u8 bytes[4] = {u8(volume), u8(volume >> 8), u8(volume >> 16), u8(volume >> 24)};
    return Data::BytesToHex(ArrayViewOfType<const u8>(bytes, 4), false);
}

// Volume goes in as the hexadecimal text and not as the four raw bytes.
void Admin::MakeProductPayload(ArrayViewOfType<const char> name, Data::Dynamic& payload)
{
    Quib::Detail::StoreSetting(payload, Key("Name"),
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(name.GetData()), name.GetSize()));
    const Array<char> hex = VolumeText(name);
    Quib::Detail::StoreSetting(payload, Key("Volume"),
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(hex.GetData()), hex.GetSize()));
}

// Adds the database's key and the schema's code to the payload and sends it. A code that isn't
// exactly two characters long gives false with the payload unchanged and nothing sent.
bool Admin::CreateRequest(Key request, Data::Dynamic& payload)
{
    const Data::Dynamic& properties = File::XML::GetChildByTag(m_products->GetSchema(), CView("Properties"));
    const CView code = Nimbrel::GetAttribute(properties, kSchemaCode);
    if (code.GetSize() != 2) return false;
    const u32 db = m_products->GetClassKey().value;
    const u8 dbBytes[4] = {u8(db), u8(db >> 8), u8(db >> 16), u8(db >> 24)};
    Quib::Detail::StoreSetting(payload, Key("db"), ArrayViewOfType<const u8>(dbBytes, 4));
    Quib::Detail::StoreSetting(payload, kSchemaCode,
                               ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(code.GetData()), 2));
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    m_request = velmo::Custom(
        request, payload,
        [self](Data::Dynamic& reply) {
            // Taken before the check, so that the check and the call after it both happen within
            // the context.
            RAZ::Core::Context access;
            if (self.IsAlive()) static_cast<Admin*>(self.Get())->OnReply(reply);
        },
        [self] {
            RAZ::Core::Context access;
            if (self.IsAlive()) static_cast<Admin*>(self.Get())->OnRequestFailed();
        });
    return true;
}

void Admin::OnReply(Data::Dynamic& reply)
{
    const ArrayViewOfType<const u8> message = Quib::Detail::GetSetting(reply, Key("msg"));
    const ArrayViewOfType<const u8> status = Quib::Detail::GetSetting(reply, Key("status"));
    // A missing status counts as a failure, just as a zero does.
    WText text(status.GetSize() && status[0] ? L"" : L"Fail: ");
    WText wide;
    DecodeUTF8(CView(reinterpret_cast<const char*>(message.GetData()), message.GetSize()), wide);
    text.Push(wide.GetView());
    // The service may answer a success without a message: the user still learns it worked.
    if (text.Empty()) text = WText(L"Product added");
    Quib::ShowNotification(*this, text);
    m_items->Synchronise();
}

// Searches the table from the top and returns the first match. A product that isn't there, or a
// table without the needed columns, gives an empty name.
WText Admin::GetProductName(u32 product) const
{
    const Quib::Database::Table& table = m_products->GetTable();
    const Quib::Database::Column* id = Nimbrel::GetColumnByID(table, kProductColumn);
    const Quib::Database::Column* name = Nimbrel::GetColumnByID(table, Key("Name"));
    if (!id || !name) return WText();
    for (u32 row = 0; row < table.GetRecordCount(); ++row)
    {
        if (ReadWord(table.GetField(row, *id)) != product) continue;
        const u8* data = table.GetRecords().GetData() + u64(row) * table.GetRecordSize();
        const ArrayViewOfType<const u8> block =
            Nimbrel::GetRecordBlock(Nimbrel::ConstRecord(table, const_cast<u8*>(data), true), *name);
        WText wide;
        DecodeUTF8(CView(reinterpret_cast<const char*>(block.GetData()), block.GetSize()), wide);
        return wide;
    }
    return WText();
}

void Admin::OnRequestFailed() { Quib::ShowNotification(*this, WText(Nimbrel::Cloud::kNoConnection)); }

// Puts a form into a wizard whose OK button follows the test. Each transaction of the form runs
// the test again and gives the button either the action or an empty function, which disables it.
RAZ::Button& Admin::ShowWizard(RAZ::Object& form, const FnOfType<bool()>& test, const FnOfType<void()>& action)
{
    Quib::Graphics::Aquire();
    Quib::Wizard& wizard = Quib::Wizard::Aquire(*this, WView(L"Admin"), false, Quib::graphics[Quib::Graphics::kOverlay]);
    Strova::Detail::WeakReference<RAZ::Object> weakWizard(wizard);
    Strova::Detail::WeakReference<RAZ::Object> weakForm(form);
    RAZ::SetEventHandler(form, RAZ::Keys::kTransaction, [weakWizard, weakForm, test, action](RAZ::Object&, RAZ::Msg&) {
        if (!weakForm.IsAlive()) return false;
        // The wizard closes before the action runs, so an action mustn't rely on the wizard
        // keeping its form alive.
        const FnOfType<void()> submit = [weakWizard, action] {
            if (weakWizard.IsAlive()) static_cast<Quib::Wizard*>(weakWizard.Get())->Close();
            action();
        };
        Quib::SetWizardButton(*weakForm, true, Quib::kOK, test() ? submit : FnOfType<void()>());
        return false;
    });
    // Disabled until the form's first change.
    RAZ::Button& ok = Quib::SetWizardButton(form, true, Quib::kOK, FnOfType<void()>());
    wizard.SetContent(form, true);
    return ok;
}

Admin::AddProductForm Admin::ShowAddProduct()
{
    Quib::Graphics& graphics = Quib::Graphics::Aquire();
    Reference<Quib::WizardPage> form(new (*Strova::Detail::kStandardAllocator) Quib::WizardPage(graphics, WView(L"Add Product")));
    Reference<Quib::WizardInput> row(new (*Strova::Detail::kStandardAllocator) Quib::WizardInput(graphics, WView(L"Name")));
    row->SetAlignment(0, 0, 3);
    row->SetParent(*form);
    row->editor->Focus();
    // A strong reference, which the name function captures: it reads the editor's text after the
    // wizard has closed.
    Reference<RAZ::TextEdit> edit(row->editor.Get());
    auto named = [edit] {
        Array<char> name;
        EncodeUTF8(RAZ::GetText(edit->GetContent()).GetView(), name);
        return name;
    };
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    RAZ::Button& ok = ShowWizard(*form, [named] { return !named().Empty(); }, [self, named] {
        const Array<char> name = named();
        // The name is read once more at submission, so the request carries the text as it is then;
        // an empty one sends nothing.
        if (name.Empty() || !self.IsAlive()) return;
        File::PropertySet payload;
        MakeProductPayload(name.GetView(), payload);
        static_cast<Admin*>(self.Get())->CreateRequest(Key("CreateProduct"), payload);
    });
    // Gives the caller the form, its editor and the OK button, so that it can reach the parts
    // without searching the wizard.
    return AddProductForm{Reference<RAZ::Object>(form.Get()), edit, &ok};
}

// Each call builds a new tool, and with that detaches the one open before.
Reference<RAZ::Object> iShop::CreateBuilder()
{
    return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) Admin(*this));
}
} // namespace Tessaline::Lirrow
