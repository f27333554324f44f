/*
 * Runs through the listed presets that have a content file but no preview, opening them one at a
 * time in a plug-in module of an offline renderer. RenderPreviews collects unique IDs grouped by
 * plug-in, makes sure a LAME location has been asked for, and starts a clock; each tick calls
 * Step, which takes one preset off the queue. The database holds the run, so it outlives the call
 * that started it. The paths function must have been stored in the database beforehand, or the run
 * ends with a notice.
 */
#include "app/ui/modules/vst_presets.h"
#include "app/ui/modules/vst_presets_private.h"

#include "engine/global_notification.h"
#include "engine/players/offline_renderer.h"
#include "engine/plugins/plugin.h"
#include "nimbrel/metadata.h"
#include "quib/clock.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/debug.h"
#include "strova/core/sequence.h"
#include "strova/file/log.h"
#include "strova/glx/file_dialogs.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/keys.h"
#include "zove/transaction.h"

#include <cstring>
#include <string>

namespace Tessaline
{
using namespace Strova;
using Table = Quib::Database::Table;

namespace
{
using namespace VstPresetsDetail;
using WText = Array<wchar_t>;




WText LameLocation()
{
    WText path;
    if (!Quib::global) return path;
    const ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(Quib::global->GetSettings(), VstPresets::kLameSetting);
    // Each pair of bytes is one character, low byte first: 0x2F 0x00 gives a slash. An odd last
    // byte is ignored.
    for (u32 i = 0; i + 1 < bytes.size; i += 2)
        path.Push(static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8));
    return path;
}

// Writes the form LameLocation reads, two bytes per character, so 'A' becomes 0x41 0x00. Only the
// low 16 bits of a character are kept.
void StoreLameLocation(const WText& path)
{
    if (!Quib::global) return;
    Array<u8> bytes;
    for (wchar_t c : path)
    {
        bytes.Push(static_cast<u8>(c & 0xFF));
        bytes.Push(static_cast<u8>(c >> 8 & 0xFF));
    }
    Quib::Detail::StoreSetting(Quib::global->GetSettings(), VstPresets::kLameSetting, bytes.GetView());
}

// One preview run, owned by the database it collects from: a later run replaces it.
class Renderer final : public Object
{
public:
    static const ObjectClass kObjectType;

    explicit Renderer(Nimbrel::Database& owner) : database(owner)
    {
        m_class = &kObjectType;
        // Each step depends on the one before: without a global library there is no renderer, and
        // without a renderer no plug-in. Step copes with both being null by reporting each preset
        // as one that could not be opened.
        if (Quib::global) renderer = Engine::OfflineRenderer::Create(WText(), Quib::global->GetResources());
        if (!renderer.IsNull()) plugin = Engine::Plugin::Create(renderer->GetNetwork());
        paths = VstPresets::FindPathsFn(owner);
    }
    // Releasing the run stops its clock.
    ~Renderer() override { clock.Stop(); }

    static void OnClock(void* context) { static_cast<Renderer*>(context)->Step(); }
    void Step();

    // A plain reference, because the database holds the run; retaining it here would make a cycle
    // that keeps both alive.
    Nimbrel::Database& database;
    Quib::Clock clock;
    // Plug-in identifier to the unique IDs of its presets, in collection order.
    Sequence<u32, Array<u32>> pending;
    // Declared before the plug-in so that it is released after it: the plug-in was created in this
    // renderer's network.
    Reference<Engine::OfflineRenderer, false> renderer;
    Reference<Engine::Plugin> plugin;
    VstPresets::PathsFn paths = nullptr;
};

const ObjectClass Renderer::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Renderer>::value, "Renderer",
                                        Key("Renderer"));

