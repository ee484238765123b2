// The DXGI adapters: the system's adapters with their facts, the WARP
// adapter for the software renderer, and the default choice among them.
#include <algorithm>

#include <fmt/format.h>

#include "app/frame/frame_d3d12_windows.hpp"
#include "common/os_error.hpp"
#include "common/utf16.hpp"

namespace kantar {
namespace d3d12_detail {
namespace {

// Enumerates the DXGI adapters into candidates, each pairing the adapter with its LUID and a
// GpuAdapter description. The WARP adapter is appended unless its LUID is already listed, and the
// default choice is the first adapter that can present. describe_adapter builds a throwaway
// Direct3D 12 device to judge whether an adapter is usable and what type it is. enumerate_adapters
// calls it once per adapter, and list_gpu_adapters keeps only the descriptions. Errors become text
// through start_error, which uses result_text to show an HRESULT as eight hex digits plus the
// system's message when there is one.
constexpr std::string_view kStartFailed = "Direct3D 12 görüntüleyicisi başlatılamadı";

// Reads the user-mode driver version that CheckInterfaceSupport returns as four 16-bit fields. For
// example, HighPart 0x001F0064 and LowPart 0x0FA00C30 give "31.100.4000.3120". On failure the
// version is an empty string.
std::string driver_version(IDXGIAdapter1* adapter) {
    LARGE_INTEGER version{};
    if (FAILED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version))) return {};
    const auto high = static_cast<std::uint32_t>(version.HighPart);
    const auto low = static_cast<std::uint32_t>(version.LowPart);
    return fmt::format("{}.{}.{}.{}", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
}

// Compares the LUID field by field, because LUID has no equality operator.
bool same_luid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

}  // namespace

// Casting to unsigned keeps a negative HRESULT as eight hex digits; E_FAIL prints as "0x80004005",
// not as a signed decimal.
std::string result_text(HRESULT hr) {
    const std::string code = fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr));
    const std::string text = system_error_text(static_cast<int>(hr));
    // Most Direct3D and DXGI results have no system text; its fallback would
    // name the code in decimal.
    if (text.empty() || text.starts_with("Windows hata kodu ")) return code;
    return fmt::format("{} {}", code, text);
}

// Without an HRESULT the text is only the prefix and `what`; the overload below appends the
// formatted result in parentheses.
std::string start_error(std::string_view what) { return fmt::format("{}: {}", kStartFailed, what); }
std::string start_error(std::string_view what, HRESULT hr) {
    return fmt::format("{}: {} ({})", kStartFailed, what, result_text(hr));
}

// IID_PPV_ARGS asks CreateDXGIFactory1 for IDXGIFactory4 directly, so a runtime without that
// interface fails here with its HRESULT.
std::expected<ComPtr<IDXGIFactory4>, std::string> create_factory() {
    ComPtr<IDXGIFactory4> factory;
    const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
    if (FAILED(hr)) return std::unexpected(start_error("DXGI fabrikası oluşturulamadı", hr));
    return factory;
}

// When GetDesc1 fails, the name, driver and driver_info stay empty and can_present stays at its
// default. The test device is released on return.
GpuAdapter describe_adapter(IDXGIAdapter1* adapter, bool surface_given) {
    DXGI_ADAPTER_DESC1 desc{};
    GpuAdapter info;
    if (FAILED(adapter->GetDesc1(&desc))) {
        info.device_type = "Other";
        return info;
    }
    // Forces a terminator into the fixed-size array, so narrow_utf16 stops inside it even if the
    // description fills every slot.
    desc.Description[std::size(desc.Description) - 1] = L'\0';
    info.name = narrow_utf16(desc.Description);
    info.driver = driver_version(adapter);
    // Dedicated memory is shown in whole MiB, rounded down: 8589934592 bytes gives 8192.
    info.driver_info = fmt::format("vendor=0x{:04x}; device=0x{:04x}; dedicated_memory_mib={}", desc.VendorId,
                                   desc.DeviceId, desc.DedicatedVideoMemory / (1024 * 1024));
    const bool software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
    ComPtr<ID3D12Device> device;
    const bool usable = SUCCEEDED(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)));
    // The software flag wins over usability, so a software adapter is "Cpu" even when no device
    // can be made on it.
    if (software) {
        info.device_type = "Cpu";
    } else if (!usable) {
        info.device_type = "Other";
    } else {
        D3D12_FEATURE_DATA_ARCHITECTURE arch{};
        const bool known =
            SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &arch, sizeof arch));
        // If the architecture query fails, the adapter counts as discrete.
        info.device_type = known && arch.CacheCoherentUMA ? "IntegratedGpu" : "DiscreteGpu";
    }
    info.can_present = surface_given && usable;
    return info;
}

