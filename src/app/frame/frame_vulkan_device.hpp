// Internal to the Vulkan frame: the instance, the adapter list with each
// device's presenting queue, and the renderer that draws the toolkit's frames
// into our own swapchain. Callers use frame_vulkan.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <vulkan/vulkan.h>

#include "app/frame/frame_glfw.hpp"
#include "app/frame/frame_vulkan.hpp"

namespace kantar::vulkan_detail {

std::string_view result_name(VkResult r);
// "Vulkan görüntüleyicisi başlatılamadı: ..." with the result when given.
std::string start_error(std::string_view what);
std::string start_error(std::string_view what, VkResult r);

struct Instance {
    VkInstance handle = VK_NULL_HANDLE;
    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance() {
        if (handle != VK_NULL_HANDLE) vkDestroyInstance(handle, nullptr);
    }
};

// Vulkan 1.1 with these instance extensions.
[[nodiscard]] std::expected<void, std::string> create_instance(Instance& instance,
                                                               std::span<const char* const> extensions);

struct Candidate {
    VkPhysicalDevice device = VK_NULL_HANDLE;
    GpuAdapter info;
    std::optional<std::uint32_t> queue_family;  // graphics + present
};

// The devices in the system's order; with a surface, each device's first
// queue family that draws and presents to it.
[[nodiscard]] std::expected<std::vector<Candidate>, std::string> enumerate_adapters(VkInstance instance,
                                                                                    VkSurfaceKHR surface);

struct Surface {
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR handle = VK_NULL_HANDLE;
    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface() {
        if (handle != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance, handle, nullptr);
    }
};

struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void* mapped = nullptr;
};

struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

class VulkanRenderer final : public frame_detail::FrameRenderer {
public:
    VulkanRenderer(VkInstance instance, VkSurfaceKHR surface) : instance_(instance), surface_(surface) {}
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;
    ~VulkanRenderer() override;

    // Device, queue, render pass, swapchain and the per-frame objects.
    [[nodiscard]] std::expected<void, std::string> create(const Candidate& adapter, int fb_width, int fb_height);
    // The toolkit's backend on this device; `started` once it must be shut down.
    [[nodiscard]] std::expected<void, std::string> start_backend();

    void new_frame() override;
    // Uploaded again in the next new_frame. This backend version cannot free
    // its old font image alone: it stays until the backend shuts down.
    void fonts_changed() override;
    Drawn draw_and_present(int fb_width, int fb_height, const ImVec4& clear, bool screenshot) override;
    bool wants_redraw() const override { return rebuild_; }
    std::optional<ImTextureID> upload_texture(const RgbaView& image);

    std::optional<std::string> failure() const override { return failure_; }
    bool device_lost() const override { return device_lost_; }

    static void bind_texture(const ImDrawList*, const ImDrawCmd* cmd);

private:
    [[nodiscard]] std::expected<void, std::string> create_swapchain(int fb_width, int fb_height);
    void destroy_swapchain_images();
    bool rebuild_swapchain(int fb_width, int fb_height);
    // Records with `record` into the frame's command buffer, submits and waits.
    bool submit_and_wait(const std::function<void(VkCommandBuffer)>& record);
    bool wait_frame_fence();
    // Keeps the first failure's text.
    void fail(std::string_view what, VkResult r);
    bool create_buffer(Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage);
    void destroy_buffer(Buffer& buffer);
    void destroy_texture(Texture& texture);
    [[nodiscard]] std::expected<void, std::string> create_texture_layout();
    // Inserts the bind callbacks around the draw commands with program textures.
    void route_textures(ImDrawData* data);

    VkInstance instance_;
    VkSurfaceKHR surface_;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    std::uint32_t family_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkSurfaceFormatKHR format_{};
    bool swap_red_blue_ = false;
    bool screenshots_ = false;  // the swapchain images can be copied from
    VkPresentModeKHR present_mode_ = VK_PRESENT_MODE_FIFO_KHR;
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{};
    int built_width_ = 0, built_height_ = 0;
    std::uint32_t min_image_count_ = 2;
    std::uint32_t backend_image_count_ = 2;
    std::vector<VkImage> images_;
    std::vector<VkImageView> views_;
    std::vector<VkFramebuffer> framebuffers_;
    std::vector<VkSemaphore> render_done_;  // one per swapchain image
    VkSemaphore image_acquired_ = VK_NULL_HANDLE;
    VkCommandPool command_pool_ = VK_NULL_HANDLE;
    VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    bool rebuild_ = false;
    // Set when the device failed; nothing more is drawn and the run ends.
    std::optional<std::string> failure_;
    bool device_lost_ = false;  // the failure is a lost device or surface
    Buffer readback_;
    // Program textures: bound by a draw callback through a layout identical
    // to the backend's (one combined image sampler with a sampler made with
    // the backend's parameters, the same push constants).
    VkSampler texture_sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout texture_set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout texture_pipeline_layout_ = VK_NULL_HANDLE;
    std::vector<Texture> textures_;
    std::unordered_set<ImTextureID> texture_ids_;

public:
    bool backend_started = false;
    bool fonts_uploaded = false;
};

}  // namespace kantar::vulkan_detail
