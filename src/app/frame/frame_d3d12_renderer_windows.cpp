// The Direct3D 12 renderer: device and direct queue on the chosen adapter, a
// flip-model swapchain on the window's HWND (never 0 x 0: that crashes some
// drivers), one command allocator per back buffer, a screenshot copied from
// the drawn back buffer before it is presented, the program's textures in
// the toolkit's descriptor heap, and the toolkit's DX12 backend.
#include <algorithm>
#include <cstring>
#include <functional>

#include <backends/imgui_impl_dx12.h>
#include <fmt/format.h>

#include "app/frame/frame_d3d12_windows.hpp"

namespace kantar::d3d12_detail {
namespace {

// Draws the toolkit's frames through one direct queue and one shared fence. fence_value_ only
// grows, and frame_fence_ records, per back buffer, the value signalled after that buffer's last
// submission. create builds the device objects and swapchain, and start_backend must follow it
// before frames are drawn. Each frame is new_frame, then draw_and_present, which waits on its
// buffer's fence value before reusing that buffer's allocator. The first failure is kept in
// failure_ and is sticky: later draws, waits and uploads return at once.
constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
// Bounded waits: a hung driver must not freeze the loop for ever.
constexpr DWORD kFenceTimeoutMs = 5000;

// Records a single transition barrier over all subresources. `from` must match the resource's
// actual current state.
void transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, D3D12_RESOURCE_STATES from,
                D3D12_RESOURCE_STATES to) {
    D3D12_RESOURCE_BARRIER b{};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    b.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    b.Transition.pResource = resource;
    b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    b.Transition.StateBefore = from;
    b.Transition.StateAfter = to;
    list->ResourceBarrier(1, &b);
}

// A byte-sized buffer for upload or readback heaps. Buffers must be row-major with an unknown
// format.
D3D12_RESOURCE_DESC buffer_desc(UINT64 size) {
    D3D12_RESOURCE_DESC d{};
    d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    d.Width = size;
    d.Height = 1;
    d.DepthOrArraySize = 1;
    d.MipLevels = 1;
    d.Format = DXGI_FORMAT_UNKNOWN;
    d.SampleDesc.Count = 1;
    d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    return d;
}

// These three results mean the device is gone. They lead to a sticky failure with device_lost_ set
// instead of a retry.
bool removed(HRESULT hr) {
    return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || hr == DXGI_ERROR_DEVICE_HUNG;
}

}  // namespace

// Only the first call records anything, so the text and device_lost_ describe the first error. The
// removal reason is appended only when it is itself a failure code.
void D3d12Renderer::fail(std::string_view what, HRESULT hr) {
    if (failure_) return;
    device_lost_ = removed(hr);
    std::string text = fmt::format("Direct3D 12 görüntüleyicisi çalışırken durdu: {} ({})", what, result_text(hr));
    if (removed(hr) && device_) {
        const HRESULT reason = device_->GetDeviceRemovedReason();
        if (FAILED(reason)) text += fmt::format("; neden: {}", result_text(reason));
    }
    failure_ = std::move(text);
}

bool D3d12Renderer::check(HRESULT hr, std::string_view what) {
    if (SUCCEEDED(hr)) return true;
    fail(what, hr);
    return false;
}

// Clearing failure_ lets wait_for really wait, because it returns false at once while failure_
// holds text. The ComPtr members are released after this body, once the queue is idle or the
// bounded wait has given up.
D3d12Renderer::~D3d12Renderer() {
    // Also after a failure (a frame may still be on the GPU): nothing below
    // may be released while the queue uses it. The wait stays bounded.
    failure_.reset();
    if (device_ && fence_) wait_idle();
    if (backend_started) ImGui_ImplDX12_Shutdown();
    if (fence_event_ != nullptr) CloseHandle(fence_event_);
}

