/*
 * Stands in for the sample pool in tests, reading files directly and counting what happens.
 * RetrieveToken answers from the map or creates and stores an entry, InsertToken stores a given
 * object, and Flush drops entries nobody else holds. None of them enters the lock, which is only
 * handed out through GetCriticalSection.
 */
#pragma once
#include "dsp/sample.h"
#include "strova/system/critical_section.h"

#include <map>
#include <string>

namespace DspTest
{
// A pool over the file system: one entry per (type, path), loaded on first request.
class FilePool : public DSP::SamplePool
{
public:
    FilePool() : m_lock(Strova::System::CriticalSection::Create(*Strova::Detail::kStandardAllocator)) {}

    Strova::System::CriticalSection& GetCriticalSection() override { return *m_lock; }

    Strova::Object& RetrieveToken(Create create, Strova::u32 typeIndex,
                                  const Strova::Array<wchar_t>& path) override
    {
        auto key = std::make_pair(typeIndex, std::wstring(path.GetData(), path.GetSize()));
        auto found = m_entries.find(key);
        if (found != m_entries.end()) return *found->second.GetObject();
        // Counts each request not answered from the map, missing files included. Those get an
        // entry too, so asking again does not count twice.
        ++loads;
        Strova::Reference<Strova::System::File> file =
            Strova::System::File::CreateRead(path.GetView(), false);
        const bool missing = !file->Status();
        DSP::SampleStream stream;
        if (!missing) stream = DSP::SampleStream(*file, file->GetSize());
        DSP::SampleToken token{path, missing};
        if (missing) ++missingCount;
        // The file reference lives until the method returns, so the stream's file stays open
        // during this call.
        Strova::Object& made = create(token, stream);
        m_entries[key] = Strova::Reference<Strova::Object>(&made);
        return made;
    }

    void InsertToken(const Strova::Array<wchar_t>& path, Strova::u32 typeIndex,
                     Strova::Object& object) override
    {
        m_entries[std::make_pair(typeIndex, std::wstring(path.GetData(), path.GetSize()))] =
            Strova::Reference<Strova::Object>(&object);
    }

    void Flush() override
    {
        ++flushes;
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = it->second.GetObject()->GetRetainCount() == 1 ? m_entries.erase(it) : std::next(it);
    }

    // Unlike Flush, this also drops entries still held elsewhere.
    void Forget() { m_entries.clear(); }

    int loads = 0;
    int missingCount = 0;
    int flushes = 0;

private:
    Strova::Reference<Strova::System::CriticalSection> m_lock;
    std::map<std::pair<Strova::u32, std::wstring>, Strova::Reference<Strova::Object>> m_entries;
};

inline Strova::Array<wchar_t> WidePath(const std::string& path)
{
    Strova::Array<wchar_t> wide;
    for (char c : path)
        wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}
} // namespace DspTest