void Renderer::Step()
{
    // GetLast below needs at least one group.
    if (pending.Empty()) return;
    auto& entry = pending.GetLast();
    const bool busy = !renderer.IsNull() && renderer->IsBusy();
    // A busy renderer leaves the queue untouched, and the next tick tries again.
    if (busy) return;
    Array<u32>& list = entry.value;
    if (!list.Empty())
    {
        const u32 id = list[list.GetSize() - 1];
        // Removed before the attempt, so a preset that fails to open is reported once and not
        // retried. A group of 11, 12 and 13 is worked off from 13 down.
        list.Remove(list.GetSize() - 1);
        // The queue holds unique IDs rather than rows, since the table may change between ticks;
        // the record is looked up afresh each time.
        const Table::ConstRecord record = Nimbrel::GetRecordByUniqueID(database.GetTable(), id);
        WText preset, preview;
        if (paths) paths(record, preset, preview);
        bool opened = false;
        if (!renderer.IsNull() && !plugin.IsNull())
        {
            // The transaction covers opening the preset and changing the jobs, and ends before the
            // notice is posted.
            Zove::Transaction transaction(renderer->GetNetwork());
            opened = static_cast<Zove::Module&>(*plugin).Open(preset.GetView());
            if (opened)
            {
                // The render and its preview file are not made yet; the job that would make
                // them is queued for it.
                renderer->ClearJobs();
                renderer->AddJob(Engine::OfflineRenderer::kJobSilent, WText(), Reference<Data::Dynamic>());
            }
        }
        if (opened)
        {
            std::wstring text = L"Renderering ";
            const Quib::Database::Column* name = database.GetTable().FindColumn(Lirrow::kName);
            if (name && record.IsValid())
            {
                const ArrayViewOfType<const u8> field = Nimbrel::GetRecordBlock(record, *name);
                for (u8 c : field)
                    text.push_back(static_cast<wchar_t>(c));
            }
            // The ID is already off the list, and the list is that of one plug-in: the first of
            // three presets shows 2 remaining, whatever other groups still wait.
            text += L" (" + std::to_wstring(list.GetSize()) + L" remaining)";
            Post(text);
        }
        else
            Post(L"Render Previews: could not open preset");
    }
    // An emptied group goes at once, so the next tick starts on another plug-in. The references to
    // the entry and its list must not be used after this.
    if (list.Empty()) pending.Remove(pending.GetSize() - 1);
    if (pending.Empty())
    {
        clock.Stop();
        Post(L"Render Previews: Completed");
        Debug::Print(File::log, "Render Previews: Completed");
    }
}
} // namespace

void VstPresets::RenderPreviews(const Nimbrel::Query& query)
{
    // Returns before the guard below exists, so nothing is stored and an earlier run is not
    // replaced.
    if (!query.database) return;
    Nimbrel::Database& database = *query.database;
    Reference<Renderer> run(new (*Strova::Detail::kStandardAllocator) Renderer(database));
    const Address address(Data::Detail::TypeIndexOf<Renderer>(), Key());
    // Every path ends with the run stored, which releases the one before.
    struct Store
    {
        // Declared after the run's reference and so destroyed before it, while that reference is
        // still valid.
        Nimbrel::Database& database;
        Address address;
        Reference<Renderer>& run;
        ~Store() { database.OnStoreObject(address, Reference<Object>(run.Get())); }
    } store{database, address, run};

    // The collection loop calls this function without a further check.
    if (!run->paths)
    {
        Post(L"GetPathsFn not found");
        return;
    }
    const Table::Results& results = query.GetResults();
    const Table& table = *results.table;
    u32 count = 0;
    for (u32 row : results.rows)
    {
        // A row at or past the record count is marked invalid by the last argument and skipped
        // below.
        const Table::ConstRecord record(table, const_cast<u8*>(table.GetRecords().GetData()) + row * table.GetRecordSize(),
                                        row < table.GetRecordCount());
        if (!record.IsValid()) continue;
        WText preset, preview;
        run->paths(record, preset, preview);
        // Presets that already have a preview are left out, so repeating the command takes up only
        // what is still lacking.
        if (!System::Exists(preset.GetView()) || System::Exists(preview.GetView())) continue;
        const Quib::Database::Column* column = table.FindColumn(Lirrow::kVstID);
        const u32 plugin = column ? ReadU32(table.GetField(row, *column)) : 0;
        Array<u32>* list = run->pending.SearchValue(plugin);
        // Grouping keeps the presets of one plug-in together, so they are opened in succession.
        if (!list) list = &run->pending.Insert(plugin, Array<u32>());
        list->Push(UniqueIDOf(table, row));
        ++count;
    }
    if (run->pending.Empty())
    {
        Post(L"Nothing to Render");
        return;
    }
    const WText lame = LameLocation();
    // Asks when no location is stored, when the stored file is gone, or when Shift is held to
    // choose another. The answer is stored as given, and the run starts whatever it was.
    if (lame.Empty() || !System::Exists(lame.GetView()) || (System::GetModifierKeys() & System::kModifierShift))
    {
        // LAME has no extension on Linux, so the dialog lists every file.
        StoreLameLocation(RAZ::ShowFileDialog(false, WText(L"Where is LAME?"), {}, WText()));
    }
    // Started last, once the queue is full and the dialog closed. The clock gets a bare pointer,
    // which stays valid because the guard hands the run to the database on return.
    run->clock.Start_(run.Get(), &Renderer::OnClock);
    Post(L"Rendering " + std::to_wstring(count) + L" previews");
}
} // namespace Tessaline
