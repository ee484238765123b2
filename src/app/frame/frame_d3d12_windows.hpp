// Internal to the Direct3D 12 frame (Windows only): the DXGI factory, the
// adapter list with the WARP adapter, and the renderer that draws the
// toolkit's frames into a flip-model swapchain on the window's HWND.
// Callers use frame_gpu.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>
#include <d3d12.h>
#include <dxgi1_4.h>
#include <wrl/client.h>

#include "app/frame/frame_glfw.hpp"
#include "app/frame/frame_gpu.hpp"

namespace kantar::d3d12_detail {

using Microsoft::WRL::ComPtr;

// "Direct3D 12 görüntüleyicisi başlatılamadı: ..." with the result when given.
std::string start_error(std::string_view what);
std::string start_error(std::string_view what, HRESULT hr);
// "0x887A0005" and, where the system has one, its text.
std::string result_text(HRESULT hr);

[[nodiscard]] std::expected<ComPtr<IDXGIFactory4>, std::string> create_factory();

struct Candidate {
    ComPtr<IDXGIAdapter1> adapter;
    LUID luid{};
    GpuAdapter info;
};

// The adapter's facts as the frame reports them: its description as the
// name, "Cpu" for a software adapter, else integrated (cache-coherent
// memory shared with the CPU) or discrete as the device tells; the user-mode
// driver's version; the vendor and device ids and the dedicated memory.
// `surface_given`: can_present says whether a Direct3D 12 device (feature
// level 11_0) can be made on it, which can present to any window.
GpuAdapter describe_adapter(IDXGIAdapter1* adapter, bool surface_given);

// The system's adapters in DXGI's order, then the WARP adapter when the
// system has one that is not listed already.
[[nodiscard]] std::expected<std::vector<Candidate>, std::string> enumerate_adapters(IDXGIFactory4* factory,
                                                                                    bool surface_given);

// The WARP adapter, or the result of asking for it.
[[nodiscard]] std::expected<ComPtr<IDXGIAdapter1>, HRESULT> warp_adapter(IDXGIFactory4* factory);

class D3d12Renderer final : public frame_detail::FrameRenderer {
public:
    static constexpr UINT kBuffers = 2;
    static constexpr UINT kMaxTextures = 32;

    D3d12Renderer() = default;
    D3d12Renderer(const D3d12Renderer&) = delete;
    D3d12Renderer& operator=(const D3d12Renderer&) = delete;
    ~D3d12Renderer() override;

    // Device, queue, swapchain of the framebuffer's size (at least 1 x 1)
    // and the per-frame objects.
    [[nodiscard]] std::expected<void, std::string> create(IDXGIFactory4* factory, IDXGIAdapter1* adapter, HWND window,
                                                          int fb_width, int fb_height);
    // The toolkit's DX12 backend on this device.
    [[nodiscard]] std::expected<void, std::string> start_backend();

    void new_frame() override;
    // The backend's objects, the font texture among them, are made again in
    // the next new_frame.
    void fonts_changed() override;
    Drawn draw_and_present(int fb_width, int fb_height, const ImVec4& clear, bool screenshot) override;
    bool wants_redraw() const override { return rebuild_; }
    std::optional<std::string> failure() const override { return failure_; }
    bool device_lost() const override { return device_lost_; }
    std::optional<ImTextureID> upload_texture(const RgbaView& image);

    ID3D12Device* device() const { return device_.Get(); }
    ID3D12CommandQueue* queue() const { return queue_.Get(); }
    IDXGISwapChain3* swapchain() const { return swapchain_.Get(); }
    // The swapchain's size as last built.
    int width() const { return built_width_; }
    int height() const { return built_height_; }

    bool backend_started = false;

private:
    [[nodiscard]] HRESULT create_render_targets();
    bool resize(int fb_width, int fb_height);
    // Waits until the queue has done everything submitted so far.
    bool wait_idle();
    bool wait_for(UINT64 value);
    // Keeps the first failure's text; a removed device adds its reason.
    void fail(std::string_view what, HRESULT hr);
    bool check(HRESULT hr, std::string_view what);

    ComPtr<ID3D12Device> device_;
    ComPtr<ID3D12CommandQueue> queue_;
    ComPtr<IDXGISwapChain3> swapchain_;
    ComPtr<ID3D12DescriptorHeap> rtv_heap_;
    ComPtr<ID3D12DescriptorHeap> srv_heap_;
    UINT rtv_step_ = 0;
    UINT srv_step_ = 0;
    ComPtr<ID3D12Resource> targets_[kBuffers];
    ComPtr<ID3D12CommandAllocator> allocators_[kBuffers];
    UINT64 frame_fence_[kBuffers] = {};
    ComPtr<ID3D12GraphicsCommandList> list_;
    ComPtr<ID3D12Fence> fence_;
    HANDLE fence_event_ = nullptr;
    UINT64 fence_value_ = 0;
    ComPtr<ID3D12Resource> readback_;
    UINT64 readback_size_ = 0;
    std::vector<ComPtr<ID3D12Resource>> textures_;
    int built_width_ = 0, built_height_ = 0;
    bool rebuild_ = false;
    bool objects_created_ = false;
    std::optional<std::string> failure_;
    bool device_lost_ = false;  // removed, reset or hung
};

}  // namespace kantar::d3d12_detail