std::expected<void, std::string> D3d12Renderer::create(IDXGIFactory4* factory, IDXGIAdapter1* adapter, HWND window,
                                                       int fb_width, int fb_height) {
    HRESULT hr = D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device_));
    // When the injected rebuild failure is pending, the new device is dropped and creation reports
    // DXGI_ERROR_DEVICE_REMOVED, like a real failure.
    if (SUCCEEDED(hr) && frame_detail::take_injected_rebuild_failure()) {
        device_.Reset();
        hr = DXGI_ERROR_DEVICE_REMOVED;
    }
    if (FAILED(hr)) return std::unexpected(start_error("Direct3D 12 aygıtı oluşturulamadı", hr));

    D3D12_COMMAND_QUEUE_DESC queue{};
    queue.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    hr = device_->CreateCommandQueue(&queue, IID_PPV_ARGS(&queue_));
    if (FAILED(hr)) return std::unexpected(start_error("komut kuyruğu oluşturulamadı", hr));

    D3D12_DESCRIPTOR_HEAP_DESC rtv{};
    rtv.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    // One RTV per back buffer: slot i holds targets_[i]'s view.
    rtv.NumDescriptors = kBuffers;
    hr = device_->CreateDescriptorHeap(&rtv, IID_PPV_ARGS(&rtv_heap_));
    if (FAILED(hr)) return std::unexpected(start_error("tanımlayıcı yığını oluşturulamadı", hr));
    rtv_step_ = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    // The font texture first, then the program's textures.
    D3D12_DESCRIPTOR_HEAP_DESC srv{};
    srv.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    // Textures take slots 1 to kMaxTextures, so 33 descriptors for 32 textures. The heap must be
    // shader-visible to be bound with SetDescriptorHeaps.
    srv.NumDescriptors = 1 + kMaxTextures;
    srv.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    hr = device_->CreateDescriptorHeap(&srv, IID_PPV_ARGS(&srv_heap_));
    if (FAILED(hr)) return std::unexpected(start_error("tanımlayıcı yığını oluşturulamadı", hr));
    srv_step_ = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);

    // One allocator per back buffer, so recording one frame never resets an allocator whose
    // commands the GPU may still be running.
    for (auto& allocator : allocators_) {
        hr = device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator));
        if (FAILED(hr)) return std::unexpected(start_error("komut ayırıcısı oluşturulamadı", hr));
    }
    hr = device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocators_[0].Get(), nullptr,
                                    IID_PPV_ARGS(&list_));
    // A command list is created in the recording state. It is closed at once because every later
    // user calls Reset first, and Reset needs a closed list.
    if (SUCCEEDED(hr)) hr = list_->Close();
    if (FAILED(hr)) return std::unexpected(start_error("komut listesi oluşturulamadı", hr));
    // The fence starts at 0 and every frame_fence_ entry is 0, so the first wait on each buffer
    // returns at once.
    hr = device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence_));
    if (FAILED(hr)) return std::unexpected(start_error("çit oluşturulamadı", hr));
    // An auto-reset event: each completed wait consumes the signal, so the next
    // SetEventOnCompletion starts unsignalled.
    fence_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (fence_event_ == nullptr)
        return std::unexpected(start_error("çit olayı oluşturulamadı", HRESULT_FROM_WIN32(GetLastError())));

    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = static_cast<UINT>(std::max(fb_width, 1));
    desc.Height = static_cast<UINT>(std::max(fb_height, 1));
    desc.Format = kFormat;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = kBuffers;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    ComPtr<IDXGISwapChain1> swapchain;
    hr = factory->CreateSwapChainForHwnd(queue_.Get(), window, &desc, nullptr, nullptr, &swapchain);
    if (FAILED(hr)) return std::unexpected(start_error("takas zinciri oluşturulamadı", hr));
    // Alt+Enter is GLFW's business, not DXGI's full screen.
    factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
    // The swapchain is queried for IDXGISwapChain3 because draw_and_present needs
    // GetCurrentBackBufferIndex.
    hr = swapchain.As(&swapchain_);
    if (FAILED(hr)) return std::unexpected(start_error("takas zinciri oluşturulamadı", hr));
    // These sizes are what draw_and_present compares against to decide whether to resize.
    built_width_ = static_cast<int>(desc.Width);
    built_height_ = static_cast<int>(desc.Height);
    hr = create_render_targets();
    if (FAILED(hr)) return std::unexpected(start_error("takas zincirinin arabelleği alınamadı", hr));
    return {};
}

// Writes RTV i at heap start plus i times rtv_step_, the same offset draw_and_present uses for
// back buffer i. If GetBuffer fails, the targets already fetched are kept.
HRESULT D3d12Renderer::create_render_targets() {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = rtv_heap_->GetCPUDescriptorHandleForHeapStart();
    for (UINT i = 0; i < kBuffers; ++i) {
        const HRESULT hr = swapchain_->GetBuffer(i, IID_PPV_ARGS(&targets_[i]));
        if (FAILED(hr)) return hr;
        device_->CreateRenderTargetView(targets_[i].Get(), nullptr, handle);
        handle.ptr += rtv_step_;
    }
    return S_OK;
}

