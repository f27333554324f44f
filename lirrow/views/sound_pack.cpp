// The download class "SoundPack": where a pack goes, its copy there and its registration.
#include "app/folders.h"
#include "app/instance.h"
#include "app/sound_packs.h"
#include "engine/global_notification.h"
#include "lirrow/views/shop.h"
#include "lirrow/views/sound_pack.h"
#include "lirrow/views/shop_paths.h"
#include "quib/library.h"
#include "strova/data/codec.h"
#include "strova/file/native.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/file_dialogs.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/audio_plugin.h"

namespace Tessaline::Lirrow
{
using namespace Strova;
using WText = Array<wchar_t>;

bool SoundPack::DecodeClientData(ArrayViewOfType<const u8> bytes, WText& name, WText& folder)
{
    Data::Decoder decoder(bytes);
    Data::Decode(decoder, name);
    Data::Decode(decoder, folder);
    if (decoder.HasFailed() || folder.GetSize() < 1 || folder[0] != L'/' || folder[folder.GetSize() - 1] != L'/')
        return false;
    u32 start = 1;
    for (u32 i = 1; i < folder.GetSize(); ++i)
    {
        if (folder[i] == L'\0') return false;
        if (folder[i] != L'/') continue;
        const ArrayViewOfType<const wchar_t> part(folder.GetData() + start, i - start);
        if (part == File::kDot || part == File::kParent) return false;
        start = i + 1;
    }
    return true;
}

namespace
{
using SoundPack::DecodeClientData;

WText Join(const WText& folder, const WText& file)
{
    WText target(folder);
    target.Push(file.GetView());
    return target;
}
} // namespace

bool Shop::OnConfirmDownload(Key, ArrayViewOfType<const char> url, Array<u8>& clientData)
{
    const WText file = GetInstallFileName(url);
    if (file.Empty()) return false;
    const WText packs = GetSoundPacksFolder();
    File::CreatePath(packs.GetView());
    if (!Quib::global) return false;
    const WText chosen = RAZ::ShowFolderDialog(Quib::global->GetSettings(), Key("InstallFolder"),
                                               WText(L"Select SoundPack Install Location"), packs);
    if (chosen.Empty()) return false;
    const WText folder = File::CorrectDirectory(chosen.GetView());
    const WText target = Join(folder, file);
    if (System::Exists(target.GetView()))
    {
        // Not fetched again over what is there; a file there that is no pack would leave the
        // press answered by nothing.
        if (Tessaline::InstallSoundPack(target).Empty())
        {
            WText text(L"Could not install ");
            text.Push(file.GetView());
            text.Push(ArrayViewOfType<const wchar_t>(L": the file of that name in the chosen folder is no sound pack"));
            PostGlobalNotification(text.GetView());
        }
        return false;
    }
    Data::Encoder encoder(clientData);
    Data::Encode(encoder, folder);
    return true;
}

bool Shop::PreInstallSoundPack(const Quib::DownloadManager::Item& item, ArrayViewOfType<const wchar_t> path, float&)
{
    WText name, folder;
    const WText file = GetInstallFileName(item.url.GetView());
    if (!DecodeClientData(item.clientData.GetView(), name, folder) || folder.Empty() || file.Empty()) return false;
    File::CreatePath(folder.GetView());
    // The download manager holds its lock on the downloaded file until the install ends, so
    // the file is read without one.
    Reference<System::File> source = System::File::CreateRead(path, false);
    if (!source->Status()) return false;
    const u64 size = source->GetSize();
    File::InStream stream(std::move(source), size);
    // Whatever the server sent in place of a pack would sit at the target unregistered, and
    // every later confirmation would take it for the pack: only a pack reaches the target.
    // A link at the target stays a link: the file it names gets the pack.
    const WText target = File::Detail::ResolveLink(Join(folder, file).GetView());
    if (target.Empty()) return false;
    WText copy(target);
    copy.Push(ArrayViewOfType<const wchar_t>(L".download"));
    if (!File::Detail::ReplaceContent(copy.GetView(), stream)) return false;
    const bool pack = Reference<SoundPackFile>(new (*Strova::Detail::kStandardAllocator) SoundPackFile(copy))->IsInstallable();
    // An install that a quit cut short runs again over the copy it made.
    if (pack && File::Detail::ReplaceFile(copy.GetView(), target.GetView())) return true;
    System::Delete(copy.GetView());
    return false;
}

void Shop::InstallSoundPack(const Quib::DownloadManager::Item& item)
{
    WText name, folder;
    const WText file = GetInstallFileName(item.url.GetView());
    if (item.status.load() == Quib::DownloadManager::kStatusDone &&
        DecodeClientData(item.clientData.GetView(), name, folder) && !file.Empty())
    {
        for (System::Instance& host : System::Instance::GetList())
        {
            auto* plugin = dynamic_cast<System::AudioPlugin*>(&host);
            auto* instance = plugin ? dynamic_cast<Tessaline::Instance*>(plugin->GetClient()) : nullptr;
            if (instance) instance->GetRoot().GetUsage().LogEvent(ArrayViewOfType<const char>("Lirrow/Shop/InstallSoundPack"));
        }
        Tessaline::InstallSoundPack(Join(folder, file));
        return;
    }
    WText text(L"Could not install ");
    text.Push(file.GetView());
    PostGlobalNotification(text.GetView());
}
} // namespace Tessaline::Lirrow
