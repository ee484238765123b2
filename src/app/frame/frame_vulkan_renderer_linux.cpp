// The Vulkan renderer: device, our own swapchain (colour attachment and, when
// offered, transfer source, so that a screenshot copies the drawn image
// before it is presented), the program's textures, and the toolkit's Vulkan
// backend from Debian's libimgui.a, which asserts on bad input even in
// release builds, so everything it is given is checked first.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include <backends/imgui_impl_vulkan.h>
#include <fmt/format.h>

#include "app/frame/frame_vulkan_device.hpp"

namespace kantar::vulkan_detail {
namespace {

// Bounded waits: a hung driver must not freeze the loop for ever.
constexpr std::uint64_t kFenceTimeoutNs = 5'000'000'000;
// Bounds vkAcquireNextImageKHR. A timeout there skips the frame without marking a failure.
constexpr std::uint64_t kAcquireTimeoutNs = 1'000'000'000;
// Caps the program textures. The descriptor pool is sized 1 + kMaxTextures: one set for the
// backend's font and one per program texture.
constexpr std::uint32_t kMaxTextures = 32;

// The backend's own results: remembered, never fatal inside the backend.
VkResult& backend_result() {
    // A function-local static shared by every renderer. start_backend clears it before
    // ImGui_ImplVulkan_Init and reads it after.
    static VkResult r = VK_SUCCESS;
    return r;
}
// Keeps only error results, which are negative. Success and positive codes such as VK_INCOMPLETE
// are ignored, and a later error overwrites an earlier one.
void on_backend_result(VkResult r) {
    if (r < 0) backend_result() = r;
}

// Returns the first memory type allowed by the requirement's bit mask whose flags include all
// wanted flags. With bits 0b0110, for example, only types 1 and 2 are considered.
std::optional<std::uint32_t> memory_type(VkPhysicalDevice device, std::uint32_t bits, VkMemoryPropertyFlags wanted) {
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(device, &props);
    for (std::uint32_t i = 0; i < props.memoryTypeCount; ++i)
        if ((bits & (1u << i)) != 0 && (props.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    return std::nullopt;
}

// Covers the single colour mip level and array layer of the image, with no queue family ownership
// transfer.
void image_barrier(VkCommandBuffer cmd, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
                   VkAccessFlags dst_access, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The renderer whose command buffer is being recorded, for the draw callback
// that binds a program texture (GUI thread only).
VulkanRenderer* g_recording = nullptr;

}  // namespace

// Only the first failure is kept. device_lost_ therefore also describes that first failure, and a
// later lost device does not change it.
void VulkanRenderer::fail(std::string_view what, VkResult r) {
    if (failure_) return;
    device_lost_ = r == VK_ERROR_DEVICE_LOST || r == VK_ERROR_SURFACE_LOST_KHR;
    failure_ =
        fmt::format("Vulkan görüntüleyicisi çalışırken durdu: {} ({} {})", what, result_name(r), static_cast<int>(r));
}

// A null device means create stopped before or at vkCreateDevice, and nothing else exists.
// Otherwise it waits for the device to go idle so no submitted work still uses the objects. The
// backend is shut down before the descriptor pool its sets come from, and the device is destroyed
// last.
VulkanRenderer::~VulkanRenderer() {
    if (device_ == VK_NULL_HANDLE) return;
    vkDeviceWaitIdle(device_);
    if (backend_started) ImGui_ImplVulkan_Shutdown();
    for (Texture& t : textures_) destroy_texture(t);
    if (texture_pipeline_layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(device_, texture_pipeline_layout_, nullptr);
    if (texture_set_layout_ != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device_, texture_set_layout_, nullptr);
    if (texture_sampler_ != VK_NULL_HANDLE) vkDestroySampler(device_, texture_sampler_, nullptr);
    destroy_buffer(readback_);
    destroy_swapchain_images();
    if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
    if (image_acquired_ != VK_NULL_HANDLE) vkDestroySemaphore(device_, image_acquired_, nullptr);
    if (fence_ != VK_NULL_HANDLE) vkDestroyFence(device_, fence_, nullptr);
    if (command_pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device_, command_pool_, nullptr);
    if (descriptor_pool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device_, descriptor_pool_, nullptr);
    if (render_pass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device_, render_pass_, nullptr);
    vkDestroyDevice(device_, nullptr);
}

std::expected<void, std::string> VulkanRenderer::create(const Candidate& adapter, int fb_width, int fb_height) {
    // Rejects a candidate without a graphics-and-present family, such as one from
    // list_vulkan_adapters, before creating anything.
    if (!adapter.queue_family) return std::unexpected(start_error("seçilen Vulkan aygıtı pencereye çizemiyor"));
    physical_ = adapter.device;
    family_ = *adapter.queue_family;

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = family_;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = 1;
    device_info.ppEnabledExtensionNames = extensions;
    VkResult r = vkCreateDevice(physical_, &device_info, nullptr, &device_);
    // When frame_detail::take_injected_rebuild_failure reports true, the new device is destroyed
    // and creation fails as if the device had been lost.
    if (r == VK_SUCCESS && frame_detail::take_injected_rebuild_failure()) {
        vkDestroyDevice(device_, nullptr);
        r = VK_ERROR_DEVICE_LOST;
    }
    if (r != VK_SUCCESS) {
        // Reset so the destructor skips all cleanup. After this point each early return leaves the
        // objects already made to the destructor, which checks every handle.
        device_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("Vulkan aygıtı oluşturulamadı", r));
    }
    vkGetDeviceQueue(device_, family_, 0, &queue_);

    // B8G8R8A8_UNORM first: an SRGB format would wash the toolkit's colours out.
    std::uint32_t count = 0;
    r = vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &count, nullptr);
    // A surface with no formats at all counts as unreadable.
    if (r != VK_SUCCESS || count == 0) return std::unexpected(start_error("pencere yüzeyinin biçimleri okunamadı", r));
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &count, formats.data());
    formats.resize(count);
    auto find = [&](VkFormat f) {
        return std::find_if(formats.begin(), formats.end(), [&](const VkSurfaceFormatKHR& s) {
            return s.format == f && s.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        });
    };
    // A single VK_FORMAT_UNDEFINED entry means the surface has no preferred format, so any format
    // can be used.
    if (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED) {
        format_ = {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    } else if (auto it = find(VK_FORMAT_B8G8R8A8_UNORM); it != formats.end()) {
        format_ = *it;
    } else if (auto it2 = find(VK_FORMAT_R8G8B8A8_UNORM); it2 != formats.end()) {
        format_ = *it2;
    } else {
        // Falls back to the first format offered. If that is neither BGRA nor RGBA, screenshots
        // are turned off after the swapchain is made.
        format_ = formats[0];
    }
    const bool bgra = format_.format == VK_FORMAT_B8G8R8A8_UNORM || format_.format == VK_FORMAT_B8G8R8A8_SRGB;
    const bool rgba = format_.format == VK_FORMAT_R8G8B8A8_UNORM || format_.format == VK_FORMAT_R8G8B8A8_SRGB;
    // The BGRA layout stores blue first. Screenshots swap bytes 0 and 2 of each pixel to give
    // RGBA.
    swap_red_blue_ = bgra;

    // Never block in the present: the loop does its own pacing.
    r = vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &count, nullptr);
    // A failed query or a zero count leaves the list empty, and FIFO stays. Vulkan requires every
    // surface to support FIFO. Otherwise MAILBOX is preferred over IMMEDIATE.
    std::vector<VkPresentModeKHR> modes(r == VK_SUCCESS ? count : 0);
    if (!modes.empty()) vkGetPhysicalDeviceSurfacePresentModesKHR(physical_, surface_, &count, modes.data());
    modes.resize(std::min<std::size_t>(modes.size(), count));
    for (VkPresentModeKHR m : {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}) {
        if (std::find(modes.begin(), modes.end(), m) != modes.end()) {
            present_mode_ = m;
            break;
        }
    }

    VkAttachmentDescription colour{};
    colour.format = format_.format;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    // Clears on load with the colour passed to draw_and_present. The undefined initial layout
    // discards the old contents, and the pass ends in the layout presentation needs.
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    colour.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    colour.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &ref;
    // The frame's submit waits for image_acquired_ at the colour output stage. This dependency
    // holds the pass's colour writes until that wait is done, so the image is not written before
    // it is acquired.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo pass_info{};
    pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pass_info.attachmentCount = 1;
    pass_info.pAttachments = &colour;
    pass_info.subpassCount = 1;
    pass_info.pSubpasses = &subpass;
    pass_info.dependencyCount = 1;
    pass_info.pDependencies = &dependency;
    r = vkCreateRenderPass(device_, &pass_info, nullptr, &render_pass_);
    if (r != VK_SUCCESS) {
        render_pass_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("çizim geçişi oluşturulamadı", r));
    }