// The backend receives the heap's first CPU and GPU handles, which is slot 0, the font texture's
// slot. The kBuffers value tells it how many frames may be in flight.
std::expected<void, std::string> D3d12Renderer::start_backend() {
    if (!device_ || !srv_heap_) return std::unexpected(start_error("DX12 arka ucu için eksik nesne"));
    if (!ImGui_ImplDX12_Init(device_.Get(), static_cast<int>(kBuffers), kFormat, srv_heap_.Get(),
                             srv_heap_->GetCPUDescriptorHandleForHeapStart(),
                             srv_heap_->GetGPUDescriptorHandleForHeapStart()))
        return std::unexpected(start_error("DX12 arka ucu başlatılamadı"));
    backend_started = true;
    return {};
}

void D3d12Renderer::new_frame() {
    // The backend makes its pipeline and font texture in its first new frame
    // (after the create hook set the fonts) and says nothing when that
    // fails; made here, a failure ends the run with a text.
    if (backend_started && !failure_ && !objects_created_) {
        // The flag is set before the attempt, so a failed creation is not retried every frame;
        // fail has already made the renderer stop.
        objects_created_ = true;
        if (!ImGui_ImplDX12_CreateDeviceObjects()) fail("DX12 arka ucunun nesneleri oluşturulamadı", E_FAIL);
    }
    if (backend_started && !failure_) ImGui_ImplDX12_NewFrame();
}

void D3d12Renderer::fonts_changed() {
    // The idle wait comes first because invalidating releases objects the GPU may still be using.
    // If the wait fails, the objects are kept and objects_created_ stays true.
    if (!objects_created_ || !wait_idle()) return;
    ImGui_ImplDX12_InvalidateDeviceObjects();
    objects_created_ = false;
}

// Fast path: a value already reached, such as 0 for a never-used buffer, returns true without
// touching the event. A timeout becomes HRESULT_FROM_WIN32(WAIT_TIMEOUT) and a sticky failure.
bool D3d12Renderer::wait_for(UINT64 value) {
    if (failure_) return false;
    if (fence_->GetCompletedValue() >= value) return true;
    if (!check(fence_->SetEventOnCompletion(value, fence_event_), "çit beklenemedi")) return false;
    if (const DWORD waited = WaitForSingleObject(fence_event_, kFenceTimeoutMs); waited != WAIT_OBJECT_0) {
        fail("çit beklenemedi", HRESULT_FROM_WIN32(waited == WAIT_FAILED ? GetLastError() : WAIT_TIMEOUT));
        return false;
    }
    return true;
}

bool D3d12Renderer::wait_idle() {
    if (!queue_ || !fence_) return false;
    // The value is bumped and signalled after everything already submitted, so reaching it means
    // the queue has drained.
    ++fence_value_;
    // A removed device fails here first; unrecorded, a resize would retry for ever.
    if (!check(queue_->Signal(fence_.Get(), fence_value_), "çit beklenemedi")) return false;
    return wait_for(fence_value_);
}

bool D3d12Renderer::resize(int fb_width, int fb_height) {
    if (!wait_idle()) return false;
    // Every reference to a back buffer must be dropped before ResizeBuffers can succeed. A count
    // of 0 and DXGI_FORMAT_UNKNOWN keep the existing count and format.
    for (auto& target : targets_) target.Reset();
    const HRESULT hr =
        swapchain_->ResizeBuffers(0, static_cast<UINT>(fb_width), static_cast<UINT>(fb_height), DXGI_FORMAT_UNKNOWN, 0);
    if (FAILED(hr)) {
        // Tried again in the next frame, unless the device is gone.
        if (removed(hr)) fail("takas zinciri yeniden boyutlandırılamadı", hr);
        // rebuild_ also feeds wants_redraw, so the loop asks for another frame that retries the
        // resize.
        rebuild_ = true;
        return false;
    }
    // The buffer's own result: a removed device's reason goes with it.
    if (const HRESULT got = create_render_targets(); FAILED(got)) {
        fail("takas zincirinin arabelleği alınamadı", got);
        return false;
    }
    built_width_ = fb_width;
    built_height_ = fb_height;
    rebuild_ = false;
    return true;
}

