// The frame on Vulkan: a GLFW window without a GL context, its surface, the
// chosen adapter's renderer and the toolkit's GLFW backend in the shared loop.
#include "app/frame/frame_vulkan.hpp"

#include <utility>

#include <vulkan/vulkan.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <fmt/format.h>

#include "app/frame/frame_glfw.hpp"
#include "app/frame/frame_vulkan_device.hpp"

namespace kantar {

using namespace vulkan_detail;

std::expected<void, std::string> run_vulkan_window(const WindowOptions& options, FrameHooks hooks,
                                                   AdapterSelector select) {
    // Declared in setup order; torn down in reverse, also when a hook throws.
    frame_detail::GlfwSession session;
    if (auto r = session.init(); !r) return r;
    // A broken driver still passes glfwVulkanSupported; it shows in the
    // missing surface extensions or in the instance that cannot be made.
    auto with_glfw_error = [](std::string_view what) {
        const std::string& detail = frame_detail::last_glfw_error();
        return start_error(detail.empty() ? std::string(what) : fmt::format("{}: {}", what, detail));
    };
    if (glfwVulkanSupported() != GLFW_TRUE) return std::unexpected(with_glfw_error("Vulkan yükleyicisi bulunamadı"));
    std::uint32_t extension_count = 0;
    const char** extensions = glfwGetRequiredInstanceExtensions(&extension_count);
    if (extensions == nullptr || extension_count == 0)
        return std::unexpected(with_glfw_error("pencere yüzeyi için gereken Vulkan eklentileri yok"));
    Instance instance;
    if (auto r = create_instance(instance, std::span<const char* const>(extensions, extension_count)); !r) return r;

    if (auto r = session.open(options, false, "Vulkan penceresi açılamadı"); !r) return r;
    Surface surface;
    surface.instance = instance.handle;
    if (VkResult r = glfwCreateWindowSurface(instance.handle, session.window(), nullptr, &surface.handle);
        r != VK_SUCCESS) {
        surface.handle = VK_NULL_HANDLE;
        return std::unexpected(start_error("pencere yüzeyi oluşturulamadı", r));
    }

    auto candidates = enumerate_adapters(instance.handle, surface.handle);
    if (!candidates) return std::unexpected(candidates.error());
    std::vector<GpuAdapter> adapters;
    for (const Candidate& c : *candidates) adapters.push_back(c.info);
    auto chosen = select ? select(adapters, true) : select_default_adapter(adapters, true);
    if (!chosen) return std::unexpected(chosen.error());
    if (*chosen >= candidates->size()) return std::unexpected(start_error("seçilen Vulkan aygıtı listede yok"));
    const Candidate& adapter = (*candidates)[*chosen];

    frame_detail::ToolkitContext toolkit(options.ini_path);
    int fb_width = 0, fb_height = 0;
    glfwGetFramebufferSize(session.window(), &fb_width, &fb_height);
    VulkanRenderer renderer(instance.handle, surface.handle);
    if (auto r = renderer.create(adapter, fb_width, fb_height); !r) return r;
    frame_detail::GlfwBackendGuard glfw_backend;
    if (!ImGui_ImplGlfw_InitForVulkan(session.window(), true))
        return std::unexpected(start_error("GLFW arka ucu başlatılamadı"));
    glfw_backend.started = true;
    if (auto r = renderer.start_backend(); !r) return r;

    FrameSetup setup;
    setup.context = toolkit.get();
    setup.renderer.backend = "Vulkan";
    setup.renderer.details = {{"device_type", adapter.info.device_type},
                              {"driver", adapter.info.driver},
                              {"driver_info", adapter.info.driver_info},
                              {"name", adapter.info.name}};
    frame_detail::RunPointer<VulkanRenderer> live(&renderer);
    setup.textures = [cell = live.cell()](std::string_view, const RgbaView& image) -> std::optional<ImTextureID> {
        return *cell != nullptr ? (*cell)->upload_texture(image) : std::nullopt;
    };
    setup.window = session.frame_window();

    return frame_detail::run_frame_loop(session, toolkit, options, hooks, setup, renderer);
}

std::expected<void, std::string> run_gpu_window(const WindowOptions& options, FrameHooks hooks,
                                                AdapterSelector select) {
    return run_vulkan_window(options, std::move(hooks), std::move(select));
}

}  // namespace kantar