    // Created without the reset flag for single buffers: the one command buffer is reset through
    // vkResetCommandPool before each recording.
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool_info.queueFamilyIndex = family_;
    r = vkCreateCommandPool(device_, &pool_info, nullptr, &command_pool_);
    if (r != VK_SUCCESS) {
        command_pool_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("komut havuzu oluşturulamadı", r));
    }
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = command_pool_;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    r = vkAllocateCommandBuffers(device_, &alloc, &command_buffer_);
    if (r != VK_SUCCESS) return std::unexpected(start_error("komut arabelleği ayrılamadı", r));
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Created signalled, so the first wait_frame_fence returns at once, before anything has been
    // submitted.
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    r = vkCreateFence(device_, &fence_info, nullptr, &fence_);
    if (r != VK_SUCCESS) {
        fence_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("çit oluşturulamadı", r));
    }
    VkSemaphoreCreateInfo sem_info{};
    sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    r = vkCreateSemaphore(device_, &sem_info, nullptr, &image_acquired_);
    if (r != VK_SUCCESS) {
        image_acquired_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("semafor oluşturulamadı", r));
    }

    // Combined image samplers only: the backend's font set plus kMaxTextures program texture sets.
    // The free flag lets destroy_texture return sets one by one.
    const VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1 + kMaxTextures};
    VkDescriptorPoolCreateInfo dpool{};
    dpool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dpool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    dpool.maxSets = 1 + kMaxTextures;
    dpool.poolSizeCount = 1;
    dpool.pPoolSizes = &pool_size;
    r = vkCreateDescriptorPool(device_, &dpool, nullptr, &descriptor_pool_);
    if (r != VK_SUCCESS) {
        descriptor_pool_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("tanımlayıcı havuzu oluşturulamadı", r));
    }

    if (auto s = create_swapchain(fb_width, fb_height); !s) return s;
    // Screenshots need a format we can turn into RGBA and copyable images.
    screenshots_ = screenshots_ && (bgra || rgba);
    if (auto t = create_texture_layout(); !t) return t;
    return {};
}

