// The Vulkan adapters: the system's physical devices with their type, driver
// and whether they can present to a window, and the two choices among them.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "app/frame/frame_vulkan_device.hpp"
#include "common/try.hpp"

namespace kantar {
namespace vulkan_detail {
namespace {

// Prefix shared by both start_error overloads, so every start error reads "<prefix>: <what>",
// optionally followed by the result.
constexpr std::string_view kStartFailed = "Vulkan görüntüleyicisi başlatılamadı";

// Gives the fixed name stored in GpuAdapter::device_type. Any type not listed falls through to
// "Other", including VK_PHYSICAL_DEVICE_TYPE_OTHER and any value added later.
std::string_view device_type_name(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return "IntegratedGpu";
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return "DiscreteGpu";
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return "VirtualGpu";
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return "Cpu";
        default:
            return "Other";
    }
}

// Uses the two-call pattern: count first, then fill. The first call must return VK_SUCCESS. The
// second fails only on a negative result, so VK_INCOMPLETE still gives the entries written, and
// the resize trims the list to the count returned. Any failed query counts as "extension absent".
bool has_device_extension(VkPhysicalDevice device, const char* name) {
    std::uint32_t count = 0;
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> list(count);
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data()) < 0) return false;
    list.resize(count);
    return std::any_of(list.begin(), list.end(),
                       [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Vulkan name arrays are fixed-size and may have no terminator when full. strnlen stops at the
// capacity, so a full 256-byte array gives a 256-character string and the read never passes the
// array's end.
std::string fixed_text(const char* text, std::size_t capacity) { return std::string(text, strnlen(text, capacity)); }

}  // namespace

// Covers the results this code reports. Any other value prints as "VkResult", and the start_error
// overload with a result appends its number after it.
std::string_view result_name(VkResult r) {
    switch (r) {
        case VK_SUCCESS:
            return "VK_SUCCESS";
        case VK_NOT_READY:
            return "VK_NOT_READY";
        case VK_TIMEOUT:
            return "VK_TIMEOUT";
        case VK_SUBOPTIMAL_KHR:
            return "VK_SUBOPTIMAL_KHR";
        case VK_ERROR_OUT_OF_HOST_MEMORY:
            return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED:
            return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST:
            return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_EXTENSION_NOT_PRESENT:
            return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT:
            return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER:
            return "VK_ERROR_INCOMPATIBLE_DRIVER";
        case VK_ERROR_LAYER_NOT_PRESENT:
            return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_SURFACE_LOST_KHR:
            return "VK_ERROR_SURFACE_LOST_KHR";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
            return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
        case VK_ERROR_OUT_OF_DATE_KHR:
            return "VK_ERROR_OUT_OF_DATE_KHR";
        default:
            return "VkResult";
    }
}

std::string start_error(std::string_view what) { return fmt::format("{}: {}", kStartFailed, what); }
// For example, what "x" with VK_ERROR_DEVICE_LOST gives "<prefix>: x (VK_ERROR_DEVICE_LOST -4)".
std::string start_error(std::string_view what, VkResult r) {
    return fmt::format("{}: {} ({} {})", kStartFailed, what, result_name(r), static_cast<int>(r));
}

// Requests API 1.1, where vkGetPhysicalDeviceProperties2 is core; enumerate_adapters uses it. The
// extension names are only read during the call. An empty span gives an instance with no
// extensions.
std::expected<void, std::string> create_instance(Instance& instance, std::span<const char* const> extensions) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "PAVRON Kantar";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    const VkResult r = vkCreateInstance(&info, nullptr, &instance.handle);
    if (r != VK_SUCCESS) {
        // Resets the handle on failure, so Instance's destructor does not call vkDestroyInstance
        // on an output that was never created.
        instance.handle = VK_NULL_HANDLE;
        return std::unexpected(start_error("Vulkan örneği oluşturulamadı", r));
    }
    return {};
}

// Returns every device, also those that cannot present. Without a surface, queue_family stays
// empty for each one.
std::expected<std::vector<Candidate>, std::string> enumerate_adapters(VkInstance instance, VkSurfaceKHR surface) {
    std::uint32_t count = 0;
    VkResult r = vkEnumeratePhysicalDevices(instance, &count, nullptr);
    if (r != VK_SUCCESS) return std::unexpected(start_error("Vulkan aygıtları sayılamadı", r));
    std::vector<VkPhysicalDevice> devices(count);
    r = vkEnumeratePhysicalDevices(instance, &count, devices.data());
    // Here only a negative result is an error, so VK_INCOMPLETE keeps the devices written, and the
    // resize trims the list to the count returned.
    if (r < 0) return std::unexpected(start_error("Vulkan aygıtları sayılamadı", r));
    devices.resize(count);

    std::vector<Candidate> out;
    for (VkPhysicalDevice device : devices) {
        Candidate c;
        c.device = device;
        VkPhysicalDeviceProperties props{};
        vkGetPhysicalDeviceProperties(device, &props);
        c.info.name = fixed_text(props.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE);
        c.info.device_type = device_type_name(props.deviceType);
        // Driver name and info are queried only where VkPhysicalDeviceDriverProperties exists:
        // core from 1.2, or 1.1 with the extension. Otherwise both strings stay empty.
        if (props.apiVersion >= VK_API_VERSION_1_2 ||
            (props.apiVersion >= VK_API_VERSION_1_1 &&
             has_device_extension(device, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME))) {
            VkPhysicalDeviceDriverProperties driver{};
            driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
            VkPhysicalDeviceProperties2 props2{};
            props2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
            props2.pNext = &driver;
            vkGetPhysicalDeviceProperties2(device, &props2);
            c.info.driver = fixed_text(driver.driverName, VK_MAX_DRIVER_NAME_SIZE);
            c.info.driver_info = fixed_text(driver.driverInfo, VK_MAX_DRIVER_INFO_SIZE);
        }
        // A device can present only if a surface is given and it has the swapchain extension,
        // which VulkanRenderer::create enables. The loop stops at the first family that draws
        // graphics, has at least one queue and reports support for this surface. A failing support
        // query just skips that family.
        if (surface != VK_NULL_HANDLE && has_device_extension(device, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
            std::uint32_t families = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(device, &families, nullptr);
            std::vector<VkQueueFamilyProperties> list(families);
            vkGetPhysicalDeviceQueueFamilyProperties(device, &families, list.data());
            for (std::uint32_t i = 0; i < families && !c.queue_family; ++i) {
                VkBool32 present = VK_FALSE;
                if ((list[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 && list[i].queueCount > 0 &&
                    vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &present) == VK_SUCCESS &&
                    present == VK_TRUE)
                    c.queue_family = i;
            }
        }
        // Mirrors queue_family into GpuAdapter. Selectors see only GpuAdapter, and
        // VulkanRenderer::create rejects a candidate without a queue family.
        c.info.can_present = c.queue_family.has_value();
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace vulkan_detail

using namespace vulkan_detail;

// Picks the first adapter in the system's order that can present; the bool argument is not used.
// An empty list, or one with no presenting adapter, gives the error.
std::expected<std::size_t, std::string> select_default_adapter(std::span<const GpuAdapter> adapters, bool) {
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].can_present) return i;
    return std::unexpected(start_error("pencereye çizebilen bir Vulkan aygıtı yok"));
}

// Uses a short-lived instance with no surface extensions and no surface, so every entry has
// can_present false. Only the GpuAdapter parts are returned: the physical device handles belong to
// this instance, which is destroyed on return.
std::expected<std::vector<GpuAdapter>, std::string> list_vulkan_adapters() {
    Instance instance;
    KANTAR_TRY(create_instance(instance, {}));
    auto candidates = enumerate_adapters(instance.handle, VK_NULL_HANDLE);
    if (!candidates) return std::unexpected(candidates.error());
    std::vector<GpuAdapter> out;
    for (Candidate& c : *candidates) out.push_back(std::move(c.info));
    return out;
}

std::expected<std::vector<GpuAdapter>, std::string> list_gpu_adapters() { return list_vulkan_adapters(); }
}  // namespace kantar
