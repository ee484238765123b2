// The frame on Vulkan: a GLFW window without a GL context, its surface, the
// chosen adapter's renderer and the toolkit's GLFW backend in the shared loop.
#include "app/frame/frame_vulkan.hpp"

#include <memory>
#include <utility>

#include <vulkan/vulkan.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <fmt/format.h>

#include "app/frame/frame_glfw.hpp"
#include "app/frame/frame_vulkan_device.hpp"
#include "common/try.hpp"

namespace kantar {

using namespace vulkan_detail;

namespace {

// Records the instance before creating the surface, because Surface's destructor needs it. On
// failure the handle is reset, so that destructor does nothing.
std::expected<void, std::string> open_surface(VkInstance instance, GLFWwindow* window, Surface& surface) {
    surface.instance = instance;
    if (VkResult r = glfwCreateWindowSurface(instance, window, nullptr, &surface.handle); r != VK_SUCCESS) {
        surface.handle = VK_NULL_HANDLE;
        return std::unexpected(start_error("pencere yüzeyi oluşturulamadı", r));
    }
    return {};
}

// The selector sees copies of the adapters in the same order as the candidates and returns an
// index into them.
std::expected<Candidate, std::string> choose_adapter(VkInstance instance, VkSurfaceKHR surface,
                                                     const AdapterSelector& select) {
    auto candidates = KANTAR_TRY_VALUE(enumerate_adapters(instance, surface));
    std::vector<GpuAdapter> adapters;
    for (const Candidate& c : candidates) adapters.push_back(c.info);
    const auto chosen = KANTAR_TRY_VALUE(select ? select(adapters, true) : select_default_adapter(adapters, true));
    // A custom selector may return any index. With three candidates, for example, a returned 3
    // gives this error instead of reading past the vector.
    if (chosen >= candidates.size()) return std::unexpected(start_error("seçilen Vulkan aygıtı listede yok"));
    return std::move(candidates[chosen]);
}

}  // namespace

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
    // Without these instance extensions no window surface can be made. Both a null list and a zero
    // count stop the start here.
    if (extensions == nullptr || extension_count == 0)
        return std::unexpected(with_glfw_error("pencere yüzeyi için gereken Vulkan eklentileri yok"));
    // The instance is created before the window and outlives everything made from it below,
    // because it is declared earlier.
    Instance instance;
    if (auto r = create_instance(instance, std::span<const char* const>(extensions, extension_count)); !r) return r;

    if (auto r = session.open(options, false, "Vulkan penceresi açılamadı"); !r) return r;
    // Held through a pointer, not as a plain Surface, so that the rebuild lambda can destroy it
    // and put a new one in its place.
    auto surface = std::make_unique<Surface>();
    if (auto r = open_surface(instance.handle, session.window(), *surface); !r) return r;
    const Candidate adapter = KANTAR_TRY_VALUE(choose_adapter(instance.handle, surface->handle, select));

    frame_detail::ToolkitContext toolkit(options.ini_path);
    int fb_width = 0, fb_height = 0;
    glfwGetFramebufferSize(session.window(), &fb_width, &fb_height);
    // The renderer is kept on the heap for the same reason: rebuild replaces it while the loop
    // keeps running.
    auto renderer = std::make_unique<VulkanRenderer>(instance.handle, surface->handle);
    if (auto r = renderer->create(adapter, fb_width, fb_height); !r) return r;
    frame_detail::GlfwBackendGuard glfw_backend;
    if (!ImGui_ImplGlfw_InitForVulkan(session.window(), true))
        return std::unexpected(start_error("GLFW arka ucu başlatılamadı"));
    // Marked started only after ImGui_ImplGlfw_InitForVulkan returned true.
    glfw_backend.started = true;
    if (auto r = renderer->start_backend(); !r) return r;

    FrameSetup setup;
    setup.context = toolkit.get();
    setup.renderer.backend = "Vulkan";
    setup.renderer.details = {{"device_type", adapter.info.device_type},
                              {"driver", adapter.info.driver},
                              {"driver_info", adapter.info.driver_info},
                              {"name", adapter.info.name}};
    // The texture callback reads the current renderer through the cell on each call. Between the
    // teardown and the new renderer in rebuild the pointer is null, and uploads then return no
    // texture.
    frame_detail::RunPointer<VulkanRenderer> live(renderer.get());
    setup.textures = [cell = live.cell()](std::string_view, const RgbaView& image) -> std::optional<ImTextureID> {
        return *cell != nullptr ? (*cell)->upload_texture(image) : std::nullopt;
    };
    setup.window = session.frame_window();

    // A lost device may have taken the surface with it, and a driver update
    // may have changed the devices: all of it is made again on the window,
    // on the device the same choice picks now.
    const frame_detail::RendererRebuilder rebuild = [&]() -> std::expected<frame_detail::FrameRenderer*, std::string> {
        // Tears down in dependency order: the texture pointer first, then the renderer with its
        // device and swapchain, which is built on the surface, then the surface itself. The old
        // surface is gone before a new one is made on the same window.
        live.reset(nullptr);
        renderer.reset();
        surface.reset();
        auto fresh_surface = std::make_unique<Surface>();
        KANTAR_TRY(open_surface(instance.handle, session.window(), *fresh_surface));
        // Moved in only once it exists. On any failure in this lambda the error is returned with
        // the renderer, and possibly the surface, left empty.
        surface = std::move(fresh_surface);
        // Runs the same selector again on the devices present now, so the adapter may differ from
        // the first choice.
        const Candidate now = KANTAR_TRY_VALUE(choose_adapter(instance.handle, surface->handle, select));
        int width = 0, height = 0;
        glfwGetFramebufferSize(session.window(), &width, &height);
        auto fresh = std::make_unique<VulkanRenderer>(instance.handle, surface->handle);
        KANTAR_TRY(fresh->create(now, width, height));
        KANTAR_TRY(fresh->start_backend());
        renderer = std::move(fresh);
        live.reset(renderer.get());
        return renderer.get();
    };
    // The loop starts with the first renderer. Each rebuild hands it a pointer to the replacement.
    return frame_detail::run_frame_loop(session, toolkit, options, hooks, setup, *renderer, rebuild);
}

std::expected<void, std::string> run_gpu_window(const WindowOptions& options, FrameHooks hooks,
                                                AdapterSelector select) {
    return run_vulkan_window(options, std::move(hooks), std::move(select));
}

}  // namespace kantar
