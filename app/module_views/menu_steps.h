#pragma once
// A pop-up's menu whose every choice is one named undo step on the module.
#include "engine/module.h"
#include "strova/glx/menu.h"
#include "zove/transaction.h"

#include <vector>

namespace Tessaline
{
template <class Choose>
void FillStepMenu(Strova::RAZ::Menu& menu, const std::vector<Strova::Array<wchar_t>>& items, Engine::Module& module,
                  const wchar_t* label, Choose choose)
{
    for (const Strova::Array<wchar_t>& item : items)
        menu.AddItem(item.GetView(), 0);
    Strova::RAZ::SetOnMenuSelect(menu, [&module, label, choose](Strova::RAZ::Object&, Strova::u32 index) {
        Zove::Transaction step(module, Strova::MakeView(label));
        choose(index);
    });
}
} // namespace Tessaline