frame_detail::FrameRenderer::Drawn D3d12Renderer::draw_and_present(int fb_width, int fb_height, const ImVec4& c,
                                                                   bool screenshot) {
    if (failure_) return {};
    // A minimised window has no size: nothing to draw until it has one again.
    if (fb_width <= 0 || fb_height <= 0) return {};
    // Resizes when a rebuild is pending or the size differs from the built size. If the resize
    // fails, the frame is skipped.
    if ((rebuild_ || fb_width != built_width_ || fb_height != built_height_) && !resize(fb_width, fb_height)) return {};

    const UINT index = swapchain_->GetCurrentBackBufferIndex();
    if (index >= kBuffers) {
        fail("takas zinciri geçersiz bir arabellek verdi", E_UNEXPECTED);
        return {};
    }
    // Waits for the fence value signalled after this buffer's last frame. With two buffers, frame
    // 3 on index 1 waits for the value frame 1 signalled, and only then resets that allocator.
    if (!wait_for(frame_fence_[index])) return {};
    ID3D12CommandAllocator* allocator = allocators_[index].Get();
    if (!check(allocator->Reset(), "komut ayırıcısı sıfırlanamadı") ||
        !check(list_->Reset(allocator, nullptr), "komut listesi sıfırlanamadı"))
        return {};

    ID3D12Resource* target = targets_[index].Get();
    transition(list_.Get(), target, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtv_heap_->GetCPUDescriptorHandleForHeapStart();
    // The same offset create_render_targets used when writing this buffer's view.
    rtv.ptr += static_cast<SIZE_T>(index) * rtv_step_;
    const float colour[4] = {c.x, c.y, c.z, c.w};
    list_->ClearRenderTargetView(rtv, colour, 0, nullptr);
    list_->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    ID3D12DescriptorHeap* heaps[] = {srv_heap_.Get()};
    // The toolkit's textures are read through this heap, so it must be bound before the draw data
    // is rendered.
    list_->SetDescriptorHeaps(1, heaps);
    if (ImDrawData* data = ImGui::GetDrawData(); data != nullptr && backend_started) {
        frame_detail::scale_draw_data_to_framebuffer(*data);
        ImGui_ImplDX12_RenderDrawData(data, list_.Get());
    }

    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    bool copy = screenshot;
    if (copy) {
        const D3D12_RESOURCE_DESC desc = target->GetDesc();
        UINT64 total = 0;
        // The footprint's row pitch is aligned to 256 bytes. For a 1000-pixel-wide RGBA target, a
        // 4000-byte row gets a 4096-byte pitch, and total covers the padded rows.
        device_->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
        // The readback buffer only grows and is kept across frames. If creation fails, its size
        // stays 0, copy turns false and the frame is presented without a screenshot.
        if (readback_size_ < total) {
            readback_.Reset();
            readback_size_ = 0;
            D3D12_HEAP_PROPERTIES heap{};
            heap.Type = D3D12_HEAP_TYPE_READBACK;
            const D3D12_RESOURCE_DESC buffer = buffer_desc(total);
            if (SUCCEEDED(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer,
                                                           D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                           IID_PPV_ARGS(&readback_))))
                readback_size_ = total;
        }
        copy = readback_size_ >= total;
    }
    if (copy) {
        // The drawn image, copied before it is presented.
        transition(list_.Get(), target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
        D3D12_TEXTURE_COPY_LOCATION dst{};
        dst.pResource = readback_.Get();
        dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        dst.PlacedFootprint = footprint;
        D3D12_TEXTURE_COPY_LOCATION src{};
        src.pResource = target;
        src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        src.SubresourceIndex = 0;
        list_->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
        // The copy leaves the target in COPY_SOURCE, so it is moved straight to PRESENT; the else
        // branch does the same from RENDER_TARGET.
        transition(list_.Get(), target, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PRESENT);
    } else {
        transition(list_.Get(), target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    }
    if (!check(list_->Close(), "komutlar kaydedilemedi")) return {};
    ID3D12CommandList* lists[] = {list_.Get()};
    queue_->ExecuteCommandLists(1, lists);

    Drawn drawn;
    // The CPU stalls until the copy has finished, so Map reads the finished image; only screenshot
    // frames pay for this. If the wait fails, there is no screenshot.
    if (copy && wait_idle()) {
        void* mapped = nullptr;
        const D3D12_RANGE read{0, static_cast<SIZE_T>(readback_size_)};
        if (SUCCEEDED(readback_->Map(0, &read, &mapped))) {
            Screenshot& shot = drawn.screenshot.emplace();
            shot.width = static_cast<int>(footprint.Footprint.Width);
            shot.height = static_cast<int>(footprint.Footprint.Height);
            // The screenshot is tightly packed, four bytes per pixel. Rows are copied one by one
            // so the pitch padding is dropped.
            const std::size_t row = static_cast<std::size_t>(shot.width) * 4;
            shot.rgba.resize(row * static_cast<std::size_t>(shot.height));
            const auto* src = static_cast<const std::uint8_t*>(mapped) + footprint.Offset;
            for (int y = 0; y < shot.height; ++y)
                std::memcpy(shot.rgba.data() + static_cast<std::size_t>(y) * row,
                            src + static_cast<std::size_t>(y) * footprint.Footprint.RowPitch, row);
            // An empty written range tells the runtime the CPU changed nothing.
            const D3D12_RANGE written{0, 0};
            readback_->Unmap(0, &written);
        }
    }

    // Never wait for the display here: the loop does its own pacing.
    HRESULT hr = swapchain_->Present(0, 0);
    // A pending injected device loss turns the present result into DXGI_ERROR_DEVICE_REMOVED.
    if (frame_detail::take_injected_device_loss()) hr = DXGI_ERROR_DEVICE_REMOVED;
    // A lost device stops the renderer; any other present failure marks the swapchain for a
    // rebuild on the next frame.
    if (removed(hr))
        fail("görüntü sunulamadı", hr);
    else if (FAILED(hr))
        rebuild_ = true;
    ++fence_value_;
    // Signalled even when the present failed, so the buffer's commands can still be waited on. If
    // the signal fails, the buffer keeps its older value.
    if (SUCCEEDED(queue_->Signal(fence_.Get(), fence_value_))) frame_fence_[index] = fence_value_;
    drawn.presented = SUCCEEDED(hr);
    return drawn;
}

// Returns nullopt for a failed renderer, a bad size, a pixel count other than width times height
// times four, or a full table. Slots are never reused, and textures_ keeps each texture alive as
// long as the renderer.
std::optional<ImTextureID> D3d12Renderer::upload_texture(const RgbaView& image) {
    if (failure_ || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4 ||
        textures_.size() >= kMaxTextures)
        return std::nullopt;
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = static_cast<UINT64>(image.width);
    desc.Height = static_cast<UINT>(image.height);
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = kFormat;
    desc.SampleDesc.Count = 1;
    // An unknown layout lets the driver choose the texture's tiling; the copy below goes through
    // the footprint.
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    ComPtr<ID3D12Resource> texture;
    if (FAILED(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                nullptr, IID_PPV_ARGS(&texture))))
        return std::nullopt;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT64 total = 0;
    // The footprint of the texture description gives the row pitch and size the upload buffer must
    // follow.
    device_->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    heap.Type = D3D12_HEAP_TYPE_UPLOAD;
    const D3D12_RESOURCE_DESC upload_desc = buffer_desc(total);
    ComPtr<ID3D12Resource> upload;
    if (FAILED(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &upload_desc,
                                                D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&upload))))
        return std::nullopt;
    void* mapped = nullptr;
    // An empty read range: the CPU only writes into the upload buffer.
    const D3D12_RANGE none{0, 0};
    if (FAILED(upload->Map(0, &none, &mapped))) return std::nullopt;
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(mapped) + footprint.Offset +
                        static_cast<std::size_t>(y) * footprint.Footprint.RowPitch,
                    image.pixels.data() + static_cast<std::size_t>(y) * row, row);
    upload->Unmap(0, nullptr);

    // Every frame's commands are done once the queue is idle.
    if (!wait_idle() || FAILED(allocators_[0]->Reset()) || FAILED(list_->Reset(allocators_[0].Get(), nullptr)))
        return std::nullopt;
    D3D12_TEXTURE_COPY_LOCATION dst{};
    dst.pResource = texture.Get();
    dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION src{};
    src.pResource = upload.Get();
    src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    src.PlacedFootprint = footprint;
    list_->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    transition(list_.Get(), texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
               D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    if (FAILED(list_->Close())) return std::nullopt;
    ID3D12CommandList* lists[] = {list_.Get()};
    queue_->ExecuteCommandLists(1, lists);
    // The second wait keeps the local upload buffer alive until the GPU has finished copying from
    // it.
    if (!wait_idle()) return std::nullopt;

    // The first texture gets slot 1 and the 32nd slot 32. The count check above keeps the slot
    // inside the heap's 33 descriptors.
    const UINT slot = 1 + static_cast<UINT>(textures_.size());
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = kFormat;
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Texture2D.MipLevels = 1;
    D3D12_CPU_DESCRIPTOR_HANDLE cpu = srv_heap_->GetCPUDescriptorHandleForHeapStart();
    cpu.ptr += static_cast<SIZE_T>(slot) * srv_step_;
    D3D12_GPU_DESCRIPTOR_HANDLE gpu = srv_heap_->GetGPUDescriptorHandleForHeapStart();
    // The GPU handle is offset like the CPU one, so both refer to the same descriptor.
    gpu.ptr += static_cast<UINT64>(slot) * srv_step_;
    device_->CreateShaderResourceView(texture.Get(), &view, cpu);
    textures_.push_back(std::move(texture));
    // The backend binds a texture by its GPU descriptor handle.
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gpu.ptr));
}

}  // namespace kantar::d3d12_detail
