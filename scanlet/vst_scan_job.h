#pragma once
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_processor.h"
#include "quib/clock.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "zove/network.h"

namespace Tessaline
{
// One plug-in file scanned for the host's scanner: every class of the file is opened in a
// private network, last listed first, and each one that opens leaves a record; the records
// go into the result file once, at the end, and the program quits. The job owns itself:
// Quit destroys it. Main thread only; every step after the constructor runs from the UI clock.
class VstScanJob : public Strova::Object
{
public:
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    using WText = Strova::Array<wchar_t>;
    using Bytes = Strova::ArrayViewOfType<const Strova::u8>;
    using Step = void (*)(VstScanJob& job);

    struct BlockEntry
    {
        Strova::u8 bytes[16];
        Strova::u32 length;
        bool result;
    };

    static const WView kNull;
    static const WView kTrueW;
    // The classes that are never opened: our own plug-ins and ones known to take a scan down.
    static const BlockEntry kBlacklist[9];

    static constexpr Strova::Key kPathKey{"path"};
    static constexpr Strova::Key kOutputKey{"output"};
    static constexpr Strova::Key kDebugKey{"debug"};
    static constexpr Strova::Key kHdKey{"hd"};

    // The argument's values by the key of their name, their "%" escapes read back; the value
    // given last wins.
    using CommandLine = Strova::Sequence<Strova::Key, WText>;
    static CommandLine ParseCommandLine(WView text);

    // The program's main function: reads the command line (or asks for a file) and starts a job.
    static void Main();

    VstScanJob(WView path, WView output, WView debug, bool keepDebug);
    // A job that holds itself until Quit.
    static void Start(WView path, WView output, WView debug, bool keepDebug);
    ~VstScanJob() override;

    void OpenNext();
    void QueueNext(Step step);
    static void Complete(VstScanJob& job);
    static void Quit(VstScanJob& job);
    static bool Whitelisted(Strova::Key key, Bytes id);

    const Strova::Array<Strova::u8>& GetResult() const { return m_result->GetValue(); }

    // What Quit does once the job is gone; the program asks the application to end.
    static inline void (*st_quit)() = nullptr;

private:
    static void OnTick(void* context);
    // A step that throws ends the job as Quit does, with the records made so far.
    void Run(Step step);

    WText m_path, m_output, m_debug;
    bool m_keepDebug;
    Strova::Reference<Strova::ObjectOf<Strova::Array<Strova::u8>>> m_result;
    Strova::Reference<Strova::Object> m_zove;
    Strova::Reference<Zove::Network, false> m_network;
    Strova::Reference<Strova::Object> m_registry;
    Engine::Plugin* m_module = nullptr;
    Strova::Reference<Engine::PluginProcessor::Enumeration> m_classes;
    Strova::u32 m_enumerationTime = 0;
    Quib::Clock m_clock;
    Step m_step = nullptr;
    Strova::s32 m_countdown = 0;
};
} // namespace Tessaline
