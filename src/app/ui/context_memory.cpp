#include "app/ui/context_memory.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

// Only for the shutdown hook: the context tells us when it goes, so a new
// context at the same address never sees the old one's fonts or textures.
#include <imgui_internal.h>

namespace kantar {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<ImGuiContext*, std::unique_ptr<UiContextMemory>>> entries;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: contexts may outlive statics
    return *r;
}

void forget_context(ImGuiContext* context, ImGuiContextHook*) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.entries, [&](const auto& e) { return e.first == context; });
}

}  // namespace

UiContextMemory& ui_context_memory(ImGuiContext* context) {
    if (context == nullptr) context = ImGui::GetCurrentContext();
    IM_ASSERT(context != nullptr);
    Registry& r = registry();
    UiContextMemory* created = nullptr;
    {
        std::lock_guard lock(r.mutex);
        for (auto& [ctx, memory] : r.entries)
            if (ctx == context) return *memory;
        created = r.entries.emplace_back(context, std::make_unique<UiContextMemory>()).second.get();
    }
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = forget_context;
    ImGui::AddContextHook(context, &hook);
    return *created;
}

}  // namespace kantar