std::expected<ComPtr<IDXGIAdapter1>, HRESULT> warp_adapter(IDXGIFactory4* factory) {
    ComPtr<IDXGIAdapter1> warp;
    const HRESULT hr = factory->EnumWarpAdapter(IID_PPV_ARGS(&warp));
    if (FAILED(hr)) return std::unexpected(hr);
    return warp;
}

// Stops at DXGI_ERROR_NOT_FOUND. Any other enumeration failure discards the adapters gathered so
// far and returns only an error.
std::expected<std::vector<Candidate>, std::string> enumerate_adapters(IDXGIFactory4* factory, bool surface_given) {
    std::vector<Candidate> out;
    for (UINT i = 0;; ++i) {
        ComPtr<IDXGIAdapter1> adapter;
        const HRESULT hr = factory->EnumAdapters1(i, &adapter);
        if (hr == DXGI_ERROR_NOT_FOUND) break;
        if (FAILED(hr)) return std::unexpected(start_error("DXGI aygıtları sayılamadı", hr));
        Candidate c;
        c.adapter = adapter;
        DXGI_ADAPTER_DESC1 desc{};
        if (SUCCEEDED(adapter->GetDesc1(&desc))) c.luid = desc.AdapterLuid;
        c.info = describe_adapter(adapter.Get(), surface_given);
        out.push_back(std::move(c));
    }
    // Windows lists WARP itself as the basic render driver; only once here.
    if (auto warp = warp_adapter(factory)) {
        DXGI_ADAPTER_DESC1 desc{};
        // If the WARP adapter cannot be fetched or described, it is silently left out; this is not
        // an error.
        if (SUCCEEDED((*warp)->GetDesc1(&desc)) &&
            std::none_of(out.begin(), out.end(), [&](const Candidate& c) { return same_luid(c.luid, desc.AdapterLuid); })) {
            Candidate c;
            c.adapter = *warp;
            c.luid = desc.AdapterLuid;
            c.info = describe_adapter(warp->Get(), surface_given);
            // WARP is the software rasterizer whatever its flags say.
            c.info.device_type = "Cpu";
            out.push_back(std::move(c));
        }
    }
    return out;
}

}  // namespace d3d12_detail

using namespace d3d12_detail;

// Returns the first adapter that can present, in list order. Because WARP is appended last, a
// presentable hardware adapter is chosen before it. An empty list gives the error.
std::expected<std::size_t, std::string> select_default_adapter(std::span<const GpuAdapter> adapters, bool) {
    for (std::size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].can_present) return i;
    return std::unexpected(start_error("pencereye çizebilen bir Direct3D 12 aygıtı yok"));
}

std::expected<std::vector<GpuAdapter>, std::string> list_gpu_adapters() {
    auto factory = create_factory();
    if (!factory) return std::unexpected(factory.error());
    // Passing false makes can_present false for every entry, so the list describes adapters
    // without any window.
    auto candidates = enumerate_adapters(factory->Get(), false);
    if (!candidates) return std::unexpected(candidates.error());
    std::vector<GpuAdapter> out;
    for (Candidate& c : *candidates) out.push_back(std::move(c.info));
    return out;
}

}  // namespace kantar
