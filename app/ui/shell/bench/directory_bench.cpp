// Reading a folder of 100,000 names into the browser's rows (folders, then files of registered
// types, each in case-insensitive order) beside std::filesystem's listing sorted by std::sort
// in the same order. Both lists are checked equal before any timing.
#include "app/ui/shell/file_browser.h"
#include "platform/startup/startup.h"
#include "strova/core/compare.h"
#include "testing/bench_ratio.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Strova::Array;
using Tessaline::FileBrowser;

constexpr int kFolders = 1000;
constexpr int kFiles = 99000;

const Testing::TempFolder& Scratch()
{
    static const Testing::TempFolder folder("browser-bench");
    return folder;
}

struct Tree
{
    Tree()
    {
        // Even numbers get "kit" and odd ones "Kit", so a case-sensitive sort would split the
        // folders into two groups and fail the comparison in main.
        for (int i = 0; i < kFolders; ++i)
            std::filesystem::create_directory(folder.Native((i % 2 ? "Kit " : "kit ") + std::to_string(i)));
        char name[64];
        for (int i = 0; i < kFiles; ++i)
        {
            // Mixed letter case, and one file in ten of a type the browser does not show.
            const char* stem = i % 3 == 0 ? "Take" : i % 3 == 1 ? "take" : "BASS";
            const char* extension = i % 10 == 9 ? "txt" : i % 2 ? "WAV" : "wav";
            // 7919 shares no factor with 99000, so the numbers 0 to 98999 each occur once, in
            // scattered order, and no file overwrites another. The largest product, 98999 * 7919 =
            // 783973081, still fits an int.
            std::snprintf(name, sizeof name, "%s %06d.%s", stem, (i * 7919) % kFiles, extension);
            std::ofstream(folder.Native(name)).put('x');
        }
        path = folder.Wide("");
        path.Push(L'/');
        // Registered in lower case alone, so the "WAV" files are listed just when the reader
        // ignores case.
        types.Insert(Array<wchar_t>(L"wav"), nullptr);
    }
    // A folder of the run, removed at exit though the fixture itself is left to the end.
    const Testing::TempFolder& folder = Scratch();
    Array<wchar_t> path;
    FileBrowser::FileTypes types;
};

// Built on the first call. The check in main makes that call, which keeps the creation of the
// files out of the timings.
Tree& Get()
{
    static Tree* tree = new Tree();
    return *tree;
}

bool FoldLess(const std::wstring& a, const std::wstring& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        const Strova::s32 x = Strova::Detail::FoldCase(a[i]), y = Strova::Detail::FoldCase(b[i]);
        if (x != y) return x < y;
    }
    // When one name is the start of the other, the shorter comes first: "kit 1" before "Kit 10".
    return a.size() < b.size();
}

// The peer: the same rows from std::filesystem and std::sort.
std::vector<std::wstring> Peer(const std::string& folder)
{
    std::vector<std::wstring> folders, files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::wstring name = entry.path().filename().wstring();
        // Names that start with a dot are left out before the type is looked at, folders included.
        if (name.empty() || name[0] == L'.') continue;
        if (entry.is_directory())
        {
            folders.push_back(std::move(name));
            continue;
        }
        // The last dot counts, and a file without one has no type and gets no row.
        const size_t dot = name.rfind(L'.');
        if (dot == std::wstring::npos) continue;
        const std::wstring extension = name.substr(dot + 1);
        if (extension.size() != 3 || !(Strova::Detail::FoldCase(extension[0]) == L'w' &&
                                       Strova::Detail::FoldCase(extension[1]) == L'a' &&
                                       Strova::Detail::FoldCase(extension[2]) == L'v'))
            continue;
        files.push_back(std::move(name));
    }
    // std::sort is not stable, but the number in each name differs, so no two names fold to the
    // same text and the order is unique.
    std::sort(folders.begin(), folders.end(), FoldLess);
    std::sort(files.begin(), files.end(), FoldLess);
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

std::vector<std::wstring> Ours()
{
    Tree& tree = Get();
    std::vector<std::wstring> names;
    // Copied into standard strings so that main can compare the two lists with one operator.
    for (const FileBrowser::Item& item : Tessaline::Detail::ReadFolderItems(tree.path, tree.types))
        names.emplace_back(item.name.GetData(), item.name.GetSize());
    return names;
}

void BM_Listing_Ours(benchmark::State& state)
{
    Tree& tree = Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(Tessaline::Detail::ReadFolderItems(tree.path, tree.types));
    // Counts the entries in the folder, not the rows returned, since the files that are filtered
    // out have to be read as well. The peer counts the same way.
    state.SetItemsProcessed(state.iterations() * (kFolders + kFiles));
}

void BM_Listing_Filesystem(benchmark::State& state)
{
    const std::string folder = Get().folder.Path();
    for (auto _ : state)
        benchmark::DoNotOptimize(Peer(folder));
    state.SetItemsProcessed(state.iterations() * (kFolders + kFiles));
}
} // namespace

int main(int argc, char** argv)
{
    Platform::Startup::SelectFakes();
    const std::vector<std::wstring> ours = Ours(), peer = Peer(Get().folder.Path());
    // The size is checked too, because two lists that are wrong in the same way, such as both
    // empty, would compare equal. Expected are 1000 + 99000 - 9900 = 90100 rows.
    if (ours != peer || ours.size() != static_cast<size_t>(kFolders + kFiles - kFiles / 10))
    {
        std::fprintf(stderr, "the two listings differ (%zu and %zu rows)\n", ours.size(), peer.size());
        return 1;
    }
    Testing::Alternate({{"Listing_Ours", &BM_Listing_Ours, {kFolders + kFiles}}, {"Listing_Filesystem", &BM_Listing_Filesystem, {kFolders + kFiles}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    return Testing::RunWithRatios(argc, argv);
}
