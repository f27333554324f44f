#pragma once
#include <string>
#include <vector>

namespace Testing
{
// Collects what goes to the platform's debug output while it exists.
class CapturedLog
{
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> GetLines() const;
    void Clear();
};
} // namespace Testing
