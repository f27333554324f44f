#include "app/views/group_view.h"

#include "strova/file/file_library.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"

namespace Tessaline
{
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

void CopyDirectory(WView source, WView destination)
{
    // A chooser may answer a folder without its stroke: joined as it stands, "FOLDERmain.c"
    // would land beside the chosen folder.
    const WText from = Strova::File::CorrectDirectory(source);
    const WText to = Strova::File::CorrectDirectory(destination);
    Strova::System::CreateDirectory(to.GetView());
    const Strova::File::Directory listing(from.GetView(), true);
    // The listing's sub-folders carry their stroke already.
    for (const auto& folder : listing.folders)
    {
        WText a = from, b = to;
        a += folder.key.GetView();
        b += folder.key.GetView();
        CopyDirectory(a.GetView(), b.GetView());
    }
    for (const auto& file : listing.files)
    {
        WText a = from, b = to;
        a += file.key.GetView();
        b += file.key.GetView();
        Strova::File::Copy(a.GetView(), b.GetView());
    }
}
} // namespace Tessaline
