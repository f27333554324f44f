#pragma once
#include "quib/clock.h"
#include "quib/web_client.h"
#include "strova/core/sequence.h"
#include "strova/core/the.h"
#include "strova/data/dynamic.h"

#include <atomic>

// Usage reports: once per run, who used which build on which platform. A session collects
// properties; when it ends with reporting on, a user logged in and a counted second, it
// appends a scrambled record to the settings entry "Analytics". A later session sends the
// pending records in one keyed request and empties the entry when the server confirms.
namespace Quib::Analytics
{
using namespace Strova;

inline constexpr Key kAnalytics("Analytics");
inline constexpr Key kReportKeySetting("ReportKey");
// The build's key for the records; the "ReportKey" setting (4 bytes) replaces it.
inline constexpr u32 kDefaultReportKey = Key("Quib::Analytics::Report");
inline constexpr u32 kStateLogLimit = 1048576;

class Session : public Object
{
public:
    static const ObjectClass kObjectType;

    Session() { m_class = &kObjectType; }

    // Off: this run appends nothing, and a submission not yet sent is dropped.
    virtual void Enable(bool on) = 0;
    virtual void SetProperty(Key key, ArrayViewOfType<const char> text) = 0;

    // The process's session, started on first use (main thread).
    static Reference<Session> Aquire();
    static bool IsAwake();
};

// A light handle that product objects keep: it holds the session alive.
class Instance
{
public:
    explicit Instance(ArrayViewOfType<const char> name);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void SetState(ArrayViewOfType<const char> name, ArrayViewOfType<const char> value);
    void ClearState(ArrayViewOfType<const char> name) { SetState(name, ArrayViewOfType<const char>("")); }
    void LogEvent(ArrayViewOfType<const char> name);

    u32 GetID() const { return m_id; }
    const Sequence<Key, Key>& GetStates() const { return m_states; }

    static inline std::atomic<u32> st_counter{0};

private:
    Reference<Session> m_session;
    u32 m_id;
    Sequence<Key, Key> m_states;
};

namespace Detail
{
// The build kind (0 standalone, 1 VST, 2 AU), which the wrappers set at start-up; the host
// program's name is the system layer's Strova::System::kPluginHost.
extern u32 g_applicationType;
u32 GetReportKey();
// The pending records of the entry, unscrambled and joined; a record that runs past the
// entry ends the list.
Array<u8> CollectRecords(ArrayViewOfType<const u8> pending, u32 key);
} // namespace Detail
} // namespace Quib::Analytics
