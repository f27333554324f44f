#pragma once
#include "engine/module.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/system/osx/audio_plugin.h"
#include "testing/recording_audio_host.h"
#include "zove/event_stream.h"
#include "zove/network.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace EngineTest
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;
using Tessaline::Engine::Module;

inline std::wstring W(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

using Strova::Detail::Heap;
const Tessaline::Engine::Class& TestClass();

// Where a class record stands in the one list of records; -1 when it is not there.
int ClassPosition(const Tessaline::Engine::Class& record);

// A type record's name, parent and key (the key is the name's).
struct TypeRecord
{
    const Strova::ObjectClass& record;
    const char* name;
    const Strova::ObjectClass* parent;
};
void ExpectTypeRecords(std::initializer_list<TypeRecord> records);

// A component with a process function of a given priority; each run appends its tag.
class Runner : public Tessaline::Engine::EngineComponent
{
public:
    Runner(Zove::Core::Access& access, Strova::Key key, Strova::s32 priority, int tag, std::vector<int>* log);
    void OnReset() override { value = 0; }
    void OnDecode(Strova::u16, Strova::Data::Decoder& body, bool) override { value = body.Read<Strova::u32>(); }
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override
    {
        encoder.Append(value);
        return 4;
    }
    Strova::s32 GetPriority() const override { return priority; }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>&) override;
    Tessaline::Engine::WText GetClassName() const override { return Tessaline::Engine::WText(L"Runner"); }

    static void Run(ProcessInfo& info);

    Strova::s32 priority;
    int tag;
    std::vector<int>* log;
    Strova::u32 value = 0;
    // Filled by Run: the first input's left samples, and the frames of each call.
    std::vector<float> seen;
    std::vector<Strova::u32> frames;
    Zove::Core::Stream* firstInput = nullptr;
};

// An engine module with pins made on request.
class Probe : public Tessaline::Engine::Module
{
public:
    explicit Probe(Zove::Core::Network& network, const Tessaline::Engine::Class& record = TestClass())
        : Tessaline::Engine::Module(network, record)
    {
    }
    void OnSetMainThread() override {}
    void OnGetProperty2(Strova::Address address, void* value) override;
    Zove::Core::Pin& AddInput(bool stereo = true);
    Zove::Core::Pin& AddOutput(bool stereo = true);
    Runner& AddRunner(Strova::Key key, Strova::s32 priority, int tag, std::vector<int>* log = nullptr);

    // Answered for the processing delay when not 0.
    Strova::u32 ownDelay = 0;
};

using RecordingHost = Testing::RecordingAudioHost;

// A top-level network over its own file system (locked, as the program's is, for tests whose
// threads share it).
struct Patch
{
    explicit Patch(bool locked = false);
    ~Patch();
    Probe& Add(Zove::Module* parent = nullptr);

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
};
} // namespace EngineTest
