/*
 * Gathers a usage record per session, keeps the records in the library's settings and sends them
 * in batches. SessionImpl works on one byte array: an 8-byte header whose second word is a size
 * threshold, then length-prefixed scrambled records. Its constructor schedules a send when the
 * array has outgrown the threshold, Submit sends the collected records, and a confirmed reply
 * empties the array. The destructor appends the session's own record, which is therefore left for
 * a later session to send.
 */
#include "quib/analytics.h"

#include "quib/account.h"
#include "quib/dates.h"
#include "quib/settings.h"
#include "strova/core/library.h"
#include "strova/data/scrambler.h"
#include "strova/file/format.h"
#include "strova/file/property_set.h"
#include "strova/system/files/system_info.h"
#include "strova/system/plugin_host.h"
#include "strova/system/base/thread.h"
#include "strova/system/base/time.h"

#include <cstring>

namespace Quib::Analytics
{
const ObjectClass Session::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Session>::value,
                                       "Quib::Analytics::Session", Key("Quib::Analytics::Session")};

namespace Detail
{
u32 g_applicationType = 0;

// Joins the records with their lengths removed. A header of 8 bytes and records of 10 and 6 bytes
// make 8 + 14 + 10 = 32 pending bytes and 16 bytes of result.
Array<u8> CollectRecords(ArrayViewOfType<const u8> pending, u32 key)
{
    Array<u8> data;
    Data::Decoder decoder(pending);
    decoder.Skip(8);
    while (!decoder.IsAtEnd())
    {
        const u32 length = decoder.Read<u32>();
        const u8* bytes = decoder.Take(length);
        if (!bytes || decoder.HasFailed()) break;
        const u32 at = data.GetSize();
        data.Push(ArrayViewOfType<const u8>(bytes, length));
        // Run over each record by itself, as AppendRecord does. The address is taken after Push,
        // which may move the buffer.
        Data::EncryptDecrypt32(key, ArrayViewOfType<u8>(data.GetData() + at, length));
    }
    return data;
}

u32 GetReportKey()
{
    if (velmo::Library* library = velmo::Library::Get())
    {
        ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(library->GetSettings(), kReportKeySetting);
        // Only a setting of exactly four bytes counts as a key; otherwise the default is used.
        if (bytes.GetSize() == 4)
        {
            u32 key;
            std::memcpy(&key, bytes.GetData(), 4);
            return key;
        }
    }
    return kDefaultReportKey;
}
} // namespace Detail

namespace
{
constexpr u32 kFirstThreshold = 8;
constexpr u32 kConfirmedThreshold = 2048;

const char* PlatformName(u32 type)
{
    switch (type)
    {
    case 1:
        return "VST";
    case 2:
        return "AU";
    default:
        return "Standalone";
    }
}

const char* ArchitectureName()
{
#if defined(__aarch64__)
    return "Arm64";
#else
    return "x64";
#endif
}

// Cutting the array to 8 bytes also drops the records behind the header, so this both starts a new
// array and clears a sent one.
void WriteHeader(Array<u8>& pending, u32 threshold)
{
    pending.SetSize(8);
    const u32 words[2] = {0, threshold};
    std::memcpy(pending.GetData(), words, 8);
}

class SessionImpl : public Session
{
public:
    SessionImpl()
    {
        velmo::Library* library = velmo::Library::Get();
        if (library)
        {
            // Stored only when missing, since storing an empty value over an existing array would
            // lose the records waiting in it.
            if (!Quib::Detail::FindSetting(library->GetSettings(), kAnalytics))
                Quib::Detail::StoreSetting(library->GetSettings(), kAnalytics, {});
            // This is the settings' own array, so later changes through m_pending are changes to
            // the settings.
            m_pending = Quib::Detail::FindSetting(library->GetSettings(), kAnalytics);
        }
        Array<u8>& pending = m_pending->GetValue();
        if (pending.GetSize() < 8)
            WriteHeader(pending, kFirstThreshold);
        else
        {
            // The comparison below is strict: a bare 8-byte header at threshold 8 sends nothing,
            // while one record is enough. At 2048 it takes 2049 bytes, header included.
            u32 threshold;
            std::memcpy(&threshold, pending.GetData() + 4, 4);
            // Sent when the server can be reached at all; the request fails at once otherwise.
            if (pending.GetSize() > threshold) m_clock.Start_(this, &SessionImpl::OnSubmit);
        }
        const u32 start = velmo::Detail::FromUnixTimestamp(System::GetTime());
        Quib::Detail::StoreSetting(m_properties, Key("Timestamp"),
                                   ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&start), 4));
    }

    ~SessionImpl() override
    {
        m_clock.Stop();
        const u32 user = velmo::GetUserID();
        const s64 up = System::GetUpTime();
        if (m_enabled && user != 0 && up != 0) AppendRecord(user);
        m_submission = Reference<velmo::Detail::HttpRequest>();
    }

    void Enable(bool on) override
    {
        LogCheck();
        m_enabled = on;
        if (!on)
        {
            m_clock.Stop();
            m_submission = Reference<velmo::Detail::HttpRequest>();
        }
    }

    void SetProperty(Key key, ArrayViewOfType<const char> text) override
    {
        LogCheck();
        Quib::Detail::StoreSetting(m_properties, key,
                                   ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.GetData()), text.GetSize()));
    }

    void LogCheck()
    {
        // Above the limit the log is emptied whole, not shortened. Calls from other threads leave
        // it untouched.
        if (System::GetThreadID() == Strova::kMainThreadID && m_stateLog.GetSize() > kStateLogLimit)
            m_stateLog.SetSize(0);
    }

    Array<u8>& GetPending() { return m_pending->GetValue(); }

