/*
 * Answers feature checks, probes the MIDI service, passes notices to the live instances and names
 * a module's parameter sets. Feature lookups share one set kept in the library's object store:
 * GetFeatures finds or creates it and fills it from the setting, CheckFeature searches it, and
 * DropFeatures removes it so that the next lookup decodes the setting afresh. Notices take a
 * separate path, through a static object that installs PostToEveryInstance as the receiver of
 * global notifications and file dialog problems.
 */
#include "app/utilities.h"

#include "app/instance.h"
#include "engine/global_notification.h"
#include "platform/midi/midi.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/data/dynamic.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/osx/audio_plugin.h"
#include "strova/vm/string.h"
#include "zove/module.h"
#include "zove/param.h"

#include <algorithm>
#include <string>

namespace Tessaline
{
namespace
{
Strova::Address FeaturesAddress()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Features>(), Strova::Key(kFeaturesKey));
}

struct InstallSink
{
    InstallSink()
    {
        InstallGlobalNotification(&PostToEveryInstance);
        // A file dialog that cannot come up (no zenity) is a notice, not a silent cancel.
        Strova::System::InstallDialogProblemSink(&PostToEveryInstance);
    }
} g_installSink;
} // namespace

// The reference points into the library's store, so it should not be kept across DropFeatures.
// Without a library every caller shares the same static set.
Features& GetFeatures()
{
    Quib::Library* library = Quib::Library::Get();
    static Features detached; // no library: an empty set
    if (!library) return detached;
    Strova::Object* found = nullptr;
    library->OnQueryObject(FeaturesAddress(), found);
    if (!found)
    {
        Strova::Reference<Strova::Object> made(new (*Strova::Detail::kStandardAllocator) Features());
        // The raw pointer is taken before the move, which leaves made empty; afterwards the
        // store's reference is what keeps the set.
        found = made.Get();
        library->OnStoreObject(FeaturesAddress(), std::move(made));
    }
    Features& features = *static_cast<Features*>(found);
    // Empty counts as not yet read, so a setting without entries is decoded again on each call.
    if (!features.entries.empty()) return features;
    const Strova::ArrayViewOfType<const Strova::u8> bytes =
        Quib::Detail::GetSetting(library->GetSettings(), Strova::Key(kFeaturesKey));
    Strova::Data::Decoder decoder(bytes);
    Strova::u32 count = 0;
    decoder.Read(&count, 4);
    // A record is a 4-byte key and a 1-byte flag. The count is not relied on alone: a count of 3
    // followed by 10 bytes yields two entries and stops.
    for (Strova::u32 i = 0; i < count && decoder.GetRemaining() >= 5; ++i)
    {
        Strova::u32 key = 0;
        Strova::u8 flag = 0;
        decoder.Read(&key, 4);
        decoder.Read(&flag, 1);
        // Inserting at the lower bound keeps the order that CheckFeature's binary search needs,
        // whatever order the setting has. A repeated key overwrites the earlier flag, and only bit
        // 0 counts: 3 is on, 2 is off.
        auto at = std::lower_bound(features.entries.begin(), features.entries.end(), key,
                                   [](const auto& e, Strova::u32 k) { return e.first < k; });
        if (at != features.entries.end() && at->first == key)
            at->second = (flag & 1) != 0;
        else
            features.entries.insert(at, {key, (flag & 1) != 0});
    }
    return features;
}

bool IsMidiServiceRunning()
{
    // A client of its own is the one question the service answers without a port to list.
    Platform::Midi::Services& midi = Platform::Midi::GetServices();
    Platform::Midi::ClientRef client = 0;
    if (midi.ClientCreate("Tessaline probe", nullptr, nullptr, client) != Platform::Midi::kNoError) return false;
    midi.ClientDispose(client);
    return true;
}

bool CheckFeature(Strova::Key feature)
{
    const Features& features = GetFeatures();
    auto at = std::lower_bound(features.entries.begin(), features.entries.end(), feature.value,
                               [](const auto& e, Strova::u32 k) { return e.first < k; });
    // A key that is not in the set reads as off, the same as one stored with a cleared flag.
    return at != features.entries.end() && at->first == feature.value && at->second;
}

void DropFeatures()
{
    if (Quib::Library* library = Quib::Library::Get()) library->OnRemoveObject(FeaturesAddress());
}

void PostToEveryInstance(Strova::ArrayViewOfType<const wchar_t> text)
{
    for (Strova::System::Instance& host : Strova::System::Instance::GetList())
    {
        auto* plugin = dynamic_cast<Strova::System::AudioPlugin*>(&host);
        // Hosts of another kind, and plugins whose client is null or not an Instance, end up as
        // null here and are skipped.
        auto* instance = plugin ? dynamic_cast<Instance*>(plugin->GetClient()) : nullptr;
        if (instance) instance->GetNetwork().PostMessage(text);
    }
}

std::vector<std::pair<Zove::Param::Component*, Strova::Array<wchar_t>>> GetParameterSets(Zove::Module& module)
{
    Strova::Object* names = nullptr;
    module.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(),
                                         Strova::Key("ParameterSetNames")),
                         names);
    std::vector<std::pair<Zove::Param::Component*, Strova::Array<wchar_t>>> sets;
    unsigned counter = 1;
    for (Zove::Component& component : module.GetComponents())
    {
        if (!component.Is<Zove::Param::Component>()) continue;
        auto& set = static_cast<Zove::Param::Component&>(component);
        Strova::Object* name = nullptr;
        if (names)
            static_cast<Strova::Data::Dynamic*>(names)->OnQueryObject(
                Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::VM::String>(), component.GetKey()), name);
        if (name)
        {
            sets.emplace_back(&set, static_cast<Strova::VM::String*>(name)->GetText());
            continue;
        }
        // Only unnamed sets advance the counter, so a named set between two unnamed ones leaves
        // them "01" and "02". Keeping the last two characters turns "01" into "01" and "012" into
        // "12".
        const std::wstring number = L"0" + std::to_wstring(counter++);
        sets.emplace_back(&set, Strova::Array<wchar_t>(number.substr(number.size() - 2).c_str()));
    }
    return sets;
}
} // namespace Tessaline
