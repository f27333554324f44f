#pragma once
// An analysis whose progress and transients the test sets.
#include "drenn/drenn.h"

namespace DrennViewsTest
{
class FakeAnalysis : public Drenn::Analysis
{
public:
    const Drenn::AnalysisProgress& GetProgress() const override { return progress; }
    void Cancel() override { progress.done.store(1); }
    void GetTransients(Strova::u32, Transients& out) const override
    {
        for (const auto& [position, t] : transients) out.Insert(position, t);
    }

    Drenn::AnalysisProgress progress;
    std::vector<std::pair<double, Drenn::Analysis::Transient>> transients;
};
} // namespace DrennViewsTest
