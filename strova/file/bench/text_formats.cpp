// Reading a 1 MiB style sheet and a 1 MiB XML document, beside Python's expat-based parsers
// reading the same XML. The Python side runs as a child of this program and times only its
// parse calls, which this program reports as the iteration times.
#include "strova/file/property_sheet_formats.h"
#include "strova/file/xml.h"
#include "testing/bench_ratio.h"
#include "testing/python_peer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace Strova;

constexpr std::size_t kSize = 1 << 20;

// Repeats one block of varied syntax (quoted names, lists, nested objects, colours) until the size
// is reached, so the text overshoots kSize by less than one block.
std::string MakeSheet()
{
    std::string sheet = "#propertysheet\n// Generated styles.\n";
    for (int i = 0; sheet.size() < kSize; ++i)
    {
        std::string n = std::to_string(i);
        sheet += "@Font Font" + n +
                 ":\n{\n\tpath: \"roboto-regular.ttf\";\n\tsize: " + std::to_string(9 + i % 5) +
                 ";\n\thinting: light;\n};\n\nFrame" + n +
                 ":\n{\n\tinherit: Panel > Frame;\n\tmargin: [4, 4, 6, 4];\n\tcorner: 3.25;\n\tshadow: -2;\n"
                 "\ttitle: \"Rack " +
                 n +
                 "\";\n\t'bg-colour': $2b2f36ff;\n\tstates:\n\t[\n"
                 "\t\t{ name: hover; tint: $ffffff20; },\n\t\t{ name: pressed; scale: 0.98; },\n\t];\n};\n\n";
    }
    return sheet;
}

// The 64 bytes held back leave room for the closing tag, though the last group may still carry the
// text slightly past kSize. Both quote styles, comments and an entity appear in each group.
std::string MakeXml()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<instrument name=\"Generated\">\n";
    for (int i = 0; xml.size() < kSize - 64; ++i)
    {
        std::string n = std::to_string(i);
        xml +=
            "\t<!-- group " + n + " -->\n\t<group name=\"Layer " + n +
            "\" volume='-6.0' pan=\"0\">\n"
            "\t\t<zone file=\"samples/C3_" +
            n +
            ".wav\" root=\"48\" low='45' high=\"50\" note=\"C#3\"/>\n"
            "\t\t<zone file=\"samples/D3 &amp; E3.wav\" root=\"50\" low=\"51\" high=\"53\"/>\n\t</group>\n";
    }
    return xml + "</instrument>\n";
}

const std::string& Sheet()
{
    // Built on first use and then shared, so each benchmark that reads it gets the same text.
    static const std::string sheet = MakeSheet();
    return sheet;
}

const std::string& Xml()
{
    static const std::string xml = MakeXml();
    return xml;
}

ArrayViewOfType<const u8> Bytes(const std::string& text)
{
    return ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()));
}

