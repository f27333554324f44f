// The text view's search over a 5 MB text beside memmem and std::boyer_moore_searcher; the
// match offsets are first checked against grep -bo -F.
#include "strova/core/convert.h"
#include "strova/ide/text_editor.h"
#include "testing/temp_folder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
// It stands between single quotes in the grep command, so it must contain no single quote, and no
// newline, which grep takes as a separator between patterns.
const char* const kNeedle = "needle of the haystack";
// Only at the very end: each search reads the whole text.
const char* const kLast = "the last needle";

// One text in two forms: bytes for grep and memmem, wide characters for FindText and std::search.
// The benchmarks take views of these strings, so they must not change after construction.
struct Haystack
{
    Haystack()
    {
        // A fixed seed gives the same text, and so the same match offsets, in each run.
        u32 seed = 12345;
        const char* words[] = {"style", "layout", "colour", "font", "needle", "of", "the", "hay", "stack", "\n"};
        // The shift binds tighter than the comparison: the loop runs until 5 * 1,048,576 =
        // 5,242,880 bytes are reached.
        while (narrow.size() < 5u << 20)
        {
            seed = seed * 1664525u + 1013904223u;
            narrow += words[(seed >> 16) % 10];
            narrow += ' ';
            // The words alone never form the needle, since a space follows "hay". About one word
            // in 50,000 brings the whole phrase, some twenty matches in all.
            if ((seed >> 8) % 50000 == 0) narrow += kNeedle;
        }
        // Guarantees at least one match, without which MatchesGrep fails.
        narrow += kNeedle;
        narrow += kLast;
        wide.assign(narrow.begin(), narrow.end());
        needle.assign(kNeedle, kNeedle + std::strlen(kNeedle));
        last.assign(kLast, kLast + std::strlen(kLast));
    }
    // Every match by the text view's search, against grep's byte offsets (ASCII: one byte a character).
    bool MatchesGrep() const
    {
        Testing::TempFolder folder("search-bench");
        const std::string path = folder.Path() + "/text.txt";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before grep reads it.
        std::ofstream(path, std::ios::binary) << narrow;
        const std::string command = "grep -bo -F '" + std::string(kNeedle) + "' " + path;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return false;
        std::vector<s64> expected;
        char line[256];
        // Each line is the offset, a colon and the match; the conversion stops at the colon, so
        // "1234:needle of the haystack" gives 1234.
        while (std::fgets(line, sizeof line, pipe))
            expected.push_back(std::strtoll(line, nullptr, 10));
        pclose(pipe);
        std::vector<s64> found;
        const ArrayViewOfType<const wchar_t> text(wide.data(), u32(wide.size())), what(needle.data(), u32(needle.size()));
        // Restarting one character after a match would also find overlapping ones, which grep -o
        // skips. The needle cannot overlap itself, so both lists agree.
        for (s64 at = IDE::Detail::FindText(text, what, 0); at >= 0; at = IDE::Detail::FindText(text, what, at + 1))
            found.push_back(at);
        // An empty list counts as a failure, so that a grep that did not run cannot pass for
        // agreement.
        return !expected.empty() && found == expected;
    }
    std::string narrow;
    std::wstring wide;
    std::wstring needle;
    std::wstring last;
};

Haystack& Get()
{
    static Haystack haystack;
    // Checked once, on first use; a mismatch ends the program before a wrong search is timed.
    static const bool checked = [] {
        if (!haystack.MatchesGrep())
        {
            std::fprintf(stderr, "the search's offsets differ from grep -bo -F\n");
            std::abort();
        }
        return true;
    }();
    (void)checked;
    return haystack;
}

void TextView(benchmark::State& state)
{
    Haystack& h = Get();
    const ArrayViewOfType<const wchar_t> text(h.wide.data(), u32(h.wide.size())), what(h.last.data(), u32(h.last.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(IDE::Detail::FindText(text, what, 0));
    // Counts characters, not the bytes of wchar_t, so that the rate compares directly with the
    // benchmarks over the narrow text.
    state.SetBytesProcessed(s64(state.iterations()) * s64(h.wide.size()));
}

// The content decoded from UTF-8 and then searched, as each search step did before the editor
// kept the decoded content: the decoding costs ten times the search.
void DecodeThenSearch(benchmark::State& state)
{
    Haystack& h = Get();
    const ArrayViewOfType<const char> bytes(h.narrow.data(), u32(h.narrow.size()));
    const ArrayViewOfType<const wchar_t> what(h.last.data(), u32(h.last.size()));
    for (auto _ : state)
    {
        // A new array in each iteration, so its allocation is part of the measured cost.
        Array<wchar_t> text;
        DecodeUTF8(bytes, text);
        benchmark::DoNotOptimize(IDE::Detail::FindText(text.GetView(), what, 0));
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(h.narrow.size()));
}

void Memmem(benchmark::State& state)
{
    Haystack& h = Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(h.narrow.data(), h.narrow.size(), kLast, std::strlen(kLast)));
    state.SetBytesProcessed(s64(state.iterations()) * s64(h.narrow.size()));
}

void BoyerMoore(benchmark::State& state)
{
    Haystack& h = Get();
    // Built before the loop: preparing the searcher's tables is not timed.
    const std::boyer_moore_searcher searcher(h.last.begin(), h.last.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(std::search(h.wide.begin(), h.wide.end(), searcher));
    state.SetBytesProcessed(s64(state.iterations()) * s64(h.wide.size()));
}
} // namespace

BENCHMARK(TextView)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeThenSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(Memmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BoyerMoore)->Unit(benchmark::kMillisecond);
