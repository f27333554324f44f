#pragma once
// A pad page for the Orisca group view's tests: the view's pad interface (TPadView, the
// editor's GroupView::PadView, which the test includes first) with a selected pad, an
// audition toggle and a footer of its own, recording each call as a line ("ReplaceLayer 1",
// "CreateLayer 0", "ReassignLayer 2"). New layers come from the test's function. This floor
// of doubles names no product header.
#include <functional>
#include <string>
#include <vector>

namespace Testing
{
template <class TPadView, class TOwner, class TGroup, class TTransaction, class TSampleList, class TFooter>
class FakePadView : public TPadView
{
public:
    explicit FakePadView(TOwner& owner) : TPadView(owner) {}

    int GetSelectedPad() const override { return pad; }
    void SetSelectedPad(int p) override
    {
        pad = p;
        calls.push_back("SetSelectedPad " + std::to_string(p));
    }
    void ReplaceLayer(const TSampleList& samples) override
    {
        calls.push_back("ReplaceLayer " + std::to_string(samples.GetValue().GetSize()));
    }
    TGroup& CreateLayer(TTransaction& transaction, unsigned p) override
    {
        calls.push_back("CreateLayer " + std::to_string(p));
        return createLayer(transaction, p);
    }
    void ReassignLayer(TGroup&, unsigned p) override { calls.push_back("ReassignLayer " + std::to_string(p)); }
    void EnableAudition(bool on) override { audition = on; }
    bool AuditionEnabled() const override { return audition; }
    TFooter& GetFooter() override { return footer; }

    int pad = -1;
    bool audition = false;
    TFooter footer;
    std::vector<std::string> calls;
    std::function<TGroup&(TTransaction&, unsigned)> createLayer;
};
} // namespace Testing