// The text is already built when this is called, so generating it is not part of the measurement.
void Unpack(benchmark::State& state, const File::Format& format, const std::string& text)
{
    File::ErrorHandler errors;
    for (auto _ : state)
    {
        // Timed by hand like the Python side, the tree's release included as there.
        auto start = std::chrono::steady_clock::now();
        {
            // A new root for each pass keeps one tree from being added to the last. The enclosing
            // block has to end before the clock is read again, or the release would go uncounted.
            Reference<Data::Dynamic> root(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
            if (!format.OnUnpack(Bytes(text), *root, errors)) state.SkipWithError("the text did not read");
            benchmark::DoNotOptimize(root.Get());
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Python with the document loaded, parsing it once per request and answering the seconds.
class Python
{
public:
    // Each early return leaves m_peer null, which Parse reports as a negative time.
    Python()
    {
        // mkstemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char path[] = "/tmp/strova-bench-xml-XXXXXX";
        int fd = ::mkstemp(path);
        if (fd < 0) return;
        // Recorded before the write is tried, so the destructor removes the file even when the
        // write fails.
        m_file = path;
        // A short write counts as failure; otherwise Python would be given a truncated document.
        const bool written = ::write(fd, Xml().data(), Xml().size()) == static_cast<ssize_t>(Xml().size());
        ::close(fd);
        if (!written) return;
        // The document is loaded once, ahead of the request loop, so reading it is never timed.
        // Each input line costs one parse: 'e' runs bare expat with no handlers, any other letter
        // builds an ElementTree. The flush sends each answer at once; a buffered stdout could hold
        // it back while the caller waits for it.
        static const char kScript[] = "import sys, time, xml.parsers.expat, xml.etree.ElementTree as ET\n"
                                      "data = open(sys.argv[1], 'rb').read()\n"
                                      "for line in sys.stdin:\n"
                                      "    start = time.perf_counter()\n"
                                      "    if line.strip() == 'e':\n"
                                      "        xml.parsers.expat.ParserCreate().Parse(data, True)\n"
                                      "    else:\n"
                                      "        ET.fromstring(data)\n"
                                      "    sys.stdout.write('%.9f\\n' % (time.perf_counter() - start))\n"
                                      "    sys.stdout.flush()\n";
        m_peer = std::make_unique<Testing::PythonPeer>(kScript, m_file);
    }
    ~Python()
    {
        // The peer goes before the file, because its script opens that file by name.
        m_peer.reset();
        if (!m_file.empty()) ::unlink(m_file.c_str());
    }

    // Seconds of one parse, or a negative number when Python is not there.
    double Parse(char kind)
    {
        const char request[2] = {kind, 0};
        return m_peer ? m_peer->Time(request) : -1;
    }

private:
    // Empty until the temporary file exists, which tells the destructor whether there is anything
    // to unlink.
    std::string m_file;
    std::unique_ptr<Testing::PythonPeer> m_peer;
};

// One interpreter serves all the Python benchmarks, started by the first that asks. A failed start
// is not retried: every later Parse returns a negative number too.
Python& ThePython()
{
    static Python python;
    return python;
}

void RunPython(benchmark::State& state, char kind)
{
    for (auto _ : state)
    {
        // The first call also starts the interpreter. That cost stays out of the result, as only
        // the returned seconds are reported.
        double seconds = ThePython().Parse(kind);
        if (seconds < 0)
        {
            state.SkipWithError("/usr/bin/python3 did not answer: run scripts/setup (package python3)");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
        state.SetIterationTime(seconds);
    }
    // Counts the XML document's size even for the runs registered under a Sheet name, as that is
    // the text Python parses.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Xml().size()));
}

void Sheet_Ours(benchmark::State& state) { Unpack(state, *File::PropertySheet::kStandardFormat, Sheet()); }
void Sheet_Strings(benchmark::State& state) { Unpack(state, *File::PropertySheet::kStringFormat, Sheet()); }
void Xml_Ours(benchmark::State& state) { Unpack(state, *File::kXML, Xml()); }
void Expat(benchmark::State& state) { RunPython(state, 'e'); }
// The script tests for 'e' alone, so 't' reaches ElementTree through its else branch.
void ElementTree(benchmark::State& state) { RunPython(state, 't'); }
} // namespace

// The argument names the size, so that the ratio table pairs ours with the peers.
BENCHMARK(Sheet_Ours)->Arg(kSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Sheet_Strings)->Arg(kSize)->UseManualTime()->Unit(benchmark::kMillisecond);
// The same function is registered under two names, so the peers appear beside the sheet reader as
// well as the XML reader. Here they still parse XML, a text of nearly the same size, so this
// compares throughput and not the same work.
BENCHMARK(Expat)->Name("Sheet_Expat")->Arg(kSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ElementTree)->Name("Sheet_ElementTree")->Arg(kSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Xml_Ours)->Arg(kSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Expat)->Name("Xml_Expat")->Arg(kSize)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ElementTree)->Name("Xml_ElementTree")->Arg(kSize)->UseManualTime()->Unit(benchmark::kMillisecond);

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv) { return Testing::RunWithRatios(argc, argv); }
