#include "strova/glx/file_dialogs.h"

#include "strova/data/arguments.h"
#include "strova/file/path.h"
#include "strova/glx/desktop.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"
#include "strova/system/gl/renderer.h"

namespace Strova::RAZ
{
namespace
{
using WView = ArrayViewOfType<const wchar_t>;
using Bytes = ObjectOf<Array<u8>>;

Array<wchar_t> Join(WView a, WView b)
{
    Array<wchar_t> joined(a);
    joined.Push(b);
    return joined;
}

bool Equal(WView a, WView b)
{
    if (a.size != b.size) return false;
    for (u32 i = 0; i < a.size; ++i)
        if (a.data[i] != b.data[i]) return false;
    return true;
}

// Makes the renderer's context current once the panel is gone, however it went.
struct AccessAfterPanel
{
    ~AccessAfterPanel()
    {
        if (Core::desktop && Core::desktop->renderer) Core::desktop->renderer->BeginAccess();
    }
};

// The starting folder for a folder part: the deepest existing one, or the desktop.
Array<wchar_t> StartingFolder(WView folderPart)
{
    if (folderPart.size == 0) return Array<wchar_t>(System::GetPath(System::kPathDesktop).GetView());
    return File::GetNearestFolder(folderPart);
}

Array<wchar_t> Save(const Array<wchar_t>& title, ArrayViewOfType<const Array<wchar_t>> types, Array<wchar_t> folder,
                    Array<wchar_t> name)
{
    const WView first = types.size ? types.data[0].GetView() : WView();
    for (;;)
    {
        Array<wchar_t> chosen = System::GetSavePath(title.GetView(), first, folder.GetView(), name.GetView());
        if (chosen.GetSize() == 0 || types.size == 0) return chosen;
        const WView extension = File::GetExtension(chosen.GetView());
        for (const Array<wchar_t>& type : types)
            if (Equal(extension, type.GetView())) return chosen;
        Array<wchar_t> corrected = File::CorrectExtension(chosen.GetView(), first);
        // The panel asked about replacing the name as typed, not this one: ask again with it.
        if (!System::Exists(corrected.GetView())) return corrected;
        const Tuple<WView, WView> parts = File::SplitFilename(corrected.GetView());
        folder = Array<wchar_t>(Get<0>(parts));
        name = Array<wchar_t>(Get<1>(parts));
    }
}

Array<wchar_t> Unpack(const Bytes& bytes)
{
    Array<wchar_t> text;
    Data::Detail::Packer<Array<wchar_t>, true>::Unpack(bytes.GetValue().GetView(), text);
    return text;
}

// UTF-16 units, little-endian: a character beyond U+FFFF takes a surrogate pair, so the folder
// read back is the one chosen.
void Remember(Data::Dynamic& store, Key key, WView folder)
{
    const Array<u8> bytes = Data::Detail::Packer<Array<wchar_t>, true>::Pack(Array<wchar_t>(folder));
    Data::Detail::Setter<const Array<u8>>::Store(store, key, bytes);
}

const Bytes* Remembered(const Data::Dynamic& store, Key key)
{
    Strova::Object* found = nullptr;
    store.OnQueryObject(Address(Data::Detail::TypeIndexOf<Bytes>(), key), found);
    return static_cast<const Bytes*>(found);
}
} // namespace

Array<wchar_t> ShowFileDialog(bool save, const Array<wchar_t>& title, ArrayViewOfType<const Array<wchar_t>> fileTypes,
                              const Array<wchar_t>& path)
{
    AccessAfterPanel access;
    Array<wchar_t> folder(path.GetView());
    Array<wchar_t> name;
    if (!System::IsFolder(path.GetView()))
    {
        const Tuple<WView, WView> parts = File::SplitFilename(path.GetView());
        folder = StartingFolder(Get<0>(parts));
        name = Array<wchar_t>(Get<1>(parts));
        if (name.GetSize() && fileTypes.size) name = File::CorrectExtension(name.GetView(), fileTypes.data[0].GetView());
    }
    if (save) return Save(title, fileTypes, std::move(folder), std::move(name));
    return System::GetOpenPath(title.GetView(), fileTypes, folder.GetView(), name.GetView());
}

Array<wchar_t> ShowFolderDialog(const Array<wchar_t>& title, const Array<wchar_t>& folder)
{
    AccessAfterPanel access;
    const Array<wchar_t> start = File::GetNearestFolder(folder.GetView());
    return System::GetFolder(title.GetView(), start.GetView(), true);
}

Array<wchar_t> ShowFileDialog(Data::Dynamic& store, const Key& key, bool save, const Array<wchar_t>& title,
                              ArrayViewOfType<const Array<wchar_t>> fileTypes, const Array<wchar_t>& path)
{
    const Tuple<WView, WView> parts = File::SplitFilename(path.GetView());
    Array<wchar_t> start(Get<0>(parts));
    if (start.GetSize() == 0)
    {
        if (const Bytes* bytes = Remembered(store, key))
            start = Unpack(*bytes);
        else
            start = Array<wchar_t>(System::GetPath(System::kPathDesktop).GetView());
    }
    const Array<wchar_t> chosen = ShowFileDialog(save, title, fileTypes, Join(start.GetView(), Get<1>(parts)));
    if (chosen.GetSize()) Remember(store, key, Get<0>(File::SplitFilename(chosen.GetView())));
    return chosen;
}

Array<wchar_t> ShowFolderDialog(Data::Dynamic& store, const Key& key, const Array<wchar_t>& title,
                                const Array<wchar_t>& folder)
{
    // Here the remembered folder wins over the caller's.
    const Bytes* bytes = Remembered(store, key);
    const Array<wchar_t> start = bytes ? Unpack(*bytes) : Array<wchar_t>(folder.GetView());
    const Array<wchar_t> chosen = ShowFolderDialog(title, start);
    if (chosen.GetSize()) Remember(store, key, chosen.GetView());
    return chosen;
}
} // namespace Strova::RAZ