std::expected<void, std::string> VulkanRenderer::create_swapchain(int fb_width, int fb_height) {
    VkSurfaceCapabilitiesKHR caps{};
    VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps);
    if (r != VK_SUCCESS) return std::unexpected(start_error("pencere yüzeyinin yetenekleri okunamadı", r));
    // The maximum value means the surface lets the swapchain choose its size. The framebuffer size
    // is then clamped, so a width of 2000 with a maximum of 1920 becomes 1920.
    if (caps.currentExtent.width != std::numeric_limits<std::uint32_t>::max()) {
        extent_ = caps.currentExtent;
    } else {
        extent_.width = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(fb_width), caps.minImageExtent.width,
                                                  caps.maxImageExtent.width);
        extent_.height = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(fb_height), caps.minImageExtent.height,
                                                   caps.maxImageExtent.height);
    }
    // Records the requested framebuffer size, not the clamped extent, so draw_and_present compares
    // the same kind of value on the next frame.
    built_width_ = fb_width;
    built_height_ = fb_height;
    // A minimised window has no size: no swapchain until it has one again.
    if (extent_.width == 0 || extent_.height == 0) return {};
    // Asks for one image more than the minimum, at least two, and no more than the maximum (0
    // means no maximum). Minimum 2 and maximum 3 gives 3; minimum 3 and maximum 3 also gives 3.
    std::uint32_t wanted = std::max<std::uint32_t>(caps.minImageCount + 1, 2);
    if (caps.maxImageCount != 0) wanted = std::min(wanted, caps.maxImageCount);
    // Set anew on every build from the surface. rebuild_swapchain combines it with the earlier
    // value.
    screenshots_ = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    // Opaque composition is preferred; otherwise the first supported mode of the three listed is
    // used.
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if ((caps.supportedCompositeAlpha & static_cast<VkCompositeAlphaFlagsKHR>(alpha)) == 0) {
        for (VkCompositeAlphaFlagBitsKHR a :
             {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
              VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
            if ((caps.supportedCompositeAlpha & static_cast<VkCompositeAlphaFlagsKHR>(a)) != 0) {
                alpha = a;
                break;
            }
    }

    // The old swapchain is passed on as oldSwapchain and destroyed whatever the result. Its views
    // and framebuffers must already be gone, which rebuild_swapchain ensures.
    VkSwapchainKHR old = swapchain_;
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface_;
    info.minImageCount = wanted;
    info.imageFormat = format_.format;
    info.imageColorSpace = format_.colorSpace;
    info.imageExtent = extent_;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (screenshots_ ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Uses the identity transform when it is offered, so the drawing is not rotated; otherwise the
    // surface's current transform.
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    info.compositeAlpha = alpha;
    info.presentMode = present_mode_;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    r = vkCreateSwapchainKHR(device_, &info, nullptr, &swapchain_);
    if (old != VK_NULL_HANDLE) vkDestroySwapchainKHR(device_, old, nullptr);
    if (r != VK_SUCCESS) {
        swapchain_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("takas zinciri oluşturulamadı", r));
    }

    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(device_, swapchain_, &count, nullptr);
    images_.resize(count);
    vkGetSwapchainImagesKHR(device_, swapchain_, &count, images_.data());
    images_.resize(count);
    // Zero images cannot be drawn to. r is VK_SUCCESS here, so the message shows the success name.
    if (images_.empty()) return std::unexpected(start_error("takas zincirinde görüntü yok", r));
    // Passed to the backend as MinImageCount, which must be at least 2.
    min_image_count_ = std::max<std::uint32_t>(caps.minImageCount, 2);
    VkSemaphoreCreateInfo sem_info{};
    sem_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // Builds one view, one framebuffer and one render-done semaphore per image. The three vectors
    // stay parallel to images_ and are indexed by the acquired image index. A failure part-way
    // leaves what was pushed so far for destroy_swapchain_images.
    for (VkImage image : images_) {
        VkImageViewCreateInfo view_info{};
        view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view_info.image = image;
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = format_.format;
        view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        r = vkCreateImageView(device_, &view_info, nullptr, &view);
        if (r != VK_SUCCESS) return std::unexpected(start_error("görüntü görünümü oluşturulamadı", r));
        views_.push_back(view);
        VkFramebufferCreateInfo fb{};
        fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fb.renderPass = render_pass_;
        fb.attachmentCount = 1;
        fb.pAttachments = &view;
        fb.width = extent_.width;
        fb.height = extent_.height;
        fb.layers = 1;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        r = vkCreateFramebuffer(device_, &fb, nullptr, &framebuffer);
        if (r != VK_SUCCESS) return std::unexpected(start_error("çerçeve arabelleği oluşturulamadı", r));
        framebuffers_.push_back(framebuffer);
        VkSemaphore done = VK_NULL_HANDLE;
        r = vkCreateSemaphore(device_, &sem_info, nullptr, &done);
        if (r != VK_SUCCESS) return std::unexpected(start_error("semafor oluşturulamadı", r));
        render_done_.push_back(done);
    }
    return {};
}

// Does not destroy the swapchain itself. Its images belong to it, so they are only forgotten.
void VulkanRenderer::destroy_swapchain_images() {
    for (VkFramebuffer f : framebuffers_) vkDestroyFramebuffer(device_, f, nullptr);
    for (VkImageView v : views_) vkDestroyImageView(device_, v, nullptr);
    for (VkSemaphore s : render_done_) vkDestroySemaphore(device_, s, nullptr);
    framebuffers_.clear();
    views_.clear();
    render_done_.clear();
    images_.clear();
}

// Waits for the device to go idle, because the views, framebuffers and semaphores about to be
// destroyed may still be used by a frame in flight.
bool VulkanRenderer::rebuild_swapchain(int fb_width, int fb_height) {
    vkDeviceWaitIdle(device_);
    destroy_swapchain_images();
    // create_swapchain recomputes screenshots_ from the surface alone. ANDing with the value from
    // before keeps the format check that create added.
    const bool copyable = screenshots_;
    // On failure the partial images are released and rebuild_ is set. swapchain_ may then be null,
    // and draw_and_present skips frames until a build succeeds.
    if (!create_swapchain(fb_width, fb_height)) {
        // Tried again in the next frame.
        destroy_swapchain_images();
        rebuild_ = true;
        return false;
    }
    screenshots_ = screenshots_ && copyable;
    // A minimised window gives a successful build with no images, and the rebuild stays pending.
    rebuild_ = images_.empty();
    return true;
}

std::expected<void, std::string> VulkanRenderer::start_backend() {
    // At least min_image_count_, so a window minimised at start, with no images, still gives
    // ImageCount 2 when the minimum is 2.
    backend_image_count_ = std::max<std::uint32_t>(static_cast<std::uint32_t>(images_.size()), min_image_count_);
    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = instance_;
    info.PhysicalDevice = physical_;
    info.Device = device_;
    info.QueueFamily = family_;
    info.Queue = queue_;
    info.PipelineCache = VK_NULL_HANDLE;
    info.DescriptorPool = descriptor_pool_;
    info.Subpass = 0;
    info.MinImageCount = min_image_count_;
    info.ImageCount = backend_image_count_;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.Allocator = nullptr;
    info.CheckVkResultFn = on_backend_result;
    // What the backend asserts on, checked here so that it cannot abort.
    if (info.Instance == VK_NULL_HANDLE || info.PhysicalDevice == VK_NULL_HANDLE || info.Device == VK_NULL_HANDLE ||
        info.Queue == VK_NULL_HANDLE || info.DescriptorPool == VK_NULL_HANDLE || render_pass_ == VK_NULL_HANDLE ||
        info.MinImageCount < 2 || info.ImageCount < info.MinImageCount)
        return std::unexpected(start_error("Vulkan arka ucu için eksik nesne"));
    // Cleared because the static is shared: an error left over from an earlier renderer would
    // otherwise fail this start.
    backend_result() = VK_SUCCESS;
    if (!ImGui_ImplVulkan_Init(&info, render_pass_))
        return std::unexpected(start_error("Vulkan arka ucu başlatılamadı"));
    // Set as soon as Init returns true, even if the result check below then fails, so the
    // destructor still shuts the backend down.
    backend_started = true;
    if (backend_result() != VK_SUCCESS)
        return std::unexpected(start_error("Vulkan arka ucu başlatılamadı", backend_result()));
    return {};
}

// Returns false without waiting once a failure is recorded. A timeout is a positive result, so it
// returns false without marking a failure: that frame is skipped and drawing continues.
bool VulkanRenderer::wait_frame_fence() {
    if (failure_) return false;
    const VkResult r = vkWaitForFences(device_, 1, &fence_, VK_TRUE, kFenceTimeoutNs);
    if (r < 0) fail("çit beklenemedi", r);
    return r == VK_SUCCESS;
}

// The pool and fence are shared with draw_and_present. Waiting on the fence first ensures the
// previous submission is done before the pool is reset.
bool VulkanRenderer::submit_and_wait(const std::function<void(VkCommandBuffer)>& record) {
    if (!wait_frame_fence()) return false;
    vkResetCommandPool(device_, command_pool_, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // A failed begin or end returns false with no failure recorded. The fence has not been reset
    // yet and stays signalled.
    if (vkBeginCommandBuffer(command_buffer_, &begin) != VK_SUCCESS) return false;
    record(command_buffer_);
    if (vkEndCommandBuffer(command_buffer_) != VK_SUCCESS) return false;
    // Reset only right before the submit, so every earlier return leaves the fence signalled for
    // the next wait.
    vkResetFences(device_, 1, &fence_);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer_;
    if (const VkResult r = vkQueueSubmit(queue_, 1, &submit, fence_); r != VK_SUCCESS) {
        // The fence stays unsignalled: no later wait could succeed.
        fail("komutlar gönderilemedi", r);
        return false;
    }
    // Waits for this very submission, so the call is synchronous. The font and texture uploads
    // rely on this to release their staging data afterwards.
    return wait_frame_fence();
}

void VulkanRenderer::new_frame() {
    ImGui_ImplVulkan_NewFrame();
    // The fonts as the create hook left them: uploaded before the first frame
    // is built, like the OpenGL backend does on its first new frame.
    if (!fonts_uploaded && !failure_) {
        // Records the font upload into the shared command buffer and waits for it. The upload
        // objects are released whether or not the upload worked.
        fonts_uploaded = submit_and_wait([](VkCommandBuffer cmd) { ImGui_ImplVulkan_CreateFontsTexture(cmd); });
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        if (!fonts_uploaded) {
            // Nothing is drawn any more, but the toolkit's frame needs a
            // built atlas or it aborts.
            fail("yazı tipi dokusu yüklenemedi", VK_ERROR_INITIALIZATION_FAILED);
            // Building the atlas on the CPU is enough for the toolkit; no texture is uploaded.
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        }
    }
}

void VulkanRenderer::fonts_changed() {
    // The descriptor set of the font is rewritten: no frame may still use it.
    if (device_ != VK_NULL_HANDLE) vkDeviceWaitIdle(device_);
    // new_frame uploads the fonts again because this flag is cleared.
    fonts_uploaded = false;
}

// Makes a host-visible, coherent buffer mapped over its whole memory, so writes and reads need no
// flush or invalidate. On any failure everything made so far is released and the buffer is left
// empty.
bool VulkanRenderer::create_buffer(Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device_, &info, nullptr, &buffer.buffer) != VK_SUCCESS) {
        buffer = {};
        return false;
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device_, buffer.buffer, &req);
    const auto type = memory_type(physical_, req.memoryTypeBits,
                                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type.value_or(0);
    // The chain stops at the first failing step, so memory is allocated only when a matching type
    // was found.
    if (!type || vkAllocateMemory(device_, &alloc, nullptr, &buffer.memory) != VK_SUCCESS ||
        vkBindBufferMemory(device_, buffer.buffer, buffer.memory, 0) != VK_SUCCESS ||
        vkMapMemory(device_, buffer.memory, 0, VK_WHOLE_SIZE, 0, &buffer.mapped) != VK_SUCCESS) {
        destroy_buffer(buffer);
        return false;
    }
    buffer.size = size;
    return true;
}

// Unmaps before freeing, then resets the struct, so a second call does nothing. The size returns
// to 0, so the next screenshot makes readback_ anew.
void VulkanRenderer::destroy_buffer(Buffer& buffer) {
    if (buffer.memory != VK_NULL_HANDLE) {
        if (buffer.mapped != nullptr) vkUnmapMemory(device_, buffer.memory);
        vkFreeMemory(device_, buffer.memory, nullptr);
    }
    if (buffer.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device_, buffer.buffer, nullptr);
    buffer = {};
}

void VulkanRenderer::destroy_texture(Texture& t) {
    // The set goes back to descriptor_pool_, which the pool's free flag allows.
    if (t.set != VK_NULL_HANDLE) vkFreeDescriptorSets(device_, descriptor_pool_, 1, &t.set);
    if (t.view != VK_NULL_HANDLE) vkDestroyImageView(device_, t.view, nullptr);
    if (t.image != VK_NULL_HANDLE) vkDestroyImage(device_, t.image, nullptr);
    if (t.memory != VK_NULL_HANDLE) vkFreeMemory(device_, t.memory, nullptr);
    t = {};
}

std::expected<void, std::string> VulkanRenderer::create_texture_layout() {
    // The same parameters as the backend's font sampler, so that the set
    // layouts, and with them the pipeline layouts, are compatible.
    VkSamplerCreateInfo sampler{};
    sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    // Wide LOD bounds, matching the backend's sampler as the comment above requires.
    sampler.minLod = -1000;
    sampler.maxLod = 1000;
    sampler.maxAnisotropy = 1.0f;
    VkResult r = vkCreateSampler(device_, &sampler, nullptr, &texture_sampler_);
    if (r != VK_SUCCESS) {
        texture_sampler_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("doku örnekleyicisi oluşturulamadı", r));
    }
    VkDescriptorSetLayoutBinding binding{};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    // Immutable sampler: the set carries the sampler, so upload_texture writes only the image
    // view.
    binding.pImmutableSamplers = &texture_sampler_;
    VkDescriptorSetLayoutCreateInfo set_info{};
    set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set_info.bindingCount = 1;
    set_info.pBindings = &binding;
    r = vkCreateDescriptorSetLayout(device_, &set_info, nullptr, &texture_set_layout_);
    if (r != VK_SUCCESS) {
        texture_set_layout_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("doku düzeni oluşturulamadı", r));
    }
    // Four floats at the vertex stage, the same push constant range as the backend's. The
    // backend's pipeline can then use a set bound through texture_pipeline_layout_ at set 0.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(float) * 4};
    VkPipelineLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout.setLayoutCount = 1;
    layout.pSetLayouts = &texture_set_layout_;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &push;
    r = vkCreatePipelineLayout(device_, &layout, nullptr, &texture_pipeline_layout_);
    if (r != VK_SUCCESS) {
        texture_pipeline_layout_ = VK_NULL_HANDLE;
        return std::unexpected(start_error("doku düzeni oluşturulamadı", r));
    }
    return {};
}

