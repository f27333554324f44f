/*
 * An object that reports its end into a record the test holds, so the count and the thread can be
 * read after the object is gone.
 */
#pragma once
#include "strova/core/object.h"
#include "strova/system/base/thread.h"

#include <atomic>

namespace Testing
{
// Records its destruction and the thread it died on.
struct DeathRecord
{
    std::atomic<int> deaths{0};
    std::atomic<Strova::System::ThreadID> thread{nullptr};
};

class TestObject : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    explicit TestObject(DeathRecord& record, int value = 0) : m_record(record), m_value(value)
    {
        m_class = &kObjectType;
    }
    ~TestObject() override
    {
        // Stored before the count goes up, so whoever sees the new count also sees the thread.
        m_record.thread = Strova::System::GetThreadID();
        m_record.deaths.fetch_add(1);
    }
    int GetValue() const { return m_value; }

private:
    // Must outlive the object, whose destructor writes to it.
    DeathRecord& m_record;
    int m_value;
};
} // namespace Testing
