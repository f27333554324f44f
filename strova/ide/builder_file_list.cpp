// The Builder's view while no file is chosen: the files to choose from.
#include "strova/file/path.h"
#include "strova/glx/constants.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/console.h"
#include "strova/ide/edited_resources.h"

namespace Strova::IDE
{
using FileList = Builder::Private::FileList;

// The view is a scroller around one list, both made here. Show only swaps the rows inside that
// list, and OnMessage turns a selected row back into a path by its index.
FileList::FileList(Builder& owner)
    : builder(&owner), scroller(new (*Strova::Detail::kStandardAllocator) RAZ::ScrollerType<RAZ::List>())
{
    SetAxis(true, false, false, false);
    scroller->SetStyle(Detail::ChildStyle(owner.sheet, Key("List")));
    scroller->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    scroller->SetParent(*this);
}

FileList::~FileList() = default;

// Flattens the groups into two parallel arrays before any row is touched, so the new state can be
// compared with the shown one. Group A with files x and y and group B with file z give the paths
// x, y, z and the groups A, A, B.
void FileList::Show(const Groups& grouped)
{
    std::vector<Array<wchar_t>> newPaths, newGroups;
    for (u32 g = 0; g < grouped.GetSize(); ++g)
        for (u32 p = 0; p < grouped.GetValue(g).GetSize(); ++p)
        {
            newPaths.push_back(grouped.GetValue(g).GetKey(p));
            newGroups.push_back(grouped.GetKey(g));
        }
    const auto same = [](const std::vector<Array<wchar_t>>& a, const std::vector<Array<wchar_t>>& b)
    {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].GetView() != b[i].GetView()) return false;
        return true;
    };
    // An unchanged set keeps its rows. A list without rows never counts as unchanged, so it goes
    // on to the rebuild.
    if (same(newPaths, paths) && same(newGroups, groups) && list().GetFirstChild()) return;
    paths = std::move(newPaths);
    groups = std::move(newGroups);
    RAZ::List& rows = list();
    // Old rows must be gone before new ones are added, since a row's index has to equal its
    // position in paths.
    while (RAZ::Core::Object* child = rows.GetLastChild())
        child->Detach();
    const RAZ::Style& rowStyle = Detail::ChildStyle(builder->sheet, Key("InfoItem"));
    for (size_t i = 0; i < paths.size(); ++i)
    {
        // A resource linked to a local file shows that file's name.
        const Array<wchar_t> local = GetResourceLocalPath(paths[i]);
        Reference<RAZ::Object> row = Detail::CreateInfoItem(Array<wchar_t>(File::SplitFilename(local.GetView()).Get<1>()),
                                                            groups[i].GetView(), 3);
        row->SetStyle(rowStyle);
        row->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        row->SetParent(rows);
    }
}

bool FileList::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key != RAZ::Keys::kListSelect || &source != &list()) return false;
    // Without an index the message reads as 0xFFFFFFFF, which fails the range test below; without
    // a state it reads as a deselection. Both are consumed and open nothing.
    const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
    if (!RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false) || index >= paths.size()) return true;
    // Opening detaches this view: the path must outlive it.
    const Array<wchar_t> path(paths[index]);
    // The owner is copied for the same reason as the path: nothing is read through this view once
    // Open has run.
    Builder* owner = builder;
    RAZ::AllowEvent(message, false);
    owner->Open(path, true);
    return true;
}
} // namespace Strova::IDE