std::optional<ImTextureID> VulkanRenderer::upload_texture(const RgbaView& image) {
    // Rejects the image after any failure, for an empty or negative size, for a pixel count that
    // is not width × height × 4 bytes (3 × 2 needs 24 bytes), and once kMaxTextures textures
    // exist.
    if (failure_ || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4 ||
        textures_.size() >= kMaxTextures)
        return std::nullopt;
    Texture t;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device_, &info, nullptr, &t.image) != VK_SUCCESS) {
        t.image = VK_NULL_HANDLE;
        return std::nullopt;
    }
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(device_, t.image, &req);
    const auto type = memory_type(physical_, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type.value_or(0);
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = t.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDescriptorSetAllocateInfo set_alloc{};
    set_alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    set_alloc.descriptorPool = descriptor_pool_;
    set_alloc.descriptorSetCount = 1;
    set_alloc.pSetLayouts = &texture_set_layout_;
    Buffer staging;
    const VkDeviceSize bytes = image.pixels.size();
    // The chain stops at the first failure, and destroy_texture releases whichever parts were
    // made. Memory is allocated only when a device-local type was found.
    if (!type || vkAllocateMemory(device_, &alloc, nullptr, &t.memory) != VK_SUCCESS ||
        vkBindImageMemory(device_, t.image, t.memory, 0) != VK_SUCCESS ||
        vkCreateImageView(device_, &view, nullptr, &t.view) != VK_SUCCESS ||
        vkAllocateDescriptorSets(device_, &set_alloc, &t.set) != VK_SUCCESS ||
        !create_buffer(staging, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) {
        destroy_texture(t);
        return std::nullopt;
    }
    std::memcpy(staging.mapped, image.pixels.data(), bytes);
    // Moves the image to the transfer layout, copies the tightly packed pixels, then moves it to
    // the shader-read layout for the fragment stage. The call waits for the upload, so staging can
    // be destroyed right after.
    const bool uploaded = submit_and_wait([&](VkCommandBuffer cmd) {
        image_barrier(cmd, t.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = info.extent;
        vkCmdCopyBufferToImage(cmd, staging.buffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        image_barrier(cmd, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    });
    destroy_buffer(staging);
    if (!uploaded) {
        destroy_texture(t);
        return std::nullopt;
    }
    VkDescriptorImageInfo desc{};
    desc.imageView = t.view;
    desc.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = t.set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &desc;
    vkUpdateDescriptorSets(device_, 1, &write, 0, nullptr);
    // The descriptor set handle itself is the texture id. texture_ids_ records it so
    // route_textures can tell program textures from the font.
    const auto id = reinterpret_cast<ImTextureID>(t.set);
    textures_.push_back(t);
    texture_ids_.insert(id);
    return id;
}

// Static because the toolkit calls a plain function pointer. It reaches the renderer through
// g_recording, which is set only while draw data is recorded. It binds the texture's set at set 0
// in place of the font set.
void VulkanRenderer::bind_texture(const ImDrawList*, const ImDrawCmd* cmd) {
    VulkanRenderer* self = g_recording;
    if (self == nullptr) return;
    auto set = static_cast<VkDescriptorSet>(cmd->UserCallbackData);
    vkCmdBindDescriptorSets(self->command_buffer_, VK_PIPELINE_BIND_POINT_GRAPHICS, self->texture_pipeline_layout_, 0,
                            1, &set, 0, nullptr);
}

// This backend version binds only its font texture; a draw command with one
// of our textures gets a callback before it that binds that texture and a
// render-state reset after it, which binds the font texture again.
void VulkanRenderer::route_textures(ImDrawData* data) {
    // Without program textures the draw data is left as built.
    if (texture_ids_.empty()) return;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        ImDrawList* list = data->CmdLists[i];
        // Callback commands never count as program-texture draws, so the bind and reset commands
        // inserted here are never routed again.
        auto ours = [&](const ImDrawCmd& c) { return c.UserCallback == nullptr && texture_ids_.contains(c.TextureId); };
        if (std::none_of(list->CmdBuffer.begin(), list->CmdBuffer.end(), ours)) continue;
        ImVector<ImDrawCmd> routed;
        // Room for the command list plus two extra commands per routed draw.
        routed.reserve(list->CmdBuffer.Size + 4);
        // Copies of the draw command keep its clip rect and offsets. ElemCount 0 means they draw
        // nothing. For example, [font, ours, font] becomes [font, bind, ours, reset, font].
        for (const ImDrawCmd& c : list->CmdBuffer) {
            const bool mine = ours(c);
            if (mine) {
                ImDrawCmd bind = c;
                bind.ElemCount = 0;
                bind.UserCallback = &VulkanRenderer::bind_texture;
                bind.UserCallbackData = reinterpret_cast<void*>(c.TextureId);
                routed.push_back(bind);
            }
            routed.push_back(c);
            if (mine) {
                ImDrawCmd reset = c;
                reset.ElemCount = 0;
                reset.UserCallback = ImDrawCallback_ResetRenderState;
                reset.UserCallbackData = nullptr;
                routed.push_back(reset);
            }
        }
        // Replaces the list's commands in this frame's draw data only.
        list->CmdBuffer.swap(routed);
    }
}

frame_detail::FrameRenderer::Drawn VulkanRenderer::draw_and_present(int fb_width, int fb_height, const ImVec4& c,
                                                                    bool screenshot) {
    if (failure_) return {};
    // A rebuild happens when one is pending or the framebuffer size changed since the last build.
    // A failed rebuild skips the frame.
    if ((rebuild_ || fb_width != built_width_ || fb_height != built_height_) && !rebuild_swapchain(fb_width, fb_height))
        return {};
    if (images_.empty()) {
        rebuild_ = true;
        return {};
    }
    // Waits for the previous frame, which still uses command_buffer_ and image_acquired_.
    if (!wait_frame_fence()) return {};

    std::uint32_t index = 0;
    VkResult r = vkAcquireNextImageKHR(device_, swapchain_, kAcquireTimeoutNs, image_acquired_, VK_NULL_HANDLE, &index);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        rebuild_ = true;
        return {};
    }
    // A timeout or VK_NOT_READY is neither success nor an error, so the frame is skipped without a
    // rebuild. Any other error, such as running out of memory, asks for a rebuild, and a lost
    // device or surface is also recorded as a failure.
    if (r == VK_SUBOPTIMAL_KHR) {
        rebuild_ = true;  // this image is still drawn and presented; the next frame gets a new swapchain
    } else if (r != VK_SUCCESS) {
        if (r == VK_ERROR_DEVICE_LOST || r == VK_ERROR_SURFACE_LOST_KHR) fail("görüntü alınamadı", r);
        if (r < 0) rebuild_ = true;
        return {};
    }
    if (index >= images_.size()) {
        // Its semaphore was signalled and would never be waited for.
        fail("takas zinciri geçersiz bir görüntü verdi", VK_ERROR_UNKNOWN);
        return {};
    }

    // For example, 800 × 600 × 4 = 1,920,000 bytes, matching the tightly packed copy below.
    const std::size_t bytes = static_cast<std::size_t>(extent_.width) * extent_.height * 4;
    bool copy = screenshot && screenshots_;
    // readback_ is reused while large enough and made again when too small. If that fails, this
    // frame has no screenshot.
    if (copy && readback_.size < bytes) {
        destroy_buffer(readback_);
        copy = create_buffer(readback_, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    }

    // The pool can be reset because the fence wait above showed the last submission done.
    vkResetCommandPool(device_, command_pool_, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(command_buffer_, &begin);
    VkClearValue clear{};
    clear.color = {{c.x, c.y, c.z, c.w}};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = render_pass_;
    pass.framebuffer = framebuffers_[index];
    pass.renderArea.extent = extent_;
    pass.clearValueCount = 1;
    pass.pClearValues = &clear;
    vkCmdBeginRenderPass(command_buffer_, &pass, VK_SUBPASS_CONTENTS_INLINE);
    ImDrawData* data = ImGui::GetDrawData();
    route_textures(data);
    // The bind callbacks fire during ImGui_ImplVulkan_RenderDrawData, so the pointer is set only
    // around that call.
    g_recording = this;
    ImGui_ImplVulkan_RenderDrawData(data, command_buffer_);
    g_recording = nullptr;
    vkCmdEndRenderPass(command_buffer_);
    // The render pass left the image in the present layout. It is moved to transfer source,
    // copied, and moved back before presenting. The buffer barrier makes the copy visible to host
    // reads after the fence wait.
    if (copy) {
        // The drawn image, copied before it is presented.
        image_barrier(command_buffer_, images_[index], VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                      VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                      VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {extent_.width, extent_.height, 1};
        vkCmdCopyImageToBuffer(command_buffer_, images_[index], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_.buffer,
                               1, &region);
        image_barrier(command_buffer_, images_[index], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_READ_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
        VkBufferMemoryBarrier to_host{};
        to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
        to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        to_host.buffer = readback_.buffer;
        to_host.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(command_buffer_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr,
                             1, &to_host, 0, nullptr);
    }
    if (const VkResult e = vkEndCommandBuffer(command_buffer_); e != VK_SUCCESS) {
        // The acquired image's semaphore is never waited for: start over.
        fail("komutlar kaydedilemedi", e);
        return {};
    }

    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &image_acquired_;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer_;
    submit.signalSemaphoreCount = 1;
    // Each image has its own render-done semaphore, which the present of this image waits on.
    submit.pSignalSemaphores = &render_done_[index];
    // Reset right before the submit, so every earlier return leaves the fence signalled.
    vkResetFences(device_, 1, &fence_);
    r = vkQueueSubmit(queue_, 1, &submit, fence_);
    if (r != VK_SUCCESS) {
        // Acquired but never drawn: the semaphore is in an unknown state.
        fail("komutlar gönderilemedi", r);
        return {};
    }

    Drawn drawn;
    std::optional<Screenshot>& shot = drawn.screenshot;
    // Reading the buffer needs the GPU to finish, so this waits before the present. A failed wait
    // gives no screenshot, but the image is still presented.
    if (copy && wait_frame_fence()) {
        shot.emplace();
        shot->width = static_cast<int>(extent_.width);
        shot->height = static_cast<int>(extent_.height);
        const auto* src = static_cast<const std::uint8_t*>(readback_.mapped);
        shot->rgba.assign(src, src + bytes);
        // Swaps bytes 0 and 2 of each pixel: BGRA 10,20,30,255 becomes RGBA 30,20,10,255.
        if (swap_red_blue_)
            for (std::size_t i = 0; i < bytes; i += 4) std::swap(shot->rgba[i], shot->rgba[i + 2]);
    }

    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &render_done_[index];
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_;
    present.pImageIndices = &index;
    r = vkQueuePresentKHR(queue_, &present);
    // When frame_detail::take_injected_device_loss reports true, the present result is treated as
    // a lost device.
    if (frame_detail::take_injected_device_loss()) r = VK_ERROR_DEVICE_LOST;
    // An out-of-date or suboptimal swapchain is rebuilt on the next frame. A lost device or
    // surface becomes the recorded failure.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
        rebuild_ = true;
    else if (r == VK_ERROR_DEVICE_LOST || r == VK_ERROR_SURFACE_LOST_KHR)
        fail("görüntü sunulamadı", r);
    // A suboptimal present still showed the image, so it counts as presented.
    drawn.presented = r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
    return drawn;
}
}  // namespace kantar::vulkan_detail