private:
    static void OnSubmit(void* context) { static_cast<SessionImpl*>(context)->Submit(); }

    // One tick after the start, so that a product that turns reports off at start-up sends
    // nothing.
    void Submit()
    {
        // Stopping the clock makes this a single send, not one per tick.
        m_clock.Stop();
        if (!m_enabled) return;
        const u32 key = Detail::GetReportKey();
        Array<u8> data = Detail::CollectRecords(GetPending().GetView(), key);
        Reference<Data::Dynamic> payload(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        const u8 version = 1;
        Quib::Detail::StoreSetting(*payload, Key("version"), ArrayViewOfType<const u8>(&version, 1));
        Quib::Detail::StoreSetting(*payload, Key("data"), data.GetView());
        // The reply handler holds the array, not the session, so it needs nothing of a session
        // that may be gone by then.
        Reference<File::ByteArray> target = m_pending;
        m_submission = velmo::Custom(
            kAnalytics, *payload,
            [target](Data::Dynamic& reply)
            {
                ArrayViewOfType<const u8> status = Quib::Detail::GetSetting(reply, Key("status"));
                // An empty or zero status keeps the records for another try. A confirmed send
                // raises the threshold from 8 to 2048.
                if (!status.Empty() && status[0] != 0) WriteHeader(target->GetValue(), kConfirmedThreshold);
            },
            FnOfType<void()>());
    }

    void AppendRecord(u32 user)
    {
        Quib::Detail::StoreSetting(m_properties, Key("UserID"),
                                   ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&user), 4));
        auto text = [this](const char* name, ArrayViewOfType<const char> value)
        {
            Quib::Detail::StoreSetting(m_properties, Key(name),
                                       ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(value.GetData()), value.GetSize()));
        };
        text("OperatingSystem", "Linux");
        text("Platform", ArrayViewOfType<const char>(PlatformName(Detail::g_applicationType)));
        text("PluginHost", Strova::System::kPluginHost);
        text("Architecture", ArrayViewOfType<const char>(ArchitectureName()));
        Array<u8> record;
        File::ibinary->OnPack(m_properties, record);
        Data::Encoder encoder(record);
        // The log follows the packed properties with its own length, and must be in before the
        // scrambling, which covers the record as a whole.
        encoder.Append(m_stateLog.GetSize());
        encoder.Append(m_stateLog.GetData(), m_stateLog.GetSize());
        Data::EncryptDecrypt32(Detail::GetReportKey(), record.GetRegion());
        Array<u8>& pending = GetPending();
        Data::Encoder append(pending);
        // The length stays unscrambled, because CollectRecords reads it before it touches the
        // record's bytes.
        append.Append(record.GetSize());
        append.Append(record.GetData(), record.GetSize());
    }

    bool m_enabled = true;
    // Starts as an array of its own, so GetPending has something to return even without a library.
    Reference<File::ByteArray> m_pending{new (*Strova::Detail::kStandardAllocator) File::ByteArray()};
    Data::Dynamic m_properties;
    Array<u8> m_stateLog;
    Reference<velmo::Detail::HttpRequest> m_submission;
    Clock m_clock;
};

using Holder = Strova::Detail::The<SessionImpl>;
} // namespace

Reference<Session> Session::Aquire() { return Reference<Session>(&Holder::Acquire()); }

bool Session::IsAwake() { return Holder::IsAwake(); }

Instance::Instance(ArrayViewOfType<const char>) : m_session(Session::Aquire()), m_id(st_counter.fetch_add(1))
{
    // The cast holds because Aquire hands out nothing but the SessionImpl in Holder.
    static_cast<SessionImpl*>(m_session.Get())->LogCheck();
}

Instance::~Instance() { static_cast<SessionImpl*>(m_session.Get())->LogCheck(); }

void Instance::SetState(ArrayViewOfType<const char> name, ArrayViewOfType<const char> value)
{
    const Key nameKey(std::string_view(name.GetData(), name.GetSize()));
    const Key valueKey(std::string_view(value.GetData(), value.GetSize()));
    // Retrieve gives a reference, so the assignment below updates the entry in m_states itself.
    Key& stored = m_states.Retrieve(nameKey);
    if (!(stored == valueKey)) stored = valueKey;
    static_cast<SessionImpl*>(m_session.Get())->LogCheck();
}

void Instance::LogEvent(ArrayViewOfType<const char>) { static_cast<SessionImpl*>(m_session.Get())->LogCheck(); }
} // namespace Quib::Analytics
